// A two-way API library whose answers a test writes: the twelve exports of
// the family ("TWAPI.DLL"'s set), a channel table, one reply for the next
// receive, and a log of the calls. The test reaches the script through the
// export ScriptApiControl of the same loaded module.
#pragma once

#include <string>
#include <vector>

#include "contract/channel_info.h"

namespace scriptapi {

struct Control {
    std::vector<contract::ChannelInfo> channels;
    int initialise_result = 0;
    int initialise_calls = 0;
    int release_calls = 0;
    // Calls in order: "open <channel>", "close <handle>", "send <bytes>",
    // "option <handle> <option> <value>".
    std::vector<std::string> calls;
    // The next TWReceive's reply; while `reply_ready` is false, a channel with
    // a read window answers -10 and one without answers -9.
    std::string reply;
    bool reply_ready = true;
    int send_result = 0;  // 0: the length sent
    int release_result = 0;
    // A library that says more than it gives: TWGetAvailableChannel's count
    // (0: the true one), TWReceive's size without a buffer (0: the true one).
    int claimed_channels = 0;
    int claimed_reply_size = 0;

    void reset() { *this = Control{}; }
};

using ControlFunction = Control*();
inline constexpr const char* kControlExport = "ScriptApiControl";

}  // namespace scriptapi
