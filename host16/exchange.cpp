/*
 * Maps each worker code to its posted message number, its call's trace name and the size of its
 * request record. All of these come from one table that every lookup scans in order. End has no
 * row, and neither does any other unlisted value, so those lookups give 0, an empty name or 0.
 */
#include "host16/exchange.h"

namespace host16 {
namespace {

struct Row {
    WorkerCode code;
    std::uint32_t message;
    const char* name;
    std::size_t record;
};

// kMsgEnd and kMsgTimeOut have no row, so code_of refuses them. Initialize, Release and
// CloseChannel carry no record, which makes their record size 0.
constexpr Row kRows[] = {
    {WorkerCode::Initialize, kMsgInitialize, "TWInitialize", 0},
    {WorkerCode::Release, kMsgRelease, "TWRelease", 0},
    {WorkerCode::GetDeviceID, kMsgGetDeviceID, "TWGetDeviceID", NameRecord::kSize},
    {WorkerCode::GetAvailableChannel, kMsgGetAvailableChannel, "TWGetAvailableChannel", NameRecord::kSize},
    {WorkerCode::OpenChannel, kMsgOpenChannel, "TWOpenChannel", OpenRecord::kSize},
    {WorkerCode::CloseChannel, kMsgCloseChannel, "TWCloseChannel", 0},
    {WorkerCode::Send, kMsgSend, "TWSend", SendRecord::kSize},
    {WorkerCode::Receive, kMsgReceive, "TWReceive", ReceiveRecord::kSize},
    {WorkerCode::GetStatus, kMsgGetStatus, "TWGetStatus", StatusRecord::kSize},
    {WorkerCode::SetOption, kMsgSetOption, "TWSetOption", SetOptionRecord::kSize},
    {WorkerCode::GetOption, kMsgGetOption, "TWGetOption", GetOptionRecord::kSize},
};

const Row* row_of(WorkerCode code) {
    for (const Row& r : kRows)
        if (r.code == code) return &r;
    return nullptr;
}

}  // namespace

std::uint32_t message_of(WorkerCode code) {
    const Row* r = row_of(code);
    return r ? r->message : 0;
}

// The code is written only on a match, so when false is returned the caller's value stays as it
// was.
bool code_of(std::uint32_t message, WorkerCode* code) {
    for (const Row& r : kRows)
        if (r.message == message) {
            *code = r.code;
            return true;
        }
    return false;
}

const char* call_name(WorkerCode code) {
    const Row* r = row_of(code);
    return r ? r->name : "";
}

std::size_t record_size(WorkerCode code) {
    const Row* r = row_of(code);
    return r ? r->record : 0;
}

}  // namespace host16
