// Mailslots: messages kept whole, read time-outs, the name held while its
// owner lives (and freed when it is killed), and the remote form reaching only
// the computer it names.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/kernel/wait.h"
#include "platform/system/mailslot.h"
#include "tests/platform/system/network_fixture.h"

using namespace platform;
using twtest::bytes_of;
using twtest::text_of;

namespace {

// The local form of the name; the tests below also reach this slot with the name in other cases
// and through the computer's own name.
constexpr const char* kSlot = "\\\\.\\mailslot\\KAVRO\\VNT\\TEST";

// Creates kSlot, says "ready", then prints each message until "stop".
twtest::ComputerRole mailslot_reader("mailslot-reader", [](const std::vector<std::string>&) {
    // MAILSLOT_WAIT_FOREVER makes each read block until a message comes, so the loop ends only on
    // a message equal to "stop" (exit 0) or a failed read (exit 2).
    UniqueHandle slot(create_mailslot(kSlot, 0, MAILSLOT_WAIT_FOREVER));
    if (!slot) return 1;
    std::printf("ready\n");
    std::vector<std::byte> buffer(65536);
    while (true) {
        auto n = read_mailslot(slot.get(), buffer);
        if (!n) return 2;
        std::string text = text_of(std::span(buffer.data(), *n));
        std::printf("got %s\n", text.c_str());
        if (text == "stop") return 0;
    }
});

// Writes args[1] to the mailslot path args[0] and prints "written".
twtest::ComputerRole mailslot_writer("mailslot-writer", [](const std::vector<std::string>& args) {
    UniqueHandle w(open_mailslot(args.at(0)));
    if (!w || !write_mailslot(w.get(), bytes_of(args.at(1)))) return 1;
    std::printf("written\n");
    return 0;
});

class MailslotTest : public ::testing::Test {
protected:
    std::string read_text(Handle slot) {
        // 70000 bytes is more than the 64 KiB message EachWriteIsOneMessageReadWhole sends (65536
        // bytes), so only a buffer passed directly to read_mailslot is ever too short.
        std::vector<std::byte> buffer(70000);
        auto n = read_mailslot(slot, buffer);
        // On failure the error code becomes the returned text, so a failed read shows up in the
        // comparison instead of as an empty string that could match the empty message.
        return n ? text_of(std::span(buffer.data(), *n)) : "error " + std::to_string(last_error());
    }
    void write_text(const std::string& path, const std::string& text) {
        UniqueHandle w(open_mailslot(path));
        // An ASSERT in a helper only leaves the helper; the calling test goes on.
        ASSERT_TRUE(w) << path << ": " << last_error();
        auto n = write_mailslot(w.get(), bytes_of(text));
        ASSERT_TRUE(n);
        EXPECT_EQ(*n, text.size());
    }

    twtest::TempMachineRoot root_;
};

TEST_F(MailslotTest, EachWriteIsOneMessageReadWhole) {
    twtest::become_computer({"ALPHA", "127.0.0.2", "127.0.0.2", 10000});
    UniqueHandle slot(create_mailslot(kSlot, 0, 0));
    ASSERT_TRUE(slot) << last_error();
    const std::string big(64 * 1024, 'x');
    write_text(kSlot, "one");
    write_text("\\\\alpha\\MAILSLOT\\kavro\\vnt\\test", "");  // the own name is the local form
    write_text(kSlot, big);
    write_text(kSlot, "four");

    // Four messages wait and next_size is the oldest one's size, "one" = 3 bytes, so reads are
    // first in, first out and each write, even the empty one, stays a message of its own.
    auto info = get_mailslot_info(slot.get());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->message_count, 4u);
    EXPECT_EQ(info->next_size, 3u);
    for (const std::string& expected : {std::string("one"), std::string(), big, std::string("four")})
        EXPECT_EQ(read_text(slot.get()), expected);
    // Once all four are read, next_size reports MAILSLOT_NO_MESSAGE rather than 0, since 0 is a
    // real size here: the empty message had it.
    EXPECT_EQ(get_mailslot_info(slot.get())->next_size, MAILSLOT_NO_MESSAGE);
}

TEST_F(MailslotTest, ReadWithoutMessageTimesOutAsConfigured) {
    twtest::become_computer({"ALPHA", "127.0.0.2", "127.0.0.2", 10100});
    for (std::uint32_t timeout : {0u, 50u}) {
        UniqueHandle slot(create_mailslot(kSlot, 0, timeout));
        ASSERT_TRUE(slot);
        auto start = std::chrono::steady_clock::now();
        std::byte buffer[16];
        auto n = read_mailslot(slot.get(), buffer);
        ASSERT_FALSE(n);
        EXPECT_EQ(n.error().code, ERROR_SEM_TIMEOUT);
        // The raw number is checked as well, so last_error must give 121 for this timeout.
        EXPECT_EQ(last_error(), 121u);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeout));
    }
}

TEST_F(MailslotTest, SmallBufferFailsAndKeepsTheMessage) {
    twtest::become_computer({"ALPHA", "127.0.0.2", "127.0.0.2", 10200});
    UniqueHandle slot(create_mailslot(kSlot, 0, MAILSLOT_WAIT_FOREVER));
    write_text(kSlot, "twelve bytes");
    // "twelve bytes" is 12 bytes, one more than this buffer, so the read fails and the message
    // must still be there, whole, for the next read.
    std::byte small[11];
    auto n = read_mailslot(slot.get(), small);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().code, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(read_text(slot.get()), "twelve bytes");
}

TEST_F(MailslotTest, NameIsRefusedWhileItsOwnerLivesEvenInAnotherProcess) {
    twtest::become_computer({"ALPHA", "127.0.0.2", "127.0.0.2", 10300});
    {
        UniqueHandle first(create_mailslot(kSlot, 0, 0));
        ASSERT_TRUE(first);
        // The same name in lower case is the same slot: names are compared without regard to case.
        EXPECT_FALSE(create_mailslot("\\\\.\\mailslot\\kavro\\vnt\\test", 0, 0));
        EXPECT_EQ(last_error(), ERROR_ALREADY_EXISTS);
    }
    UniqueHandle again(create_mailslot(kSlot, 0, 0));
    EXPECT_TRUE(again);
    again.reset();

    // A child process of this computer holds the name; killing it frees it.
    auto child = twtest::spawn_child("hold-mailslot");
    ASSERT_TRUE(child.wait_for_line("ready"));
    EXPECT_FALSE(create_mailslot(kSlot, 0, 0));
    EXPECT_EQ(last_error(), ERROR_ALREADY_EXISTS);
    child.kill();
    EXPECT_TRUE(UniqueHandle(create_mailslot(kSlot, 0, 0)));
}

twtest::ChildRole hold_mailslot("hold-mailslot", [](const std::vector<std::string>&) {
    // A plain Handle that is never closed keeps the name for the child's whole life; the hour-long
    // sleep ends only when the test kills it.
    Handle slot = create_mailslot(kSlot, 0, 0);
    if (!slot) return 1;
    std::printf("ready\n");
    std::this_thread::sleep_for(std::chrono::hours(1));
    return 0;
});

TEST_F(MailslotTest, OpeningAMissingLocalMailslotFailsAndBadNamesAreRefused) {
    twtest::become_computer({"ALPHA", "127.0.0.2", "127.0.0.2", 10400});
    EXPECT_FALSE(open_mailslot("\\\\.\\mailslot\\NOBODY"));
    EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(open_mailslot("\\\\ALPHA\\mailslot\\NOBODY"));
    EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
    // Refused for create: a pipe path, an empty slot name, a path without the leading backslashes,
    // and a path naming another computer, though open accepts such paths for writing.
    for (const char* bad : {"\\\\.\\pipe\\X", "\\\\.\\mailslot\\", "mailslot\\X", "\\\\BRAVO\\mailslot\\X"}) {
        EXPECT_FALSE(create_mailslot(bad, 0, 0)) << bad;
        EXPECT_EQ(last_error(), ERROR_INVALID_NAME) << bad;
    }
}

TEST_F(MailslotTest, RemoteWriteReachesOnlyTheNamedComputer) {
    // All three addresses are broadcast targets, so each computer hears the others' datagrams and
    // only the computer name in the path decides who keeps a message.
    const std::string targets = "127.0.0.2,127.0.0.3,127.0.0.4";
    twtest::become_computer({"ALPHA", "127.0.0.2", targets, 10500});
    twtest::ComputerProcess bravo("mailslot-reader", {"BRAVO", "127.0.0.3", targets, 10500});
    twtest::ComputerProcess charlie("mailslot-reader", {"CHARLIE", "127.0.0.4", targets, 10500});
    ASSERT_TRUE(bravo.process().wait_for_line("ready"));
    ASSERT_TRUE(charlie.process().wait_for_line("ready"));

    // A computer that does not exist: the write succeeds all the same.
    write_text("\\\\DELTA\\mailslot\\KAVRO\\VNT\\TEST", "for delta");
    write_text("\\\\bravo\\mailslot\\KAVRO\\VNT\\TEST", "for bravo");
    write_text("\\\\CHARLIE\\mailslot\\kavro\\vnt\\test", "for charlie");
    // CHARLIE saw the datagrams for DELTA and BRAVO go by and kept neither.
    EXPECT_EQ(bravo.process().read_line(), "got for bravo");
    EXPECT_EQ(charlie.process().read_line(), "got for charlie");

    UniqueHandle w(open_mailslot("\\\\BRAVO\\mailslot\\KAVRO\\VNT\\TEST"));
    // One byte over the remote limit is refused when written, with ERROR_INVALID_PARAMETER; a
    // message of exactly the limit goes through below.
    std::string too_long(kMaxRemoteMailslotMessage + 1, 'x');
    auto refused = write_mailslot(w.get(), bytes_of(too_long));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ERROR_INVALID_PARAMETER);
    // Exactly the limit, and it ends in "stop" without being "stop", so BRAVO prints it and keeps
    // reading.
    write_text("\\\\BRAVO\\mailslot\\KAVRO\\VNT\\TEST", std::string(kMaxRemoteMailslotMessage - 4, 'y') + "stop");
    // The * form reaches every computer, so this one "stop" ends both readers, whose exit code 0
    // is checked below.
    write_text("\\\\*\\mailslot\\KAVRO\\VNT\\TEST", "stop");
    EXPECT_EQ(bravo.process().read_line(), "got " + std::string(kMaxRemoteMailslotMessage - 4, 'y') + "stop");
    EXPECT_EQ(bravo.process().wait(), 0);
    EXPECT_EQ(charlie.process().wait(), 0);
}

TEST_F(MailslotTest, WaitingReadWakesForLocalAndRemoteMessages) {
    const std::string targets = "127.0.0.2,127.0.0.3";
    twtest::become_computer({"ALPHA", "127.0.0.2", targets, 10600});
    // With MAILSLOT_WAIT_FOREVER the reader thread sits in read_text until each message comes; the
    // local child is waited for before BRAVO starts, which fixes the order the two messages arrive
    // in.
    UniqueHandle slot(create_mailslot(kSlot, 0, MAILSLOT_WAIT_FOREVER));
    ASSERT_TRUE(slot);
    std::vector<std::string> got;
    std::thread reader([&] {
        for (int i = 0; i < 2; ++i) got.push_back(read_text(slot.get()));
    });
    {
        auto local = twtest::spawn_child("mailslot-local-writer");
        EXPECT_EQ(local.wait(), 0);
    }
    twtest::ComputerProcess bravo("mailslot-writer", {"BRAVO", "127.0.0.3", targets, 10600},
                                  {"\\\\ALPHA\\mailslot\\KAVRO\\VNT\\TEST", "from bravo"});
    EXPECT_TRUE(bravo.process().wait_for_line("written"));
    reader.join();
    EXPECT_EQ(got, (std::vector<std::string>{"from this computer", "from bravo"}));
}

// Opens kSlot by its local form from another process of the same computer; exits 1 if the open or
// the write fails.
twtest::ChildRole local_writer("mailslot-local-writer", [](const std::vector<std::string>&) {
    UniqueHandle w(open_mailslot(kSlot));
    return w && write_mailslot(w.get(), bytes_of("from this computer")) ? 0 : 1;
});

}  // namespace
