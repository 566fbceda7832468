// CTwApiChannel: one channel of one printer, through the two-way API.
//
// Select, then open: SelectChannel looks the wanted channel up in the
// printer's channel list (the first entry with that number, never a later
// one) and takes it only when its mode has every bit the caller requires;
// OpenChannel opens the selected channel. The other calls pass straight to
// the API on the open channel handle and return its codes.
//
// Capability bits of the mode (the low 16 bits of the entry's mode word) are
// contract/channel_info.h's: 4 status, 1 and 2 commands and replies, 0x8000
// a printer reached over the network.
//
// Lifecycle: constructed -> selected -> open -> closed; selecting is refused
// while open. The owner closes a channel before deleting it. Not locked: one
// thread at a time, but ReceiveCancel, which the API takes from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "monitor/link/tw_api_binding.h"

namespace monitor {

enum class NameKind : int { Port = 0, Printer = 1 };

class CTwApiChannel {
public:
    // `kind` 1: `name` is a printer name, 0: a port name. A non-zero channel
    // number is selected at once with `required_mode`.
    CTwApiChannel(int kind, const char* name, std::uint32_t channel = 0, std::uint32_t required_mode = 0);
    // The same on another CTwApiBase than the process's one (tests).
    CTwApiChannel(CTwApiBase& base, int kind, const char* name, std::uint32_t channel = 0,
                  std::uint32_t required_mode = 0);
    virtual ~CTwApiChannel() = default;
    CTwApiChannel(const CTwApiChannel&) = delete;
    CTwApiChannel& operator=(const CTwApiChannel&) = delete;

    bool api_enabled() const { return binding_.enabled(); }

    // 1 selected, 0 not offered, -1 refused (channel open, or no list).
    int SelectChannel(std::uint32_t channel, std::uint32_t required_mode);
    // The handle (callers treat 0 or less as failure); 0 when not selected.
    int OpenChannel();
    void CloseChannel();

    bool IsOpen() const { return m_hChannel >= 0; }
    int Handle() const { return m_hChannel < 0 ? 0 : m_hChannel; }
    bool IsSelected() const { return selected_ != 0; }
    std::uint32_t ChannelNo() const { return selected_ ? channel_ : 0; }
    std::uint32_t Mode() const { return selected_ && channel_ != 0 ? (mode_ & 0xFFFFu) : 0; }

    int SetOption(int option, const int* value);
    int GetDeviceID(void* buffer, int* size);
    int GetStatus(void* buffer, int* size);
    int Send(const void* data, int length);
    int Receive(void* buffer, int* size, int wait_ms);
    int ReceiveCancel();

    int kind() const { return kind_; }
    const std::string& name() const { return name_; }

protected:
    TwApiBinding binding_;

private:
    int kind_;
    std::string name_;
    bool has_name_ = false;
    int selected_ = 0;
    std::uint32_t channel_ = 0;
    std::uint32_t mode_ = 0;
    int m_hChannel = -1;
};

}  // namespace monitor
