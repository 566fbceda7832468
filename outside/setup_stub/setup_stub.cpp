// SETUP: the stand-in for a driver set's own set-up program, which Disklet
// starts from the unpacking folder and waits for.
//
// It writes what it saw to the file named by TWPRINTER_SETUP_RECORD (when
// set), one line each:
//   command <its command line, as the platform gives it>
//   folder <its current folder, as a host path>
//   file <path relative to its own folder>      (one line per file, sorted)
// and exits with the code in TWPRINTER_SETUP_EXIT (default 0), so a test can
// see that the installer started it with the right folder and arguments,
// that the unpacked files were there, and that it was waited for.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system/process.h"

int main() {
    namespace fs = std::filesystem;
    if (const char* record = std::getenv("TWPRINTER_SETUP_RECORD")) {
        std::error_code ec;
        const fs::path own_folder = fs::canonical("/proc/self/exe", ec).parent_path();
        std::vector<std::string> files;
        for (auto it = fs::recursive_directory_iterator(own_folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file()) files.push_back(fs::relative(it->path(), own_folder).generic_string());
        }
        std::sort(files.begin(), files.end());
        std::ofstream out(record, std::ios::app);
        out << "command " << platform::get_command_line() << "\n";
        out << "folder " << fs::current_path(ec).string() << "\n";
        for (const auto& f : files) out << "file " << f << "\n";
        out << "end\n";
    }
    const char* exit_code = std::getenv("TWPRINTER_SETUP_EXIT");
    return exit_code ? std::atoi(exit_code) : 0;
}
