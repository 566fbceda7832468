// Reading printers for one scrape: one probe process (twexporter-probe) per
// printer, all started at once and read together, each held to its own
// deadline. A probe still running at its deadline is killed by its process
// id and reaped; its printer did not answer.
//
// Blocks the calling thread for at most about the timeout (plus the time to
// start the probes). Safe to call from several threads at once: each call
// owns its children and pipes, which are opened close-on-exec so that one
// call's children never hold another's pipes open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/exporter/probe_frame.h"

namespace twexporter {

enum class NameKind { Printer, Port };

struct ProbeTarget {
    NameKind kind = NameKind::Printer;
    std::string name;
};

struct ProbeResult {
    ProbeAnswer answer;  // answered false when the probe failed, timed out or could not start
    double seconds = 0;
};

// One result per target, in the targets' order.
std::vector<ProbeResult> probe_printers(const std::string& probe_program, const std::vector<ProbeTarget>& targets,
                                        int timeout_ms);

}  // namespace twexporter
