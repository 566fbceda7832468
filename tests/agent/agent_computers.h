// Simulated computers for the agent's tests: each is a machine root of its own
// with a loopback address (127.0.0.x), a network of broadcast targets and the
// test's own port offset, in which the test starts programs (Herald2, twnet,
// twsc) as real processes and reads or writes the computer's registry.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/port_offset.h"

namespace twtest {


class Computer {
public:
    // `x` is the last number of its address 127.0.0.x; `network` the last
    // numbers of every address on its network (its broadcast targets).
    Computer(std::string name, int x, const std::vector<int>& network, unsigned port_offset);
    ~Computer();
    Computer(const Computer&) = delete;
    Computer& operator=(const Computer&) = delete;

    const std::string& name() const { return name_; }
    const std::string& address() const { return address_; }
    const std::filesystem::path& root() const { return root_; }

    // Runs `f` with this computer as the process's computer.
    template <class F>
    auto in(F&& f) const {
        Switch to(root_);
        return f();
    }

    // Starts a program of the build on this computer.
    ChildProcess start(const std::string& program, const std::vector<std::string>& args = {}) const;
    // Runs it to its end: exit code and every line of its output (errors too).
    std::pair<int, std::string> run(const std::string& program, const std::vector<std::string>& args = {}) const;

    // Herald2 as a background process (-PtP), once it has written its
    // "ProcessID" and opened its global request queue; and its orderly stop (WM_QUIT to its main thread), with
    // its exit code.
    ChildProcess start_agent() const;
    int stop_agent(ChildProcess& agent) const;

    // Windows 95/98 (platform 1, version 4.10) or the NT family.
    void set_windows_95() const;
    // The agent's trace on (every switch), and its text so far.
    void trace_agent() const;
    std::string agent_trace() const;
    // A registry DWORD under HKLM.
    void set_dword(const std::string& key, const std::string& value, std::uint32_t data) const;

private:
    class Switch {
    public:
        explicit Switch(const std::filesystem::path& root);
        ~Switch();

    private:
        std::string previous_;
        bool had_ = false;
    };

    std::string name_;
    std::string address_;
    std::filesystem::path root_;
};

inline const char* herald2() { return HERALD2_PATH; }
inline const char* twnet() { return TWNET_PATH; }
inline const char* twsc() { return TWSC_PATH; }

}  // namespace twtest
