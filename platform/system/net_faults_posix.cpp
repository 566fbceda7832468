// The seam every datagram passes (internal/datagram_path.h) and the thread
// that sends what the fault plan held back.
//
// Everything happens under one lock per process: numbering a send, deciding
// its fate and handing it to the host (a UDP send does not wait for the
// receiver), so "held back until after the next send" means exactly the next
// send to reach the seam, whichever thread makes it. Held and delayed
// datagrams wait in one list with their due times; a thread started with the
// first of them sleeps until the earliest is due.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system/internal/datagram_path.h"
#include "platform/system/net_faults.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kTraceLength = 4096;

struct Pending {
    Clock::time_point due;
    std::uint64_t order = 0;
    bool after_next = false;  // reordered: goes right after the next send at the latest
    std::shared_ptr<net::DatagramFd> from;
    std::vector<std::byte> bytes;
    sockaddr_in to{};
};

class Seam {
public:
    int transmit(const std::shared_ptr<net::DatagramFd>& from, std::span<const std::byte> bytes,
                 const sockaddr_in& to);
    void flush();
    NetFaultCounters counters() {
        std::lock_guard guard(lock_);
        return counters_;
    }
    std::vector<NetFaultDecision> trace() {
        std::lock_guard guard(lock_);
        return {trace_.begin(), trace_.end()};
    }

private:
    // A plan that differs from the last one seen starts the count afresh.
    void adopt(const NetFaultPlan& plan) {
        if (have_plan_ && plan == plan_) return;
        plan_ = plan;
        have_plan_ = true;
        sequence_ = 0;
        counters_ = {};
        trace_.clear();
    }
    int send_now(const net::DatagramFd& from, std::span<const std::byte> bytes, const sockaddr_in& to) {
        ssize_t n = ::sendto(from.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (n < 0) return errno;
        ++counters_.transmitted;
        return 0;
    }
    void hold(const std::shared_ptr<net::DatagramFd>& from, std::span<const std::byte> bytes,
              const sockaddr_in& to, Clock::time_point due, bool after_next) {
        pending_.push_back(Pending{due, next_order_++, after_next, from, {bytes.begin(), bytes.end()}, to});
        if (!thread_started_) {
            thread_started_ = true;
            std::thread([this] { run(); }).detach();
        }
        wake_.notify_one();
    }
    // Sends the datagrams held back for "after the next send", oldest first.
    void release_held() {
        auto held = std::stable_partition(pending_.begin(), pending_.end(), [](const Pending& p) { return !p.after_next; });
        std::vector<Pending> out(std::make_move_iterator(held), std::make_move_iterator(pending_.end()));
        pending_.erase(held, pending_.end());
        std::sort(out.begin(), out.end(), [](const Pending& a, const Pending& b) { return a.order < b.order; });
        for (auto& p : out) (void)send_now(*p.from, p.bytes, p.to);
    }
    void run();

    std::mutex lock_;
    std::condition_variable wake_;
    NetFaultPlan plan_;
    bool have_plan_ = false;
    std::uint64_t sequence_ = 0;
    NetFaultCounters counters_;
    std::deque<NetFaultDecision> trace_;
    std::vector<Pending> pending_;
    std::uint64_t next_order_ = 0;
    bool thread_started_ = false;
};

int Seam::transmit(const std::shared_ptr<net::DatagramFd>& from, std::span<const std::byte> bytes,
                   const sockaddr_in& to) {
    NetFaultPlan plan;
    if (auto facts = machine_facts()) plan = facts->net_faults;
    std::lock_guard guard(lock_);
    adopt(plan);
    ++counters_.sends;
    NetFaultDecision d = net_fault_decide(plan, sequence_++);
    if (plan.active()) {
        trace_.push_back(d);
        if (trace_.size() > kTraceLength) trace_.pop_front();
    }
    if (d.drop) {
        ++counters_.dropped;
        return 0;
    }
    const int copies = d.duplicate ? 2 : 1;
    if (d.duplicate) ++counters_.duplicated;
    if (d.reorder) {
        ++counters_.reordered;
        for (int i = 0; i < copies; ++i)
            hold(from, bytes, to, Clock::now() + std::chrono::milliseconds(plan.reorder_hold_ms), true);
        return 0;
    }
    if (d.delay_ms != 0) {
        ++counters_.delayed;
        for (int i = 0; i < copies; ++i) hold(from, bytes, to, Clock::now() + std::chrono::milliseconds(d.delay_ms), false);
        return 0;
    }
    int error = send_now(*from, bytes, to);
    if (copies == 2) (void)send_now(*from, bytes, to);
    release_held();
    return error;
}

void Seam::run() {
    std::unique_lock guard(lock_);
    while (true) {
        if (pending_.empty()) {
            wake_.wait(guard);
            continue;
        }
        auto first = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (const Clock::time_point due = first->due; due > Clock::now()) {
            wake_.wait_until(guard, due);  // the list may change while the lock is let go
            continue;
        }
        Pending p = std::move(*first);
        pending_.erase(first);
        (void)send_now(*p.from, p.bytes, p.to);
        if (!p.after_next) release_held();
    }
}

void Seam::flush() {
    std::lock_guard guard(lock_);
    std::sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (auto& p : pending_) (void)send_now(*p.from, p.bytes, p.to);
    pending_.clear();
}

Seam& seam() {
    static Seam* s = new Seam;  // its thread may outlive static destruction
    return *s;
}

}  // namespace

namespace net {

DatagramFd::~DatagramFd() {
    if (fd_ >= 0) ::close(fd_);
}

int transmit(const std::shared_ptr<DatagramFd>& from, std::span<const std::byte> bytes, const sockaddr_in& to) {
    return seam().transmit(from, bytes, to);
}

}  // namespace net

NetFaultCounters net_fault_counters() { return seam().counters(); }
std::vector<NetFaultDecision> net_fault_trace() { return seam().trace(); }
void net_fault_flush() { seam().flush(); }

}  // namespace platform
