// The sample model's resource library as the status monitor reads it: every
// id the monitor asks for is there, loads through the module loader and is
// well-formed for its use (texts with only the conversions the monitor fills
// in, dialogs with their controls, pictures of the sizes drawn, sounds that
// play, guides that stay inside their bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/controls/standard_controls.h"
#include "platform/dialogs/dialog.h"
#include "platform/modules/file_version.h"
#include "platform/modules/library.h"
#include "platform/modules/resources.h"
#include "platform/shell/sound.h"
#include "platform/window/window.h"
#include "tests/support/test_root.h"

using namespace platform;

namespace {

const std::string kLibraryDir = TWP_MODEL_RES_DIR;
const std::string kResourceLibrary = kLibraryDir + "/KVRES.DLL";
const std::string kSoundLibrary = kLibraryDir + "/KVWAVE.DLL";

// --- What a string must be --------------------------------------------------

// How the monitor uses a string decides what may be in it: the monitor's
// formatter fills in only the conversions it names, so a text shown as it is
// must hold no "%" at all.
enum class Use {
    Text,     // shown as loaded
    Caption,  // a button caption: at most 32 characters, no "%"
    Ink1,     // one "%s": an ink name
    Ink2,     // two "%s": black, then colour ink name
    Ints1,    // one integer conversion
    Ints2,    // two integer conversions
    Number,   // a decimal number
    Topic,    // a help topic: decimal, or "0x" and hex digits
};

// The status-information table's text columns, row by row: title, message,
// main button, sub button.
struct StatusTexts {
    int title, message, main_button, sub_button;
};
const StatusTexts kStatusRows[] = {
    {3506, 3006, 1601, 0},    {3507, 3007, 1612, 0}, {3510, 3010, 1605, 0}, {3524, 3024, 1612, 0},
    {3521, 3021, 1612, 0},    {3522, 3022, 1612, 0}, {3533, 3029, 1612, 0}, {3534, 3030, 1612, 0},
    {3535, 3031, 1612, 0},    {3536, 3032, 1612, 0}, {3537, 3033, 1612, 0}, {3538, 3034, 1612, 0},
    {3512, 3012, 1606, 1608}, {3532, 3028, 1601, 0}, {3531, 3027, 1601, 0}, {3560, 3056, 1601, 0},
    {3561, 3057, 1601, 0},    {3514, 3014, 1601, 0}, {3501, 3001, 1601, 0}, {3502, 3002, 1600, 0},
    {3504, 3004, 1600, 0},    {3523, 3023, 1601, 0}, {3526, 3026, 1601, 0}, {3555, 3051, 1601, 0},
    {3519, 3019, 1601, 0},    {3520, 3020, 1601, 0}, {3525, 3025, 1601, 0}, {3528, 2002, 1601, 0},
    {3528, 2002, 1601, 0},    {3529, 2101, 1601, 0}, {3528, 2002, 1601, 0}, {3530, 2102, 1601, 0},
    {3527, 2001, 1600, 0},    {3528, 2002, 1600, 0},
};

// The messages that take ink names, and how many.
Use message_use(int id) {
    switch (id) {
    case 3019:
    case 3021:
    case 3030:
    case 3033:
    case 3020:
    case 3022:
    case 3031:
    case 3034: return Use::Ink1;
    case 3024:
    case 3026:
    case 3029:
    case 3032:
    case 3051: return Use::Ink2;
    default: return Use::Text;
    }
}

// The conversions of a printf format, by their conversion letter ("%%" is none).
std::string conversions(const std::string& text) {
    std::string found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        std::size_t j = i + 1;
        while (j < text.size() && std::strchr("-+ #0123456789.", text[j])) ++j;
        if (j < text.size() && text[j] == '%' && j == i + 1) {
            i = j;
            continue;
        }
        found += j < text.size() ? text[j] : '?';
        i = j;
    }
    return found;
}

bool is_decimal(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A tip's help topic read as the tips pane reads it; -1 when it gives 0.
long topic_number(const std::string& s) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        if (!std::all_of(s.begin() + 2, s.end(), [](unsigned char c) { return std::isxdigit(c); })) return -1;
        return std::stol(s.substr(2), nullptr, 16);
    }
    return is_decimal(s) ? std::stol(s) : -1;
}

std::string check_use(const std::string& text, Use use) {
    if (text.empty()) return "is empty";
    const std::string conv = conversions(text);
    switch (use) {
    case Use::Text: return conv.empty() && text.find('%') == std::string::npos ? "" : "holds a %";
    case Use::Caption:
        if (text.size() > 32) return "is longer than a caption's 32 characters";
        return text.find('%') == std::string::npos ? "" : "holds a %";
    case Use::Ink1: return conv == "s" ? "" : "needs exactly one %s, has \"" + conv + "\"";
    case Use::Ink2: return conv == "ss" ? "" : "needs exactly two %s, has \"" + conv + "\"";
    case Use::Ints1: return conv == "d" ? "" : "needs exactly one %d, has \"" + conv + "\"";
    case Use::Ints2: return conv == "dd" ? "" : "needs exactly two %d, has \"" + conv + "\"";
    case Use::Number: return is_decimal(text) ? "" : "is not a decimal number";
    case Use::Topic: return topic_number(text) > 0 ? "" : "is not a help topic number";
    }
    return "";
}

// --- What a dialog must hold --------------------------------------------------

struct RequiredControl {
    int id;
    const char* class_name;
};
struct RequiredDialog {
    int id;
    std::vector<RequiredControl> controls;
};

constexpr const char* kButton = "BUTTON";
constexpr const char* kStatic = "STATIC";
constexpr const char* kInkMeter = "KVInkMeterLIB";

const std::vector<RequiredDialog>& required_dialogs() {
    static const std::vector<RequiredDialog> dialogs = {
        // preferences: lists, icons, check boxes, default, preview, OK, Cancel, Help
        {100,
         {{200, "SysListView32"},
          {201, kStatic},
          {202, kButton},
          {203, kButton},
          {204, kStatic},
          {205, "SysListView32"},
          {206, kButton},
          {207, kStatic},
          {208, kButton},
          {1, kButton},
          {2, kButton},
          {9, kButton}}},
        // status window: status pane, progress pane, ink pane, tips pane, page bar,
        // placeholders
        {102, {{210, kStatic},   {383, kStatic},   {384, kStatic},   {212, kStatic},   {1, kButton},     {325, kButton},
               {215, kButton},   {241, nullptr},   {310, kButton},   {307, nullptr},   {300, kStatic},   {301, kStatic},
               {302, kStatic},   {303, kStatic},   {304, kStatic},   {305, kStatic},   {306, kStatic},   {308, kButton},
               {309, kButton},   {314, kInkMeter}, {315, kInkMeter}, {311, kStatic},   {312, kStatic},   {313, kStatic},
               {30604, kStatic}, {30605, kStatic}, {30600, kButton}, {30601, kStatic}, {30602, nullptr}, {317, kButton},
               {318, kStatic},   {319, nullptr},   {320, kButton},   {216, nullptr},   {386, kButton},   {91, kButton},
               {380, kStatic},   {381, kStatic},   {382, kStatic},   {30603, kStatic}}},
        // troubleshooting guide
        {103, {{230, kStatic}, {231, kStatic}, {232, kButton}, {233, kButton}, {234, kButton}, {1, kButton}}},
        // about box
        {104,
         {{289, kStatic},
          {290, kStatic},
          {291, kStatic},
          {292, kStatic},
          {293, kStatic},
          {294, kStatic},
          {295, kStatic},
          {296, kStatic},
          {297, kStatic},
          {1, kButton}}},
        // progress wait: rich-edit text, continue, cancel
        {105, {{390, "RICHEDIT"}, {308, kButton}, {309, kButton}}},
        // ink information: row captions, black and colour values, close
        {106,
         {{30610, kStatic},
          {30611, kStatic},
          {30612, kStatic},
          {30613, kStatic},
          {30614, kStatic},
          {30615, kStatic},
          {30616, kStatic},
          {30617, kStatic},
          {30618, kStatic},
          {30619, kStatic},
          {30620, kStatic},
          {30621, kStatic},
          {30622, kStatic},
          {30623, kStatic},
          {30624, kStatic},
          {2, kButton}}},
        // cartridge check and warning
        {107, {{30550, kStatic}, {30551, kStatic}, {30552, kButton}, {1, kButton}, {2, kButton}}},
        // agent switch
        {111, {{222, kStatic}}},
    };
    return dialogs;
}

bool same_class(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) &&
           std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// --- Pictures, icons, sounds, guides --------------------------------------------

// A RIFF WAVE the sound layer accepts: "RIFF" with the file's length, "WAVE",
// a PCM "fmt " chunk and a "data" chunk inside the bytes. Empty when it is one.
std::string check_wave(std::span<const std::uint8_t> b) {
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    };
    auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8); };
    auto tag = [&](std::size_t at) { return std::string(reinterpret_cast<const char*>(b.data()) + at, 4); };
    if (b.size() < 12 || tag(0) != "RIFF" || tag(8) != "WAVE") return "no RIFF WAVE header";
    if (u32(4) + 8 != b.size()) return "RIFF length " + std::to_string(u32(4)) + " for " + std::to_string(b.size());
    bool format = false;
    std::uint32_t byte_rate = 0, data = 0;
    for (std::size_t at = 12; at < b.size();) {
        if (b.size() - at < 8) return "a chunk header is cut short";
        const std::uint32_t length = u32(at + 4);
        if (length > b.size() - at - 8) return tag(at) + " runs past the end";
        if (tag(at) == "fmt ") {
            if (length < 16) return "short format chunk";
            const std::uint32_t channels = u16(at + 10), rate = u32(at + 12), bits = u16(at + 22);
            byte_rate = u32(at + 16);
            if (u16(at + 8) != 1) return "not PCM";
            if (channels < 1 || channels > 2 || rate == 0 || (bits != 8 && bits != 16)) return "odd format";
            if (byte_rate != rate * channels * bits / 8) return "byte rate does not match";
            format = true;
        } else if (tag(at) == "data") {
            if (!format) return "data before format";
            data = length;
        }
        at += 8 + length + length % 2;
    }
    if (!format || data == 0) return "no format or no samples";
    return "";
}

// The guide RCDATA: steps of [text][picture count][first picture][flags],
// then the zero-terminated title.
struct GuideStep {
    int text, pictures, first_picture, flags;
};
struct Guide {
    std::vector<GuideStep> steps;
    std::string title;
};
std::string read_guide(std::span<const std::uint8_t> b, Guide& guide) {
    auto u16 = [&](std::size_t at) { return static_cast<int>(b[at] | b[at + 1] << 8); };
    if (b.size() < 2) return "shorter than its step count";
    const int n = u16(0);
    if (n == 0) return "no steps";
    if (b.size() < 2 + 8 * static_cast<std::size_t>(n) + 1) return "shorter than its steps and a title";
    for (int i = 0; i < n; ++i) guide.steps.push_back({u16(2 + 8 * i), u16(4 + 8 * i), u16(6 + 8 * i), u16(8 + 8 * i)});
    const std::size_t title = 2 + 8 * static_cast<std::size_t>(n);
    const auto end = std::find(b.begin() + static_cast<std::ptrdiff_t>(title), b.end(), 0);
    if (end == b.end()) return "title without its terminating zero";
    guide.title.assign(b.begin() + static_cast<std::ptrdiff_t>(title), end);
    return "";
}

// --- Every id the monitor reads, once ----------------------------------------------

enum class Kind { String, Dialog, Bitmap, Icon, Wave, Guide };

struct Required {
    Kind kind;
    int id;
    Use use = Use::Text;        // strings: how the monitor uses the text
    int width = 0, height = 0;  // bitmaps: the size drawn (0: any)
};

std::vector<Required> required_resources() {
    std::vector<Required> r;
    auto strings = [&](int first, int last, Use use) {
        for (int id = first; id <= last; ++id) r.push_back({Kind::String, id, use});
    };
    strings(1000, 1000, Use::Number);  // how many notification items
    strings(1001, 1010, Use::Text);
    strings(1100, 1100, Use::Text);
    strings(1120, 1123, Use::Text);
    strings(1131, 1131, Use::Text);
    strings(1202, 1202, Use::Text);
    strings(1223, 1223, Use::Text);
    strings(1225, 1226, Use::Text);
    strings(1233, 1235, Use::Text);
    strings(1340, 1340, Use::Number);
    strings(1360, 1360, Use::Text);
    strings(1500, 1500, Use::Text);
    strings(1560, 1560, Use::Text);
    strings(1600, 1608, Use::Caption);
    strings(1609, 1611, Use::Text);  // message box caption, question, caption
    strings(1612, 1612, Use::Caption);
    strings(1700, 1700, Use::Ints2);
    strings(1702, 1703, Use::Ints1);
    strings(2001, 2002, Use::Text);
    strings(2101, 2102, Use::Text);
    strings(2200, 2200, Use::Number);  // how many tips
    strings(2201, 2201, Use::Text);
    strings(2202, 2202, Use::Topic);
    strings(3003, 3003, Use::Text);
    strings(4000, 4000, Use::Text);
    strings(4110, 4111, Use::Text);
    strings(30560, 30565, Use::Text);
    strings(30650, 30650, Use::Text);
    strings(30651, 30651, Use::Ints1);
    strings(30652, 30653, Use::Text);
    strings(30654, 30654, Use::Ints1);
    strings(30655, 30655, Use::Text);
    strings(30690, 30690, Use::Text);
    strings(30691, 30691, Use::Ints2);  // year, month
    for (int n = 0; n < 3; ++n) {       // three cartridges of each kind
        strings(30700 + n, 30700 + n, Use::Text);
        strings(30720 + n, 30720 + n, Use::Text);
        strings(30740 + n, 30740 + n, Use::Text);
        strings(30760 + n, 30760 + n, Use::Text);
    }
    strings(30780, 30780, Use::Text);
    strings(30800, 30800, Use::Text);
    // The tips 2300 + k and 2400 + k are as many as 2200 says: the tips test
    // reads them. The status table's titles and messages, each once (the
    // table repeats some, and 2001 to 2102 are listed above).
    for (const StatusTexts& row : kStatusRows)
        for (const auto& [id, use] :
             {std::pair{row.title, Use::Text}, std::pair{row.message, message_use(row.message)}})
            if (std::none_of(r.begin(), r.end(), [&](const Required& x) { return x.id == id; }))
                r.push_back({Kind::String, id, use});

    for (int id : {100, 102, 103, 104, 105, 106, 107, 111}) r.push_back({Kind::Dialog, id});

    r.push_back({Kind::Bitmap, 400, Use::Text, 0, 16});  // check images, 16 pixels each
    for (int id = 500; id <= 503; ++id) r.push_back({Kind::Bitmap, id});
    for (int id = 510; id <= 512; ++id) r.push_back({Kind::Bitmap, id, Use::Text, 75, 60});
    for (int id = 589; id <= 591; ++id) r.push_back({Kind::Bitmap, id, Use::Text, 100, 85});
    for (int id = 15000; id <= 15015; ++id) r.push_back({Kind::Bitmap, id});

    for (int id : {611, 612, 621, 640, 641, 700, 701, 702}) r.push_back({Kind::Icon, id});
    for (int id = 750; id <= 776; ++id) r.push_back({Kind::Icon, id});
    for (int id = 16001; id <= 16010; ++id) r.push_back({Kind::Wave, id});
    for (int trouble = 0; trouble <= 2; ++trouble) r.push_back({Kind::Guide, 11010 + trouble});
    return r;
}

std::vector<Required> required(Kind kind) {
    std::vector<Required> r;
    for (const Required& x : required_resources())
        if (x.kind == kind) r.push_back(x);
    return r;
}

// --- The fixture ------------------------------------------------------------------

class ModelResTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto module = load_library(kResourceLibrary);
        ASSERT_TRUE(module.ok()) << module.error().describe();
        module_ = *module;
    }
    void TearDown() override {
        if (module_ != 0) {
            EXPECT_TRUE(free_library(module_).ok());
        }
    }

    std::string text(int id) {
        auto s = load_string(module_, static_cast<std::uint32_t>(id));
        return s.ok() ? *s : std::string();
    }

    twtest::TempMachineRoot root_;
    Handle module_ = 0;
};

TEST(ModelResTableTest, EveryRequiredIdIsListedOnce) {
    std::set<std::pair<Kind, int>> seen;
    for (const Required& r : required_resources())
        EXPECT_TRUE(seen.emplace(r.kind, r.id).second) << "id " << r.id << " listed twice";
    std::set<int> dialogs;
    for (const RequiredDialog& d : required_dialogs()) dialogs.insert(d.id);
    for (const Required& r : required(Kind::Dialog)) EXPECT_TRUE(dialogs.contains(r.id)) << "dialog " << r.id;
    EXPECT_EQ(dialogs.size(), required(Kind::Dialog).size());
}

TEST_F(ModelResTest, EveryStringTheMonitorReadsIsThereInTheFormItIsUsed) {
    for (const Required& r : required(Kind::String)) {
        auto s = load_string(module_, static_cast<std::uint32_t>(r.id));
        ASSERT_TRUE(s.ok()) << "string " << r.id << ": " << s.error().describe();
        const std::string problem = check_use(*s, r.use);
        EXPECT_TRUE(problem.empty()) << "string " << r.id << " \"" << *s << "\" " << problem;
    }
}

TEST_F(ModelResTest, EveryStatusRowHasItsTitleMessageAndButtonCaptions) {
    for (const StatusTexts& row : kStatusRows) {
        EXPECT_EQ(check_use(text(row.title), Use::Text), "") << "title " << row.title;
        EXPECT_EQ(check_use(text(row.message), message_use(row.message)), "")
            << "message " << row.message << " \"" << text(row.message) << "\"";
        EXPECT_EQ(check_use(text(row.main_button), Use::Caption), "") << "button " << row.main_button;
        if (row.sub_button != 0) {
            EXPECT_EQ(check_use(text(row.sub_button), Use::Caption), "") << "button " << row.sub_button;
        }
    }
}

TEST_F(ModelResTest, CountsAndNumbersReadAsTheMonitorReadsThem) {
    // The default polling interval is used only between 2 and 60 seconds.
    const int interval = std::stoi(text(1340));
    EXPECT_GE(interval, 2);
    EXPECT_LE(interval, 60);

    // Notification items: the count, then one text each.
    const int items = std::stoi(text(1000));
    EXPECT_GE(items, 3) << "items 0 to 2 carry the notify ids 12, 11 and 9";
    for (int i = 0; i < items; ++i) EXPECT_FALSE(text(1001 + i).empty()) << "item " << i;

    // Tips: a tip is taken only when both its text and its topic exist.
    const int tips = std::stoi(text(2200));
    EXPECT_GT(tips, 0);
    for (int k = 0; k < tips; ++k) {
        EXPECT_FALSE(text(2300 + k).empty()) << "tip " << k;
        EXPECT_GT(topic_number(text(2400 + k)), 0) << "topic of tip " << k << ": \"" << text(2400 + k) << "\"";
    }
    EXPECT_FALSE(load_string(module_, static_cast<std::uint32_t>(2300 + tips)).ok())
        << "a tip past the count would never be shown";
}

TEST_F(ModelResTest, EveryDialogHoldsItsControlsOfTheirClasses) {
    for (const RequiredDialog& d : required_dialogs()) {
        const DialogTemplate* t = find_dialog_template(module_, d.id);
        ASSERT_NE(t, nullptr) << "dialog " << d.id;
        std::map<std::uint32_t, const DialogItemTemplate*> by_id;
        for (const DialogItemTemplate& item : t->items) {
            if (item.id == 0xFFFF) continue;  // labels
            EXPECT_TRUE(by_id.emplace(item.id, &item).second)
                << "dialog " << d.id << " has control " << item.id << " twice";
        }
        for (const RequiredControl& c : d.controls) {
            auto found = by_id.find(static_cast<std::uint32_t>(c.id));
            ASSERT_NE(found, by_id.end()) << "dialog " << d.id << " lacks control " << c.id;
            if (c.class_name != nullptr) {
                EXPECT_TRUE(same_class(found->second->class_name, c.class_name))
                    << "dialog " << d.id << " control " << c.id << " is a " << found->second->class_name;
            }
        }
    }
}

// The monitor's own control classes are registered under the library's handle
// before a template that names them is made: with stand-ins for them, every
// template makes a dialog whose controls are all there.
LRESULT stand_in_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return def_window_proc(hwnd, message, wParam, lParam);
}
std::intptr_t quiet_dialog_proc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Registers the stand-ins under the library's handle for one test.
class StandInClasses {
public:
    explicit StandInClasses(Handle module) : module_(module) {
        for (const char* name : kNames) {
            WNDCLASS wc;
            wc.lpfnWndProc = stand_in_proc;
            wc.cbWndExtra = 40;
            wc.hInstance = module;
            wc.lpszClassName = name;
            if (register_class(wc) != 0) registered_.push_back(name);
        }
    }
    ~StandInClasses() {
        for (const char* name : registered_) unregister_class(name, module_);
    }
    bool all() const { return registered_.size() == std::size(kNames); }

private:
    static constexpr const char* kNames[] = {"KVInkMeterLIB", "KVTrackBarLIB"};
    Handle module_;
    std::vector<const char*> registered_;
};

TEST_F(ModelResTest, EveryDialogIsMadeFromItsTemplate) {
    auto controls = load_library("COMCTL32.DLL");
    auto rich_edit = load_library("RichEd32.Dll");
    ASSERT_TRUE(controls.ok() && rich_edit.ok());
    StandInClasses classes(module_);
    ASSERT_TRUE(classes.all());
    // The picture controls that name their first picture in the template.
    struct NamedPicture {
        int dialog, control;
        UINT type;
    };
    const NamedPicture pictures[] = {{100, 201, IMAGE_ICON},   {100, 204, IMAGE_ICON}, {100, 207, IMAGE_BITMAP},
                                     {102, 210, IMAGE_BITMAP}, {102, 383, IMAGE_ICON}, {102, 304, IMAGE_BITMAP}};
    for (const RequiredDialog& d : required_dialogs()) {
        HWND dialog = create_dialog_param(module_, d.id, 0, quiet_dialog_proc, 0);
        ASSERT_NE(dialog, 0u) << "dialog " << d.id << ": " << last_error();
        for (const RequiredControl& c : d.controls) {
            EXPECT_NE(get_dlg_item(dialog, c.id), 0u) << "dialog " << d.id << " control " << c.id;
        }
        for (const NamedPicture& p : pictures) {
            if (p.dialog != d.id) continue;
            EXPECT_NE(send_dlg_item_message(dialog, p.control, STM_GETIMAGE, p.type, 0), 0)
                << "dialog " << d.id << " control " << p.control << " shows no picture";
        }
        EXPECT_TRUE(destroy_window(dialog));
    }
    EXPECT_TRUE(free_library(*rich_edit).ok());
    EXPECT_TRUE(free_library(*controls).ok());
}

TEST_F(ModelResTest, BitmapsDecodeAtTheSizesTheyAreDrawnAt) {
    for (const Required& r : required(Kind::Bitmap)) {
        auto picture = load_image_resource(module_, r.id, IMAGE_BITMAP);
        ASSERT_TRUE(picture.ok()) << "bitmap " << r.id << ": " << picture.error().describe();
        if (r.width != 0) {
            EXPECT_EQ(picture->width, r.width) << "bitmap " << r.id;
        }
        if (r.height != 0) {
            EXPECT_EQ(picture->height, r.height) << "bitmap " << r.id;
        }
    }
    auto checks = load_image_resource(module_, 400, IMAGE_BITMAP);
    ASSERT_TRUE(checks.ok());
    EXPECT_EQ(checks->width % 16, 0) << "the check images are 16 pixels wide each";
    EXPECT_GE(checks->width, 32) << "an unchecked and a checked image";
}

// A mark is drawn square, its mask first with MERGEPAINT (white keeps what is
// below), then the picture with SRCAND (white keeps it too): the sizes go
// down, and wherever the mask is white the picture must be white as well.
TEST_F(ModelResTest, InkMeterMarksComeInFourSizesWithMatchingMasks) {
    for (int kind = 0; kind < 2; ++kind) {
        int previous = 1 << 20;
        for (int i = 0; i < 4; ++i) {
            const int id = 15000 + 4 * i + kind;
            auto mark = load_image_resource(module_, id, IMAGE_BITMAP);
            auto mask = load_image_resource(module_, id + 2, IMAGE_BITMAP);
            ASSERT_TRUE(mark.ok() && mask.ok()) << "mark " << id;
            EXPECT_EQ(mark->width, mark->height) << "mark " << id << " is drawn square";
            EXPECT_LT(mark->width, previous) << "mark " << id << " comes after a larger one";
            previous = mark->width;
            ASSERT_EQ(mask->width, mark->width);
            ASSERT_EQ(mask->height, mark->height);
            int shape = 0;
            for (std::size_t p = 0; p < mark->pixels.size(); ++p) {
                const std::uint32_t m = mask->pixels[p] & 0xFFFFFF;
                ASSERT_TRUE(m == 0 || m == 0xFFFFFF) << "mask " << id + 2 << " is black and white only";
                if (m == 0)
                    ++shape;
                else
                    ASSERT_EQ(mark->pixels[p] & 0xFFFFFF, 0xFFFFFFu) << "mark " << id << " pixel " << p;
            }
            EXPECT_GT(shape, 0) << "mask " << id + 2 << " shows something";
        }
    }
}

TEST_F(ModelResTest, IconsDecodeAtTheSizesAsked) {
    for (const Required& r : required(Kind::Icon))
        for (int size : {16, 32}) {
            const int id = r.id;
            auto icon = load_image_resource(module_, id, IMAGE_ICON, size, size);
            ASSERT_TRUE(icon.ok()) << "icon " << id << ": " << icon.error().describe();
            EXPECT_TRUE(
                std::any_of(icon->pixels.begin(), icon->pixels.end(), [](std::uint32_t p) { return (p >> 24) != 0; }))
                << "icon " << id << " at " << size << " shows nothing";
        }
    // The small icons of the preferences and the tips button are kept small.
    for (int id : {611, 612, 641}) {
        auto icon = load_image_resource(module_, id, IMAGE_ICON, 16, 16);
        ASSERT_TRUE(icon.ok());
        EXPECT_EQ(icon->width, 16) << "icon " << id;
    }
}

TEST_F(ModelResTest, EverySoundIsAWaveThatPlaysFromBothLibraries) {
    auto sounds = load_library(kSoundLibrary);
    ASSERT_TRUE(sounds.ok()) << sounds.error().describe();
    for (Handle library : {module_, *sounds})
        for (const Required& r : required(Kind::Wave)) {
            const int id = r.id;
            auto bytes = resource_bytes(library, id, RT_WAVE);
            ASSERT_TRUE(bytes.ok()) << "WAVE " << id << ": " << bytes.error().describe();
            EXPECT_EQ(check_wave(*bytes), "") << "WAVE " << id;
            // As the status window plays a state's sound.
            EXPECT_TRUE(play_sound(ResourceName(id), library, SND_RESOURCE | SND_ASYNC | SND_NODEFAULT | SND_NOWAIT))
                << "WAVE " << id;
        }
    EXPECT_TRUE(play_sound(ResourceName(), *sounds, SND_PURGE));
    // The sound library holds sounds only.
    EXPECT_EQ(find_dialog_template(*sounds, 102), nullptr);
    EXPECT_FALSE(load_string(*sounds, 1100).ok());
    EXPECT_TRUE(free_library(*sounds).ok());
}

TEST_F(ModelResTest, TroubleshootingGuidesStayInsideTheirBytesAndNameWhatExists) {
    for (const Required& r : required(Kind::Guide)) {
        const int id = r.id;
        SCOPED_TRACE("guide " + std::to_string(id));
        HRSRC found = find_resource(module_, id, RT_RCDATA);
        ASSERT_NE(found, nullptr);
        const auto* data = static_cast<const std::uint8_t*>(lock_resource(load_resource(module_, found)));
        Guide guide;
        ASSERT_EQ(read_guide({data, sizeof_resource(module_, found)}, guide), "");
        EXPECT_FALSE(guide.title.empty());
        EXPECT_EQ(sizeof_resource(module_, found), 2 + 8 * guide.steps.size() + guide.title.size() + 1);
        for (std::size_t i = 0; i < guide.steps.size(); ++i) {
            const GuideStep& s = guide.steps[i];
            EXPECT_FALSE(text(s.text).empty()) << "step " << i << " text " << s.text;
            EXPECT_EQ(s.flags & ~0x0F, 0) << "step " << i;
            for (int p = 0; p < s.pictures; ++p) {
                auto picture = load_image_resource(module_, s.first_picture + p, IMAGE_BITMAP);
                ASSERT_TRUE(picture.ok()) << "step " << i << " picture " << s.first_picture + p;
                EXPECT_EQ(picture->width, 160);
                EXPECT_EQ(picture->height, 120);
            }
        }
        // Back is disabled on the first step and the last one ends with OK.
        EXPECT_EQ(guide.steps.front().flags & 0x04, 0);
        EXPECT_EQ(guide.steps.back().flags & 0x03, 0x01);
    }
}

TEST_F(ModelResTest, BothLibrariesCarryAProductVersionInTheirFirstTranslation) {
    for (const std::string& file : {kResourceLibrary, kSoundLibrary}) {
        SCOPED_TRACE(file);
        const std::uint32_t size = get_file_version_info_size(file);
        ASSERT_GT(size, 0u);
        std::vector<std::uint8_t> block(size);
        ASSERT_TRUE(get_file_version_info(file, 0, size, block.data()));
        const void* value = nullptr;
        std::uint32_t length = 0;
        ASSERT_TRUE(ver_query_value(block.data(), "\\VarFileInfo\\Translation", &value, &length));
        ASSERT_GE(length, 4u);
        const auto* t = static_cast<const std::uint8_t*>(value);
        char path[64];
        std::snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\ProductVersion", t[0] | t[1] << 8,
                      t[2] | t[3] << 8);
        ASSERT_TRUE(ver_query_value(block.data(), path, &value, &length)) << path;
        EXPECT_GT(length, 1u);
    }
}

}  // namespace
