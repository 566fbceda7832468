/*
 * Holds one decoded printer state and answers the status window from it: the record, re-encoded to
 * its 34 bytes on request, whether it is printing, and texts loaded by resource id from the
 * library it was given.
 */
#include "monitor/status/status_object.h"

#include <algorithm>

#include "monitor/status/message_text.h"

namespace monitor {

// Without a record, levels_over_full is forced to 0 and record_ keeps its zeroed default.
StatusObject::StatusObject(const StatusRecord* record, const StatusInfoRow& row, const LayoutRow& layout,
                           TroubleInfo trouble, platform::Handle resources, std::uint16_t levels_over_full)
    : has_record_(record != nullptr),
      levels_over_full_(record ? levels_over_full : 0),
      row_(row),
      layout_(layout),
      trouble_(std::move(trouble)),
      resources_(resources) {
    if (record) record_ = *record;
}

bool StatusObject::CopyRecord(std::span<std::uint8_t, kStatusRecordSize> out) const {
    if (!has_record_) return false;
    auto bytes = encode_status_record(record_);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

PrintingState StatusObject::printing_state() const {
    if (!has_record_) return PrintingState::NoRecord;
    // Only ST 3 counts as printing; any other ST, the absent 0xFF included, does not.
    return record_.st == 3 ? PrintingState::Printing : PrintingState::NotPrinting;
}

bool StatusObject::LoadTitle(std::string& out) const {
    return row_.title_id >= 0 && load_text(resources_, static_cast<std::uint32_t>(row_.title_id), kMessageBufferSize, out);
}

bool StatusObject::BuildMessage(std::string& out) const { return build_message_text(resources_, row_.message_id, out); }

}  // namespace monitor
