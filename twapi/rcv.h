// CRcv: the receiver of one provider slot. Its thread sits in the provider's
// TWPReceive, records every reply in the slot's CRcvDataList (which wakes the
// caller waiting for that reply) and posts the notification a caller
// registered for it.
#pragma once

#include <atomic>
#include <cstddef>

#include "contract/provider.h"
#include "platform/base/handle_table.h"
#include "twapi/rcv_data_list.h"

namespace twapi {

class CRcv {
public:
    // The receive thread's stack, as every receiver has had it.
    static constexpr std::size_t kStackSize = 16384;
    // The largest reply the thread fetches with a bigger buffer after the
    // provider reported -5; see contract/provider.h.
    static constexpr int kMaxReplyLength = 16 * 1024 * 1024;

    CRcv() = default;
    virtual ~CRcv();
    CRcv(const CRcv&) = delete;
    CRcv& operator=(const CRcv&) = delete;

    // Copies the record and starts the receive thread. False when the record
    // has no TWPReceive/TWPReceiveCancel or the thread cannot be created.
    bool start(const ProviderRecord* record);
    // Clears the running mark, calls TWPReceiveCancel and waits for the
    // thread without a limit. Does nothing when not started.
    void stop();

    CRcvDataList& replies() { return replies_; }

private:
    std::uint32_t run();
    // Stores one reply (waking its waiter) and posts its registration's message.
    void record(int request_id, int result, const void* data, int length);

    ProviderRecord record_{};
    CRcvDataList replies_;
    std::atomic<bool> running_{false};
    platform::Handle thread_ = platform::kNullHandle;
};

}  // namespace twapi
