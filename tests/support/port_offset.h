// Loopback port offsets for tests that listen: each test process takes
// offsets of its own (30000 + 200 n, held by an flock while the process
// lives), so tests run side by side without meeting on a port.
#pragma once

namespace twtest {

// Ports from the offset up to offset + 199 are the caller's.
unsigned fresh_port_offset();

}  // namespace twtest
