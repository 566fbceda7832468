// The fault plan's decisions and its place in machine.ini. The seam that
// applies the decisions to real datagrams is in net_faults_posix.cpp.
//
// A decision is a pure function of (plan, sequence): splitmix64 run from a
// state derived from the seed and advanced four steps per datagram, so the
// draws of two datagrams never overlap and a test can predict every fate.
#include "platform/system/net_faults.h"

#include <string>

namespace platform {
namespace {

constexpr std::uint64_t kGamma = 0x9e3779b97f4a7c15ull;

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += kGamma);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

NetFaultDecision net_fault_decide(const NetFaultPlan& plan, std::uint64_t sequence) {
    NetFaultDecision d;
    d.sequence = sequence;
    if (!plan.active()) return d;
    std::uint64_t seed_state = plan.seed;
    std::uint64_t state = splitmix(seed_state) + sequence * 4 * kGamma;
    d.drop = splitmix(state) % 100 < plan.drop_percent;
    d.duplicate = splitmix(state) % 100 < plan.duplicate_percent;
    d.reorder = splitmix(state) % 100 < plan.reorder_percent;
    std::uint64_t r = splitmix(state);
    if (plan.delay_max_ms != 0)
        d.delay_ms = plan.delay_min_ms + static_cast<std::uint32_t>(r % (plan.delay_max_ms - plan.delay_min_ms + 1ull));
    if (d.drop) d.duplicate = d.reorder = false;
    if (d.drop || d.reorder) d.delay_ms = 0;
    return d;
}

Status set_net_fault_plan(const NetFaultPlan& plan) {
    auto current = get_net_fault_plan();
    if (!current) return current.error();
    const std::pair<const char*, std::string> keys[] = {
        {"Seed", std::to_string(plan.seed)},
        {"DropPercent", std::to_string(plan.drop_percent)},
        {"DuplicatePercent", std::to_string(plan.duplicate_percent)},
        {"ReorderPercent", std::to_string(plan.reorder_percent)},
        {"DelayMinMs", std::to_string(plan.delay_min_ms)},
        {"DelayMaxMs", std::to_string(plan.delay_max_ms)},
        {"ReorderHoldMs", std::to_string(plan.reorder_hold_ms)},
        // Last, so a process that reads the section between two writes keeps
        // the old generation and starts afresh once the whole plan is there.
        {"Generation", std::to_string(current->generation + 1)},
    };
    for (const auto& [key, value] : keys)
        if (Status s = set_machine_fact_in("NetFaults", key, value); !s) return s;
    return {};
}

Status clear_net_fault_plan() { return set_net_fault_plan(NetFaultPlan{}); }

Result<NetFaultPlan> get_net_fault_plan() {
    auto facts = machine_facts();
    if (!facts) return facts.error();
    return facts->net_faults;
}

}  // namespace platform
