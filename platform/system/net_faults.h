// The network fault plan: a test facility that makes the simulated network
// lose, repeat, reorder and delay datagrams, the way a real one may.
//
// What it is: every datagram the computer sends (a socket's send_to, each copy
// of a broadcast, each datagram of a remote mailslot write) passes one seam
// before it reaches the host's network. With a plan in force, the seam decides
// the datagram's fate from the plan's seed and the datagram's place in this
// process's sequence of sends (0, 1, 2, ... since the process first saw the
// plan), so a seed and a sequence of sends always give the same fates:
//   - drop:      the datagram is not sent (the send still succeeds);
//   - duplicate: it is sent twice, the copy right after it;
//   - reorder:   it is held back and sent right after the next datagram this
//                process sends, or when the plan's hold bound passes, so
//                nothing waits forever;
//   - delay:     it is sent after a time drawn from [delay_min, delay_max] ms.
// A dropped datagram is only dropped; a reordered one is not also delayed.
// The sender never waits for a held or delayed datagram: a thread of the
// process sends it later. Datagrams still held when the process ends are lost,
// as on a network. With the plan off (the default, and a plan whose
// percentages and delays are all 0), the seam sends each datagram at once and
// changes nothing.
//
// Where the plan lives: the [NetFaults] section of the computer's machine.ini
// (Seed, DropPercent, DuplicatePercent, ReorderPercent, DelayMinMs, DelayMaxMs,
// ReorderHoldMs, Generation), so that people can set it by hand and every
// process of the computer follows it. A process notices a changed plan at its
// next send and starts its count of sends, counters and trace afresh.
//
// Threads: every call is thread-safe; sends from several threads of a process
// are numbered in the order they reach the seam.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"

namespace platform {

// Writes the plan into the computer's machine.ini with a new generation.
Status set_net_fault_plan(const NetFaultPlan& plan);
// Turns the plan off.
Status clear_net_fault_plan();
// The plan in force for the computer.
Result<NetFaultPlan> get_net_fault_plan();

// The fate of one datagram.
struct NetFaultDecision {
    std::uint64_t sequence = 0;  // its place in the process's sends under the plan
    bool drop = false;
    bool duplicate = false;
    bool reorder = false;
    std::uint32_t delay_ms = 0;
    bool operator==(const NetFaultDecision&) const = default;
};

// The fate the plan gives the datagram at `sequence`: a pure function of the
// plan's seed, percentages and delays and of the sequence number.
NetFaultDecision net_fault_decide(const NetFaultPlan& plan, std::uint64_t sequence);

// What the seam did in this process since the plan in force took effect.
struct NetFaultCounters {
    std::uint64_t sends = 0;       // datagrams that reached the seam
    std::uint64_t dropped = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t reordered = 0;
    std::uint64_t delayed = 0;
    std::uint64_t transmitted = 0;  // datagrams handed to the host, copies included
};
NetFaultCounters net_fault_counters();

// The decisions taken in this process under the plan in force, in sequence
// order (the last 4096 at most). Empty while no plan is active.
std::vector<NetFaultDecision> net_fault_trace();

// Sends every held and delayed datagram now, in the order they were due. For
// tests that want all traffic out before they look at what arrived.
void net_fault_flush();

}  // namespace platform
