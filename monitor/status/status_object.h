// One decoded state of a printer with everything the status window shows
// for it: the status record (kind-1 replies only), the status-information
// row (buttons perhaps replaced for a remote printer), the layout row and
// how to troubleshoot. Made by CStatusInfo::CreateStatusObject, owned by its
// receiver. Immutable once made; may be read from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "monitor/status/status_record.h"
#include "monitor/status/status_tables.h"
#include "platform/modules/resources.h"

namespace monitor {

enum class TroubleType : int {
    None = 0,
    HtmlPage = 1,
    BuiltInDialog = 2,
    InkReplacementUtility = 3,
    InkReplacementWindow = 4,
    SetupUtility = 5,
};

struct TroubleInfo {
    TroubleType type = TroubleType::None;
    std::string path;                     // the HTML page (type 1)
    platform::HRSRC resource = nullptr;   // the RCDATA guide (type 2)
    std::int16_t ink_slot = 0;            // handed to the ink replacement window (type 4)
};

enum class PrintingState : int { NoRecord = 0, NotPrinting = 1, Printing = 2 };

class StatusObject {
public:
    // `levels_over_full`: the record's ink items the printer sent above 100
    // (bit i for item i; the record holds them as 100).
    StatusObject(const StatusRecord* record, const StatusInfoRow& row, const LayoutRow& layout,
                 TroubleInfo trouble, platform::Handle resources, std::uint16_t levels_over_full = 0);
    virtual ~StatusObject() = default;

    bool has_record() const { return has_record_; }
    // Copies the 34 record bytes into `out` (which must hold them); false
    // and nothing copied when there is no record.
    bool CopyRecord(std::span<std::uint8_t, kStatusRecordSize> out) const;
    const StatusRecord& record() const { return record_; }
    std::uint16_t levels_over_full() const { return levels_over_full_; }
    PrintingState printing_state() const;
    const StatusInfoRow& row() const { return row_; }
    const LayoutRow& layout() const { return layout_; }
    // The trouble info; its type.
    TroubleType CopyTroubleInfo(TroubleInfo& out) const {
        out = trouble_;
        return trouble_.type;
    }
    const TroubleInfo& trouble() const { return trouble_; }

    // The title's string; false when it does not load.
    bool LoadTitle(std::string& out) const;
    // The message with its ink names; false, `out` untouched, when it does not load.
    bool BuildMessage(std::string& out) const;

    int status_number() const { return row_.status; }
    int sound_group() const { return row_.sound_group; }
    int notify_id() const { return row_.notify_id; }
    int sound_id() const { return row_.sound_id; }
    int main_button() const { return row_.main_button; }
    int sub_button() const { return row_.sub_button; }

private:
    bool has_record_;
    StatusRecord record_{};
    std::uint16_t levels_over_full_;
    StatusInfoRow row_;
    LayoutRow layout_;
    TroubleInfo trouble_;
    platform::Handle resources_;
};

}  // namespace monitor
