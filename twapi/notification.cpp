/*
 * Posts the notice to the window, with wparam 0 and the channel handle as lparam.
 */
#include "twapi/notification.h"

#include "platform/window/message_queue.h"

namespace twapi {

bool post_notification(std::uint32_t window, std::uint32_t message, std::int32_t channel_handle) {
    return platform::post_message(window, message, 0, channel_handle);
}

}  // namespace twapi
