// twmodel-install: puts the sample printer model into the machine root named
// by TWPRINTER_ROOT (see model_install.h), from this build's libraries.
//
//   twmodel-install [--model ID] [--device-model NAME] [--driver NAME]
//
// Exit codes: 0 installed, 1 the install failed, 2 bad command line.
#include <getopt.h>

#include <cstdio>

#include "outside/model_install/model_install.h"

namespace {

void usage(std::FILE* out) {
    std::fputs("usage: twmodel-install [--model ID] [--device-model NAME] [--driver NAME]\n"
               "Installs the sample printer model into the machine root (TWPRINTER_ROOT):\n"
               "its install folder C:\\KAVRO\\<ID> (profile, resource library, monitor\n"
               "library), the system folder's libraries and the registry values.\n"
               "Defaults: --model K800 --device-model \"Kestrel 800\" --driver \"Kestrel Driver\".\n"
               "Exit codes: 0 installed, 1 the install failed, 2 bad command line.\n",
               out);
}

}  // namespace

int main(int argc, char** argv) {
    // The plan starts from InstallPlan's defaults (model K800, device model "Kestrel 800", driver
    // "Kestrel Driver"), which the options below override. Its host paths come from the TWP_*
    // macros, and an empty ink-order or settings path means that file is not installed.
    modelinstall::InstallPlan plan;
    plan.vigilo = TWP_VIGILO_PATH;
    plan.twapi2 = TWP_TWAPI2_PATH;
    plan.resource_folder = TWP_MODEL_RES_FOLDER;
    plan.ink_order_program = TWP_INK_ORDER_PROGRAM;
    plan.kvset32 = TWP_KVSET32_PATH;
    // There are only long options, plus -h through the short string "h". Each option maps to the
    // character the switch handles, and the all-null entry ends the table as getopt_long requires.
    static const option longs[] = {{"help", no_argument, nullptr, 'h'},
                                   {"model", required_argument, nullptr, 'm'},
                                   {"device-model", required_argument, nullptr, 'd'},
                                   {"driver", required_argument, nullptr, 'r'},
                                   {nullptr, 0, nullptr, 0}};
    int opt;
    while ((opt = getopt_long(argc, argv, "h", longs, nullptr)) != -1) {
        switch (opt) {
            case 'h': usage(stdout); return 0;
            case 'm': plan.model_id = optarg; break;
            case 'd': plan.device_model = optarg; break;
            case 'r': plan.driver_name = optarg; break;
            // getopt_long returns '?' for an unknown option or a missing argument, so usage goes
            // to stderr with exit 2, while --help goes to stdout with exit 0.
            default: usage(stderr); return 2;
        }
    }
    // Leftover positional arguments, or an empty --model or --driver value, are a bad command
    // line. An empty --device-model is accepted.
    if (optind != argc || plan.model_id.empty() || plan.driver_name.empty()) {
        usage(stderr);
        return 2;
    }
    if (auto s = modelinstall::install_sample_model(plan); !s) {
        std::fprintf(stderr, "twmodel-install: %s\n", s.error().describe().c_str());
        return 1;
    }
    // install_folder gives the Windows path, so the default plan prints "installed K800 (Kestrel
    // Driver) in C:\KAVRO\K800".
    std::printf("installed %s (%s) in %s\n", plan.model_id.c_str(), plan.driver_name.c_str(),
                modelinstall::install_folder(plan).c_str());
    return 0;
}
