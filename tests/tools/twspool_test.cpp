// twspool as a person runs it: the built program, started as a child in a
// machine root of the test's own, and what it leaves behind checked the way
// TWAPI2 would find it (routing key, provider path, spooler port, simulator).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "contract/provider.h"
#include "outside/lptprov/lpt_config.h"
#include "platform/machine/machine_root.h"
#include "platform/modules/library.h"
#include "platform/system/registry.h"
#include "platform/system/spooler.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_root.h"

namespace {

using ToolRun = twtest::ProgramRun;

// Output and error output together, in the order a person sees them.
ToolRun finish(twtest::ChildProcess& child) { return twtest::run_to_end(child); }

ToolRun twspool(const std::vector<std::string>& args) { return twtest::run_program(TWSPOOL_PATH, args); }

// Stops the simulator a test started, by the pid it wrote into the root.
void stop_simulator(const std::string& file_name) {
    std::ifstream pid_file(platform::machine_root_path() / "objects" / "printers" / (file_name + ".pid"));
    long pid = 0;
    ASSERT_TRUE(pid_file >> pid);
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
}

TEST(TwspoolTest, AddSimLeavesAPrinterTheProviderServes) {
    twtest::TempMachineRoot root;
    ToolRun added = twspool({"add-sim", "Den Printer", "--model", "kestrel-870"});
    ASSERT_EQ(added.code, 0) << added.output;
    // Twice is harmless: nothing is added again, the printer keeps its port.
    ToolRun again = twspool({"add-sim", "den printer"});
    EXPECT_EQ(again.code, 0) << again.output;

    auto printers = platform::enum_printers(platform::PRINTER_ENUM_LOCAL, 2);
    ASSERT_TRUE(printers);
    ASSERT_EQ(printers->size(), 1u);
    EXPECT_EQ((*printers)[0].port_name, "SIM1:");
    EXPECT_EQ((*printers)[0].driver_name, "KAVRO Kestrel 870");

    // The provider as TWAPI2 reaches it: through the path in its key.
    auto key = platform::RegKey::open(platform::RootKey::LocalMachine, contract::kLocalPortProviderKey);
    ASSERT_TRUE(key);
    auto path = key->query_string("Path");
    ASSERT_TRUE(path);
    auto module = platform::load_library(*path);
    ASSERT_TRUE(module) << module.error().describe();
    auto info = platform::get_proc_address(module.value(), "TWPGetProviderInfo");
    ASSERT_TRUE(info);
    ProviderRecord* record = nullptr;
    ASSERT_EQ(reinterpret_cast<TWPGetProviderInfoFn>(*info)(&record), 0);
    char connection[260];
    std::uint8_t channels[128];
    EXPECT_EQ(record->TWPGetConnectInfo("UFName:Den Printer", connection, channels), 5);
    EXPECT_EQ(record->TWPStatusRequest(5, connection, 4), 0);
    int id = 0, size = 2048;
    char buffer[2048];
    int n = record->TWPReceive(&id, buffer, &size);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)).rfind("@BDC ST\r\n", 0), 0u);
    record->TWPReceiveCancel();
    EXPECT_TRUE(platform::free_library(*module));
    stop_simulator("den printer");
}

TEST(TwspoolTest, BadCommandLinesAndFailuresHaveTheirExitCodes) {
    twtest::TempMachineRoot root;
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{}, 2},
        {{"bogus"}, 2},
        {{"add-sim"}, 2},
        {{"add-sim", "X", "--model", "no-such-model"}, 2},
        {{"add-sim", "X", "--port"}, 2},
        {{"add", "Y"}, 1},                 // no port, no driver
        {{"show", "Nobody"}, 1},
        // Names the simulator refuses are refused before anything is written.
        {{"add-sim", "Bad\\Name", "--no-start"}, 2},
        {{"add-sim", "c/d"}, 2},
        {{"add-older", "Old", "--sim", "a/b"}, 2},
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{"list"}, 0},
    };
    for (const auto& c : cases) {
        ToolRun r = twspool(c.args);
        EXPECT_EQ(r.code, c.code) << (c.args.empty() ? std::string("(none)") : c.args[0]) << "\n" << r.output;
    }
    EXPECT_TRUE(platform::enum_printers(platform::PRINTER_ENUM_LOCAL, 2)->empty());
    EXPECT_TRUE(lptprov::mapped_ports().empty());
}

// A running simulated printer keeps its model: another model asked for is
// said and refused before anything is written; none asked for takes its own.
TEST(TwspoolTest, AModelOtherThanTheRunningOnesIsRefused) {
    twtest::TempMachineRoot root;
    auto started = twtest::spawn_program(TWPRINTER_SIM_PATH, {"start", "Lab", "--model", "kestrel-860"},
                                         twtest::ErrorOutput::Merged);
    ToolRun start = finish(started);
    ASSERT_EQ(start.code, 0) << start.output;

    ToolRun other = twspool({"add-sim", "Lab", "--model", "kestrel-800"});
    EXPECT_EQ(other.code, 1) << other.output;
    EXPECT_NE(other.output.find("\"Lab\" runs as Kestrel 860, not Kestrel 800"), std::string::npos) << other.output;
    EXPECT_FALSE(platform::Printer::open("Lab"));
    EXPECT_TRUE(lptprov::mapped_ports().empty());

    ToolRun same = twspool({"add-sim", "Lab"});
    EXPECT_EQ(same.code, 0) << same.output;
    auto printer = platform::Printer::open("Lab");
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->get_printer(2)->driver_name, "KAVRO Kestrel 860");
    stop_simulator("lab");
}

TEST(TwspoolTest, ListHasAHeaderAStateColumnAndJson) {
    twtest::TempMachineRoot root;
    ASSERT_EQ(twspool({"add-sim", "Den"}).code, 0);
    ASSERT_EQ(twspool({"add-sim", "Attic", "--no-start"}).code, 0);
    ToolRun list = twspool({"list"});
    ASSERT_EQ(list.code, 0) << list.output;
    EXPECT_EQ(list.output.rfind("PRINTER ", 0), 0u) << list.output;
    auto line_of = [&](const std::string& name) {
        auto at = list.output.find("\n" + name + " ");
        return at == std::string::npos ? std::string() : list.output.substr(at + 1, list.output.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(line_of("Den").find(" running "), std::string::npos) << list.output;
    EXPECT_NE(line_of("Attic").find(" stopped "), std::string::npos) << list.output;

    ToolRun json = twspool({"list", "--json"});
    ASSERT_EQ(json.code, 0) << json.output;
    auto j = nlohmann::json::parse(json.output);
    ASSERT_EQ(j.size(), 2u);
    std::map<std::string, nlohmann::json> by_name;
    for (const auto& p : j) by_name[p["printer-name"]] = p;
    EXPECT_EQ(by_name["Den"]["state"], "running");
    EXPECT_EQ(by_name["Attic"]["state"], "stopped");
    EXPECT_EQ(by_name["Den"]["simulated-printer"], "Den");
    stop_simulator("den");
}

// Parallel additions each get a port of their own, leading to their own
// simulated printer, and register the provider once.
TEST(TwspoolTest, ParallelAddSimsTakeDistinctPorts) {
    twtest::TempMachineRoot root;
    constexpr int kAdds = 8;
    std::vector<twtest::ChildProcess> adds;
    for (int i = 0; i < kAdds; ++i)
        adds.push_back(twtest::spawn_program(TWSPOOL_PATH, {"add-sim", "Printer " + std::to_string(i), "--no-start"},
                                             twtest::ErrorOutput::Merged));
    for (auto& add : adds) {
        ToolRun r = finish(add);
        EXPECT_EQ(r.code, 0) << r.output;
    }
    auto printers = platform::enum_printers(platform::PRINTER_ENUM_LOCAL, 2);
    ASSERT_TRUE(printers);
    ASSERT_EQ(printers->size(), static_cast<std::size_t>(kAdds));
    std::set<std::string> ports;
    for (const auto& p : *printers) {
        ports.insert(p.port_name);
        auto simulator = lptprov::simulator_of_port(p.port_name);
        ASSERT_TRUE(simulator) << p.port_name;
        EXPECT_EQ(*simulator, p.printer_name) << p.port_name;
    }
    EXPECT_EQ(ports.size(), static_cast<std::size_t>(kAdds));
    EXPECT_EQ(lptprov::mapped_ports().size(), static_cast<std::size_t>(kAdds));

    auto router = platform::RegKey::open(platform::RootKey::LocalMachine, contract::kRouterKey);
    ASSERT_TRUE(router);
    int routes = 0;
    for (std::uint32_t i = 0;; ++i) {
        auto v = router->enum_value(i);
        if (!v) break;
        auto data = router->query_string(v->name);
        routes += data && *data == contract::kLocalPortRouterWord;
    }
    EXPECT_EQ(routes, 1);
}

// A port another printer has is refused, and nothing changes: the other
// printer keeps its simulator.
TEST(TwspoolTest, TakenPortIsRefused) {
    twtest::TempMachineRoot root;
    ASSERT_EQ(twspool({"add-sim", "First", "--no-start"}).code, 0);
    ASSERT_TRUE(platform::add_printer({.printer_name = "By Hand", .port_name = "SIM7:", .driver_name = "d"}));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } const cases[] = {
        {{"add-sim", "Second", "--port", "sim1:", "--no-start"}, "port sim1: is taken: it leads to the simulated printer \"First\""},
        {{"add-sim", "Second", "--port", "SIM7:", "--no-start"}, "port SIM7: is taken: printer \"By Hand\" is on it"},
        {{"add-sim", "first", "--port", "SIM2:", "--no-start"}, "printer \"First\" is already there, on port SIM1:, not SIM2:"},
        {{"add-sim", "By Hand", "--no-start"}, nullptr},
    };
    for (const auto& c : cases) {
        ToolRun r = twspool(c.args);
        SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 3 ? c.args[3] : ""));
        if (!c.message) {
            EXPECT_EQ(r.code, 0) << r.output;
            continue;
        }
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    EXPECT_EQ(lptprov::simulator_of_port("SIM1:").value(), "First");
    EXPECT_EQ(lptprov::simulator_of_port("SIM7:").value(), "By Hand");
    EXPECT_FALSE(lptprov::simulator_of_port("SIM2:"));
    EXPECT_FALSE(platform::Printer::open("Second"));
}

// A hive broken by hand is reported with its file and line, and the command
// fails; it never reads as a computer without printers.
TEST(TwspoolTest, BrokenHiveIsReportedNotHidden) {
    twtest::TempMachineRoot root;
    ASSERT_EQ(twspool({"add-sim", "Den", "--no-start"}).code, 0);
    const auto hive = root.path() / "registry" / "HKEY_LOCAL_MACHINE.reg";
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << "REGEDIT4\n\n\"Orphan\"=\"x\"\n";
    const std::string where = hive.string() + " line 3: ";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"list"}, {"show", "Den"}, {"add-sim", "Other", "--no-start"}, {"remove", "Den"}}) {
        ToolRun r = twspool(args);
        EXPECT_EQ(r.code, 5) << args[0] << "\n" << r.output;
        EXPECT_NE(r.output.find("twspool: " + where), std::string::npos) << args[0] << "\n" << r.output;
    }
}

// The user's hive holds the connections: broken, the list fails too.
TEST(TwspoolTest, ListFailsOnABrokenUserHive) {
    twtest::TempMachineRoot root;
    ASSERT_EQ(twspool({"add-sim", "Den", "--no-start"}).code, 0);
    const auto hive = root.path() / "registry" / "HKEY_CURRENT_USER.reg";
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << "REGEDIT4\n\n\"Orphan\"=\"x\"\n";
    ToolRun r = twspool({"list"});
    EXPECT_EQ(r.code, 5) << r.output;
    EXPECT_NE(r.output.find("twspool: " + hive.string() + " line 3: "), std::string::npos) << r.output;
}

ToolRun sim_tool(const std::vector<std::string>& args) { return twtest::run_program(TWPRINTER_SIM_PATH, args); }

std::string spooler_state(const std::string& printer) {
    ToolRun listed = twspool({"list", "--json"});
    EXPECT_EQ(listed.code, 0) << listed.output;
    if (listed.code != 0) return {};
    for (const auto& item : nlohmann::json::parse(listed.output))
        if (item["printer-name"] == printer) return item["state"];
    return "(not listed)";
}

// A simulated printer whose process stopped still holds its name but never
// answers. add-sim asks it for its model at most --timeout, says so, writes
// nothing and gives the timeout's exit code; a new simulator of that name,
// which cannot even ask once the stopped one's queue is full, is ended at its
// start's --timeout.
TEST(TwspoolTest, AStoppedSimulatorIsWaitedForAtMostTheTimeout) {
    twtest::TempMachineRoot root;
    auto started = twtest::spawn_program(TWPRINTER_SIM_PATH, {"start", "Lab"}, twtest::ErrorOutput::Merged);
    ToolRun start = finish(started);
    ASSERT_EQ(start.code, 0) << start.output;
    // "ready: printer Lab (MODEL) at SOCKET, pid PID"
    const auto at = start.output.find(" at "), comma = start.output.rfind(", pid ");
    ASSERT_NE(at, std::string::npos) << start.output;
    ASSERT_NE(comma, std::string::npos) << start.output;
    const std::filesystem::path socket_file = start.output.substr(at + 4, comma - at - 4);
    const pid_t pid = static_cast<pid_t>(std::stol(start.output.substr(comma + 6)));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);

    ToolRun added = twspool({"add-sim", "Lab", "--timeout=300"});
    EXPECT_EQ(added.code, 6) << added.output;
    EXPECT_NE(added.output.find("twspool: the simulated printer \"Lab\" did not answer within 300 ms"),
              std::string::npos)
        << added.output;
    EXPECT_FALSE(platform::Printer::open("Lab"));

    // Fill the stopped printer's queue of connections.
    const int folder = ::open(socket_file.parent_path().c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string via = "/proc/self/fd/" + std::to_string(folder) + "/" + socket_file.filename().string();
    ASSERT_LT(via.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, via.c_str(), via.size());
    std::vector<int> queued;
    for (bool full = false; !full && queued.size() < 4096;) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(s, 0);
        queued.push_back(s);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
            full = true;
        }
    }
    auto again = twtest::spawn_program(TWPRINTER_SIM_PATH, {"start", "Lab", "--timeout", "300"},
                                       twtest::ErrorOutput::Merged);
    ToolRun restart = finish(again);
    EXPECT_EQ(restart.code, 6) << restart.output;
    EXPECT_NE(restart.output.find("twprinter-sim: printer Lab did not answer within 300 ms"), std::string::npos)
        << restart.output;

    // The lists are not held by it either: it is there, and takes no one.
    ASSERT_TRUE(platform::add_printer({.printer_name = "Lab", .port_name = "SIM8:", .driver_name = "d"}));
    ASSERT_TRUE(lptprov::map_port("SIM8:", "Lab"));
    EXPECT_EQ(spooler_state("Lab"), "no answer");
    ToolRun sims = sim_tool({"list"});
    EXPECT_EQ(sims.code, 0) << sims.output;
    EXPECT_NE(sims.output.find("not answering"), std::string::npos) << sims.output;

    for (int s : queued) ::close(s);
    ::close(folder);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
}

// A simulator started by the tools in a session with XDG_RUNTIME_DIR keeps its
// socket and pid file in the root's folder there, and the tools find it; also
// when that folder is deep and the name long, so the socket's path is more
// than a socket address holds.
TEST(TwspoolTest, SimulatorLivesInTheRuntimeFolderUnderXdgRuntimeDir) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::string deeper;  // folders between the temporary folder and XDG_RUNTIME_DIR
        std::string printer;
    };
    const Case cases[] = {
        {"short", "", "Runtime Kestrel"},
        {"long", std::string(90, 'd') + "/" + std::string(90, 'e'), "Deep " + std::string(59, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        twtest::TempMachineRoot root;
        twtest::TempRuntimeDir session;
        const fs::path xdg = c.deeper.empty() ? session.path() : session.path() / c.deeper;
        fs::create_directories(xdg);
        twtest::ScopedEnv env("XDG_RUNTIME_DIR", xdg.c_str());

        ToolRun added = twspool({"add-sim", c.printer});
        ASSERT_EQ(added.code, 0) << added.output;
        const fs::path runtime = platform::machine_runtime_folder_path(root.path());
        EXPECT_EQ(runtime.parent_path(), xdg);
        std::string stem = c.printer;
        for (auto& ch : stem) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const fs::path socket = runtime / "printers" / (stem + ".sock");
        const fs::path pid_file = runtime / "printers" / (stem + ".pid");
        if (c.deeper.empty()) {
            EXPECT_LT(socket.string().size(), 108u);
        } else {
            EXPECT_GE(socket.string().size(), 108u) << "the case must need the long-path road";
        }
        EXPECT_TRUE(fs::is_socket(socket)) << socket;
        long pid = 0;
        std::string name;
        {
            std::ifstream in(pid_file);
            in >> pid;
            in.ignore();
            std::getline(in, name);
        }
        ASSERT_GT(pid, 0) << pid_file;
        EXPECT_EQ(name, c.printer);
        int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        ASSERT_GE(pidfd, 0) << "the simulator runs";
        EXPECT_EQ(fs::read_symlink(root.path() / "objects"), runtime) << "the root links to its runtime folder";
        for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
            const auto ext = entry.path().extension();
            EXPECT_FALSE(entry.is_socket() || ext == ".pid" || ext == ".sock") << entry.path();
        }

        // The tools reach it: the spooler's list, the simulator's list, a change.
        EXPECT_EQ(spooler_state(c.printer), "running");
        ToolRun sims = sim_tool({"list"});
        EXPECT_EQ(sims.code, 0) << sims.output;
        EXPECT_NE(sims.output.find(c.printer), std::string::npos) << sims.output;
        EXPECT_NE(sims.output.find("running"), std::string::npos) << sims.output;
        ToolRun set = sim_tool({"set", c.printer, "jam=1"});
        EXPECT_EQ(set.code, 0) << set.output;
        ToolRun shown = sim_tool({"show", c.printer});
        EXPECT_NE(shown.output.find("ER:04;"), std::string::npos) << shown.output;

        ToolRun stopped = sim_tool({"stop", c.printer});
        EXPECT_EQ(stopped.code, 0) << stopped.output;
        pollfd ended{pidfd, POLLIN, 0};
        EXPECT_EQ(::poll(&ended, 1, -1), 1);
        ::close(pidfd);
        EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
        EXPECT_FALSE(fs::exists(pid_file));
        EXPECT_EQ(spooler_state(c.printer), "stopped");
    }
}

}  // namespace
