// A 16-bit client's calls through TWAPI2HS, each figure beside its floor,
// measured in the same run:
// - a call round trip (the record written, the request posted to the host,
//   the host window's checks, the worker's TWGetOption into TWAPI2 and the
//   write-back, the reply posted back) against the same request with a record
//   pointer that does not translate, which the host window answers at once:
//   the bare round trip of posted messages between the two processes, which
//   every call must make. (The time-out notice would answer at once too, but
//   each one makes the host swallow a later reply.)
// - the protected-mode translation of a 16:16 pointer against a bounds-checked
//   index into an array of one's own.
// Runs on a machine root of its own, removed at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "host16/exchange.h"
#include "outside/client16/client16.h"
#include "platform/kernel/segment16.h"
#include "platform/machine/machine_root.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

std::vector<double> call_round_trips(client16::Client16& client, int n) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        auto start = Clock::now();
        // No channel has this handle: TWAPI2 answers at once, with no printer.
        client16::CallResult r = client.get_option(0x7777, 1);
        if (!r.answered) break;
        out.push_back(micros_since(start));
    }
    return out;
}

// Batches of translations, in nanoseconds per translation.
template <class F>
std::vector<double> per_call_ns(F f, int batches, int per_batch) {
    std::vector<double> out;
    for (int b = 0; b < batches; ++b) {
        auto start = Clock::now();
        for (int i = 0; i < per_batch; ++i) f(i);
        out.push_back(micros_since(start) * 1000.0 / per_batch);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("twprinter TWAPI2HS benchmark: 16-bit client calls through the host\n");
    std::string root = (std::filesystem::temp_directory_path() / "host16bench-XXXXXX").string();
    if (!::mkdtemp(root.data())) return 1;
    ::setenv("TWPRINTER_ROOT", root.c_str(), 1);
    ::setenv("TWPRINTER_LIBRARY_PATH", TWAPI2_FOLDER, 1);
    const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
    {
        client16::Client16 client;
        std::string answer = client.start(TWAPI2HS_PATH, 20000);
        if (answer.rfind("1 ", 0) != 0) {
            std::printf("host16 benchmark: the host did not start (%s)\n", answer.c_str());
            return 1;
        }
        call_round_trips(client, 200);  // warm both sides
        std::vector<double> calls = call_round_trips(client, n);
        client.set_bad_pointer(client16::BadPointer::RecordNeverAllocated);
        std::vector<double> floor = call_round_trips(client, n);
        client.set_bad_pointer(client16::BadPointer::None);
        twbench::print_against_floor("call round trip (TWGetOption through the host)", calls,
                                     "posted round trip (a record refused at once)", floor);
        client.end(20000);
    }
    {
        platform::Selector16 s = platform::allocate_segment16(platform::kSegment16MaxSize);
        static unsigned char own[platform::kSegment16MaxSize];
        volatile std::uintptr_t sink = 0;
        auto translate = [&](int i) {
            sink = sink + reinterpret_cast<std::uintptr_t>(
                              platform::wow_get_vdm_pointer(platform::make_pointer16(s, static_cast<std::uint16_t>(i & 0x7FFF)), 16));
        };
        auto index = [&](int i) {
            std::uint32_t off = static_cast<std::uint32_t>(i & 0x7FFF);
            sink = sink + (off + 16 <= sizeof own ? reinterpret_cast<std::uintptr_t>(own + off) : 0);
        };
        std::vector<double> translations = per_call_ns(translate, 200, 100000);
        std::vector<double> indexes = per_call_ns(index, 200, 100000);
        twbench::Spread t = twbench::spread(translations), f = twbench::spread(indexes);
        std::printf("%-52s median %8.2f ns   p99 %8.2f ns\n", "16:16 pointer translation", t.median, t.p99);
        std::printf("  floor: %-44s median %8.2f ns   p99 %8.2f ns   ratio %.2fx\n", "bounds-checked index", f.median,
                    f.p99, f.median > 0 ? t.median / f.median : 0.0);
        platform::free_segment16(s);
    }
    if (auto objects = platform::machine_objects_folder()) std::filesystem::remove_all(*objects);
    std::filesystem::remove_all(root);
    return 0;
}
