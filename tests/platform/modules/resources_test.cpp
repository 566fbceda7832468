/*
 * Tests how resource scripts load as modules. The fixture writes an .RC script, an ids header, a
 * bitmap and a wave file into a temporary libs folder, then points TWPRINTER_LIBRARY_PATH at that
 * folder so load_library can turn a Windows DLL name into the script. The tests read back strings,
 * dialog templates, raw data, bitmaps and sounds. They also check lookups by number, by name and
 * by "#number", reference counting across two loads, string truncation, and the error codes left
 * in last_error. Further tests pair a script with a shared library beside it and read the
 * executable's own script as module zero.
 */
#include "platform/modules/resources.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/machine/paths.h"
#include "platform/modules/library.h"
#include "platform/system/files.h"
#include "tests/support/test_root.h"
#include "tests/support/wave_file.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// A 2 x 1 bitmap file: red, then blue.
std::string two_pixel_bmp() {
    const unsigned char b[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                               40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    // Builds the string from the array's full size so the embedded zero bytes stay in it; a plain
    // char-pointer constructor would stop at the first zero.
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// Every entry here is read back by a test below: symbolic ids resolved through ids.h, a numeric
// string with a two-byte UTF-8 character, a dialog with a custom control class, file-backed BITMAP
// and WAVE resources, and RCDATA given both by number and by a bare name.
constexpr const char* kScript = R"(#include "ids.h"
STRINGTABLE
BEGIN
    IDS_CAPTION "Printer status"
    42 "Ink: caf\xC3\xA9"
END
IDD_STATUS DIALOGEX 0, 0, 200, 100
CAPTION "Status"
FONT 8, "MS Sans Serif"
BEGIN
    CONTROL "", 314, "KVInkMeterLIB", 0, 10, 10, 20, 60
END
IDB_PRINTER BITMAP "printer.bmp"
5001 WAVE "ding.wav"
11012 RCDATA BEGIN 0x0102, 3L END
Guide RCDATA BEGIN "G" END
)";

class ResourcesTest : public ::testing::Test {
protected:
    // All input files are written before the environment variable is set, so any load in a test
    // body finds the whole set. ids.h supplies 1100, 102 and 500, the numbers the tests use for
    // IDS_CAPTION, IDD_STATUS and IDB_PRINTER.
    ResourcesTest() {
        libs_ = root_.path() / "libs";
        fs::create_directories(libs_);
        write(libs_ / "ids.h", "#define IDS_CAPTION 1100\n#define IDD_STATUS 102\n#define IDB_PRINTER 500\n");
        write(libs_ / "printer.bmp", two_pixel_bmp());
        write(libs_ / "ding.wav", twtest::silent_wave(800));
        write(libs_ / "KVRes.RC", kScript);
        ::setenv("TWPRINTER_LIBRARY_PATH", libs_.c_str(), 1);
    }
    // Removing the variable keeps this fixture's folder out of the search path of any later test.
    ~ResourcesTest() override { ::unsetenv("TWPRINTER_LIBRARY_PATH"); }

    // Binary mode keeps the bitmap and wave bytes exactly as given.
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

    twtest::TempMachineRoot root_;
    fs::path libs_;
};

TEST_F(ResourcesTest, AResourceOnlyLibraryLoadsByItsWindowsName) {
    // The upper-case DLL name finds KVRes.RC: the lookup ignores letter case and maps the DLL name
    // onto the script of the same stem.
    auto module = load_library("KVRES.DLL");
    ASSERT_TRUE(module.ok()) << module.error().describe();
    auto again = get_module_handle("kvres.dll");
    ASSERT_TRUE(again.ok());
    // A second lookup under a different letter case yields the same handle, not a new module.
    EXPECT_EQ(*again, *module);
    auto file = get_module_file_name(*module);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(*file, to_windows_path(libs_ / "KVRes.RC"));
    // A module made only from a script exports no functions, so every name lookup fails.
    EXPECT_EQ(get_proc_address(*module, "Anything").error().code, ERROR_PROC_NOT_FOUND);

    EXPECT_EQ(*load_string(*module, 1100), "Printer status");
    const DialogTemplate* status = find_dialog_template(*module, 102);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->caption, "Status");
    EXPECT_EQ(status->items.at(0).class_name, "KVInkMeterLIB");

    HRSRC data = find_resource(*module, 11012, RT_RCDATA);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(sizeof_resource(*module, data), 6u);
    const auto* bytes = static_cast<const std::uint8_t*>(lock_resource(load_resource(*module, data)));
    // The word 0x0102 is stored as two little-endian bytes and 3L as four, giving 02 01 then 03 00
    // 00 00, six bytes in all.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 6), (std::vector<std::uint8_t>{2, 1, 3, 0, 0, 0}));
    // "Guide" in the script is found as "guide", and "#11012" is read as the number 11012.
    EXPECT_NE(find_resource(*module, "guide", RT_RCDATA), nullptr);
    EXPECT_NE(find_resource(*module, "#11012", RT_RCDATA), nullptr);

    auto sound = resource_bytes(*module, 5001, RT_WAVE);
    ASSERT_TRUE(sound.ok());
    // A WAVE resource is the whole file as it was written, so its size matches the generated wave.
    EXPECT_EQ(sound->size(), twtest::silent_wave(800).size());

    // A bitmap resource is the file without its file header.
    HRSRC bitmap = find_resource(*module, 500, RT_BITMAP);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(sizeof_resource(*module, bitmap), two_pixel_bmp().size() - 14);
    auto picture = load_image_resource(*module, 500, IMAGE_BITMAP);
    ASSERT_TRUE(picture.ok()) << picture.error().describe();
    // Pixels come back in script order as 32-bit values with the top byte set, matching the
    // red-then-blue comment on the bitmap helper.
    EXPECT_EQ(picture->pixels, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF0000FF}));

    EXPECT_TRUE(free_library(*module).ok());
}

TEST_F(ResourcesTest, MissingResourcesSayWhatIsMissing) {
    auto module = load_library("KVRES.DLL");
    ASSERT_TRUE(module.ok());
    EXPECT_EQ(find_resource(*module, 999, RT_RCDATA), nullptr);
    // 11012 + 0x10000 is 76548; if ids were cut to 16 bits it would alias 11012, so a null result
    // shows the full value is compared.
    EXPECT_EQ(find_resource(*module, 11012 + 0x10000, RT_RCDATA), nullptr);  // not cut to 11012
    EXPECT_EQ(last_error(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(find_resource(*module, 1, RT_GROUP_ICON), nullptr);
    // The error tells a missing type from a missing name: the script has no RT_GROUP_ICON
    // resources at all.
    EXPECT_EQ(last_error(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(find_dialog_template(*module, 103), nullptr);
    EXPECT_EQ(last_error(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(load_image_resource(*module, 501, IMAGE_BITMAP).error().code, ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(load_string(*module, 7).error().code, ERROR_RESOURCE_NAME_NOT_FOUND);
    ASSERT_TRUE(free_library(*module).ok());
}

TEST_F(ResourcesTest, ResourcesLiveAsLongAsTheModule) {
    auto first = load_library("KVRES.DLL");
    // The same script reached a second way, by host path in Windows form and in lower case, counts
    // as a second reference to one module.
    auto second = load_library(to_windows_path(libs_ / "kvres.rc"));
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*first, *second);
    ASSERT_TRUE(free_library(*first).ok());
    EXPECT_EQ(*load_string(*second, 1100), "Printer status");  // one reference left
    ASSERT_TRUE(free_library(*second).ok());
    // Once the last reference is gone the handle is invalid, and lookups through it report
    // ERROR_INVALID_HANDLE rather than a missing name.
    EXPECT_EQ(find_resource(*second, 11012, RT_RCDATA), nullptr);
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(get_module_handle("KVRES.DLL").ok());
}

TEST_F(ResourcesTest, LoadStringTruncatesAtWholeCharacters) {
    auto module = load_library("KVRES.DLL");
    ASSERT_TRUE(module.ok());
    // String 42 is "Ink: café": 10 bytes, the é being two of them.
    struct Case {
        // Buffer size passed in, counting the terminator; copied is the byte count returned.
        int size;
        int copied;
        const char* text;
    };
    // With size 10 only 9 bytes fit, and the ninth would split the two-byte é, so 8 bytes are
    // copied. Size 1 leaves room for the terminator alone, and size 11 or more takes all 10 bytes.
    for (const Case c : {Case{1, 0, ""}, Case{5, 4, "Ink:"}, Case{10, 8, "Ink: caf"}, Case{11, 10, "Ink: caf\xC3\xA9"},
                         Case{64, 10, "Ink: caf\xC3\xA9"}}) {
        char buffer[64];
        // Filling with 'x' first lets EXPECT_STREQ prove that a terminator was written.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(load_string(*module, 42, buffer, c.size), c.copied) << "size " << c.size;
        EXPECT_STREQ(buffer, c.text) << "size " << c.size;
    }
    char buffer[8] = "xxxxxxx";
    // A missing string id returns 0 and still leaves an empty, terminated buffer.
    EXPECT_EQ(load_string(*module, 43, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    ASSERT_TRUE(free_library(*module).ok());
}

TEST_F(ResourcesTest, ABrokenScriptRefusesTheModule) {
    write(libs_ / "Broken.rc", "STRINGTABLE\nBEGIN\n 1 \"ok\"\n 2 oops\nEND\n");
    auto module = load_library("BROKEN.DLL");
    ASSERT_FALSE(module.ok());
    EXPECT_EQ(module.error().code, ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(last_error(), ERROR_BAD_EXE_FORMAT);
    // The text names the script file, the line number, what was expected and the token actually
    // found.
    EXPECT_EQ(last_error_text(), (libs_ / "Broken.rc").string() + " line 4: the text of string 2 in quotes expected, not oops");
    EXPECT_FALSE(get_module_handle("BROKEN.DLL").ok());
}

// A library and the script beside it make one module; a broken script keeps
// the library from loading at all.
TEST_F(ResourcesTest, ALibraryCarriesTheScriptBesideIt) {
    fs::path folder = root_.path() / "plug";
    fs::create_directories(folder);
    fs::copy_file(fs::path(TWP_PLUGIN_DIR) / "TestPlug.so", folder / "TestPlug.so");
    // The lower-case script name pairs with TestPlug.so because matching ignores letter case.
    write(folder / "testplug.rc", "STRINGTABLE { 9 \"beside the library\" }\n");
    auto module = load_library(to_windows_path(folder / "TESTPLUG.DLL"));
    ASSERT_TRUE(module.ok()) << module.error().describe();
    EXPECT_TRUE(get_proc_address(*module, "TestPlugOrigin").ok());
    EXPECT_EQ(*load_string(*module, 9), "beside the library");
    ASSERT_TRUE(free_library(*module).ok());

    // An unclosed quote breaks the script, so the same library that just loaded must now be
    // refused.
    write(folder / "testplug.rc", "STRINGTABLE { 9 \"unclosed }\n");
    module = load_library(to_windows_path(folder / "TESTPLUG.DLL"));
    ASSERT_FALSE(module.ok());
    EXPECT_EQ(module.error().code, ERROR_BAD_EXE_FORMAT);
    // RTLD_NOLOAD returns a handle only for a library already loaded, so null shows TestPlug.so
    // was not left loaded after the script failed.
    void* dl = ::dlopen((folder / "TestPlug.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(dl, nullptr);
    if (dl) ::dlclose(dl);
}

// resources_test.rc is copied beside this test program by the build.
TEST_F(ResourcesTest, TheExecutablesOwnScriptIsModuleZero) {
    // Both the null handle and get_module_handle with no name reach the script that sits beside
    // the test program.
    EXPECT_EQ(*load_string(kNullHandle, 1), "from the executable");
    EXPECT_EQ(*load_string(*get_module_handle(), 1), "from the executable");
    EXPECT_NE(find_dialog_template(kNullHandle, 100), nullptr);
}

}  // namespace
