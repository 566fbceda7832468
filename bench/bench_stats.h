// Figures the benchmark programs print: median and 99th percentile of a set
// of samples, and rates.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace twbench {

struct Spread {
    double median;
    double p99;
};

inline Spread spread(std::vector<double> samples) {
    if (samples.empty()) return {0, 0};
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) { return samples[static_cast<size_t>(q * static_cast<double>(samples.size() - 1))]; };
    return {at(0.5), at(0.99)};
}

inline void print_spread(const char* what, const std::vector<double>& micros) {
    Spread s = spread(micros);
    std::printf("%-52s median %8.1f us   p99 %8.1f us   (%zu samples)\n", what, s.median, s.p99, micros.size());
}

// A figure beside the floor it stands on (the bare primitive measured in the
// same run: a futex hand-off, a socket round trip, ...) and their ratio, so a
// reader sees how close the hop is on whatever machine runs it.
inline void print_against_floor(const char* what, const std::vector<double>& micros, const char* floor_what,
                                const std::vector<double>& floor_micros) {
    const Spread s = spread(micros);
    const Spread f = spread(floor_micros);
    std::printf("%-52s median %8.1f us   p99 %8.1f us   (%zu samples)\n", what, s.median, s.p99, micros.size());
    std::printf("  floor: %-44s median %8.1f us   p99 %8.1f us   ratio %.2fx\n", floor_what, f.median, f.p99,
                f.median > 0 ? s.median / f.median : 0.0);
}

// A rate beside the rate of its floor; the ratio is how many times longer one
// operation takes than its floor.
inline void print_rate_against_floor(const char* what, double per_second, const char* floor_what,
                                     double floor_per_second) {
    std::printf("%-52s %12.0f per second\n", what, per_second);
    std::printf("  floor: %-44s %12.0f per second   ratio %.2fx\n", floor_what, floor_per_second,
                per_second > 0 ? floor_per_second / per_second : 0.0);
}

inline void print_rate(const char* what, double per_second) {
    std::printf("%-52s %12.0f per second\n", what, per_second);
}

}  // namespace twbench
