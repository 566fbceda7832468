// twpayload: builds the disks of a Disklet set.
//   twpayload --program build/fdinst/Disklet --info setup.inf --files payload/
//             --out set/ [--disk-size BYTES] [--prefix NAME] [--beside]
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "outside/payload_builder/payload_builder.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: twpayload --program FILE --info FILE --files FOLDER --out FOLDER\n"
                 "                 [--resources FILE] [--disk-size BYTES] [--prefix NAME] [--beside]\n"
                 "Writes OUT/disk1 (the program with the information file and first cabinet\n"
                 "appended, or beside it with --beside) and OUT/disk2.. with the further cabinets.\n"
                 "--resources defaults to the program's .rc beside it, when there is one.\n");
}

}  // namespace

// Exits with 0 on success or --help, 2 on an unknown option or when --program, --info, --files or
// --out is missing, and 1 when reading or building throws.
int main(int argc, char** argv) {
    payload_builder::PayloadPlan plan;
    std::string info, files, out;
    bool resources_given = false;
    const option options[] = {{"program", required_argument, nullptr, 'p'},
                              {"info", required_argument, nullptr, 'i'},
                              {"files", required_argument, nullptr, 'f'},
                              {"out", required_argument, nullptr, 'o'},
                              {"resources", required_argument, nullptr, 'r'},
                              {"disk-size", required_argument, nullptr, 's'},
                              {"prefix", required_argument, nullptr, 'x'},
                              {"beside", no_argument, nullptr, 'b'},
                              {"help", no_argument, nullptr, 'h'},
                              {nullptr, 0, nullptr, 0}};
    // The short option string mirrors the long table, so each long option also works as its
    // one-letter form, e.g. -b for --beside.
    for (int c; (c = getopt_long(argc, argv, "p:i:f:o:r:s:x:bh", options, nullptr)) != -1;) {
        switch (c) {
        case 'p': plan.program = optarg; break;
        case 'i': info = optarg; break;
        case 'f': files = optarg; break;
        case 'o': out = optarg; break;
        case 'r': plan.resources = optarg; resources_given = true; break;
        // Read in decimal and narrowed to 32 bits; text with no leading digits yields 0.
        case 's': plan.cabinets.data_per_cabinet = static_cast<std::uint32_t>(std::strtoul(optarg, nullptr, 10)); break;
        case 'x': plan.cabinets.name_prefix = optarg; break;
        case 'b': plan.layout = payload_builder::PayloadLayout::Beside; break;
        case 'h': usage(); return 0;
        default: usage(); return 2;
        }
    }
    if (plan.program.empty() || info.empty() || files.empty() || out.empty()) {
        usage();
        return 2;
    }
    try {
        // Without --resources, the script is looked for at the program's path with .rc added to
        // the whole name, e.g. build/fdinst/Disklet.rc; if that file does not exist, no script is
        // copied.
        if (!resources_given) {
            std::filesystem::path script = plan.program;
            script += ".rc";
            if (std::filesystem::exists(script)) plan.resources = script;
        }
        std::ifstream in(info, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + info);
        // The information file is taken byte for byte, with no text-mode translation, and is
        // written out the same way.
        plan.information.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        plan.files = payload_builder::entries_from_folder(files);
        const int disks = payload_builder::build_payload(plan, out);
        // Prints, for example, 3 disks in set/ or 1 disk in set/.
        std::printf("%d disk%s in %s\n", disks, disks == 1 ? "" : "s", out.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "twpayload: %s\n", e.what());
        return 1;
    }
}
