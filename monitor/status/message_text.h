// Texts of a state from the model's resource library: its title, and its
// message with the ink names filled in.
//
// Resource strings are formats from outside the monitor: a library may hold
// "%s" where the monitor puts an ink name, but also other or extra
// conversions. They are filled by fill_strings() (print_format.h), which
// fills only the "%s" the message is known to take, into at most 1023 bytes;
// no resource string is ever handed to printf. Dialogs that fill ink names
// into their texts use the same function.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/handle_table.h"

namespace monitor {

inline constexpr std::size_t kMessageBufferSize = 1024;
inline constexpr std::uint32_t kStringBlackInkName = 4110;
inline constexpr std::uint32_t kStringColourInkName = 4111;

// Which ink names a message id takes, in order.
enum class InkNames { None, Black, Colour, BlackThenColour };
InkNames ink_names_of_message(int message_id);

// Loads the message and fills its ink names; false, with `out` untouched,
// when the message does not load.
bool build_message_text(platform::Handle resources, int message_id, std::string& out);

// The string, cut to fit `buffer_size` bytes with its terminating zero;
// false when it does not load (or is empty).
bool load_text(platform::Handle resources, std::uint32_t id, std::size_t buffer_size, std::string& out);

}  // namespace monitor
