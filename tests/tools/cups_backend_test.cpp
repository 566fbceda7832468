// The CUPS backend as the scheduler runs it: the built program, started as a
// child with DEVICE_URI and the scheduler's arguments, in a machine root of
// the test's own with a simulated printer added by twspool; what it says on
// standard error read line by line, and what the printer received read from
// the printer's paper output. Where a CUPS scheduler can be started, the same
// backend is driven through a real queue.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "outside/printer_sim/endpoint.h"
#include "platform/machine/machine_root.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"
#include "tools/cups_backend/backend_report.h"
#include "tools/cups_backend/device_uri.h"
#include "tools/printer_state.h"

namespace fs = std::filesystem;

namespace {

// Holds everything a backend or client run printed, one entry per line without the newline, and
// the exit code, which stays -1 until finish has waited.
struct BackendRun {
    int code = -1;
    std::vector<std::string> lines;

    // Matches whole lines only; a line that merely contains the text does not count.
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // The first line that starts with `prefix`, or empty.
    std::string starting(const std::string& prefix) const {
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) return l;
        return {};
    }
    // The reasons of every "STATE: +..." (sign '+') or "STATE: -..." line.
    std::set<std::string> reasons(char sign) const {
        std::set<std::string> out;
        const std::string prefix = std::string("STATE: ") + sign;
        for (const auto& l : lines) {
            if (l.rfind(prefix, 0) != 0) continue;
            std::string rest = l.substr(prefix.size());
            // Splits what follows the sign at each comma, so "STATE: -a,b" gives {"a","b"}.
            // Tracing "a,b": the comma at 1 gives "a" and at becomes 2; no comma is left, so comma
            // is 3, giving "b", and at becomes 4, which ends the loop. Because the loop runs while
            // at <= rest.size(), a trailing comma or an empty list adds the empty string.
            for (std::size_t at = 0; at <= rest.size();) {
                std::size_t comma = rest.find(',', at);
                if (comma == std::string::npos) comma = rest.size();
                out.insert(rest.substr(at, comma - at));
                at = comma + 1;
            }
        }
        return out;
    }
    std::string all() const {
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        return out;
    }
};

BackendRun finish(twtest::ChildProcess& child) {
    BackendRun r;
    // Reads lines until read_line yields an empty string, and only then collects the exit code, so
    // the child's output is drained before waiting on it.
    for (std::string line; !(line = child.read_line()).empty();) r.lines.push_back(line);
    r.code = child.wait();
    return r;
}

BackendRun run(const std::string& program, const std::vector<std::string>& args) {
    // Merged output puts the backend's status lines and any other error text into one stream, in
    // the order they were written.
    auto child = twtest::spawn_program(program, args, twtest::ErrorOutput::Merged);
    return finish(child);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes. A missing file yields an empty string, which the checks for
    // an empty printed() rely on before anything has been printed.
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Job data that shows a lost, doubled or reordered piece: longer than one
// frame of the simulator's protocol, every byte value, no repeating block.
std::string job_bytes(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 12345;
    for (auto& c : out) {
        // Each step multiplies and adds with 32-bit wraparound, and each byte takes bits 23 to 30
        // of the state. The fixed seed makes the data the same on every run, so a failure repeats.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return out;
}

const char* const kFourInks =
    "ATTR: marker-names=Black,Cyan,Magenta,Yellow marker-colors=#000000,#00FFFF,#FF00FF,#FFFF00 "
    "marker-levels=%s marker-low-levels=10,10,10,10 "
    "marker-types=ink-cartridge,ink-cartridge,ink-cartridge,ink-cartridge";

std::string four_inks(const std::string& levels) {
    std::string out = kFourInks;
    // Replaces the one "%s" with the comma list, in the order Black, Cyan, Magenta, Yellow; for
    // example, four_inks("100,4,100,100") is the line for cyan at 4.
    out.replace(out.find("%s"), 2, levels);
    return out;
}

class CupsBackendTest : public ::testing::Test {
protected:
    // root_ is built before SetUp, so TWPRINTER_ROOT already points at the test's machine root,
    // and every child started from here, twspool included, inherits it along with the library
    // path.
    void SetUp() override {
        ::setenv("TWPRINTER_LIBRARY_PATH", TWAPI2_FOLDER, 1);
        // Creates "Desk Printer", the simulated printer every test prints to; TearDown later stops
        // it through its pid file.
        BackendRun added = run(TWSPOOL_PATH, {"add-sim", "Desk Printer"});
        ASSERT_EQ(added.code, 0) << added.all();
        job_ = root_.path() / "job.prn";
    }
    void TearDown() override {
        // Stops the simulator by the pid its pid file names; a missing or unreadable file, or a
        // pid of 0 or less, sends no signal.
        auto pid_path = twsim::pid_path("Desk Printer");
        ASSERT_TRUE(pid_path);
        std::ifstream pid_file(*pid_path);
        long pid = 0;
        if (pid_file >> pid && pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
        ::unsetenv("TWPRINTER_LIBRARY_PATH");
        ::unsetenv("DEVICE_URI");
    }
    // The backend as the scheduler starts it: job id, user, title, copies,
    // options, and the file when there is one.
    BackendRun backend(const std::string& uri, std::vector<std::string> args = {}) {
        ::setenv("DEVICE_URI", uri.c_str(), 1);
        // DEVICE_URI is set only around the spawn, so this child inherits it while later runs of
        // twspool or the simulator tool do not.
        BackendRun r = run(TWPRINTER_BACKEND_PATH, args);
        ::unsetenv("DEVICE_URI");
        return r;
    }
    BackendRun job(const std::string& uri, const std::string& copies = "1") {
        // Passes six words: job id, user, title, copies, an empty options word and the job file.
        return backend(uri, {"42", "ann", "report", copies, "", job_.string()});
    }
    BackendRun sim(const std::vector<std::string>& assignments) {
        std::vector<std::string> args{"set", "Desk Printer"};
        args.insert(args.end(), assignments.begin(), assignments.end());
        return run(TWPRINTER_SIM_PATH, args);
    }
    // Collects every byte the printer received during the test, so later checks compare against
    // earlier contents or sizes; the file name uses the printer name in lower case.
    std::string printed() const { return read_file(root_.path() / "printers" / "desk printer.printed"); }

    twtest::TempMachineRoot root_;
    fs::path job_;
};

TEST_F(CupsBackendTest, DiscoveryListsTheSchemeAndEachPrinterOfTheComputer) {
    // With no arguments the backend runs discovery: one line for the scheme, then one "direct"
    // line per printer, with the name %-escaped in the URI.
    BackendRun r = run(TWPRINTER_BACKEND_PATH, {});
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "network twprinter \"Unknown\" \"twprinter simulated printer\"",
                           "direct twprinter://Desk%20Printer \"KAVRO Kestrel 800\" \"Desk Printer (twprinter)\"",
                       }));
}

TEST_F(CupsBackendTest, AJobReachesThePrinterWithItsStateBeforeAndAfter) {
    const std::string data = job_bytes(150000);
    write_file(job_, data);
    // Two copies of a named 150000-byte file give the 300000 bytes that the debug line counts.
    BackendRun r = job("twprinter://Desk%20Printer", "2");
    ASSERT_EQ(r.code, 0) << r.all();
    // A file named on the command line is printed as many times as asked.
    EXPECT_TRUE(printed() == data + data) << printed().size() << " bytes printed";

    const std::string ready_attr = four_inks("100,100,100,100");
    // Two of each line are expected for this two-copy job.
    EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), ready_attr), 2) << r.all();
    EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), "INFO: ready"), 2) << r.all();
    EXPECT_TRUE(r.has("STATE: +connecting-to-device")) << r.all();
    EXPECT_TRUE(r.has("STATE: -connecting-to-device")) << r.all();
    EXPECT_TRUE(r.has("DEBUG: 300000 bytes sent")) << r.all();
    // A ready printer withdraws every reason the decoder can give, and adds none.
    const auto known = twtools::known_reasons();
    std::set<std::string> expected(known.begin(), known.end());
    // connecting-to-device is the one reason both added and withdrawn, so the expected withdrawals
    // are the decoder's full set plus that one.
    expected.insert("connecting-to-device");
    EXPECT_EQ(r.reasons('-'), expected) << r.all();
    EXPECT_EQ(r.reasons('+'), std::set<std::string>{"connecting-to-device"}) << r.all();

    // Standard input is the job when no file is named; the filters made the copies.
    ::setenv("DEVICE_URI", "twprinter://desk%20printer", 1);
    // sh runs the backend with $0 as its path and $1 as the job, fed on standard input; five words
    // after the program mean no file argument. DEVICE_URI is unset right after the spawn because
    // the child has already inherited it, and the lower-case name in the URI is expected to reach
    // the same printer.
    auto child = twtest::spawn_program(
        "/bin/sh", {"-c", "exec \"$0\" 43 ann report 3 '' < \"$1\"", TWPRINTER_BACKEND_PATH, job_.string()},
        twtest::ErrorOutput::Merged);
    ::unsetenv("DEVICE_URI");
    BackendRun piped = finish(child);
    EXPECT_EQ(piped.code, 0) << piped.all();
    // Copies was "3", yet only one more copy arrives, so the file holds the earlier 2 plus 1.
    EXPECT_TRUE(printed() == data + data + data) << printed().size() << " bytes printed";
}

// What the printer's state makes of a job, and what the scheduler is told.
TEST_F(CupsBackendTest, ThePrintersStateBecomesReasonsMarkersAndTheExitCode) {
    write_file(job_, "page\f");
    struct Case {
        std::vector<std::string> state;
        int code;
        std::vector<std::string> lines;
        // Whether the job's five bytes, "page\f", reach the paper output.
        bool prints;
    } cases[] = {
        {{"ink.cyan=4"},
         0,
         {four_inks("100,4,100,100"), "STATE: +marker-supply-low-warning", "INFO: colour ink is low"},
         true},
        {{"paperout=1"},
         6,
         {four_inks("100,100,100,100"), "STATE: +media-empty-error",
          "ERROR: Desk Printer: out of paper; the job will be tried again"},
         false},
        {{"ink.black=0"},
         6,
         {four_inks("0,100,100,100"), "STATE: +marker-supply-empty-error", "INFO: black ink is out"},
         false},
        {{"ink.magenta=NA"}, 6, {four_inks("100,100,-1,100"), "STATE: +marker-supply-missing-error"}, false},
        {{"jam=1"}, 6, {"STATE: +media-jam-error", "INFO: paper jam"}, false},
        {{"ink.black=5", "ink.yellow=3"},
         0,
         {four_inks("5,100,100,3"), "STATE: +marker-supply-low-warning", "INFO: black and colour ink are low"},
         true},
    };
    for (const auto& c : cases) {
        // Each case starts from full inks, paper loaded and no jam, so a state set by an earlier
        // case cannot carry into the next.
        BackendRun reset = sim({"ink.all=100", "paperout=0", "jam=0"});
        ASSERT_EQ(reset.code, 0) << reset.lines.size();
        BackendRun set = sim(c.state);
        ASSERT_EQ(set.code, 0) << c.state[0] << ": " << set.all();
        const std::size_t before = printed().size();
        // wait=0 makes the backend give up at once on an error instead of waiting for it to clear.
        BackendRun r = job("twprinter://Desk%20Printer?wait=0");
        EXPECT_EQ(r.code, c.code) << c.state[0] << ":\n" << r.all();
        for (const auto& line : c.lines) EXPECT_TRUE(r.has(line)) << c.state[0] << ": no " << line << "\n" << r.all();
        // The reason added is not also withdrawn.
        const auto withdrawn = r.reasons('-');
        for (const auto& line : c.lines)
            if (line.rfind("STATE: +", 0) == 0) {
                // substr(8) drops the eight characters of "STATE: +", leaving the reason name.
                EXPECT_EQ(withdrawn.count(line.substr(8)), 0u) << c.state[0] << "\n" << r.all();
            }
        // Comparing sizes before and after isolates this case's output: 5 more bytes when it
        // printed, none otherwise.
        EXPECT_EQ(printed().size(), before + (c.prints ? 5 : 0)) << c.state[0];
        // offline-report belongs to a printer that did not answer, as the later test shows; here
        // the printer always answered.
        EXPECT_FALSE(r.has("STATE: +offline-report")) << c.state[0] << ": the printer answered\n" << r.all();
    }
}

// A printer out of paper holds the job; paper put in lets it through, and
// the scheduler hears of both.
TEST_F(CupsBackendTest, AJobWaitsForAnErrorToClearAndThenPrints) {
    write_file(job_, "waited\f");
    ASSERT_EQ(sim({"paperout=1"}).code, 0);
    ::setenv("DEVICE_URI", "twprinter://Desk%20Printer?wait=120", 1);
    auto child = twtest::spawn_program(TWPRINTER_BACKEND_PATH, {"7", "ann", "t", "1", "", job_.string()},
                                       twtest::ErrorOutput::Merged);
    ::unsetenv("DEVICE_URI");
    // Blocks until the backend reports the empty tray, so paper is put back only once the backend
    // is waiting; nothing may have printed yet.
    ASSERT_TRUE(child.wait_for_line("STATE: +media-empty-error"));
    EXPECT_EQ(printed(), "");
    ASSERT_EQ(sim({"paperout=0"}).code, 0);
    BackendRun r = finish(child);
    EXPECT_EQ(r.code, 0) << r.all();
    // reasons returns a set, so this checks only that the reason was withdrawn, not how many
    // times.
    EXPECT_EQ(r.reasons('-').count("media-empty-error"), 1u) << r.all();
    EXPECT_TRUE(r.has("INFO: ready")) << r.all();
    EXPECT_EQ(printed(), "waited\f");
}

TEST_F(CupsBackendTest, UnusableUrisAndPrintersEndWithTheirCodeAndAReason) {
    write_file(job_, "x");
    struct Case {
        const char* uri;
        std::vector<std::string> args;  // empty: a job of job_
        int code;
        const char* error;  // the start of the ERROR line
    } cases[] = {
        {"twprinter://Nobody", {}, 4, "ERROR: no printer \"Nobody\" on this computer"},
        {"twprinter://%5C%5CATTIC%5CNone", {}, 4, "ERROR: no port \"\\\\ATTIC\\None\" on this computer"},
        {"ipp://Desk%20Printer", {}, 1, "ERROR: bad device URI \"ipp://Desk%20Printer\": not a twprinter:// URI"},
        {"twprinter://", {}, 1, "ERROR: bad device URI \"twprinter://\": no printer name"},
        {"twprinter://Desk%2", {}, 1, "ERROR: bad device URI \"twprinter://Desk%2\": a broken %-escape"},
        {"twprinter://Desk%20Printer?speed=9",
         {},
         1,
         "ERROR: bad device URI \"twprinter://Desk%20Printer?speed=9\": unknown option"},
        {"twprinter://Desk%20Printer?timeout=0",
         {},
         1,
         "ERROR: bad device URI \"twprinter://Desk%20Printer?timeout=0\": timeout must"},
        {"twprinter://Desk%20Printer",
         {"1", "ann", "t", "1", "", "/nonexistent/job"},
         1,
         "ERROR: cannot open the job file /nonexistent/job"},
    };
    for (const auto& c : cases) {
        // Cases with their own arguments, such as a job file that does not exist, go through
        // backend; the rest use job with job_.
        BackendRun r = c.args.empty() ? job(c.uri) : backend(c.uri, c.args);
        EXPECT_EQ(r.code, c.code) << c.uri << "\n" << r.all();
        // rfind(c.error, 0) == 0 checks that the first ERROR line starts with the expected text;
        // if there is no ERROR line, starting gives an empty string and the check fails.
        EXPECT_EQ(r.starting("ERROR:").rfind(c.error, 0), 0u) << c.uri << "\n" << r.all();
    }
    // No case printed a byte, not even those with a real printer name and a bad option.
    EXPECT_EQ(printed(), "");

    // A person's command lines.
    EXPECT_EQ(run(TWPRINTER_BACKEND_PATH, {"--version"}).lines, std::vector<std::string>{"twprinter 0.1.0"});
    EXPECT_EQ(run(TWPRINTER_BACKEND_PATH, {"--help"}).code, 0);
    // Two words are neither discovery, which takes none, nor a job, so the backend ends with 1.
    EXPECT_EQ(run(TWPRINTER_BACKEND_PATH, {"1", "2"}).code, 1);
}

// A printer that stops answering, or whose simulator is not running, leaves
// the job to be retried; the backend does not wait for it for ever.
TEST_F(CupsBackendTest, APrinterThatDoesNotAnswerIsRetriedLater) {
    write_file(job_, "x");
    struct Case {
        const char* state;
        const char* error;
    } cases[] = {
        {"busy=600000", "ERROR: Desk Printer did not answer within 300 ms; the job will be tried again"},
        {"silent=1", "ERROR: Desk Printer did not answer within 300 ms; the job will be tried again"},
        {nullptr, "ERROR: the printer Desk Printer is not running"},
    };
    for (const auto& c : cases) {
        if (c.state) {
            // busy and silent are both cleared first, so only this case's setting holds.
            ASSERT_EQ(sim({"busy=0", "silent=0"}).code, 0);
            ASSERT_EQ(sim({c.state}).code, 0);
        } else {
            // The stopped simulator comes last because the earlier cases need it running.
            ASSERT_EQ(run(TWPRINTER_SIM_PATH, {"stop", "Desk Printer"}).code, 0);
        }
        // timeout=300 bounds the wait for an answer. busy=600000 is far longer, so the backend
        // must give up and report code 6 with offline-report.
        BackendRun r = job("twprinter://Desk%20Printer?timeout=300");
        const char* what = c.state ? c.state : "stopped";
        EXPECT_EQ(r.code, 6) << what << "\n" << r.all();
        EXPECT_TRUE(r.has("STATE: +offline-report")) << what << "\n" << r.all();
        EXPECT_EQ(r.starting("ERROR:").rfind(c.error, 0), 0u) << what << "\n" << r.all();
    }
    EXPECT_EQ(printed(), "");
}

// A CUPS scheduler of the test's own: private server root, loopback port,
// ServerBin holding the backend (mode 0700, owned by root, so the scheduler
// runs it as root, in the test's machine root through SetEnv).
class Scheduler {
public:
    // Nothing, and `why`, when this machine cannot run one.
    static std::optional<Scheduler> start(const fs::path& dir, std::string& why) {
        // Each required program must exist at its fixed path; the first missing one is named in
        // why.
        for (const char* tool :
             {kCupsd, kCupsExec, "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/lpstat", "/usr/bin/lpoptions"})
            if (!fs::exists(tool)) {
                why = std::string(tool) + " is not installed (Debian packages cups-daemon, cups-client)";
                return std::nullopt;
            }
        if (::geteuid() != 0) {
            why = "the scheduler runs a backend as root only for root";
            return std::nullopt;
        }
        const int port = free_port();
        if (port <= 0) {
            why = "no free loopback port";
            return std::nullopt;
        }
        for (const char* sub :
             {"conf", "bin/backend", "bin/daemon", "bin/filter", "cache", "state", "spool/tmp", "log"})
            fs::create_directories(dir / sub);
        // Links the installed cups-exec into the private ServerBin, under daemon, next to the
        // copied backend.
        fs::create_symlink(kCupsExec, dir / "bin/daemon/cups-exec");
        fs::copy_file(TWPRINTER_BACKEND_PATH, dir / "bin/backend/twprinter");
        // owner_all leaves mode 0700, the mode the class comment requires for the backend to run
        // as root.
        fs::permissions(dir / "bin/backend/twprinter", fs::perms::owner_all);
        // The scheduler, not the test, starts the backend, so the test's machine root and library
        // folder are handed to it here through SetEnv.
        std::ofstream(dir / "conf/cups-files.conf")
            << "ServerRoot " << (dir / "conf").string() << "\nServerBin " << (dir / "bin").string() << "\nCacheDir "
            << (dir / "cache").string() << "\nStateDir " << (dir / "state").string() << "\nRequestRoot "
            << (dir / "spool").string() << "\nTempDir " << (dir / "spool/tmp").string() << "\nErrorLog "
            << (dir / "log/error_log").string() << "\nAccessLog " << (dir / "log/access_log").string() << "\nPageLog "
            << (dir / "log/page_log").string() << "\nDataDir /usr/share/cups\nUser lp\nGroup lp\n"
            << "SystemGroup root\nSetEnv TWPRINTER_ROOT " << platform::machine_root_path().string()
            << "\nSetEnv TWPRINTER_LIBRARY_PATH " TWAPI2_FOLDER "\n";
        // Listens only on the loopback port found above and lets any client do anything, with
        // browsing and the web interface off.
        std::ofstream(dir / "conf/cupsd.conf")
            << "Listen 127.0.0.1:" << port << "\nLogLevel info\nBrowsing No\nWebInterface No\n"
            << "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
            << "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n";
        Scheduler s(
            dir, port,
            twtest::spawn_program(
                kCupsd, {"-f", "-c", (dir / "conf/cupsd.conf").string(), "-s", (dir / "conf/cups-files.conf").string()},
                twtest::ErrorOutput::Merged));
        // Up when it answers; a scheduler that ended has said why in its log.
        for (int i = 0; i < 200; ++i) {
            // The scheduler counts as ready once lpstat -r answers with exactly "scheduler is
            // running"; the loop makes up to 200 tries.
            if (s.tool("/usr/bin/lpstat", {"-r"}).lines == std::vector<std::string>{"scheduler is running"}) return s;
            // A result of 0 or more means cupsd has ended, so further polling cannot succeed.
            if (s.cupsd_.wait(50) >= 0) break;
        }
        // Reached when cupsd ended or never answered; its error log becomes the reason the test is
        // skipped.
        why = "the scheduler did not start: " + read_file(dir / "log/error_log");
        return std::nullopt;
    }

    // A CUPS client program, pointed at this scheduler.
    BackendRun tool(const std::string& program, std::vector<std::string> args) {
        // "-h host:port" goes first, so every client talks to this scheduler.
        args.insert(args.begin(), {"-h", "127.0.0.1:" + std::to_string(port_)});
        return run(program, args);
    }
    // Asks with `program` until a line holds `text`; the last answer.
    BackendRun until(const std::string& program, const std::vector<std::string>& args, const std::string& text) {
        BackendRun r;
        // Makes up to 600 tries 50 ms apart, about 30 s plus the time each run takes. If the text
        // never shows, the last answer is returned for the caller's check to report.
        for (int i = 0; i < 600; ++i) {
            r = tool(program, args);
            for (const auto& l : r.lines)
                if (l.find(text) != std::string::npos) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return r;
    }
    std::string log() const { return read_file(dir_ / "log/error_log"); }

private:
    static constexpr const char* kCupsd = "/usr/sbin/cupsd";
    static constexpr const char* kCupsExec = "/usr/lib/cups/daemon/cups-exec";

    Scheduler(fs::path dir, int port, twtest::ChildProcess cupsd)
        : dir_(std::move(dir)), port_(port), cupsd_(std::move(cupsd)) {}

    static int free_port() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // sin_port is 0 after value-initialisation, so bind lets the kernel pick a free port,
        // which getsockname reads back before the socket is closed; the result is -1 when either
        // call fails.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = -1;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }

    fs::path dir_;
    int port_;
    twtest::ChildProcess cupsd_;  // killed with the object
};

TEST_F(CupsBackendTest, ACupsQueueShowsThePrintersReasonsAndMarkers) {
    std::string why;
    auto scheduler = Scheduler::start(root_.path() / "cups", why);
    // Without cupsd, its client programs or root, the test is skipped with the reason start gave.
    if (!scheduler) GTEST_SKIP() << why;
    const std::string data = job_bytes(70000);
    write_file(job_, data);

    BackendRun added =
        scheduler->tool("/usr/sbin/lpadmin", {"-p", "desk", "-v", "twprinter://Desk%20Printer?wait=0", "-E"});
    ASSERT_EQ(added.code, 0) << added.all();
    BackendRun device = scheduler->tool("/usr/bin/lpstat", {"-v", "desk"});
    EXPECT_TRUE(device.has("device for desk: twprinter://Desk%20Printer?wait=0")) << device.all();

    ASSERT_EQ(sim({"ink.cyan=4"}).code, 0);
    BackendRun submitted = scheduler->tool("/usr/bin/lp", {"-d", "desk", job_.string()});
    ASSERT_TRUE(submitted.has("request id is desk-1 (1 file(s))")) << submitted.all();
    BackendRun done = scheduler->until("/usr/bin/lpstat", {"-W", "completed", "-o", "desk"}, "desk-1");
    // The job counts as done once the completed list names desk-1; if it does not, the failure
    // shows the scheduler's log.
    ASSERT_TRUE(done.starting("desk-1 ") != "") << done.all() << scheduler->log();
    EXPECT_TRUE(printed() == data) << printed().size() << " bytes printed\n" << scheduler->log();

    BackendRun state = scheduler->tool("/usr/bin/lpstat", {"-l", "-p", "desk"});
    EXPECT_TRUE(state.has("\tAlerts: marker-supply-low-warning")) << state.all();
    BackendRun attributes = scheduler->tool("/usr/bin/lpoptions", {"-p", "desk"});
    // lpoptions prints all attributes on one line. Each expected attribute is padded with spaces
    // and searched for in the line padded the same way, so only whole name=value words match.
    ASSERT_EQ(attributes.lines.size(), 1u) << attributes.all();
    for (const char* attribute : {" marker-names=Black,Cyan,Magenta,Yellow ", " marker-levels=100,4,100,100 ",
                                  " marker-colors=#000000,#00FFFF,#FF00FF,#FFFF00 ", " marker-low-levels=10,10,10,10 "})
        EXPECT_NE((" " + attributes.lines[0] + " ").find(attribute), std::string::npos) << attribute << "\n"
                                                                                        << attributes.all();

    // Out of paper: the job waits in the queue for a retry, and the queue says why.
    ASSERT_EQ(sim({"ink.cyan=100", "paperout=1"}).code, 0);
    submitted = scheduler->tool("/usr/bin/lp", {"-d", "desk", job_.string()});
    ASSERT_TRUE(submitted.has("request id is desk-2 (1 file(s))")) << submitted.all();
    // The paper-out job does not finish, so the test waits for the queue's alert rather than for
    // completion.
    state = scheduler->until("/usr/bin/lpstat", {"-l", "-p", "desk"}, "Alerts: media-empty-error");
    EXPECT_TRUE(state.has("\tAlerts: media-empty-error")) << state.all() << scheduler->log();
    EXPECT_TRUE(printed() == data) << "nothing more while the paper is out";
}

// The lines and URIs themselves, where the scheduler's parser is particular.
TEST(CupsBackendReportTest, NamesWithSpacesAreQuotedAndUrisRoundTrip) {
    // A quote is dropped, and a space or comma inside a name becomes a backslash and a space, so
    // one entry cannot read as two.
    EXPECT_EQ(twcups::attr_list({"Black", "Light Cyan", "a\"b,c"}), "Black,Light\\ Cyan,ab\\ c");
    for (const char* name : {"Desk Printer", "\\\\ATTIC\\Old", "50% off/now?", "Ünï"}) {
        // make_device_uri followed by parse_device_uri must give back the same name, including
        // backslashes, percent signs, slashes, question marks and non-ASCII letters.
        auto parsed = twcups::parse_device_uri(twcups::make_device_uri(name));
        ASSERT_TRUE(std::holds_alternative<twcups::DeviceUri>(parsed)) << name;
        EXPECT_EQ(std::get<twcups::DeviceUri>(parsed).printer, name);
    }
    auto options = twcups::parse_device_uri("twprinter://P/?timeout=250&wait=0");
    ASSERT_TRUE(std::holds_alternative<twcups::DeviceUri>(options));
    EXPECT_EQ(std::get<twcups::DeviceUri>(options).timeout_ms, 250);
    EXPECT_EQ(std::get<twcups::DeviceUri>(options).wait_seconds, 0);
    // A name that starts with two backslashes, %5C-escaped here, parses as a port rather than a
    // printer.
    EXPECT_TRUE(std::get<twcups::DeviceUri>(twcups::parse_device_uri("twprinter://%5C%5CS%5Cq")).is_port);
    // Each of these must come back as an error string: a path after the name, an escaped NUL, a
    // short escape, a negative wait, a non-numeric timeout and a single slash.
    for (const char* bad : {"twprinter://a/b", "twprinter://a%00", "twprinter://a%4", "twprinter://a?wait=-1",
                            "twprinter://a?timeout=9x", "twprinter:/a"})
        EXPECT_TRUE(std::holds_alternative<std::string>(twcups::parse_device_uri(bad))) << bad;
}

}  // namespace
