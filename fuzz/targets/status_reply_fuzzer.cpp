// A printer's status reply with any bytes in it, on any status channel: both
// decoders, then the status object the monitor builds from it. The first
// input byte picks the channel and the remote flag, the second a forced
// status number; the rest is the reply. The same bytes, read as a message
// from a resource library, go through the formatter that fills in ink names.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "monitor/status/ink_condition.h"
#include "monitor/status/status_info.h"
#include "monitor/status/status_record.h"
#include "monitor/trace/print_format.h"

namespace {

constexpr std::uint32_t kChannels[] = {4, 0x10000005, 0x10010003, 0x10000003, 0x02000001, 0, 7, 0x10000004};
constexpr int kForced[] = {0, 0, 0, 0, 1000, 21, 22, 16, 77, -1};

bool plausible_ink(std::uint8_t v) { return v <= 100 || v >= monitor::kInkCi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t channel = kChannels[data[0] % std::size(kChannels)];
    const bool remote = (data[0] & 0x80) != 0;
    const int forced = kForced[data[1] % std::size(kForced)];
    const std::span<const std::uint8_t> reply(data + 2, size - 2);

    std::uint16_t over_full = 0;
    auto record = monitor::decode_text_status(reply, &over_full);
    if (record) {
        // A level said to be over full is kept as full, and only items that exist are said.
        for (int i = 0; i < 16; ++i)
            if (over_full & (1u << i)) TWFUZZ_CHECK(i < record->iq_count && record->iq[i] == 100);
        TWFUZZ_CHECK(record->iq_count <= monitor::kMaxInkItems && record->wr_count <= monitor::kMaxWarningCodes);
        for (int i = 0; i < record->iq_count; ++i) TWFUZZ_CHECK(plausible_ink(record->iq[i]));
        for (int i = record->iq_count; i < monitor::kMaxInkItems; ++i) TWFUZZ_CHECK(record->iq[i] == 0);
        for (int colours : {4, 6, 7}) (void)monitor::ink_warning_word(*record, 12, colours);
    }
    auto number = monitor::decode_record_status(reply);
    if (number) TWFUZZ_CHECK(*number >= 0 && *number <= 255);

    monitor::CStatusInfo info(monitor::StatusModelConfig{.ink_colours = 6});
    auto object = info.CreateStatusObject(channel, reply.data(), static_cast<int>(reply.size()), forced, remote);
    const monitor::ReplyKind kind = monitor::reply_kind_of_channel(channel);
    const bool decodes = reply.empty() || kind == monitor::ReplyKind::None ||
                         (kind == monitor::ReplyKind::Text ? record.has_value() : number.has_value());
    // Every decoded reply has a row: a number the tables do not know falls
    // back to its kind's default row.
    TWFUZZ_CHECK((object != nullptr) == decodes);
    if (object) {
        TWFUZZ_CHECK(object->has_record() == (kind == monitor::ReplyKind::Text && record.has_value()));
        TWFUZZ_CHECK(monitor::find_layout(object->row().layout).has_value());
        if (remote) TWFUZZ_CHECK(object->main_button() == monitor::kButtonClose ||
                                 object->main_button() == monitor::kButtonStop);
        if (remote) TWFUZZ_CHECK(object->sub_button() == 0);
    }

    const std::string_view names[] = {"Black", "Colour"};
    const std::size_t limit = 1 + data[1] % 64;
    const std::string message = monitor::fill_strings(twfuzz::as_text(reply.data(), reply.size()), names, limit);
    TWFUZZ_CHECK(message.size() <= limit);
    return 0;
}
