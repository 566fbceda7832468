// The status model's figures: a printer's status reply decoded into a record,
// and the whole way from reply to status object (decode, status code table,
// information and layout rows; no troubleshooting, trace off), each against
// the floor of any decoder: one pass over the reply's bytes looking at each.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "monitor/status/status_info.h"
#include "monitor/status/status_record.h"

namespace {

constexpr int kBatch = 1000;
constexpr int kSamples = 300;

template <class F>
std::vector<double> measure(F&& once) {
    std::vector<double> per_call_us;
    per_call_us.reserve(kSamples);
    for (int s = 0; s < kSamples; ++s) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) once();
        std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - t0;
        per_call_us.push_back(took.count() / kBatch);
    }
    return per_call_us;
}

// Every byte read once and folded in, so the compiler cannot skip the pass.
volatile std::uint32_t g_sink;
void scan(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes) sum = sum * 31 + b;
    g_sink = sum;
}

}  // namespace

int main() {
    const std::string replies[] = {
        "@BDC ST\r\nST:04;IQ:64646464;RV:0;TC:0000;\x0c",
        "@BDC ST\r\nST:00;ER:05;IQ:00503228501E;WR:10,11,12;RV:3;TC:12AB;RC:02;\x0c",
    };
    const char* names[] = {"ready (4 inks)", "ink out with warnings (6 inks)"};
    monitor::CStatusInfo info(monitor::StatusModelConfig{.ink_colours = 6});
    for (int r = 0; r < 2; ++r) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(replies[r].data()),
                                                  replies[r].size());
        auto floor = measure([&] { scan(bytes); });
        auto decode = measure([&] {
            auto record = monitor::decode_text_status(bytes);
            g_sink = record ? record->st : 0;
        });
        auto object = measure([&] {
            auto o = info.CreateStatusObject(4, bytes.data(), static_cast<int>(bytes.size()), 0, false);
            g_sink = o ? static_cast<std::uint32_t>(o->status_number()) : 0;
        });
        std::printf("%s, %zu bytes\n", names[r], bytes.size());
        // Calls take well under a microsecond: shown as rates of the median.
        auto rate = [](const std::vector<double>& us) { return 1e6 / twbench::spread(us).median; };
        twbench::print_rate_against_floor("  decode into the status record", rate(decode), "one pass over the bytes",
                                          rate(floor));
        twbench::print_rate_against_floor("  reply to status object", rate(object), "one pass over the bytes",
                                          rate(floor));
    }
    return 0;
}
