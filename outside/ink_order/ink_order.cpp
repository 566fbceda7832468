// KVINKORD.EXE, the ink-order program's stand-in: appends its command line
// (as it was given), each argument, and the lines of the data file named
// after "/F" to ink_order_calls.log in the machine root, then ends.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/machine/machine_root.h"
#include "platform/machine/paths.h"
#include "platform/system/process.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--help") {
        std::puts("usage: kvinkord /A /T \"WHEN\" /P \"PRINTER\" /D \"DRIVER\" /M \"MODEL\" /O \"PORT\" /F \"DATAFILE\"\n"
                  "Records its command line and data file in ink_order_calls.log of the machine root.");
        return 0;
    }
    auto root = platform::ensure_machine_root();
    if (!root) return 1;
    std::ofstream log(*root / "ink_order_calls.log", std::ios::app | std::ios::binary);
    log << "command: " << platform::get_command_line() << "\n";
    std::string data_file;
    for (int i = 1; i < argc; ++i) {
        log << "arg: " << argv[i] << "\n";
        if (std::string(argv[i]) == "/F" && i + 1 < argc) data_file = argv[i + 1];
    }
    if (!data_file.empty()) {
        auto host = platform::to_host_path(data_file);
        std::ifstream in(host ? *host : std::filesystem::path(data_file), std::ios::binary);
        for (std::string line; std::getline(in, line);) log << "data: " << line << "\n";
    }
    log << "end\n";
    return log ? 0 : 1;
}
