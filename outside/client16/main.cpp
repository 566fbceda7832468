// twclient16: the 16-bit client stand-in as a program, for people and tests.
//
//   twclient16 [--host FILE] [--timeout MS] --printer NAME COMMAND ARGS...
//       starts TWAPI2HS, runs one command on the printer, ends the host:
//       devid SIZE | channels SIZE | open CHANNEL | status CHANNEL SIZE
//   twclient16 [--host FILE] [--timeout MS] --script FILE
//       runs the script's lines (see below), "start" first.
//
// Script lines (names with blanks in double quotes; $h is the last handle
// an open returned, self this client's 16-bit window handle):
//   start | end | timeout MS | bad none|record-unallocated|record-past|inner-unallocated|inner-past
//   devid KIND NAME SIZE | channels KIND NAME SIZE | open KIND NAME CHANNEL | close H
//   send H TEXT | receive H SIZE TIMEOUT | status H SIZE | setopt H OPTION VALUE
//   getopt H OPTION | release | raw MESSAGE WPARAM LPARAM | wait MESSAGE MS | messages
// Each call prints "<command> <result> size=<n> data=<bytes> record=<hex>",
// or "<command> timeout record=<hex>" when the client gave up (1144).
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "outside/client16/client16.h"

namespace {

// Splits a script line on spaces, so a run of spaces gives no empty token. A double-quoted word
// keeps its blanks but loses the quotes, and an unclosed quote takes the rest of the line. For
// example, open 1 "My Printer" 2 gives open, 1, My Printer and 2.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::string t;
        if (line[i] == '"') {
            std::size_t close = line.find('"', i + 1);
            // The length between the quotes is close - i - 1. For "ab" with i=0 and close=3, this
            // gives substr(1, 2), which is ab.
            t = line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
            i = close == std::string::npos ? line.size() : close + 1;
        } else {
            std::size_t end = line.find(' ', i);
            t = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
            // i stops on the space itself, and the skip at the top of the loop moves past it.
            i = end == std::string::npos ? line.size() : end;
        }
        out.push_back(t);
    }
    return out;
}

// Makes data bytes fit on one output line. CR, LF and backslash become two-character escapes, and
// printable ASCII stays as it is. Any other byte becomes \xNN, so 0x07 prints as \x07. Escaping
// the backslash keeps a literal "\x07" apart from the byte itself.
std::string printable(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        if (b == '\r') out += "\\r";
        else if (b == '\n') out += "\\n";
        else if (b == '\\') out += "\\\\";
        else if (b >= 0x20 && b < 0x7F) out += static_cast<char>(b);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    return out;
}

// Writes two lowercase digits per byte with no separator, so {0x01, 0xAB} gives "01ab". An empty
// record leaves nothing after "record=".
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// One client lives across all the lines of a script, so a handle from an open can be used by later
// lines through $h.
struct Runner {
    client16::Client16 client;
    std::string host;
    // This stays 0 until an open returns a positive result, so $h used before that gives 0.
    int last_handle = 0;

    int number(const std::string& t) {
        if (t == "$h") return last_handle;
        if (t == "self") return client.window16();
        // strtol with base 0 accepts decimal, 0x hex and leading-0 octal, so "0x10" is 16 and
        // "010" is 8. Text that is not a number gives 0.
        return static_cast<int>(std::strtol(t.c_str(), nullptr, 0));
    }
    void print(const std::string& what, const client16::CallResult& r, bool data) {
        // An unanswered call prints the timeout form, with no result, size or data.
        if (!r.answered) {
            std::printf("%s timeout record=%s\n", what.c_str(), hex(r.record).c_str());
        } else {
            std::printf("%s %d size=%d", what.c_str(), r.result, r.size);
            if (data) std::printf(" data=%s", printable(r.data).c_str());
            if (what == "getopt") std::printf(" value=%d", r.value);
            std::printf(" record=%s\n", hex(r.record).c_str());
        }
        // Flushing after each result lets a program reading through a pipe see each answer as it
        // comes.
        std::fflush(stdout);
    }
    // False for a line it does not understand.
    bool run(const std::vector<std::string>& t) {
        // A blank or all-space line yields no tokens, so it is accepted and does nothing.
        if (t.empty()) return true;
        const std::string& c = t[0];
        // Each command needs exactly n words after its name. A line with more or fewer falls
        // through to the final else and is rejected.
        auto need = [&](std::size_t n) { return t.size() == n + 1; };
        if (c == "start" && need(0)) {
            // start and end pass a fixed 20000 to the client, whatever --timeout or a timeout line
            // set.
            std::printf("start %s\n", client.start(host, 20000).c_str());
        } else if (c == "end" && need(0)) {
            std::printf("end %d\n", client.end(20000));
        } else if (c == "timeout" && need(1)) {
            client.set_timeout(static_cast<std::uint32_t>(number(t[1])));
        } else if (c == "bad" && need(1)) {
            using client16::BadPointer;
            // An unknown name falls back to BadPointer::None, so a line such as "bad xyz" turns
            // faulty pointers off instead of being rejected.
            BadPointer b = t[1] == "record-unallocated" ? BadPointer::RecordNeverAllocated
                           : t[1] == "record-past"      ? BadPointer::RecordPastLimit
                           : t[1] == "inner-unallocated" ? BadPointer::InnerNeverAllocated
                           : t[1] == "inner-past"        ? BadPointer::InnerPastLimit
                                                         : BadPointer::None;
            client.set_bad_pointer(b);
        } else if (c == "devid" && need(3)) {
            print(c, client.get_device_id(number(t[1]), t[2], number(t[3])), true);
        } else if (c == "channels" && need(3)) {
            print(c, client.get_available_channel(number(t[1]), t[2], number(t[3])), true);
        } else if (c == "open" && need(3)) {
            auto r = client.open_channel(number(t[1]), t[2], number(t[3]));
            // Only an answered, positive result replaces $h. A failed open keeps the earlier
            // handle.
            if (r.answered && r.result > 0) last_handle = r.result;
            print(c, r, false);
        } else if (c == "close" && need(1)) {
            print(c, client.close_channel(number(t[1])), false);
        } else if (c == "send" && need(2)) {
            print(c, client.send(number(t[1]), t[2]), false);
        } else if (c == "receive" && need(3)) {
            print(c, client.receive(number(t[1]), number(t[2]), number(t[3])), true);
        } else if (c == "status" && need(2)) {
            print(c, client.get_status(number(t[1]), number(t[2])), true);
        } else if (c == "setopt" && need(3)) {
            print(c, client.set_option(number(t[1]), number(t[2]), number(t[3])), false);
        } else if (c == "getopt" && need(2)) {
            print(c, client.get_option(number(t[1]), number(t[2])), false);
        } else if (c == "release" && need(0)) {
            print(c, client.release(), false);
        } else if (c == "raw" && need(3)) {
            // raw prints nothing; what comes back can be seen only through wait or messages.
            client.post_raw(static_cast<std::uint32_t>(number(t[1])), static_cast<std::uintptr_t>(number(t[2])), number(t[3]));
        } else if (c == "wait" && need(2)) {
            bool got = client.wait_for(static_cast<std::uint32_t>(number(t[1])), 0, static_cast<std::uint32_t>(number(t[2])));
            // The message is echoed as written in the script, not as the parsed number.
            std::printf("wait %s %s\n", t[1].c_str(), got ? "received" : "not received");
        } else if (c == "messages" && need(0)) {
            for (const auto& m : client.received()) std::printf("message %u %zu %ld\n", m.message, static_cast<std::size_t>(m.wparam), m.lparam);
        } else {
            return false;
        }
        std::fflush(stdout);
        return true;
    }
};

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: twclient16 [--host FILE] [--timeout MS] --printer NAME devid SIZE | channels SIZE | open CHANNEL | status CHANNEL SIZE\n"
                 "       twclient16 [--host FILE] [--timeout MS] --script FILE\n");
}

}  // namespace

int main(int argc, char** argv) {
    static const option options[] = {{"host", required_argument, nullptr, 'H'},
                                     {"timeout", required_argument, nullptr, 't'},
                                     {"printer", required_argument, nullptr, 'p'},
                                     {"script", required_argument, nullptr, 's'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    Runner runner;
    std::string printer, script;
    // The "+" makes getopt_long stop at the first non-option word. Anything after the command,
    // even "--timeout 5", then counts as command arguments, so the argument counts checked below
    // would no longer match.
    for (int c; (c = getopt_long(argc, argv, "+", options, nullptr)) != -1;) {
        switch (c) {
            case 'H': runner.host = optarg; break;
            // strtoul with base 10 gives 0 for text that is not a number. The value goes to the
            // client before any start runs.
            case 't': runner.client.set_timeout(static_cast<std::uint32_t>(std::strtoul(optarg, nullptr, 10))); break;
            case 'p': printer = optarg; break;
            case 's': script = optarg; break;
            case 'h': usage(stdout); return 0;
            default: usage(stderr); return 2;
        }
    }
    std::vector<std::vector<std::string>> lines;
    // --script wins over --printer, and command words are then ignored.
    if (!script.empty()) {
        std::ifstream in(script);
        if (!in) {
            std::fprintf(stderr, "twclient16: cannot read %s\n", script.c_str());
            return 1;
        }
        // The whole script is tokenised before anything runs, so an unknown line is reported only
        // after all lines before it have run.
        for (std::string line; std::getline(in, line);) lines.push_back(tokens(line));
    } else if (!printer.empty() && optind < argc) {
        std::string command = argv[optind];
        std::vector<std::string> rest(argv + optind + 1, argv + argc);
        std::vector<std::string> line;
        // devid, channels and open use KIND 1 with the printer's name as one line between start
        // and end.
        if ((command == "devid" || command == "channels") && rest.size() == 1)
            line = {command, "1", printer, rest[0]};
        else if (command == "open" && rest.size() == 1)
            line = {"open", "1", printer, rest[0]};
        else if (command == "status" && rest.size() == 2) {
            // status needs a handle, so it becomes a whole script: open, status on $h, close, then
            // end.
            lines = {{"start"}, {"open", "1", printer, rest[0]}, {"status", "$h", rest[1]}, {"close", "$h"}, {"end"}};
        } else {
            usage(stderr);
            return 2;
        }
        // lines is still empty only for the one-line commands, because status has already filled
        // it.
        if (lines.empty()) lines = {{"start"}, line, {"end"}};
    } else {
        usage(stderr);
        return 2;
    }
    // The first rejected line stops the run with exit code 2, and no later line runs, including an
    // end.
    for (const auto& line : lines)
        if (!runner.run(line)) {
            std::fprintf(stderr, "twclient16: cannot run this line\n");
            return 2;
        }
    return 0;
}
