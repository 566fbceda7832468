// twexporter as a monitoring system meets it: the built exporter started with
// its own machine root, simulated printers added with twspool and put into
// states with twprinter-sim, and the page read with curl (or, for requests
// no HTTP client would send, a plain socket).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>

#include "outside/printer_sim/endpoint.h"
#include "platform/machine/machine_root.h"
#include "tests/support/child_process.h"
#include "tests/support/port_offset.h"
#include "tests/support/test_root.h"

namespace {

using ToolRun = twtest::ProgramRun;

// Runs the program named by the first element with the remaining elements as its arguments, so
// `args` must hold at least the program path.
ToolRun run(std::vector<std::string> args) { return twtest::run_program(args.front(), {args.begin() + 1, args.end()}); }

// A loopback port no other test of the tree uses meanwhile; +77 falls on
// none of the ports the agent's tests place at their offsets.
std::uint16_t fresh_port() { return static_cast<std::uint16_t>(twtest::fresh_port_offset() + 77); }

// What one curl transfer yielded; status stays 0 when curl printed no usable status, as with a
// refused connection, where curl reports 000.
struct HttpReply {
    int status = 0;
    std::string content_type;
    std::string body;
};

// What curl got for `path`; `extra` are further curl options.
HttpReply curl(std::uint16_t port, const std::string& path, std::vector<std::string> extra = {}) {
    // mkstemp rewrites the XXXXXX in place, so body_file then holds the real name; the descriptor
    // is closed at once because curl opens the file by that name.
    char body_file[] = "/tmp/twexporter-body-XXXXXX";
    const int fd = ::mkstemp(body_file);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    // With -o the body goes to the file, so curl's standard output holds only the -w line, for
    // example "200 text/plain; version=0.0.4; charset=utf-8".
    std::vector<std::string> args{"/usr/bin/curl", "-s", "--max-time", "60", "-o", body_file, "-w",
                                  "%{http_code} %{content_type}\n"};
    // Extra options go before the URL, which is always the last argument.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("http://127.0.0.1:" + std::to_string(port) + path);
    ToolRun r = run(args);
    HttpReply reply;
    const auto space = r.output.find(' ');
    // atoi reads the digits up to the space; "000" from a failed transfer gives 0.
    reply.status = std::atoi(r.output.substr(0, space).c_str());
    // Drops the space and the trailing newline: for "404 text/plain\n" (15 bytes) the space is at
    // 3, so 15 - 3 - 2 = 10 bytes, "text/plain". An empty content type gives an empty string.
    if (space != std::string::npos) reply.content_type = r.output.substr(space + 1, r.output.size() - space - 2);
    std::ifstream in(body_file, std::ios::binary);
    // The whole file is read as bytes, so the body is kept exactly, with no newline translation.
    reply.body.assign(std::istreambuf_iterator<char>(in), {});
    ::unlink(body_file);
    return reply;
}

// A plain TCP client, for requests no HTTP client sends.
class RawClient {
public:
    // SOCK_CLOEXEC keeps the socket out of the programs the tests spawn; a failed socket call is
    // caught by the fd_ < 0 test before connect is tried.
    explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect to the exporter");
    }
    ~RawClient() { ::close(fd_); }
    void send(const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising
            // SIGPIPE in the test process.
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;  // the server may answer and close before all is sent
            at += static_cast<std::size_t>(n);
        }
    }
    // Everything until the server closes the connection.
    std::string read_all() {
        std::string out;
        char buffer[4096];
        // recv returns 0 at an orderly close and a negative value on error; either ends the loop,
        // so this blocks until the server closes or fails.
        for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

private:
    int fd_;
};

// Only a reply whose status line begins "HTTP/1.1 " counts; anything else, an empty reply
// included, gives 0. For "HTTP/1.1 405 Method Not Allowed", atoi from offset 9 reads 405.
int status_of(const std::string& response) {
    if (response.rfind("HTTP/1.1 ", 0) != 0) return 0;
    return std::atoi(response.c_str() + 9);
}

// The running exporter; stopped with SIGTERM unless the test stopped it.
class Exporter {
public:
    // The --listen option is put first, on a port from fresh_port, and the constructor returns
    // only after the exporter prints its ready line naming that port. Pass ErrorOutput::Merged
    // when the test reads the exporter's messages with next_line.
    explicit Exporter(std::vector<std::string> args, twtest::ErrorOutput errors = twtest::ErrorOutput::Inherited)
        : port_(fresh_port()) {
        args.insert(args.begin(), "--listen=127.0.0.1:" + std::to_string(port_));
        child_.emplace(twtest::spawn_program(TWEXPORTER_PATH, args, errors));
        const std::string ready = "twexporter: listening on http://127.0.0.1:" + std::to_string(port_) + "/metrics";
        if (!child_->wait_for_line(ready)) throw std::runtime_error("the exporter did not start");
    }
    // child_ is empty after stop(), so a stopped exporter is not signalled or waited for a second
    // time.
    ~Exporter() {
        if (child_) {
            ::kill(child_->pid(), SIGTERM);
            child_->wait();
        }
    }
    std::uint16_t port() const { return port_; }
    // EXPECT rather than ASSERT, so the body is returned to the caller even when the status is
    // wrong.
    std::string metrics() {
        HttpReply r = curl(port_, "/metrics");
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body;
    }
    // The next line it wrote (its error output, when merged).
    std::string next_line() { return child_->read_line(); }
    // Sends `signal` and returns the exit code.
    int stop(int signal) {
        ::kill(child_->pid(), signal);
        // The exit code of the child after the signal; resetting child_ right after tells the
        // destructor nothing is left to stop.
        int code = child_->wait();
        child_.reset();
        return code;
    }

private:
    std::uint16_t port_;
    std::optional<twtest::ChildProcess> child_;
};

// Matches a whole line only: it must start the page or follow a newline, and end with a newline,
// so "... 1" does not match a line that reads "... 10".
bool has_line(const std::string& page, const std::string& line) {
    return page.find("\n" + line + "\n") != std::string::npos || page.rfind(line + "\n", 0) == 0;
}

// Lines of `page` that start with `prefix`.
std::vector<std::string> lines_with(const std::string& page, const std::string& prefix) {
    // An empty prefix returns every line. A last line without a newline is still returned, and a
    // trailing newline adds no empty line, because `at` then equals the page size.
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < page.size()) {
        // When no newline is left, end is npos and substr takes the rest of the page.
        const auto end = page.find('\n', at);
        const std::string line = page.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// The page obeys the text format: HELP then TYPE for each family, its
// samples right after it and nowhere else, label values escaped, values
// numbers, the page ending with a newline.
void expect_exposition_format(const std::string& page) {
    // ASSERT returns from this void function, so an empty page skips the line checks.
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.back(), '\n');
    // The patterns are static, so they are compiled once and shared by every call.
    static const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .+)");
    static const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (gauge|counter|untyped))");
    static const std::regex sample(
        R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\[\\"n])*"(,[a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\[\\"n])*")*\})? -?[0-9]+(\.[0-9]+)?)");
    // seen holds every family that has a HELP line, so a second HELP for the same name is
    // reported. helped is the latest HELP, family the latest TYPE.
    std::set<std::string> seen;
    std::string family, helped;
    for (const auto& line : lines_with(page, "")) {
        std::smatch m;
        if (std::regex_match(line, m, help)) {
            // insert's second member is false when the name was already present.
            EXPECT_TRUE(seen.insert(m[1]).second) << "family written twice: " << m[1];
            helped = m[1];
        } else if (std::regex_match(line, m, type)) {
            // A TYPE line must name the family of the HELP line before it.
            EXPECT_EQ(m[1], helped) << line;
            family = m[1];
        } else if (std::regex_match(line, m, sample)) {
            // Each sample must carry the name of the latest TYPE line, so a sample placed under
            // another family's header fails.
            EXPECT_EQ(m[1], family) << "a sample away from its family: " << line;
        } else {
            ADD_FAILURE() << "not a line of the text format: " << line;
        }
    }
}

// root_ is a member, so the temporary machine root exists before SetUp runs and outlives TearDown.
class ExporterTest : public ::testing::Test {
protected:
    // The library path is set before add_printer, so that twspool and the simulators it starts see
    // it.
    void SetUp() override {
        ::setenv("TWPRINTER_LIBRARY_PATH", TWAPI2_FOLDER, 1);
        add_printer("Desk Printer");
    }
    void TearDown() override {
        // Each simulator is stopped through the pid in its pid file. A file that is missing or
        // unreadable leaves pid at 0, and nothing is signalled.
        for (const auto& name : printers_) {
            auto pid_path = twsim::pid_path(name);
            ASSERT_TRUE(pid_path);
            std::ifstream pid_file(*pid_path);
            long pid = 0;
            if (pid_file >> pid && pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
        ::unsetenv("TWPRINTER_LIBRARY_PATH");
    }
    void add_printer(const std::string& name) {
        ToolRun added = run({TWSPOOL_PATH, "add-sim", name});
        ASSERT_EQ(added.code, 0) << added.output;
        std::string lower = name;
        // The cast to unsigned char keeps tolower defined for bytes above 127; printers_ keeps the
        // lowercased name, the form passed to twsim::pid_path.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        printers_.push_back(lower);
    }
    void set(const std::string& printer, std::vector<std::string> settings) {
        // Builds "twprinter-sim set <printer> <settings...>".
        settings.insert(settings.begin(), {TWPRINTER_SIM_PATH, "set", printer});
        ToolRun r = run(settings);
        ASSERT_EQ(r.code, 0) << r.output;
    }
    twtest::TempMachineRoot root_;
    std::vector<std::string> printers_;
};

// With default simulator settings, every ink is at 100, the low threshold shown for Black is 10,
// and the build version is 0.1.0.
TEST_F(ExporterTest, AHealthyPrinterHasItsStateAndNamedMarkers) {
    Exporter exporter({"--printer", "Desk Printer"});
    HttpReply reply = curl(exporter.port(), "/metrics");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.content_type, "text/plain; version=0.0.4; charset=utf-8");
    const std::string& page = reply.body;
    expect_exposition_format(page);
    for (const char* line : {
             R"(twprinter_up{printer="Desk Printer"} 1)",
             R"(twprinter_state{printer="Desk Printer",state="idle"} 1)",
             R"(twprinter_state{printer="Desk Printer",state="processing"} 0)",
             R"(twprinter_state{printer="Desk Printer",state="stopped"} 0)",
             R"(twprinter_marker_level_percent{printer="Desk Printer",marker="Black",color="#000000"} 100)",
             R"(twprinter_marker_level_percent{printer="Desk Printer",marker="Cyan",color="#00FFFF"} 100)",
             R"(twprinter_marker_level_percent{printer="Desk Printer",marker="Magenta",color="#FF00FF"} 100)",
             R"(twprinter_marker_level_percent{printer="Desk Printer",marker="Yellow",color="#FFFF00"} 100)",
             R"(twprinter_marker_low_level_percent{printer="Desk Printer",marker="Black",color="#000000"} 10)",
             R"(twprinter_marker_low{printer="Desk Printer",marker="Yellow",color="#FFFF00"} 0)",
             "twexporter_build_info{version=\"0.1.0\"} 1",
         })
        EXPECT_TRUE(has_line(page, line)) << line << "\n" << page;
    // A healthy printer has no reason lines and no marker of unknown level.
    EXPECT_TRUE(lines_with(page, "twprinter_reason{").empty()) << page;
    EXPECT_TRUE(lines_with(page, "twprinter_marker_level_unknown{").empty()) << page;
    // Exactly one scrape duration line for the one printer.
    EXPECT_EQ(lines_with(page, "twprinter_scrape_duration_seconds{printer=\"Desk Printer\"} ").size(), 1u) << page;
}

// The printer put into each state in turn; each row's lines are on the next
// page, the ones it must not show are not.
TEST_F(ExporterTest, InkAndPaperTroubleShowInStateReasonsAndLevels) {
    // present lines must each appear whole; absent strings must not appear anywhere, even as part
    // of a line.
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"low ink",
         {"ink.cyan=4"},
         {R"(twprinter_state{printer="Desk Printer",state="idle"} 1)",
          R"(twprinter_reason{printer="Desk Printer",reason="marker-supply-low-warning"} 1)",
          R"(twprinter_marker_level_percent{printer="Desk Printer",marker="Cyan",color="#00FFFF"} 4)",
          R"(twprinter_marker_low{printer="Desk Printer",marker="Cyan",color="#00FFFF"} 1)",
          R"(twprinter_marker_low{printer="Desk Printer",marker="Black",color="#000000"} 0)"},
         {}},
        {"empty ink",
         {"ink.black=0"},
         {R"(twprinter_state{printer="Desk Printer",state="stopped"} 1)",
          R"(twprinter_state{printer="Desk Printer",state="idle"} 0)",
          R"(twprinter_reason{printer="Desk Printer",reason="marker-supply-empty-error"} 1)",
          R"(twprinter_marker_level_percent{printer="Desk Printer",marker="Black",color="#000000"} 0)"},
         {R"(twprinter_reason{printer="Desk Printer",reason="marker-supply-low-warning"} 1)"}},
        {"paper out",
         {"paperout=1"},
         {R"(twprinter_state{printer="Desk Printer",state="stopped"} 1)",
          R"(twprinter_reason{printer="Desk Printer",reason="media-empty-error"} 1)"},
         {}},
        {"cartridge not installed",
         {"ink.yellow=na"},
         {R"(twprinter_marker_level_unknown{printer="Desk Printer",marker="Yellow",color="#FFFF00",reason="cartridge not installed"} 1)"},
         {R"(twprinter_marker_level_percent{printer="Desk Printer",marker="Yellow",color="#FFFF00"})"}},
        // Such a level says nothing true of the cartridge: it is unknown, with why.
        {"level above 100",
         {"ink.magenta=200"},
         {R"(twprinter_marker_level_unknown{printer="Desk Printer",marker="Magenta",color="#FF00FF",reason="the printer reported a level above 100%"} 1)"},
         {R"(twprinter_marker_level_percent{printer="Desk Printer",marker="Magenta",color="#FF00FF"})"}},
    };
    // One exporter serves every case, so each scrape must reflect the simulator's latest settings.
    Exporter exporter({"--printer=Desk Printer"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set("Desk Printer", {"ink.all=100", "paperout=0"});
        set("Desk Printer", c.settings);
        const std::string page = exporter.metrics();
        expect_exposition_format(page);
        for (const auto& line : c.present) EXPECT_TRUE(has_line(page, line)) << line << "\n" << page;
        // Substring search, so an absent entry written without a value rules out that series with
        // any value.
        for (const auto& line : c.absent) EXPECT_EQ(page.find(line), std::string::npos) << line << "\n" << page;
        // Whatever the case, no level line may show more than 100.
        for (const auto& level : lines_with(page, "twprinter_marker_level_percent{"))
            EXPECT_LE(std::atoi(level.substr(level.rfind(' ') + 1).c_str()), 100) << level;
    }
}

// Without --printer every printer of the spooler is read; the one that stopped
// answering, the one whose simulator is not running and a name no route
// knows are down; the others are read in the same scrape all the same. The
// timeout is far above what a probe needs, so that a printer that answers is
// never counted down on a loaded machine (or under a sanitizer).
TEST_F(ExporterTest, PrintersThatDoNotAnswerAreDownWithinTheirTimeout) {
    // Three printers in all: Desk is made silent, Attic has its simulator stopped, and Hall keeps
    // answering.
    add_printer("Hall Printer");
    add_printer("Attic Printer");
    set("Desk Printer", {"silent=1"});
    ToolRun stopped = run({TWPRINTER_SIM_PATH, "stop", "Attic Printer"});
    ASSERT_EQ(stopped.code, 0) << stopped.output;

    // Without --printer the exporter reads every printer of the spooler. Merged error output lets
    // next_line read its down messages.
    Exporter all({"--timeout=2000"}, twtest::ErrorOutput::Merged);
    const std::string page = all.metrics();
    expect_exposition_format(page);
    EXPECT_TRUE(has_line(page, R"(twprinter_up{printer="Desk Printer"} 0)")) << page;
    EXPECT_TRUE(has_line(page, R"(twprinter_up{printer="Attic Printer"} 0)")) << page;
    EXPECT_TRUE(has_line(page, R"(twprinter_up{printer="Hall Printer"} 1)")) << page;
    EXPECT_TRUE(has_line(page, R"(twprinter_state{printer="Hall Printer",state="idle"} 1)")) << page;
    // A printer that is down has no state lines at all.
    EXPECT_TRUE(lines_with(page, R"(twprinter_state{printer="Desk Printer")").empty()) << page;
    // The silent printer was waited for, up to its timeout.
    auto desk = lines_with(page, R"(twprinter_scrape_duration_seconds{printer="Desk Printer"} )");
    ASSERT_EQ(desk.size(), 1u) << page;
    // The duration is at least the 2000 ms timeout, which shows that the silent printer was waited
    // for.
    EXPECT_GE(std::atof(desk[0].substr(desk[0].rfind(' ') + 1).c_str()), 2.0) << desk[0];
    // Why, once for each printer that went down (in the spooler's order).
    std::set<std::string> down{all.next_line(), all.next_line()};
    EXPECT_EQ(down.count("twexporter: Desk Printer: down: no answer within 2000 ms"), 1u);
    EXPECT_EQ(std::count_if(down.begin(), down.end(),
                            [](const std::string& l) { return l.rfind("twexporter: Attic Printer: down: ", 0) == 0; }),
              1);
    // Back up after it answers again, and said once.
    set("Desk Printer", {"silent=0"});
    // Two scrapes while Desk answers: the first brings it back up. The test then expects exactly
    // one "answers again" message before the next down message.
    all.metrics();
    all.metrics();
    set("Desk Printer", {"silent=1"});
    const std::string again = all.metrics();
    EXPECT_TRUE(has_line(again, R"(twprinter_up{printer="Desk Printer"} 0)")) << again;
    EXPECT_EQ(all.next_line(), "twexporter: Desk Printer: answers again");
    EXPECT_EQ(all.next_line(), "twexporter: Desk Printer: down: no answer within 2000 ms");

    // One name holds a quote, a backslash and a newline, to check label escaping; "hall printer"
    // differs from "Hall Printer" only in case and must not add a second printer.
    Exporter named({"--timeout=2000", "--printer", "Hall Printer", "--printer", "No Such \"Printer\" \\ here\nx",
                    "--printer", "hall printer"});
    const std::string named_page = named.metrics();
    expect_exposition_format(named_page);
    EXPECT_TRUE(has_line(named_page, R"(twprinter_up{printer="Hall Printer"} 1)")) << named_page;
    EXPECT_EQ(lines_with(named_page, "twprinter_up{printer=\"hall printer\"}").size(), 0u) << "named twice, read once";
    EXPECT_TRUE(has_line(named_page, R"(twprinter_up{printer="No Such \"Printer\" \\ here\nx"} 0)")) << named_page;
    EXPECT_TRUE(lines_with(named_page, R"(twprinter_up{printer="Desk Printer")").empty()) << named_page;
}

// curl sends POST and DELETE here; -I makes it send HEAD, which is answered like GET.
TEST_F(ExporterTest, PathsAndMethodsAreAnsweredAsHttpWants) {
    Exporter exporter({"--printer", "Desk Printer"});
    struct Case {
        std::string path;
        std::vector<std::string> options;
        int status;
        std::string content_type;
    } cases[] = {
        {"/", {}, 200, "text/html; charset=utf-8"},
        {"/metrics?name[]=twprinter_up", {}, 200, "text/plain; version=0.0.4; charset=utf-8"},
        {"/nothing", {}, 404, "text/plain; charset=utf-8"},
        {"/metrics/", {}, 404, "text/plain; charset=utf-8"},
        {"/metrics", {"-X", "POST", "-d", "x=1"}, 405, "text/plain; charset=utf-8"},
        {"/", {"-X", "DELETE"}, 405, "text/plain; charset=utf-8"},
        {"/metrics", {"-I"}, 200, "text/plain; version=0.0.4; charset=utf-8"},
    };
    for (const auto& c : cases) {
        HttpReply r = curl(exporter.port(), c.path, c.options);
        EXPECT_EQ(r.status, c.status) << c.path << " " << (c.options.empty() ? "" : c.options[0]) << ": " << r.body;
        EXPECT_EQ(r.content_type, c.content_type) << c.path;
    }
    // Sent through the raw socket so the Allow header of the 405 reply can be read from the raw
    // bytes.
    RawClient post(exporter.port());
    post.send("PUT /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string put = post.read_all();
    EXPECT_EQ(status_of(put), 405) << put;
    EXPECT_NE(put.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << put;
    RawClient head(exporter.port());
    // An HTTP/1.0 HEAD request, so the server closes after answering and read_all returns.
    // Everything after the blank line must be empty.
    head.send("HEAD /metrics HTTP/1.0\r\n\r\n");
    const std::string headers = head.read_all();
    EXPECT_EQ(status_of(headers), 200) << headers;
    EXPECT_EQ(headers.substr(headers.find("\r\n\r\n") + 4), "") << "HEAD has no body";
}

TEST_F(ExporterTest, MalformedAndOversizeRequestsAreRefused) {
    Exporter exporter({"--printer", "Desk Printer"});
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"not a request line", "GARBAGE\r\n\r\n", 400},
        {"no version", "GET /metrics\r\n\r\n", 400},
        {"another version", "GET /metrics HTTP/2.0\r\n\r\n", 400},
        {"a target without its slash", "GET metrics HTTP/1.1\r\n\r\n", 400},
        {"a header without a colon", "GET /metrics HTTP/1.1\r\nHost x\r\n\r\n", 400},
        {"a control byte in a header", std::string("GET /metrics HTTP/1.1\r\nX: a\x01z\r\n\r\n"), 400},
        {"a TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400},
        {"a header block past the limit", "GET /metrics HTTP/1.1\r\nX-Fill: " + std::string(10000, 'a') + "\r\n\r\n", 431},
        {"a request line past the limit without its end", "GET /" + std::string(9000, 'a'), 431},
    };
    for (const auto& c : cases) {
        // A fresh connection for each case, since each reply ends with the server closing the
        // connection.
        RawClient client(exporter.port());
        client.send(c.request);
        const std::string response = client.read_all();
        EXPECT_EQ(status_of(response), c.status) << c.what << ": " << response.substr(0, 200);
    }
    // It still serves.
    EXPECT_TRUE(has_line(exporter.metrics(), R"(twprinter_up{printer="Desk Printer"} 1)"));
}

// Clients that have not finished their request hold nothing but their own
// connection: with no time limit in sight, another client is served
// meanwhile, and the half-sent request is still answered when it ends.
TEST_F(ExporterTest, ASlowClientDoesNotBlockAnother) {
    // A ten-minute request timeout, so no time limit can be what frees the waiting clients during
    // the test.
    Exporter exporter({"--printer", "Desk Printer", "--request-timeout=600000"});
    RawClient half(exporter.port());
    half.send("GET /metr");
    // This client connects and sends nothing at all.
    RawClient silent(exporter.port());

    const std::string page = exporter.metrics();
    EXPECT_TRUE(has_line(page, R"(twprinter_up{printer="Desk Printer"} 1)")) << page;

    // Completing the request on the same connection: "GET /metr" plus "ics HTTP/1.1" makes a whole
    // request line.
    half.send("ics HTTP/1.1\r\n\r\n");
    const std::string late = half.read_all();
    EXPECT_EQ(status_of(late), 200) << late;
}

TEST_F(ExporterTest, ARequestThatDoesNotArriveInTimeIsAnswered408) {
    // With a 300 ms limit, both the half-sent request and the silent connection get a 408 reply
    // and are then closed, which is what lets read_all return.
    Exporter exporter({"--printer", "Desk Printer", "--request-timeout=300"});
    RawClient half(exporter.port());
    half.send("GET /metr");
    RawClient silent(exporter.port());
    EXPECT_EQ(status_of(half.read_all()), 408);
    EXPECT_EQ(status_of(silent.read_all()), 408);
}

TEST_F(ExporterTest, ClientsBeyondTheLimitAreTurnedAwayAtOnce) {
    // One client allowed: holding takes the only slot by sending part of a request, so curl's
    // connection is refused with 503.
    Exporter exporter({"--printer", "Desk Printer", "--max-clients=1"});
    RawClient holding(exporter.port());
    holding.send("GET /");
    HttpReply turned_away = curl(exporter.port(), "/metrics");
    EXPECT_EQ(turned_away.status, 503) << turned_away.body;
    // The held client is still served once its request is complete.
    holding.send("metrics HTTP/1.1\r\n\r\n");
    const std::string page = holding.read_all();
    EXPECT_EQ(status_of(page), 200) << page;
}

// Stopping waits for no client: a connection still open is closed.
TEST_F(ExporterTest, StopsCleanlyOnSigtermAndSigint) {
    // A fresh exporter for each signal, because stop() ends the process.
    for (int signal : {SIGTERM, SIGINT}) {
        Exporter exporter({"--printer", "Desk Printer"});
        RawClient waiting(exporter.port());
        waiting.send("GET /metr");
        // A full scrape while the half-sent request is open shows the exporter still serving
        // before it is stopped.
        exporter.metrics();
        EXPECT_EQ(exporter.stop(signal), 0) << strsignal(signal);
        // The open connection is closed with no bytes sent, and the exit code is 0.
        EXPECT_EQ(waiting.read_all(), "") << "closed without a reply";
    }
}

TEST(ExporterCommandLineTest, UsageErrorsExitTwo) {
    // Not a fixture test, so this test makes its own machine root.
    twtest::TempMachineRoot root;
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"--listen=nonsense"}, 2},
        {{"--listen", "localhost:9632"}, 2},
        {{"--listen=127.0.0.1:99999"}, 2},
        {{"--listen=::1:9632"}, 2},
        {{"--listen=127.0.0.1:"}, 2},
        {{"--timeout=0"}, 2},
        {{"--timeout=soon"}, 2},
        {{"--request-timeout=-5"}, 2},
        {{"--max-clients=0"}, 2},
        {{"--printer"}, 2},
        {{"--printer="}, 2},
        {{"--bogus"}, 2},
        {{"stray"}, 2},
        {{"--", "--listen=127.0.0.1:9632"}, 2},  // after "--" a word, and it takes none
        {{"--help"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{TWEXPORTER_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun r = run(args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << ": " << r.output;
        // As every tool says a usage error: one line naming the tool.
        if (c.code != 2) continue;
        // The output must begin with the tool's name and hold exactly one newline.
        EXPECT_EQ(r.output.rfind("twexporter: ", 0), 0u) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
    // --version prints one line and exits 0.
    ToolRun version = run({TWEXPORTER_PATH, "--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.output, "twexporter 0.1.0\n");
}

TEST(ExporterCommandLineTest, APortInUseIsAFailureNotAUsageError) {
    twtest::TempMachineRoot root;
    // Bound by the test, so the exporter finds the port taken.
    const std::uint16_t port = fresh_port();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // An earlier test's connections may linger on the port in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is bound and listening before the exporter starts, so its own bind must fail.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    // The exporter cannot listen, so it exits at once and run returns its code; the test closes
    // its socket only after that.
    ToolRun r = run({TWEXPORTER_PATH, "--listen=127.0.0.1:" + std::to_string(port)});
    ::close(fd);
    // Exit code 1, a failure, not 2, and the message names the address that could not be used.
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << r.output;
}

}  // namespace
