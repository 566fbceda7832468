// The host as a 16-bit client meets it: this test process is the client
// (its window, its 16-bit segments, the stand-in library of outside/client16);
// TWAPI2HS is the built program in a process of its own, calling the real
// TWAPI2, the local-port provider and a simulated printer. The host's trace
// is on, so the tests read what it did as well as what it answered.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "contract/channel_options.h"
#include "contract/result_codes.h"
#include "host16/exchange.h"
#include "outside/client16/client16.h"
#include "outside/printer_sim/sim_connection.h"
#include "platform/kernel/segment16.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/paths.h"
#include "platform/system/registry.h"
#include "platform/window/window.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace fs = std::filesystem;
using client16::BadPointer;
using client16::CallResult;
using client16::Client16;
using namespace host16;

namespace {

// Channel numbers the simulated printer must list among its available channels. Send and receive
// use the command channel, and get-status uses the status channel.
constexpr int kStatusChannel = 4;
constexpr int kCommandChannel = 0x10000005;
// The name that SetUp registers with add-sim, and that every call passes to the host.
const std::string kPrinter = "Desk Printer";
const std::string kIdentify("ii\x01\x00\x01", 5);  // the printer's "ii" command, one parameter byte

// Runs a program to its end with error output merged into standard output. Each line is appended,
// with a newline, to output when output is given. Reading stops at the first empty string
// read_line gives, then the exit code is returned.
int run(std::vector<std::string> args, std::string* output = nullptr) {
    auto child = twtest::spawn_program(args.front(), {args.begin() + 1, args.end()}, twtest::ErrorOutput::Merged);
    for (std::string line; !(line = child.read_line()).empty();)
        if (output) *output += line + "\n";
    return child.wait();
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// These read signed fields of the record the client passed to the host, at offsets taken from the
// record types' constants, to show what the host wrote back.
std::int32_t record32(const CallResult& r, std::size_t offset) { return wire::i32(r.record.data() + offset); }
std::int16_t record16(const CallResult& r, std::size_t offset) { return wire::i16(r.record.data() + offset); }

// The entries of a piece of trace, in order: "TAG" or "TAG:label" each
// ("START:Channel Handle", "END"). Labels are told from data by the line
// "\r\n  " that follows a header at once.
std::vector<std::string> entries_of(const std::string& text) {
    std::vector<std::string> out;
    const std::string mark = "\r\n\\";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        std::size_t open = text.find('(', at);
        std::size_t close = text.find(")\\ ", at);
        if (open == std::string::npos || close == std::string::npos) continue;
        // The tag is the text between the backslash and the opening parenthesis, such as RET.
        std::string entry = text.substr(at + mark.size(), open - at - mark.size());
        std::size_t header_end = text.find_first_not_of(" 0123456789:.", close + 3);
        if (header_end != std::string::npos && text.compare(header_end, 4, "\r\n  ") == 0)
            entry += ":" + text.substr(header_end + 4, text.find(": ", header_end) - header_end - 4);
        out.push_back(entry);
    }
    return out;
}

class HostTest : public ::testing::Test {
protected:
    // Prepares the machine before any test calls start(): a simulated printer named kPrinter, the
    // library folder for the host, and the registry values. Flags 63 set all six trace switch
    // bits, and the file name puts trace files under C:\trace, starting with H.
    void SetUp() override {
        ::setenv("TWPRINTER_LIBRARY_PATH", TWAPI2_FOLDER, 1);
        std::string out;
        ASSERT_EQ(run({TWSPOOL_PATH, "add-sim", kPrinter}, &out), 0) << out;
        auto key = platform::RegKey::create(platform::RootKey::LocalMachine,
                                            "SOFTWARE\\KAVRO\\TWPrinter\\TWProvider\\TWAPI162");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->key.set_dword("TWAPI16SDebugFlags", 63).ok());
        ASSERT_TRUE(key->key.set_string("DebugOutFileName", "C:\\trace\\H").ok());
        // C:\trace is a path on the emulated machine; to_host_path gives the real folder that
        // trace() and the tests read.
        trace_folder_ = platform::to_host_path("C:\\trace").value();
        fs::create_directories(trace_folder_);
    }
    void TearDown() override {
        // Only a host that was started is asked to end, and its exit code must be 0.
        if (started_) {
            EXPECT_EQ(client_.end(20000), 0) << "the host ends cleanly on 1045";
        }
        // The simulated printer runs as a process of its own and keeps its id in this file. It is
        // sent SIGTERM, and nothing is killed when the file is missing or holds no positive
        // number.
        std::ifstream pid_file(platform::machine_root_path() / "objects" / "printers" / "desk printer.pid");
        long pid = 0;
        if (pid_file >> pid && pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
        ::unsetenv("TWPRINTER_LIBRARY_PATH");
    }
    std::string start(const std::string& host = TWAPI2HS_PATH) {
        // Set before starting, so TearDown still ends the host when the start answer is wrong.
        started_ = true;
        return client_.start(host, 20000);
    }
    // The whole trace the host wrote (one file in the trace folder).
    std::string trace() const {
        // Returns the first file found, since the host writes one per run; an empty folder gives
        // empty text.
        for (const auto& entry : fs::directory_iterator(trace_folder_)) {
            std::ifstream in(entry.path(), std::ios::binary);
            return {std::istreambuf_iterator<char>(in), {}};
        }
        return {};
    }
    // What the trace holds after its n-th "Called Function" line.
    std::string trace_after_call(std::size_t n) const {
        std::string all = trace();
        std::size_t at = 0;
        // Each pass searches from one past the last match, so n counts successive headers. With n
        // = 4, after TWInitialize and three calls, it returns the fourth call's header and all
        // that follows. n = 0 gives the whole trace, and a count past the last header gives empty
        // text.
        for (std::size_t i = 0; i < n && at != std::string::npos; ++i) at = all.find("Called Function: ", at + 1);
        return at == std::string::npos ? std::string() : all.substr(at);
    }

    twtest::TempMachineRoot root_;
    Client16 client_;
    fs::path trace_folder_;
    bool started_ = false;
};

TEST_F(HostTest, TheStartUpAnswerCarriesTheHostWindowsSixteenBitHandle) {
    platform::HWND host = 0;
    std::string answer = start();
    // The host window is found by its title. The start answer must be "1 " followed by that
    // window's 16-bit handle.
    host = platform::find_window("TWAPI2HS.EXE", nullptr);
    ASSERT_NE(host, 0u);
    EXPECT_EQ(answer, "1 " + std::to_string(platform::wow_handle16(host)));
    EXPECT_EQ(client_.host(), host);
    EXPECT_FALSE(platform::is_window_visible(host)) << "hidden at once";
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(trace_folder_)) files.push_back(entry.path().filename().string());
    ASSERT_EQ(files.size(), 1u);
    // "H", the local time as HHMMSS, the tick's last two digits, ".DAT".
    const std::string& name = files[0];
    // Thirteen characters: H, eight digits at positions 1 to 8, then .DAT from position 9.
    EXPECT_TRUE(name.size() == 13 && name[0] == 'H' && name.substr(9) == ".DAT" &&
                name.find_first_not_of("0123456789", 1) == 9)
        << name;
    std::string t = trace();
    EXPECT_NE(t.find("Called Function: TWInitialize"), std::string::npos) << t;
    // The client's 16-bit window is traced as a signed short, so a handle of 0x8000 or more
    // appears negative.
    EXPECT_NE(t.find("g_hWnd16: " + std::to_string(static_cast<short>(client_.window16()))), std::string::npos) << t;
    EXPECT_NE(t.find("hWnd32_16: " + std::to_string(platform::wow_handle16(host))), std::string::npos) << t;
}

TEST_F(HostTest, EveryCallWritesItsResultsBackIntoTheClientsRecords) {
    ASSERT_EQ(start().substr(0, 2), "1 ");

    // Each call returns a result and also leaves it in the result field of the record the host was
    // given; the checks compare the two.
    CallResult id = client_.get_device_id(1, kPrinter, 1024);
    EXPECT_EQ(id.result, 0);
    EXPECT_NE(as_text(id.data).find("MDL:Kestrel 800;"), std::string::npos) << as_text(id.data);
    EXPECT_EQ(id.size, static_cast<int>(id.data.size())) << "the size field holds the bytes written";
    EXPECT_EQ(record16(id, NameRecord::kResultOffset), 0);

    CallResult channels = client_.get_available_channel(1, kPrinter, 128);
    ASSERT_GE(channels.result, 2);
    EXPECT_EQ(record16(channels, NameRecord::kResultOffset), channels.result);
    std::vector<std::int32_t> numbers;
    // The result is a count of channels. Entries lie 8 bytes apart, and each channel number is
    // read as 32 bits at the start of its entry.
    for (int i = 0; i < channels.result; ++i) numbers.push_back(wire::i32(channels.data.data() + 8 * i));
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), kStatusChannel), numbers.end());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), kCommandChannel), numbers.end());

    CallResult open = client_.open_channel(1, kPrinter, kCommandChannel);
    ASSERT_GT(open.result, 0);
    // The open result is a channel handle held in a 32-bit field, unlike the 16-bit results of the
    // other calls.
    EXPECT_EQ(record32(open, OpenRecord::kResultOffset), open.result) << "the handle, as 32 bits";
    const int commands = open.result;

    CallResult sent = client_.send(commands, kIdentify);
    EXPECT_GE(sent.result, 0);
    EXPECT_EQ(record16(sent, SendRecord::kResultOffset), sent.result);

    CallResult reply = client_.receive(commands, 1024, 5000);
    ASSERT_GT(reply.result, 0);
    EXPECT_EQ(as_text(reply.data).rfind("@BDC PS\r\nII:01;", 0), 0u) << as_text(reply.data);
    EXPECT_EQ(record16(reply, ReceiveRecord::kResultOffset), reply.result);

    CallResult status_open = client_.open_channel(1, kPrinter, kStatusChannel);
    ASSERT_GT(status_open.result, 0);
    CallResult status = client_.get_status(status_open.result, 1024);
    ASSERT_GT(status.result, 0);
    EXPECT_EQ(as_text(status.data).rfind("@BDC ST\r\nST:04;", 0), 0u) << as_text(status.data);
    EXPECT_EQ(record16(status, StatusRecord::kResultOffset), status.result);

    // A set followed by a get on the same handle must round-trip 777 through the stored-value
    // option.
    CallResult set = client_.set_option(commands, contract::kOptionStoredValue1, 777);
    EXPECT_EQ(set.result, 0);
    EXPECT_EQ(record16(set, SetOptionRecord::kResultOffset), 0);
    CallResult get = client_.get_option(commands, contract::kOptionStoredValue1);
    EXPECT_EQ(get.result, 0);
    EXPECT_EQ(get.value, 777) << "written back as 16 bits";
    EXPECT_EQ(record16(get, GetOptionRecord::kResultOffset), 0);
    // The host rejects option 9, and the value area must stay 0.
    CallResult bad_option = client_.get_option(commands, 9);
    EXPECT_EQ(bad_option.result, contract::TW_BAD_OPTION);
    EXPECT_EQ(bad_option.value, 0) << "nothing written on failure";

    EXPECT_EQ(client_.close_channel(commands).result, 0);
    EXPECT_EQ(client_.close_channel(status_open.result).result, 0);
    EXPECT_EQ(client_.release().result, 0);
    for (const CallResult* r : {&id, &channels, &open, &sent, &reply, &status, &set, &get})
        EXPECT_TRUE(r->answered);

    std::string t = trace();
    // The trace must hold the labels these calls produce, from the printer name given through to
    // the return and error codes.
    for (const char* label : {"Printer Name: Desk Printer", "DeviceID: ", "AvailableChannel: ", "Channel Handle: ",
                              "Send Data: ii", "Send Length: ", "Receive: @BDC PS", "GetStatus: @BDC ST",
                              "Option Command: 1", "Option Data: 777", "Return Code: 0", "Error Code: -14"})
        EXPECT_NE(t.find(label), std::string::npos) << label;
}

TEST_F(HostTest, EachCallIsTracedWithTheLabelsOfItsKind) {
    ASSERT_EQ(start().substr(0, 2), "1 ");
    int handle = 0;
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> expected;
    };
    // For each call in order, the list gives the tags and labels entries_of finds in the text that
    // call added. A receive shows two calls into the library: the first returns an error code, and
    // the second returns the data.
    const std::vector<Case> cases = {
        {"TWOpenChannel", [&] { handle = client_.open_channel(1, kPrinter, kCommandChannel).result; },
         {"START:Printer Name", "CALL:Printer Name", "RET:Channel Handle", "END:Channel Handle"}},
        {"TWSend", [&] { client_.send(handle, kIdentify); },
         {"START:Channel Handle", "START:Send Data", "CALL:Channel Handle", "CALL:Send Data", "RET:Send Length",
          "END:Send Length"}},
        {"TWReceive", [&] { client_.receive(handle, 1024, 5000); },
         {"START:Channel Handle", "CALL:Channel Handle", "RET:Error Code", "CALL:Channel Handle", "RET:Receive", "END"}},
        {"TWSetOption", [&] { client_.set_option(handle, 2, 5); },
         {"START:Channel Handle", "START:Option Command", "START:Option Data", "CALL:Option Data", "RET:Return Code",
          "END:Return Code"}},
        {"TWGetOption", [&] { client_.get_option(handle, 7); },
         {"START:Channel Handle", "START:Option Command", "CALL:Option Command", "RET:Error Code", "END:Error Code"}},
        {"TWCloseChannel", [&] { client_.close_channel(handle); },
         {"START:Channel Handle", "CALL:Channel Handle", "RET:Return Code", "END:Return Code"}},
        {"TWRelease", [&] { client_.release(); }, {"START", "CALL", "RET:Return Code", "END:Return Code"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The trace only grows, so the text past its old size is what this call wrote, starting
        // with its Called Function header.
        std::size_t before = trace().size();
        c.call();
        std::string added = trace().substr(before);
        EXPECT_EQ(added.rfind(std::string("\r\n\nCalled Function: ") + c.name, 0), 0u) << added;
        EXPECT_EQ(entries_of(added), c.expected) << added;
    }
}

TEST_F(HostTest, ADeviceIdTooLargeIsKeptAndTheRepeatIsServedLocally) {
    ASSERT_EQ(start().substr(0, 2), "1 ");
    // An 8-byte buffer is too small: the host reports the size needed and writes no data.
    CallResult small = client_.get_device_id(1, kPrinter, 8);
    EXPECT_EQ(small.result, contract::TW_BUFFER_TOO_SMALL);
    ASSERT_GT(small.size, 8) << "the size needed";
    EXPECT_TRUE(std::all_of(small.data.begin(), small.data.end(), [](std::uint8_t b) { return b == 0; }));

    // The same printer in other letter case is not served from what was kept for kPrinter.
    CallResult other_name = client_.get_device_id(1, "desk printer", 8);
    EXPECT_EQ(other_name.result, contract::TW_BUFFER_TOO_SMALL) << "the key compares with letter case";

    // Asked again with the size just reported, the host answers from its kept device ID without
    // calling the library, as the trace after the fourth call shows.
    CallResult again = client_.get_device_id(1, "desk printer", other_name.size);
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(again.size, other_name.size);
    EXPECT_NE(as_text(again.data).find("MDL:Kestrel 800;"), std::string::npos);
    std::string last = trace_after_call(4);  // TWInitialize, then the three device-ID calls
    EXPECT_NE(last.find("Local DeviceID: "), std::string::npos) << last;
    EXPECT_EQ(last.find("\\CALL(To:TWAPI.DLL)\\"), std::string::npos) << "no call into TWAPI2: " << last;
}

TEST_F(HostTest, AKeptStatusIsDroppedByAnotherKindOfFetch) {
    ASSERT_EQ(start().substr(0, 2), "1 ");
    int handle = client_.open_channel(1, kPrinter, kStatusChannel).result;
    ASSERT_GT(handle, 0);
    // A too-small get-status keeps the status, as with the device ID above. A receive on the same
    // handle then drops it, so the full-size get-status that follows calls into the library again.
    CallResult small = client_.get_status(handle, 4);
    ASSERT_EQ(small.result, contract::TW_BUFFER_TOO_SMALL);
    CallResult receive = client_.receive(handle, 4, 100);
    EXPECT_TRUE(receive.answered);
    CallResult status = client_.get_status(handle, small.size + 100);
    EXPECT_GT(status.result, 0);
    // The fifth call is the final get-status, after TWInitialize, the open, the first get-status
    // and the receive.
    std::string last = trace_after_call(5);
    EXPECT_EQ(last.find("Local StatusInfo"), std::string::npos) << last;
    EXPECT_NE(last.find("\\CALL(To:TWAPI.DLL)\\"), std::string::npos) << "asked TWAPI2 again: " << last;
}

TEST_F(HostTest, AStatusWindowGivenAsASixteenBitHandleIsToldOfReplies) {
    ASSERT_EQ(start().substr(0, 2), "1 ");
    int handle = client_.open_channel(1, kPrinter, kStatusChannel).result;
    ASSERT_GT(handle, 0);
    ASSERT_EQ(client_.set_option(handle, contract::kOptionStatusWindow, client_.window16()).result, 0);
    CallResult get = client_.get_option(handle, contract::kOptionStatusWindow);
    EXPECT_EQ(get.result, 0);
    EXPECT_EQ(get.value, client_.window16()) << "read back in the 16-bit form";

    // A printer that takes its time, so that its answer cannot be there
    // already when the call returns: it is announced by the message.
    auto control = twsim::SimulatorConnection::connect(kPrinter);
    ASSERT_TRUE(control) << control.error().describe();
    // busy=1000 makes the simulator take its time. from marks the messages already received, so
    // only new ones are looked at.
    ASSERT_TRUE((*control)->set({"busy=1000"}));
    std::size_t from = client_.received().size();
    CallResult status = client_.get_status(handle, 1024);
    EXPECT_EQ(status.result, 0) << "announced by message instead";
    // The notice must arrive within 20 s and carry the channel handle in lparam. The status
    // fetched next is the reply it announced.
    ASSERT_TRUE(client_.wait_for(contract::WM_TWAPI_STATUS, from, 20000));
    bool told = false;
    for (std::size_t i = from; i < client_.received().size(); ++i)
        if (client_.received()[i].message == contract::WM_TWAPI_STATUS) {
            EXPECT_EQ(client_.received()[i].lparam, handle);
            told = true;
        }
    EXPECT_TRUE(told);
    CallResult fetched = client_.get_status(handle, 1024);
    EXPECT_GT(fetched.result, 0);
    EXPECT_EQ(as_text(fetched.data).rfind("@BDC ST\r\n", 0), 0u);
}

TEST_F(HostTest, BadPointersFailWithMinus15AndTheirTraceText) {
    ASSERT_EQ(start().substr(0, 2), "1 ");
    int handle = client_.open_channel(1, kPrinter, kStatusChannel).result;
    ASSERT_GT(handle, 0);
    struct Case {
        const char* what;
        BadPointer bad;
        std::function<CallResult()> call;
        const char* text;
        std::size_t result_offset;  // where the worker writes its -15; 0: the worker never saw it
    };
    // Bad pointers to the record, the name, the send data or the option value fail before the
    // worker is woken. Bad receive, status and get-option buffers are caught by the worker, which
    // writes its -15 into the record.
    const std::vector<Case> cases = {
        {"record never allocated", BadPointer::RecordNeverAllocated, [&] { return client_.get_status(handle, 64); },
         "lpExchangeData Error: -15", 0},
        {"record past the limit", BadPointer::RecordPastLimit, [&] { return client_.get_device_id(1, kPrinter, 64); },
         "lpExchangeData Error: -15", 0},
        {"name never allocated", BadPointer::InnerNeverAllocated, [&] { return client_.get_device_id(1, kPrinter, 64); },
         "prnpath Error: -15", 0},
        {"open name past the limit", BadPointer::InnerPastLimit, [&] { return client_.open_channel(1, kPrinter, 4); },
         "prnpath Error: -15", 0},
        {"send data past the limit", BadPointer::InnerPastLimit, [&] { return client_.send(handle, "abcdef"); },
         "sendData Error: -15", 0},
        {"option value never allocated", BadPointer::InnerNeverAllocated,
         [&] { return client_.set_option(handle, 1, 5); }, "optData Error: -15", 0},
        {"receive buffer past the limit", BadPointer::InnerPastLimit, [&] { return client_.receive(handle, 64, 10); },
         "Pointer Error(TWCmd_Receive): -15", ReceiveRecord::kResultOffset},
        {"status buffer never allocated", BadPointer::InnerNeverAllocated, [&] { return client_.get_status(handle, 64); },
         "Pointer Error(TWCmd_GetStatus): -15", StatusRecord::kResultOffset},
        {"get-option value never allocated", BadPointer::InnerNeverAllocated,
         [&] { return client_.get_option(handle, 1); }, "Pointer Error(TWCmd_GetOption): -15", GetOptionRecord::kResultOffset},
    };
    std::size_t calls = 2;  // TWInitialize, TWOpenChannel
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bad pointer lasts for this one call and is reset before the checks, so the next case
        // and TearDown's end use valid pointers.
        client_.set_bad_pointer(c.bad);
        CallResult r = c.call();
        client_.set_bad_pointer(BadPointer::None);
        ++calls;
        EXPECT_TRUE(r.answered);
        EXPECT_EQ(r.result, contract::TW_NULL_ARGUMENT);
        // Each case adds one host call, so the trace after call number calls is this case's alone.
        std::string last = trace_after_call(calls);
        EXPECT_NE(last.find(c.text), std::string::npos) << last;
        if (c.result_offset != 0)
            EXPECT_EQ(record16(r, c.result_offset), contract::TW_NULL_ARGUMENT) << "the worker wrote its -15";
        else
            EXPECT_EQ(last.find("\\CALL(To:TWAPI.DLL)\\"), std::string::npos) << "the worker was not woken";
    }
}

TEST_F(HostTest, RecordFieldsAreTakenAsUntrustedInput) {
    ASSERT_EQ(start().substr(0, 2), "1 ");
    // A name not terminated inside its area is cut at the area's end.
    client_.set_name_area(static_cast<int>(kPrinter.size()));
    // The area holds only kPrinter's length, so the added XYZ lies past its end, and the trace
    // shows the name cut before it.
    CallResult cut = client_.get_device_id(1, kPrinter + "XYZ", 1024);
    EXPECT_EQ(cut.result, 0);
    EXPECT_NE(trace().find("Printer Name: Desk Printer\r\n"), std::string::npos);
    // An area of -1 holds no name at all and fails with the null-argument code; 0 is set back
    // before the next calls.
    client_.set_name_area(-1);
    EXPECT_EQ(client_.get_device_id(1, kPrinter, 1024).result, contract::TW_NULL_ARGUMENT) << "an area that holds nothing";
    client_.set_name_area(0);

    // A negative size is too small for anything, never a length.
    CallResult negative = client_.get_device_id(1, kPrinter, -1);
    EXPECT_EQ(negative.result, contract::TW_BUFFER_TOO_SMALL);
    EXPECT_GT(negative.size, 0);
    // -32768, the smallest 16-bit size, is still too small and is never treated as a huge length.
    CallResult channels = client_.get_available_channel(1, kPrinter, -32768);
    EXPECT_EQ(channels.result, contract::TW_BUFFER_TOO_SMALL);
    int handle = client_.open_channel(1, kPrinter, kCommandChannel).result;
    ASSERT_GT(handle, 0);
    // A negative receive size must still get an answer, and the result can't be a positive byte
    // count.
    CallResult receive = client_.receive(handle, -5, 10);
    EXPECT_TRUE(receive.answered);
    EXPECT_LE(receive.result, 0);
}

TEST_F(HostTest, RequestsSentWithoutWaitingAreServedInTurnEachOnItsOwnRecord) {
    ASSERT_EQ(start().substr(0, 2), "1 ");
    int handle = client_.open_channel(1, kPrinter, kCommandChannel).result;
    ASSERT_GT(handle, 0);
    // Two get-option records of our own, posted back to back.
    struct Mine {
        platform::Selector16 segment;
        int option;
    } mine[2] = {{platform::allocate_segment16(32), contract::kOptionStoredValue1},
                 {platform::allocate_segment16(32), contract::kOptionStoredValue2}};
    std::size_t from = client_.received().size();
    for (const Mine& m : mine) {
        ASSERT_NE(m.segment, 0);
        GetOptionRecord rec;
        rec.handle = handle;
        rec.option = static_cast<std::int16_t>(m.option);
        rec.value = platform::make_pointer16(m.segment, 16);
        rec.value_area = 2;
        // The record is written through the segment's flat mapping. Its segmented pointer is then
        // posted with the worker code, and the second request goes out without waiting for the
        // first reply.
        rec.encode(static_cast<std::uint8_t*>(platform::wow_get_vdm_pointer(platform::make_pointer16(m.segment, 0), 16)));
        client_.post_raw(kMsgGetOption, static_cast<std::uintptr_t>(WorkerCode::GetOption),
                         static_cast<long>(platform::make_pointer16(m.segment, 0)));
    }
    // Counts the replies received since from: kMsgGetOption messages whose wparam is
    // kReplyFromHost.
    auto replies = [&] {
        std::size_t n = 0;
        for (std::size_t i = from; i < client_.received().size(); ++i)
            n += client_.received()[i].message == kMsgGetOption && client_.received()[i].wparam == kReplyFromHost;
        return n;
    };
    // Each wait starts at the current end of the received list, so it waits for a new message, and
    // it gives up after 20 s without one.
    while (replies() < 2 && client_.wait_for(kMsgGetOption, client_.received().size(), 20000)) {
    }
    EXPECT_EQ(replies(), 2u);
    const int expected[2] = {contract::kStoredValue1Default, contract::kStoredValue2Default};
    for (int i = 0; i < 2; ++i) {
        // Each record must hold result 0 and its own option's default at offset 16, so neither
        // reply landed in the other's record.
        const auto* b = static_cast<const std::uint8_t*>(platform::wow_get_vdm_pointer(platform::make_pointer16(mine[i].segment, 0), 18));
        EXPECT_EQ(wire::i16(b + GetOptionRecord::kResultOffset), 0);
        EXPECT_EQ(wire::i16(b + 16), expected[i]) << "request " << i;
        platform::free_segment16(mine[i].segment);
    }
}

TEST_F(HostTest, AForgedWorkerNoticeFromTheClientIsIgnored) {
    ASSERT_EQ(start().substr(0, 2), "1 ");
    std::size_t from = client_.received().size();
    // Notices posted from the client with kWorkerDone and lparam 99. The host must not act on
    // them: no later message may carry 99, and release must still be answered.
    client_.post_raw(kMsgGetOption, kWorkerDone, 99);
    client_.post_raw(kMsgInitialize, kWorkerDone, 99);
    CallResult release = client_.release();
    EXPECT_TRUE(release.answered);
    EXPECT_EQ(release.result, 0);
    for (std::size_t i = from; i < client_.received().size(); ++i)
        EXPECT_NE(client_.received()[i].lparam, 99) << "message " << client_.received()[i].message;
}

TEST_F(HostTest, AGivenUpReceiveIsSwallowedAndLeavesTheNextRecordAlone) {
    ASSERT_EQ(start().substr(0, 2), "1 ");
    int handle = client_.open_channel(1, kPrinter, kCommandChannel).result;
    ASSERT_GT(handle, 0);
    // The client waits only 300 ms, far less than the receive's 3000 ms timeout on a silent
    // printer, so it gives up. A kMsgTimeOut with wparam 0 must then be among the messages
    // received.
    client_.set_timeout(300);
    std::size_t from = client_.received().size();
    CallResult slow = client_.receive(handle, 256, 3000);  // nothing was sent: the printer stays silent
    EXPECT_FALSE(slow.answered);
    bool answered_1144 = false;
    for (std::size_t i = from; i < client_.received().size(); ++i)
        answered_1144 |= client_.received()[i].message == kMsgTimeOut && client_.received()[i].wparam == 0;
    EXPECT_TRUE(answered_1144);

    // Queued behind the receive still running in the host.
    client_.set_timeout(20000);
    CallResult next = client_.get_option(handle, contract::kOptionStoredValue1);
    EXPECT_TRUE(next.answered);
    EXPECT_EQ(next.result, 0);
    EXPECT_EQ(next.value, contract::kStoredValue1Default);
    EXPECT_EQ(record16(next, ReceiveRecord::kResultOffset), 0) << "no late receive result in the newer record";
    // No kMsgReceive may arrive after from, and the trace must count exactly one time-out.
    std::size_t receive_replies = 0;
    for (std::size_t i = from; i < client_.received().size(); ++i)
        receive_replies += client_.received()[i].message == kMsgReceive;
    EXPECT_EQ(receive_replies, 0u) << "the late result was swallowed";
    std::string t = trace();
    EXPECT_NE(t.find("TWReceive/TimeOut Count: 1"), std::string::npos) << t;
    EXPECT_NE(t.find("\\TIMEOUT(From:TWAPI16.DLL)\\"), std::string::npos);
}

TEST_F(HostTest, TheProgramFormRunsOneCommandOnAPrinter) {
    std::string out;
    // The client program starts the host, runs one devid call on kPrinter with a 1024-byte buffer,
    // then ends. It prints a line for each step: start, devid with its result and size, and end.
    int code = run({TWCLIENT16_PATH, "--host", TWAPI2HS_PATH, "--printer", kPrinter, "devid", "1024"}, &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.rfind("start 1 ", 0), 0u) << out;
    EXPECT_NE(out.find("devid 0 size="), std::string::npos) << out;
    EXPECT_NE(out.find("MDL:Kestrel 800;"), std::string::npos) << out;
    EXPECT_NE(out.find("end 0"), std::string::npos) << out;
}

// A copy of the host in a folder of its own, beside the scripted TWAPI2 or
// with no TWAPI2 at all.
class LoneHostTest : public ::testing::Test {
protected:
    // With the library path unset and the host copied alone into a new folder, its only library is
    // one copied beside it, if any.
    void SetUp() override {
        ::unsetenv("TWPRINTER_LIBRARY_PATH");
        folder_ = root_.path() / "lone";
        fs::create_directories(folder_);
        fs::copy_file(TWAPI2HS_PATH, folder_ / "TWAPI2HS");
    }
    void with_scripted(const char* script) {
        // The scripted library goes beside the host as TWAPI2.so, and the script name chooses how
        // it behaves.
        fs::copy_file(SCRIPTED_TWAPI2, folder_ / "TWAPI2.so");
        ::setenv("TWTEST_TWAPI_SCRIPT", script, 1);
    }
    void TearDown() override { ::unsetenv("TWTEST_TWAPI_SCRIPT"); }
    std::string host() const { return (folder_ / "TWAPI2HS").string(); }

    twtest::TempMachineRoot root_;
    Client16 client_;
    fs::path folder_;
};

TEST_F(LoneHostTest, WithoutTwapi2TheHostEndsWithZeroAndSaysNothing) {
    // With no library beside it, the host exits with 0 before sending any message.
    EXPECT_EQ(client_.start(host(), 20000), "exited 0");
    EXPECT_TRUE(client_.received().empty());
}

TEST_F(LoneHostTest, AFailingInitialiseIsAnsweredAndTheHostEnds) {
    with_scripted("init-fails");
    // The failing initialise is answered as 0 and -13, and the host then ends without being asked.
    EXPECT_EQ(client_.start(host(), 20000), "0 -13");
    EXPECT_EQ(client_.end(20000), 0) << "ended by itself";
}

TEST_F(LoneHostTest, AWorkerStuckInACallEndsTheHostAfterItsWait) {
    with_scripted("stuck");
    ASSERT_EQ(client_.start(host(), 20000).substr(0, 2), "1 ");
    client_.set_timeout(200);
    // The stuck script never returns from the receive, and the client stops waiting after 200 ms.
    EXPECT_FALSE(client_.receive(1, 16, -1).answered);
    auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(client_.end(60000), 0);
    // end must take at least 10 s, the host's wait for its stuck worker, and must still return 0.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(10000));
}

}  // namespace
