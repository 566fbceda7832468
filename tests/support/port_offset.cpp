#include "tests/support/port_offset.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace twtest {

unsigned fresh_port_offset() {
    // Each offset is held by an flock on a file of its own for the life of
    // the test process, so tests that run side by side (one process each)
    // never share one. Ports 2051 and 2138 (mailslots) move together, so
    // steps of 200 keep them apart; the platform's own network tests use
    // offsets below 30000.
    static std::mutex lock;
    static unsigned next = 0;
    std::lock_guard guard(lock);
    for (; next < 160; ++next) {
        const unsigned offset = 30000 + next * 200;
        const std::string file = "/tmp/twprinter-test-port-" + std::to_string(offset) + ".lock";
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ++next;
            return offset;  // the descriptor stays open: the offset is ours until the process ends
        }
        ::close(fd);
    }
    throw std::runtime_error("no free port offset for the test");
}

}  // namespace twtest
