/*
 * Tests the profile (INI file) reader and writer: case-insensitive lookup of sections and keys,
 * Windows-style trimming, integer parsing and truncation into buffers. It also checks that writes
 * keep comments, line endings and order. Crash and failure tests kill a writer mid-loop or fail
 * the write hook, then expect either the old or the new text and no extra files in the folder.
 * Writers in separate child processes, started by spawn_child under the role names registered
 * here, check that concurrent writes lose nothing. The fixture gives every test its own machine
 * root with a profiles folder and a test.ini path inside it.
 */
#include "platform/machine/profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace profile = platform::profile;

namespace {

// A profile of twenty lines; writers change the Counter and nothing else.
std::string twenty_lines(int counter) {
    // One comment line, a section header, 16 keys, a second header and the counter make the twenty
    // CRLF-ended lines.
    std::string text = "; printer settings\r\n[Printer]\r\n";
    for (int k = 1; k <= 16; ++k) text += "Key" + std::to_string(k) + "=value " + std::to_string(k) + "\r\n";
    text += "[State]\r\nCounter=" + std::to_string(counter) + "\r\n";
    return text;
}

// Rewrites the counter of the profile args[0] until killed, saying "writing"
// after its first write.
twtest::ChildRole counter_writer("profile-counter-writer", [](const std::vector<std::string>& args) {
    // Counting starts at 1, so once "writing" has been printed the file's counter is at least 1; a
    // failed write exits with 1.
    for (int n = 1;; ++n) {
        if (!profile::write_string(args.at(0), "State", "Counter", std::to_string(n)).ok()) return 1;
        // Printed only after the first write returned, so the parent kills the writer only once
        // the file has been rewritten.
        if (n == 1) std::printf("writing\n");
    }
});

// Writes keys args[1]-0 .. args[1]-(count-1) into the profile args[0], one
// write each.
twtest::ChildRole key_writer("profile-key-writer", [](const std::vector<std::string>& args) {
    // Arguments are the file, the key prefix and the key count; every key goes into section Keys
    // with the value "x".
    const int count = std::stoi(args.at(2));
    for (int k = 0; k < count; ++k)
        if (!profile::write_string(args.at(0), "Keys", args.at(1) + "-" + std::to_string(k), "x").ok()) return 1;
    return 0;
});

class ProfileTest : public ::testing::Test {
protected:
    // Binary mode keeps CR LF pairs byte for byte, both when writing and when reading back.
    void write_file(const std::string& text) {
        std::ofstream(file_, std::ios::binary) << text;
    }
    std::string file_text() {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Regular files in the profile's folder, by name.
    std::vector<std::string> files_beside() {
        std::vector<std::string> names;
        // Only regular files are listed, so a temporary file left by a write shows up here while
        // folders do not.
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        return names;
    }
    // Members are initialised in declaration order: the root, its profiles folder, whose creation
    // made_ performs as a side effect, and then the file path inside that folder.
    twtest::TempMachineRoot root_;
    std::filesystem::path folder_ = root_.path() / "profiles";
    bool made_ = std::filesystem::create_directories(folder_);
    std::filesystem::path file_ = folder_ / "test.ini";
};

TEST_F(ProfileTest, ReadsValuesIgnoringCaseBlanksQuotesAndComments) {
    write_file(
        "; a comment\r\n"
        "[Printer]\r\n"
        "  Name =  Kestrel 800  \r\n"
        "Quoted=\"  padded  \"\r\n"
        "Single='x'\r\n"
        ";Name=commented\r\n"
        "Name=second wins not\r\n"
        "[printer]\r\n"
        "Other=from the second section\r\n");
    // Section and key names match regardless of case, blanks around the value are trimmed, the
    // commented ;Name line is skipped, and of the two Name lines the first is returned.
    EXPECT_EQ(profile::read_string(file_, "PRINTER", "name"), "Kestrel 800");
    // One pair of quotes, double or single, is stripped, and the blanks inside it are kept.
    EXPECT_EQ(profile::read_string(file_, "Printer", "Quoted"), "  padded  ");
    EXPECT_EQ(profile::read_string(file_, "Printer", "Single"), "x");
    // The first of two equal sections is the one read.
    EXPECT_EQ(profile::read_string(file_, "Printer", "Other", "dflt  "), "dflt");
    // Equal sections are listed once under the first spelling; keys come in file order, without
    // the commented line or the repeated Name.
    EXPECT_EQ(profile::section_names(file_), (std::vector<std::string>{"Printer"}));
    EXPECT_EQ(profile::key_names(file_, "printer"), (std::vector<std::string>{"Name", "Quoted", "Single"}));
}

TEST_F(ProfileTest, ReadIntFollowsWindowsParsing) {
    // LF-only lines are accepted; for B, leading blanks are skipped and parsing stops at the first
    // non-digit.
    write_file("[S]\nA=42\nB= -7 apples\nC=apples\nD=\n");
    struct Case { const char* key; int expected; } cases[] = {
        {"A", 42}, {"B", -7}, {"C", 0}, {"D", 0}, {"Missing", 99},
    };
    // A value with no leading number, or an empty one, gives 0 rather than the default; only the
    // missing key gives 99.
    for (auto& c : cases) EXPECT_EQ(profile::read_int(file_, "S", c.key, 99), c.expected) << c.key;
    // A missing file also yields the default.
    EXPECT_EQ(profile::read_int(folder_ / "absent.ini", "S", "A", 5), 5);
}

TEST_F(ProfileTest, WritesKeepCommentsLineEndingsAndOrder) {
    write_file("; keep me\n[A]\nx=1\n\n[B]\ny=2\n");
    // Matching ignores case and the stored name takes the new spelling, so x=1 becomes X=10.
    ASSERT_TRUE(profile::write_string(file_, "a", "X", "10").ok());
    // A new key goes after the section's last key, before the blank line that ends the section.
    ASSERT_TRUE(profile::write_string(file_, "A", "z", "3").ok());
    // A missing section is appended at the end after a blank line, and the new lines follow the
    // file's LF endings.
    ASSERT_TRUE(profile::write_string(file_, "C", "w", "4").ok());
    EXPECT_EQ(file_text(), "; keep me\n[A]\nX=10\nz=3\n\n[B]\ny=2\n\n[C]\nw=4\n");
    ASSERT_TRUE(profile::delete_key(file_, "B", "Y").ok());
    // Deleting a section removes its header, its keys and the blank line after them; [B] stays
    // with its blank line even though its only key is gone.
    ASSERT_TRUE(profile::delete_section(file_, "a").ok());
    EXPECT_EQ(file_text(), "; keep me\n[B]\n\n[C]\nw=4\n");
}

TEST_F(ProfileTest, NewFileGetsWindowsLineEndings) {
    // With no existing file to follow, new lines end in CR LF.
    ASSERT_TRUE(profile::write_string(file_, "Sec", "Key", "v").ok());
    EXPECT_EQ(file_text(), "[Sec]\r\nKey=v\r\n");
}

TEST_F(ProfileTest, BufferReadsTruncateAsWindowsDoes) {
    write_file("[One]\nk1=abcdef\nk2=x\n[Two]\n");
    char buf[32];
    // Size 4 holds three characters and the terminator; the returned count excludes the
    // terminator.
    EXPECT_EQ(profile::read_string_into(file_, "One", "k1", "", buf, 4), 3u);
    EXPECT_STREQ(buf, "abc");
    // Section names: "One\0Two\0\0".
    EXPECT_EQ(profile::read_string_into(file_, nullptr, nullptr, "", buf, sizeof buf), 8u);
    EXPECT_EQ(std::string(buf, 9), std::string("One\0Two\0\0", 9));
    // Truncated list: size - 2, closed by two zeros.
    EXPECT_EQ(profile::read_string_into(file_, "One", nullptr, "", buf, 5), 3u);
    EXPECT_EQ(std::string(buf, 5), std::string("k1\0k\0", 5).substr(0, 3) + std::string("\0\0", 2));
    // A missing section copies the default and returns its length.
    EXPECT_EQ(profile::read_string_into(file_, "None", "k", "dflt", buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "dflt");
}

// Names "ab" and "c": the whole list is "ab\0c\0\0". Bytes past the size
// must stay untouched.
TEST_F(ProfileTest, NameListsFitEveryBufferSize) {
    // Below size 3 only zeros are written and 0 is returned. From 3 to 5 the list is cut to size -
    // 2 bytes, closed with zeros, and size - 2 is returned; at 5 the c that would fit is dropped.
    // From 6 up the whole list is written and 5 is returned.
    struct Case {
        std::uint32_t size;
        std::uint32_t returned;
        std::string written;
    } const cases[] = {
        {0, 0, ""},
        {1, 0, std::string("\0", 1)},
        {2, 0, std::string("\0\0", 2)},
        {3, 1, std::string("a\0\0", 3)},
        {4, 2, std::string("ab\0\0", 4)},  // "ab" fills it to the last byte
        {5, 3, std::string("ab\0\0\0", 5)},
        {6, 5, std::string("ab\0c\0\0", 6)},
        {7, 5, std::string("ab\0c\0\0", 6)},
    };
    const std::filesystem::path keys_file = folder_ / "keys.ini";
    write_file("[ab]\n[c]\n");
    std::ofstream(keys_file, std::ios::binary) << "[S]\nab=1\nc=2\nab=3\n";
    // Section lists and key lists must fill buffers identically; keys.ini repeats ab, which must
    // be listed once.
    for (const auto& c : cases) {
        for (bool sections : {true, false}) {
            char buf[16];
            // Filling with '#' makes any write past the given size visible.
            std::memset(buf, '#', sizeof buf);
            std::uint32_t n = sections ? profile::read_string_into(file_, nullptr, nullptr, "", buf, c.size)
                                       : profile::read_string_into(keys_file, "S", nullptr, "", buf, c.size);
            SCOPED_TRACE((sections ? "sections, size " : "keys, size ") + std::to_string(c.size));
            EXPECT_EQ(n, c.returned);
            EXPECT_EQ(std::string(buf, c.written.size()), c.written);
            EXPECT_EQ(std::string(buf + c.written.size(), sizeof buf - c.written.size()),
                      std::string(sizeof buf - c.written.size(), '#'));
        }
    }
}

// A writer killed at any moment leaves the old text or the new one; never
// an empty or partial file, and no temporary file once the next write ran.
TEST_F(ProfileTest, WriterKilledAtAnyMomentLeavesAWholeFile) {
    write_file(twenty_lines(0));
    // Sixty kills, each landing at whatever point the writer has reached.
    for (int round = 0; round < 60; ++round) {
        auto writer = twtest::spawn_child("profile-counter-writer", {file_.string()});
        ASSERT_TRUE(writer.wait_for_line("writing"));
        writer.kill();
        const std::string text = file_text();
        // A default of -1 makes a missing counter fail ASSERT_GE, just as a counter that was never
        // written would.
        const int counter = profile::read_int(file_, "State", "Counter", -1);
        ASSERT_GE(counter, 1) << "round " << round << ":\n" << text;
        // Comparing the whole text, not only the counter, catches a partial or mixed file.
        ASSERT_EQ(text, twenty_lines(counter)) << "round " << round;
    }
    // One ordinary write after the kills must restore the original text and remove anything the
    // killed writers left.
    ASSERT_TRUE(profile::write_string(file_, "State", "Counter", "0").ok());
    EXPECT_EQ(file_text(), twenty_lines(0));
    EXPECT_EQ(files_beside(), std::vector<std::string>{"test.ini"});
}

// Writers in several processes take turns: each write starts from the text
// the one before left, so none is lost.
TEST_F(ProfileTest, WritersInSeveralProcessesLoseNoWrite) {
    // Four processes times 25 keys means 100 keys are expected.
    constexpr int kWriters = 4, kKeys = 25;
    std::vector<twtest::ChildProcess> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(twtest::spawn_child("profile-key-writer", {file_.string(), "w" + std::to_string(w),
                                                                       std::to_string(kKeys)}));
    for (auto& w : writers) EXPECT_EQ(w.wait(), 0);
    std::vector<std::string> keys = profile::key_names(file_, "Keys");
    // A write that started from stale text would drop another writer's keys and lower this count.
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(kWriters * kKeys));
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "w" + std::to_string(w) + "-" + std::to_string(k);
            EXPECT_EQ(profile::read_string(file_, "Keys", key), "x") << key;
        }
}

// A write that fails halfway (a full disk) leaves the file as it was.
TEST_F(ProfileTest, FailedWriteLeavesTheOldText) {
    write_file("[A]\r\nx=1\r\n");
    // The hook returns the writer it replaced, which is put back right after the write so later
    // code uses the real one.
    auto previous = profile::detail::replace_write_for_testing([](int fd, const void* data, unsigned long) -> long {
        // Writes 3 real bytes into the descriptor and then reports ENOSPC, like a disk that fills
        // partway through.
        if (::write(fd, data, 3) != 3) return -1;  // a few bytes, then no more room
        errno = ENOSPC;
        return -1;
    });
    platform::Status s = profile::write_string(file_, "A", "x", "2");
    profile::detail::replace_write_for_testing(previous);
    ASSERT_FALSE(s.ok());
    // The old text, with no extra file beside it, shows the partial output never took the place of
    // test.ini.
    EXPECT_EQ(file_text(), "[A]\r\nx=1\r\n");
    EXPECT_EQ(files_beside(), std::vector<std::string>{"test.ini"});
}

// The replacement is the same file to people: where a link points, its
// mode and extended attributes; a read-only one is not written at all.
TEST_F(ProfileTest, ReplacedFileKeepsItsLinkModeAndAttributes) {
    write_file("[A]\r\nx=1\r\n");
    ::chmod(file_.c_str(), 0640);
    // The filesystem may not support extended attributes, so they are checked only if setting one
    // worked.
    const bool has_xattr = ::setxattr(file_.c_str(), "user.twtest", "kept", 4, 0) == 0;
    const auto link = folder_ / "link.ini";
    std::filesystem::create_symlink(file_, link);

    // Writing through the link keeps link.ini a link and changes the file it points to.
    ASSERT_TRUE(profile::write_string(link, "A", "x", "2").ok());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(file_text(), "[A]\r\nx=2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // The replacement keeps mode 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (has_xattr) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(file_.c_str(), "user.twtest", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }

    ::chmod(file_.c_str(), 0440);
    // Once the file is 0440, the write fails with ERROR_ACCESS_DENIED and the text stays as it
    // was.
    platform::Status refused = profile::write_string(file_, "A", "x", "3");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, platform::ERROR_ACCESS_DENIED);
    EXPECT_EQ(file_text(), "[A]\r\nx=2\r\n");
}

TEST_F(ProfileTest, BareNameIsInTheWindowsDirectory) {
    // A bare name resolves under C:\WINNT, and a full Windows path to the same file finds the
    // value whatever the case of the path, section and key.
    ASSERT_TRUE(profile::write_string(profile::profile_path("MODEL.INI"), "S", "K", "v").ok());
    EXPECT_EQ(profile::read_string(profile::profile_path("C:\\winnt\\model.ini"), "s", "k"), "v");
    // On disk the file keeps the spelling it was first written with.
    EXPECT_TRUE(std::filesystem::exists(root_.path() / "drives/c/WINNT/MODEL.INI"));
}

}  // namespace
