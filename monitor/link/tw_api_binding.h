// The API binding every channel object holds: one counted reference on
// CTwApiBase and its own copies of eleven entry points (all but
// TWGetAvailableChannel, which goes through CTwApiBase so the channel lists
// are shared).
//
// Made: raises the reference count, initialises the API if it is not
// enabled yet, and is enabled itself when the API is and all eleven entry
// points are there. Destroyed: lowers the count and calls Destroy(), which
// releases the API once the last reference is gone.
#pragma once

#include "contract/api_binding.h"
#include "monitor/link/tw_api_base.h"

namespace monitor {

class TwApiBinding {
public:
    explicit TwApiBinding(CTwApiBase& base = CTwApiBase::instance());
    ~TwApiBinding();
    TwApiBinding(const TwApiBinding&) = delete;
    TwApiBinding& operator=(const TwApiBinding&) = delete;

    bool enabled() const { return m_bEnable != 0; }
    CTwApiBase& base() const { return base_; }
    // Entry points; all null when not enabled (TWGetAvailableChannel and
    // TWGetLocal always are).
    const contract::ApiBinding& api() const { return api_; }

private:
    CTwApiBase& base_;
    contract::ApiBinding api_{};
    int m_bEnable = 0;
};

}  // namespace monitor
