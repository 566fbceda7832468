/*
 * Binds one holder to the shared two-way API. The constructor takes a counted reference on
 * CTwApiBase and initialises the API if needed. It copies the eleven entry points and turns
 * enabled only when every one of them is non-null. The destructor gives the reference back.
 */
#include "monitor/link/tw_api_binding.h"

namespace monitor {

TwApiBinding::TwApiBinding(CTwApiBase& base) : base_(base) {
    // The reference is taken before any early return, so the destructor's Release balances it
    // whether or not the binding ends up enabled.
    base_.AddRef();
    if (!base_.enabled()) base_.Initialize();
    if (!base_.enabled()) return;
    const contract::ApiBinding& a = base_.api();
    contract::ApiBinding copy{};
    copy.TWInitialize = a.TWInitialize;
    copy.TWRelease = a.TWRelease;
    copy.TWGetDeviceID = a.TWGetDeviceID;
    copy.TWOpenChannel = a.TWOpenChannel;
    copy.TWCloseChannel = a.TWCloseChannel;
    copy.TWSetOption = a.TWSetOption;
    copy.TWGetOption = a.TWGetOption;
    copy.TWReceiveCancel = a.TWReceiveCancel;
    copy.TWGetStatus = a.TWGetStatus;
    copy.TWReceive = a.TWReceive;
    copy.TWSend = a.TWSend;
    bool all = copy.TWInitialize && copy.TWRelease && copy.TWGetDeviceID && copy.TWOpenChannel &&
               copy.TWCloseChannel && copy.TWSetOption && copy.TWGetOption && copy.TWReceiveCancel &&
               copy.TWGetStatus && copy.TWReceive && copy.TWSend;
    if (!all) return;
    api_ = copy;
    m_bEnable = 1;
}

TwApiBinding::~TwApiBinding() {
    base_.Release();
    base_.Destroy();
}

}  // namespace monitor
