/*
 * Converts a ProbeAnswer to one frame of text and back. An answered probe becomes an "ok CHANNEL
 * LENGTH" header followed by the raw reply, and a failed one becomes a single "fail" line. The
 * decoder accepts a buffer only when it is exactly one such frame.
 */
#include "tools/exporter/probe_frame.h"

#include <charconv>

namespace twexporter {
namespace {

template <class T>
bool parse_decimal(std::string_view text, T& out) {
    // Rejects an empty field, and the end check rejects any leftover byte, so "12x" and "12 " both
    // fail; a value too large for T fails as well.
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string encode_probe_answer(const ProbeAnswer& answer) {
    if (!answer.answered) {
        std::string text = answer.failure;
        // Newlines are turned into spaces so the failure text stays on the one header line that
        // the decoder splits at.
        for (char& c : text)
            if (c == '\n') c = ' ';
        return "fail " + text + "\n";
    }
    std::string out = "ok " + std::to_string(answer.channel) + " " + std::to_string(answer.reply.size()) + "\n";
    out.append(answer.reply.begin(), answer.reply.end());
    return out;
}

std::optional<ProbeAnswer> decode_probe_answer(std::string_view bytes) {
    const auto newline = bytes.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    const std::string_view head = bytes.substr(0, newline);
    const std::string_view rest = bytes.substr(newline + 1);
    ProbeAnswer answer;
    if (head.starts_with("fail ")) {
        // A fail frame ends at its newline; any byte after it rejects the whole buffer.
        if (!rest.empty()) return std::nullopt;
        answer.failure = head.substr(5);
        return answer;
    }
    if (!head.starts_with("ok ")) return std::nullopt;
    const std::string_view numbers = head.substr(3);
    const auto space = numbers.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::size_t length = 0;
    if (!parse_decimal(numbers.substr(0, space), answer.channel) || !parse_decimal(numbers.substr(space + 1), length))
        return std::nullopt;
    // The reply must be exactly LENGTH bytes: "ok 3 5\n" followed by five bytes decodes, while
    // four or six bytes do not.
    if (rest.size() != length) return std::nullopt;
    answer.answered = true;
    answer.reply.assign(rest.begin(), rest.end());
    return answer;
}

}  // namespace twexporter
