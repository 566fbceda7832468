// The scripted provider's library. Its entry points follow the provider
// contract in contract/provider.h; everything they answer comes from the script.
#include "tests/twapi/script_provider.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "contract/provider.h"

namespace {

using namespace scriptprov;

struct Reply {
    int request_id;
    int result;
    std::string data;
    std::string gate;  // the file whose existence lets it out; empty: none
};

struct AutoReply {
    bool on = false;
    int result = 0;
    std::string data;
};

std::string substitute(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

class Script final : public ScriptControl {
public:
    void reset() override {
        std::lock_guard guard(lock_);
        provider_info_result_ = 0;
        connect_.clear();
        request_result_.clear();
        auto_reply_.clear();
        held_ = false;
        held_replies_.clear();
        ready_.clear();
        local_.clear();
        calls_.clear();
        receive_sizes_.clear();
        cancelled_ = false;
        cancels_ = 0;
        ended_by_cancel_ = 0;
        requests_ = 0;
        result_turns_.clear();
        gates_.clear();
        gated_.clear();
    }
    void set_provider_info_result(int result) override {
        std::lock_guard guard(lock_);
        provider_info_result_ = result;
    }
    void set_connect_answer(const std::string& address, int result, const std::string& connection,
                            const std::vector<contract::ChannelInfo>& channels) override {
        std::lock_guard guard(lock_);
        connect_[address] = {result, connection, channels};
    }
    void set_request_result(Request request, int result) override {
        std::lock_guard guard(lock_);
        request_result_[request] = result;
    }
    void set_auto_reply(Request request, int result, const std::string& data) override {
        std::lock_guard guard(lock_);
        auto_reply_[request] = {true, result, data};
    }
    void hold_replies(bool hold) override {
        std::lock_guard guard(lock_);
        held_ = hold;
    }
    void release_held() override {
        std::lock_guard guard(lock_);
        for (auto& reply : held_replies_) ready_.push_back(std::move(reply));
        held_replies_.clear();
        changed_.notify_all();
    }
    void push_reply(int request_id, int result, const std::string& data) override {
        std::lock_guard guard(lock_);
        queue_locked({request_id, result, data, {}});
    }
    void set_local(const std::string& address) override {
        std::lock_guard guard(lock_);
        local_.insert(address);
    }
    std::vector<Call> calls() override {
        std::lock_guard guard(lock_);
        return calls_;
    }
    std::vector<int> receive_sizes() override {
        std::lock_guard guard(lock_);
        return receive_sizes_;
    }
    bool wait_until_receive_blocks(int ms) override {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return blocked_ > 0; });
    }
    bool wait_for_requests(std::size_t count, int ms) override {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return requests_ >= count; });
    }
    int cancel_count() override {
        std::lock_guard guard(lock_);
        return cancels_;
    }
    int receives_ended_by_cancel() override {
        std::lock_guard guard(lock_);
        return ended_by_cancel_;
    }

    // The provider side.
    int get_provider_info() {
        std::lock_guard guard(lock_);
        // A fresh attachment receives again after an earlier cancel.
        if (provider_info_result_ == 0) cancelled_ = false;
        return provider_info_result_;
    }

    int get_connect_info(const char* address, void* connection, void* channels) {
        std::lock_guard guard(lock_);
        calls_.push_back({"connect", address, 0, {}, 0, {}});
        log_locked(calls_.back());
        auto it = connect_.find(address);
        if (it == connect_.end()) return contract::kProviderInvalidAddress;
        const ConnectAnswer& answer = it->second;
        if (answer.result > 0) {
            std::size_t length = std::min(answer.connection.size(), contract::kConnectionSize - 1);
            std::memcpy(connection, answer.connection.data(), length);
            static_cast<char*>(connection)[length] = '\0';
            contract::encode_channel_table(answer.channels,
                                           std::span(static_cast<std::uint8_t*>(channels), contract::kChannelTableSize));
        }
        return answer.result;
    }

    int request(Request kind, int request_id, const void* connection, int channel, const void* data, int length) {
        std::lock_guard guard(lock_);
        static const char* const kNames[] = {"deviceid", "send", "status"};
        Call call{kNames[static_cast<int>(kind)], {}, request_id, static_cast<const char*>(connection), channel, {}};
        if (data != nullptr && length > 0) call.data.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
        calls_.push_back(call);
        log_locked(call);
        ++requests_;
        changed_.notify_all();
        auto result = request_result_.find(kind);
        int answer = result != request_result_.end() ? result->second : (kind == Request::Send ? length : 0);
        if (auto turns = result_turns_.find(kind); turns != result_turns_.end() && !turns->second.empty()) {
            answer = turns->second.front();
            if (turns->second.size() > 1) turns->second.pop_front();
        }
        if (answer < 0) return answer;
        const AutoReply& reply = auto_reply_[kind];
        if (reply.on) {
            std::string text = substitute(substitute(reply.data, "{ch}", std::to_string(channel)), "{id}",
                                          std::to_string(request_id));
            int reply_result = reply.result == kReplyLength ? static_cast<int>(text.size()) : reply.result;
            auto gate = gates_.find(kind);
            queue_locked({request_id, reply_result, text, gate != gates_.end() ? gate->second : std::string()});
        }
        return answer;
    }

    int receive(int* request_id, void* buffer, int* size) {
        std::unique_lock guard(lock_);
        receive_sizes_.push_back(*size);
        ++blocked_;
        changed_.notify_all();
        for (;;) {
            open_gates_locked();
            if (cancelled_ || !ready_.empty()) break;
            // A gate opens by a file another process creates: look again now and then.
            if (gated_.empty()) changed_.wait(guard);
            else changed_.wait_for(guard, std::chrono::milliseconds(kGateLookMs));
        }
        --blocked_;
        if (cancelled_) {
            ++ended_by_cancel_;
            return contract::kProviderStopping;
        }
        Reply& reply = ready_.front();
        *request_id = reply.request_id;
        if (reply.result > 0 && static_cast<int>(reply.data.size()) > *size) {
            // Kept for the next call with a large enough buffer.
            *size = static_cast<int>(reply.data.size());
            return contract::kProviderBufferTooSmall;
        }
        std::memcpy(buffer, reply.data.data(), reply.data.size());
        *size = static_cast<int>(reply.data.size());
        int result = reply.result;
        ready_.pop_front();
        return result;
    }

    int receive_cancel() {
        std::lock_guard guard(lock_);
        calls_.push_back({"cancel", {}, 0, {}, 0, {}});
        log_locked(calls_.back());
        ++cancels_;
        cancelled_ = true;
        changed_.notify_all();
        return 0;
    }

    int get_local(const char* address) {
        std::lock_guard guard(lock_);
        return local_.contains(address) ? 0 : -1;
    }

    // The script and the call log of a library loaded in another process.
    void load_from_environment();

private:
    static constexpr int kGateLookMs = 20;

    struct ConnectAnswer {
        int result;
        std::string connection;
        std::vector<contract::ChannelInfo> channels;
    };

    bool apply(const std::string& line);

    void log_locked(const Call& call) {
        if (log_path_.empty()) return;
        std::ostringstream line;
        line << call.what;
        if (call.what == "connect") line << ' ' << call.address;
        if (call.what == "deviceid" || call.what == "send" || call.what == "status") line << ' ' << call.request_id;
        if (call.what == "send" || call.what == "status") line << ' ' << call.channel;
        if (call.what == "send") {
            line << ' ';
            for (unsigned char c : call.data) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", c);
                line << hex;
            }
        }
        std::ofstream(log_path_, std::ios::app) << line.str() << '\n';
    }

    // Lets out, in their order, the gated replies whose file exists now.
    void open_gates_locked() {
        for (auto it = gated_.begin(); it != gated_.end();) {
            std::error_code error;
            if (!std::filesystem::exists(it->gate, error)) {
                ++it;
                continue;
            }
            ready_.push_back(std::move(*it));
            it = gated_.erase(it);
        }
    }

    void queue_locked(Reply reply) {
        if (!reply.gate.empty()) {
            gated_.push_back(std::move(reply));
            open_gates_locked();
            changed_.notify_all();
            return;
        }
        if (held_) {
            held_replies_.push_back(std::move(reply));
            return;
        }
        ready_.push_back(std::move(reply));
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    int provider_info_result_ = 0;
    std::map<std::string, ConnectAnswer> connect_;
    std::map<Request, int> request_result_;
    std::map<Request, AutoReply> auto_reply_;
    bool held_ = false;
    std::deque<Reply> held_replies_;
    std::deque<Reply> ready_;
    std::set<std::string> local_;
    std::vector<Call> calls_;
    std::vector<int> receive_sizes_;
    bool cancelled_ = false;
    int cancels_ = 0;
    int ended_by_cancel_ = 0;
    int blocked_ = 0;
    std::size_t requests_ = 0;
    std::map<Request, std::deque<int>> result_turns_;
    std::map<Request, std::string> gates_;
    std::deque<Reply> gated_;
    std::string log_path_;
};

std::optional<Request> request_named(const std::string& name) {
    if (name == "deviceid") return Request::DeviceId;
    if (name == "send") return Request::Send;
    if (name == "status") return Request::Status;
    return std::nullopt;
}

// The rest of the line after `in`'s position, without the one space before it.
std::string rest_of(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    return rest;
}

bool Script::apply(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word.front() == '#') return true;
    if (word == "connect") {
        int result = 0;
        std::string connection, table;
        if (!(in >> result >> connection >> table)) return false;
        std::vector<contract::ChannelInfo> channels;
        std::istringstream entries(table == "-" ? std::string() : table);
        for (std::string entry; std::getline(entries, entry, ',');) {
            const auto colon = entry.find(':');
            if (colon == std::string::npos) return false;
            channels.push_back({std::atoi(entry.substr(0, colon).c_str()),
                                static_cast<std::uint16_t>(std::strtoul(entry.substr(colon + 1).c_str(), nullptr, 16)),
                                0});
        }
        set_connect_answer(rest_of(in), result, connection, channels);
        return true;
    }
    if (word == "request" || word == "reply" || word == "gate") {
        std::string kind_name;
        if (!(in >> kind_name)) return false;
        auto kind = request_named(kind_name);
        if (!kind) return false;
        if (word == "gate") {
            std::lock_guard guard(lock_);
            gates_[*kind] = rest_of(in);
            return !gates_[*kind].empty();
        }
        if (word == "reply") {
            std::string result;
            if (!(in >> result)) return false;
            set_auto_reply(*kind, result == "length" ? kReplyLength : std::atoi(result.c_str()), rest_of(in));
            return true;
        }
        std::deque<int> turns;
        for (int result; in >> result;) turns.push_back(result);
        if (turns.empty()) return false;
        std::lock_guard guard(lock_);
        result_turns_[*kind] = std::move(turns);
        return true;
    }
    if (word == "local") {
        set_local(rest_of(in));
        return true;
    }
    if (word == "provider-info") {
        int result = 0;
        if (!(in >> result)) return false;
        set_provider_info_result(result);
        return true;
    }
    return false;
}

void Script::load_from_environment() {
    if (const char* log = std::getenv(SCRIPT_ENV_PREFIX "_LOG")) log_path_ = log;
    const char* path = std::getenv(SCRIPT_ENV_PREFIX "_SCRIPT");
    if (path == nullptr) return;
    std::ifstream file(path);
    if (!file) std::fprintf(stderr, "%s: the script %s cannot be read\n", SCRIPT_ENV_PREFIX, path);
    int number = 0;
    for (std::string line; std::getline(file, line);) {
        ++number;
        // A script the test got wrong must not pass for a provider that answers wrongly.
        if (!apply(line)) std::fprintf(stderr, "%s: %s:%d not understood: %s\n", SCRIPT_ENV_PREFIX, path, number,
                                       line.c_str());
    }
}

Script& script() {
    static Script instance;
    return instance;
}

// Read when the library loads, before TWAPI2 asks for the provider's record.
[[maybe_unused]] const bool g_loaded_from_environment = [] {
    script().load_from_environment();
    return true;
}();

int connect_info(const char* address, void* connection, void* channels) {
    return script().get_connect_info(address, connection, channels);
}
int device_id_request(int request_id, const void* connection) {
    return script().request(Request::DeviceId, request_id, connection, 0, nullptr, 0);
}
int send(int request_id, const void* connection, int channel, const void* data, int length) {
    return script().request(Request::Send, request_id, connection, channel, data, length);
}
int status_request(int request_id, const void* connection, int channel) {
    return script().request(Request::Status, request_id, connection, channel, nullptr, 0);
}
int receive(int* request_id, void* buffer, int* size) { return script().receive(request_id, buffer, size); }
int receive_cancel() { return script().receive_cancel(); }

ProviderRecord g_record = {4, 11, 6, connect_info, device_id_request, send, status_request, receive, receive_cancel};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int TWPGetProviderInfo(ProviderRecord** record) {
    if (record == nullptr) return -7;
    int result = script().get_provider_info();
    if (result != 0) return result;
    *record = &g_record;
    return 0;
}

__attribute__((visibility("default"))) int TWPGetLocal(const char* address) { return script().get_local(address); }

__attribute__((visibility("default"))) scriptprov::ScriptControl* ScriptProvControl() { return &script(); }

}  // extern "C"
