// The client library against a printer of another make, played by the test:
// requests that the printer replies to later never wait for it, and a
// refusal that comes after all still ends the request, as a failed reply.
#include "outside/printer_sim/sim_connection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "outside/printer_sim/endpoint.h"

namespace {

using namespace std::chrono_literals;
using namespace twsim;

// Offers status on channel 4 in its channel table, answers the table at
// once, and answers nothing else until the test says how: then it refuses.
class OtherMakePrinter {
public:
    OtherMakePrinter() {
        std::string folder = (std::filesystem::temp_directory_path() / "simconn-XXXXXX").string();
        if (::mkdtemp(folder.data()) != nullptr) folder_ = folder;
        auto listener = listen_at(path());
        if (listener) {
            listener_ = std::move(*listener);
            // The simulator's listener does not block; this printer's accept does.
            ::fcntl(listener_.get(), F_SETFL, ::fcntl(listener_.get(), F_GETFL) & ~O_NONBLOCK);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~OtherMakePrinter() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        ::shutdown(listener_.get(), SHUT_RDWR);
        if (int fd = client_fd_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
        thread_.join();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    std::filesystem::path path() const { return folder_ / "printer.sock"; }
    bool listening() const { return static_cast<bool>(listener_); }

    // The next request other than the table, as the printer got it.
    std::optional<FrameHeader> next_request() {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, 20s, [&] { return !requests_.empty(); });
        if (requests_.empty()) return std::nullopt;
        FrameHeader h = requests_.front();
        requests_.pop_front();
        return h;
    }

    // Refuses every request held so far (at the latest 30 s after it came,
    // so that a client that waits for the answer fails instead of hanging).
    void refuse_now() {
        {
            std::lock_guard guard(lock_);
            refuse_ = true;
        }
        changed_.notify_all();
    }

private:
    void serve() {
        int fd = ::accept(listener_.get(), nullptr, nullptr);
        if (fd < 0) return;
        client_ = UniqueFd(fd);
        client_fd_.store(fd);
        FrameReader reader;
        std::uint8_t buffer[4096];
        for (;;) {
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            reader.feed({buffer, static_cast<std::size_t>(got)});
            while (auto f = reader.next()) {
                FrameHeader answer;
                answer.kind = FrameKind::Answer;
                answer.tag = f->header.tag;
                answer.request_id = f->header.request_id;
                answer.channel = f->header.channel;
                Bytes payload;
                if (f->header.kind == FrameKind::Channels) {
                    answer.result = 1;
                    payload = contract::encode_channel_table(std::vector<ChannelInfo>{{4, kModeStatus, 0}});
                } else {
                    std::unique_lock guard(lock_);
                    requests_.push_back(f->header);
                    changed_.notify_all();
                    changed_.wait_for(guard, 30s, [&] { return refuse_ || stopping_; });
                    if (stopping_) return;
                    answer.result = static_cast<std::int32_t>(WireResult::WrongMode);
                }
                Bytes frame = encode_frame(answer, payload);
                (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            }
        }
    }

    std::filesystem::path folder_;
    UniqueFd listener_;
    UniqueFd client_;  // closed only after the thread was joined
    std::atomic<int> client_fd_{-1};
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<FrameHeader> requests_;
    bool refuse_ = false;
    bool stopping_ = false;
};

TEST(SimConnectionTest, RequestsDoNotWaitForThePrinterAndALateRefusalBecomesAFailedReply) {
    OtherMakePrinter printer;
    ASSERT_TRUE(printer.listening());
    auto c = SimulatorConnection::connect_path(printer.path());
    ASSERT_TRUE(c) << c.error().describe();

    // Accepted while the printer has not answered it.
    ASSERT_TRUE((*c)->request_status(7, 4));
    auto sent = printer.next_request();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->kind, FrameKind::Status);
    EXPECT_EQ(sent->flags, kFlagRefusalOnly);
    EXPECT_EQ(sent->request_id, 7u);

    // What the table rules out is refused by the call itself and never sent.
    auto unknown = (*c)->request_status(8, 5);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().refusal(), WireResult::UnknownChannel);
    auto no_commands = (*c)->send(9, 4, as_bytes("rs"));
    ASSERT_FALSE(no_commands);
    EXPECT_EQ(no_commands.error().refusal(), WireResult::WrongMode);

    printer.refuse_now();
    auto reply = (*c)->receive(20s);
    ASSERT_TRUE(reply) << reply.error().describe();
    EXPECT_EQ(reply->request_id, 7u);
    EXPECT_EQ(reply->channel, 4u);
    EXPECT_EQ(reply->error, platform::ERROR_NOT_SUPPORTED);
    EXPECT_EQ(reply->refusal, WireResult::WrongMode);
    EXPECT_TRUE(reply->data.empty());
    EXPECT_FALSE((*c)->receive(0ms)) << "one outcome per request";
}

}  // namespace
