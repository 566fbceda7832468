/*
 * Runs one channel over the two-way API. Construction binds the API and, for a valid kind, keeps
 * the name and may select a channel at once. SelectChannel picks a channel from the list held by
 * the base, by number and required mode, and OpenChannel turns that selection into a handle. The
 * remaining calls pass to the bound entry points with that handle. The selection (selected_,
 * channel_, mode_) and the handle, -1 while closed, are the state the methods share.
 */
#include "monitor/link/tw_api_channel.h"

#include "contract/result_codes.h"
#include "monitor/trace/monitor_trace.h"

namespace monitor {

CTwApiChannel::CTwApiChannel(int kind, const char* name, std::uint32_t channel, std::uint32_t required_mode)
    : CTwApiChannel(CTwApiBase::instance(), kind, name, channel, required_mode) {}

CTwApiChannel::CTwApiChannel(CTwApiBase& base, int kind, const char* name, std::uint32_t channel,
                             std::uint32_t required_mode)
    : binding_(base), kind_(kind) {
    // Without the API, or with a kind other than port (0) or printer (1), the object stays unnamed
    // and unselected, so OpenChannel later returns 0.
    if (!binding_.enabled() || (kind != 0 && kind != 1)) return;
    if (name) {
        name_ = name;
        has_name_ = true;
    }
    // A failed selection here is silent; callers learn of it through IsSelected.
    if (channel != 0) (void)SelectChannel(channel, required_mode);
}

int CTwApiChannel::SelectChannel(std::uint32_t channel, std::uint32_t required_mode) {
    if (IsOpen()) return -1;
    const std::vector<contract::ChannelInfo>* entries = nullptr;
    // The name goes to the lookup only when one was given; otherwise null asks for the list
    // without a name.
    int count = binding_.base().GetChannelList(kind_, has_name_ ? name_.c_str() : nullptr, &entries);
    if (count <= 0 || !entries) {
        selected_ = 0;
        return -1;
    }
    // The earlier choice is cleared first, so a missing or refused entry leaves channel_ at 0 and
    // the check below gives 0. Example: entry mode 0x8005 with required mode 0x0003 is refused,
    // since 0x8005 & 3 is 1.
    channel_ = 0;
    mode_ = 0;
    for (const auto& entry : *entries) {
        if (static_cast<std::uint32_t>(entry.channel) != channel) continue;
        // Only the first entry of that number counts.
        if ((entry.mode & required_mode) == required_mode) {
            channel_ = channel;
            mode_ = entry.mode;
        }
        break;
    }
    // Channel 0 is no channel: asking for it never selects.
    selected_ = channel != 0 && channel_ == channel ? 1 : 0;
    return selected_;
}

int CTwApiChannel::OpenChannel() {
    if (!selected_) return 0;
    if (!binding_.api().TWOpenChannel) return contract::TW_NOT_INITIALISED;
    m_hChannel = binding_.api().TWOpenChannel(kind_, name_.c_str(), static_cast<int>(channel_));
    trace("m_hChannel : %d\n", m_hChannel);
    return m_hChannel;
}

void CTwApiChannel::CloseChannel() {
    if (!IsOpen()) return;
    if (binding_.api().TWCloseChannel) binding_.api().TWCloseChannel(m_hChannel);
    m_hChannel = -1;
}

// Without the API every call answers "not initialised" rather than calling
// through an entry point that was never bound.
int CTwApiChannel::SetOption(int option, const int* value) {
    auto f = binding_.api().TWSetOption;
    return f ? f(m_hChannel, option, value) : contract::TW_NOT_INITIALISED;
}

int CTwApiChannel::GetDeviceID(void* buffer, int* size) {
    auto f = binding_.api().TWGetDeviceID;
    return f ? f(kind_, name_.c_str(), buffer, size) : contract::TW_NOT_INITIALISED;
}

int CTwApiChannel::GetStatus(void* buffer, int* size) {
    auto f = binding_.api().TWGetStatus;
    return f ? f(m_hChannel, buffer, size) : contract::TW_NOT_INITIALISED;
}

int CTwApiChannel::Send(const void* data, int length) {
    auto f = binding_.api().TWSend;
    return f ? f(m_hChannel, data, length) : contract::TW_NOT_INITIALISED;
}

int CTwApiChannel::Receive(void* buffer, int* size, int wait_ms) {
    auto f = binding_.api().TWReceive;
    return f ? f(m_hChannel, buffer, size, wait_ms) : contract::TW_NOT_INITIALISED;
}

int CTwApiChannel::ReceiveCancel() {
    auto f = binding_.api().TWReceiveCancel;
    return f ? f(m_hChannel) : contract::TW_NOT_INITIALISED;
}

}  // namespace monitor
