// A stand-in for the 16-bit client library: a window of its own, its records,
// names and buffers in 16-bit segments it allocates (segment16.h), and the
// eleven calls made as that library makes them: write the exchange record,
// post the request to TWAPI2HS, wait for the reply; after its own time-out it
// posts 1144 and waits for that answer. Every message its window receives is
// recorded, TWAPI2's WM_TWAPI_READ / WM_TWAPI_STATUS included.
//
// Like a 16-bit library's data segment, one record area, one name area and
// one data area are allocated once and reused by every call, so a late write
// of an abandoned call would land in the next call's record.
//
// Bad pointers can be sent on purpose, and raw messages. One thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host16/exchange.h"
#include "platform/base/handle_table.h"
#include "platform/window/window16.h"

namespace client16 {

struct Received {
    std::uint32_t message;
    std::uintptr_t wparam;
    long lparam;
};

// How a request's pointers are spoiled on purpose.
enum class BadPointer {
    None,
    RecordNeverAllocated,  // the record pointer names a selector never allocated
    RecordPastLimit,       // the record starts so near its segment's end that it runs past it
    InnerNeverAllocated,   // the record is good; its name, data, value or buffer pointer is not
    InnerPastLimit,        // ... or runs past its segment's end
};

struct CallResult {
    bool answered = false;  // false: the client's time-out passed (1144 was sent and answered)
    int result = 0;
    int size = 0;                      // the record's size field after the call
    std::vector<std::uint8_t> data;    // the buffer's bytes (device ID, channels, receive, status)
    std::vector<std::uint8_t> record;  // the record area's 16 bytes after the call
    int value = 0;                     // get option: the 16-bit value written back
};

class Client16 {
public:
    Client16();
    ~Client16();
    Client16(const Client16&) = delete;
    Client16& operator=(const Client16&) = delete;

    platform::HWND window() const { return window_; }
    platform::HWND16 window16() const { return platform::wow_handle16(window_); }

    // Starts the host ("TWAPI2HS.EXE" where Windows looks, or a host file)
    // with this window's 16-bit handle, and waits for its 1034. Returns
    // "1 <host16>", "0 <code>" or "exited <code>" when the host ended
    // without a word.
    std::string start(const std::string& host_program, std::uint32_t wait_ms);
    // Posts 1045 and waits (up to wait_ms) for the host process to end: its exit code, or -1.
    int end(std::uint32_t wait_ms);

    void set_timeout(std::uint32_t ms) { timeout_ms_ = ms; }
    void set_bad_pointer(BadPointer bad) { bad_ = bad; }
    // The name area's length written into records; 0: the name's length + 1.
    void set_name_area(int area) { name_area_ = area; }

    CallResult release();
    CallResult get_device_id(int kind, const std::string& name, int size);
    CallResult get_available_channel(int kind, const std::string& name, int size);
    CallResult open_channel(int kind, const std::string& name, int channel);
    CallResult close_channel(int handle);
    CallResult send(int handle, const std::string& data);
    CallResult receive(int handle, int size, int timeout);
    CallResult get_status(int handle, int size);
    CallResult set_option(int handle, int option, int value);
    CallResult get_option(int handle, int option);

    void post_raw(std::uint32_t message, std::uintptr_t wparam, long lparam);
    // Waits until `message` has been received (counting those already
    // recorded after `from`); false after wait_ms.
    bool wait_for(std::uint32_t message, std::size_t from, std::uint32_t wait_ms);
    const std::vector<Received>& received() const { return received_; }

    platform::HWND host() const { return host_; }

private:
    CallResult call(host16::WorkerCode code, std::size_t record_bytes, std::uintptr_t lparam_override = 0,
                    bool has_lparam = false);
    host16::Pointer16 record_pointer(std::size_t size) const;
    host16::Pointer16 inner_pointer(host16::Pointer16 good, std::uint32_t area) const;
    std::uint8_t* bytes(host16::Pointer16 p, std::uint32_t n) const;
    std::int16_t put_name(const std::string& name);
    host16::NameRecord put_name_record(int kind, const std::string& name, int size);
    // Pumps messages until `pred` holds or `wait_ms` passes.
    template <class Pred>
    bool pump_until(Pred pred, std::uint32_t wait_ms);
    static platform::LRESULT proc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

    platform::HWND window_ = 0;
    platform::HWND host_ = 0;
    platform::Handle host_process_ = 0;
    platform::Selector16 record_seg_ = 0, name_seg_ = 0, data_seg_ = 0, value_seg_ = 0, small_seg_ = 0;
    std::uint32_t timeout_ms_ = 10000;
    BadPointer bad_ = BadPointer::None;
    int name_area_ = 0;
    std::vector<Received> received_;
};

}  // namespace client16
