/*
 * Implements the test Computer, which owns a temporary folder used as its machine root. Every
 * action on a Computer runs inside a Switch. The Switch points TWPRINTER_ROOT at the folder while
 * it lives and then puts back the previous value. The constructor writes the machine facts and the
 * agent's key. start and run spawn programs while the switch is in force, so each child inherits
 * this computer's root. start_agent and stop_agent find the agent through values it writes to the
 * registry. The switch changes the environment of the whole process, so actions on two Computers
 * must not run at the same time on different threads.
 */
#include "tests/agent/agent_computers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/shared_queue.h"
#include "platform/kernel/file_mapping.h"
#include "platform/machine/machine_root.h"
#include "platform/system/registry.h"
#include "platform/window/message_queue.h"

namespace twtest {

namespace {

// The registry key where the agent records its ProcessID and MainThreadID.
constexpr const char* kAgentKey = "Software\\KAVRO\\TWPrinter\\Herald2";

// mkdtemp replaces the six X's with a unique suffix and creates the folder for its owner only.
std::filesystem::path make_temp_folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "twagent-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// A setup step that fails throws an exception that names the step, so the test stops instead of
// going on with a half-made computer.
void must(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("cannot set " + what);
}

}  // namespace

// The constructor remembers whether TWPRINTER_ROOT was set and to what, so the destructor can
// restore it exactly, or unset it when it was absent.
Computer::Switch::Switch(const std::filesystem::path& root) {
    if (const char* p = std::getenv("TWPRINTER_ROOT")) {
        previous_ = p;
        had_ = true;
    }
    ::setenv("TWPRINTER_ROOT", root.c_str(), 1);
}

Computer::Switch::~Switch() {
    if (had_) {
        ::setenv("TWPRINTER_ROOT", previous_.c_str(), 1);
    } else {
        ::unsetenv("TWPRINTER_ROOT");
    }
}

Computer::Computer(std::string name, int x, const std::vector<int>& network, unsigned port_offset)
    : name_(std::move(name)), address_("127.0.0." + std::to_string(x)), root_(make_temp_folder()) {
    // Message boxes of the programs must not need a display.
    ::setenv("TWPRINTER_HEADLESS", "1", 1);
    std::string targets;
    for (int n : network) targets += (targets.empty() ? "" : ",") + ("127.0.0." + std::to_string(n));
    // Every fact is written with this computer switched in, so it lands in this computer's root.
    in([&] {
        must(platform::ensure_machine_root().ok(), "the root");
        must(platform::set_machine_fact("ComputerName", name_).ok(), "ComputerName");
        must(platform::set_machine_fact("Addresses", address_).ok(), "Addresses");
        must(platform::set_machine_fact("BroadcastTargets", targets).ok(), "BroadcastTargets");
        must(platform::set_machine_fact("PortOffset", std::to_string(port_offset)).ok(), "PortOffset");
        // The agent's key, which its process mode needs.
        must(platform::RegKey::create(platform::RootKey::LocalMachine, "Software\\KAVRO\\TWPrinter\\Herald2").ok(),
             "the agent's key");
        return 0;
    });
}

Computer::~Computer() {
    std::error_code ec;
    // The root's "objects" entry may be a symlink to a folder elsewhere. remove_all on the root
    // would remove only the link, so the folder it points to is removed first. The error_code
    // overloads keep the destructor from throwing.
    auto objects = std::filesystem::read_symlink(root_ / "objects", ec);
    if (!ec) std::filesystem::remove_all(objects, ec);
    std::filesystem::remove_all(root_, ec);
}

ChildProcess Computer::start(const std::string& program, const std::vector<std::string>& args) const {
    // The switch lasts only for the spawn, so the child starts under this root and the test
    // process's own environment is restored right after.
    Switch to(root_);
    return spawn_program(program, args, ErrorOutput::Merged);
}

std::pair<int, std::string> Computer::run(const std::string& program, const std::vector<std::string>& args) const {
    ChildProcess child = start(program, args);
    std::string output;
    // Output is gathered until read_line returns an empty string, then wait gives the exit code.
    for (std::string line; !(line = child.read_line(120000)).empty();) output += line + "\n";
    return {child.wait(), output};
}

ChildProcess Computer::start_agent() const {
    ChildProcess agent = start(herald2(), {"-PtP"});
    // Up when it has written its process id and, last, its share client
    // holds the global request queue that share providers look for.
    for (int tries = 0; tries < 3000 && !in([] {
             auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kAgentKey);
             if (!key || !key->query_dword("ProcessID").ok()) return false;
             platform::Handle global = platform::open_file_mapping(
                 common::queue_object_names(common::QueueKind::GlobalRequest, 0).mapping);
             if (global == platform::kNullHandle) return false;
             platform::close_handle(global);
             return true;
         });
         ++tries) {
        // Polls up to 3000 times, 5 ms apart, which is about 15 seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child is returned even if it never became ready, so the caller has to check for itself.
    return agent;
}

int Computer::stop_agent(ChildProcess& agent) const {
    const auto thread = in([] {
        auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kAgentKey);
        // MainThreadID is stored as a hex string. A missing key or value, or an empty string,
        // gives thread 0.
        auto id = key ? key->query_string("MainThreadID") : platform::Result<std::string>(platform::Error{});
        return id && !id->empty() ? std::stoul(*id, nullptr, 16) : 0ul;
    });
    // The quit is posted with this computer switched in, like every other call that reaches its
    // objects.
    in([&] { return platform::post_thread_message(static_cast<std::uint32_t>(thread), platform::WM_QUIT, 0, 0); });
    // Waits up to 20000 for the agent to exit and returns what wait reports.
    return agent.wait(20000);
}

void Computer::set_windows_95() const {
    in([] {
        // Platform 1 with version 4.10 is what the header calls Windows 95/98.
        must(platform::set_machine_fact("PlatformId", "1").ok(), "PlatformId");
        must(platform::set_machine_fact("MajorVersion", "4").ok(), "MajorVersion");
        must(platform::set_machine_fact("MinorVersion", "10").ok(), "MinorVersion");
        return 0;
    });
}

void Computer::set_dword(const std::string& key, const std::string& value, std::uint32_t data) const {
    in([&] {
        auto k = platform::RegKey::create(platform::RootKey::LocalMachine, key);
        must(k && k->key.set_dword(value, data).ok(), key + "\\" + value);
        return 0;
    });
}

void Computer::trace_agent() const {
    in([] {
        // The trace file is named as a C: path. agent_trace reads it from the root's drives/c
        // folder.
        auto k = platform::RegKey::create(platform::RootKey::LocalMachine, "Software\\KAVRO\\TWPrinter\\Herald2\\Env");
        must(k && k->key.set_dword("AgentDebugFlags", 0x177).ok() &&
                 k->key.set_string("AgentDebugOutFileName", "C:\\agent.log").ok(),
             "the agent's trace");
        return 0;
    });
}

std::string Computer::agent_trace() const {
    // If the file does not exist, the stream reads nothing and an empty string comes back.
    std::ifstream in(root_ / "drives" / "c" / "agent.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace twtest
