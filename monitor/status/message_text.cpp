/*
 * Turns resource strings into state texts. load_text copies one string through a buffer of bounded
 * size. build_message_text loads a message, and for ids that take ink names it loads the black and
 * colour names and fills them in order through fill_strings.
 */
#include "monitor/status/message_text.h"

#include <string_view>
#include <vector>

#include "monitor/trace/print_format.h"
#include "platform/modules/resources.h"

namespace monitor {

InkNames ink_names_of_message(int id) {
    switch (id) {
        case 3019: case 3021: case 3030: case 3033: return InkNames::Black;
        case 3020: case 3022: case 3031: case 3034: return InkNames::Colour;
        case 3024: case 3026: case 3029: case 3032: case 3051: return InkNames::BlackThenColour;
        default: return InkNames::None;
    }
}

bool load_text(platform::Handle resources, std::uint32_t id, std::size_t buffer_size, std::string& out) {
    // Module 0 would be the program's own resources, never the model's.
    if (resources == platform::kNullHandle || buffer_size == 0) return false;
    std::vector<char> buffer(buffer_size, '\0');
    int n = platform::load_string(resources, id, buffer.data(), static_cast<int>(buffer.size()));
    // A zero or negative count means not loaded, so an empty string also returns false and leaves
    // out untouched.
    if (n <= 0) return false;
    out.assign(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

bool build_message_text(platform::Handle resources, int message_id, std::string& out) {
    std::string format;
    if (message_id < 0 || !load_text(resources, static_cast<std::uint32_t>(message_id), kMessageBufferSize, format))
        return false;
    InkNames names = ink_names_of_message(message_id);
    if (names == InkNames::None) {
        out = format;
        return true;
    }
    // An ink name that does not load is filled in empty.
    std::string black, colour;
    (void)load_text(resources, kStringBlackInkName, 256, black);
    (void)load_text(resources, kStringColourInkName, 256, colour);
    // The views point into black and colour, which live until fill_strings has returned.
    std::vector<std::string_view> fill;
    if (names == InkNames::Black) fill = {black};
    else if (names == InkNames::Colour) fill = {colour};
    else fill = {black, colour};
    // One byte less than the message buffer leaves room for a terminating zero.
    out = fill_strings(format, fill, kMessageBufferSize - 1);
    return true;
}

}  // namespace monitor
