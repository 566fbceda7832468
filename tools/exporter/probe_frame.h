// What the probe program (twexporter-probe) tells the exporter, on its
// standard output, about one printer: either
//     "ok CHANNEL LENGTH\n" followed by the LENGTH bytes of the status reply
//     (CHANNEL the status channel's number, decimal), or
//     "fail TEXT\n" with why no reply came.
// One encoder, one decoder; the decoder takes untrusted bytes and never reads
// past them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twexporter {

struct ProbeAnswer {
    bool answered = false;
    std::uint32_t channel = 0;
    std::vector<std::uint8_t> reply;  // when answered
    std::string failure;              // when not
};

std::string encode_probe_answer(const ProbeAnswer& answer);

// Nothing when `bytes` is not one whole frame.
std::optional<ProbeAnswer> decode_probe_answer(std::string_view bytes);

}  // namespace twexporter
