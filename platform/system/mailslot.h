// Mailslots: CreateMailslot, GetMailslotInfo / SetMailslotInfo, and the
// CreateFile / WriteFile / ReadFile calls made on them.
//
// Mirrors Windows:
// - create_mailslot("\\.\mailslot\NAME", ...) makes the computer's mailslot
//   NAME (letter case ignored; NAME may hold backslashes). While it lives, a
//   second create of the name on the computer fails with ERROR_ALREADY_EXISTS;
//   the name is free again once its handle is closed or its process ends,
//   killed included. Another form of name fails with ERROR_INVALID_NAME.
// - A message is never split or merged: each write is one message, each read
//   takes one whole message, oldest first. A read with a buffer too small for
//   the next message fails with ERROR_INSUFFICIENT_BUFFER and leaves it there.
//   A read with no message waits up to the read time-out (0: not at all;
//   MAILSLOT_WAIT_FOREVER), then fails with ERROR_SEM_TIMEOUT.
// - open_mailslot(path) is CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ,
//   OPEN_EXISTING). "\\.\mailslot\NAME" and "\\<own computer>\mailslot\NAME"
//   open the computer's own mailslot, and fail with ERROR_FILE_NOT_FOUND when
//   it does not exist. "\\<other computer>\mailslot\NAME" (and "\\*\..." for
//   every computer) is the remote form: it opens without asking anybody, and
//   each write goes out as datagrams, unreliable as on Windows: a write to a
//   computer that is absent or has no such mailslot still succeeds once sent,
//   and a message may be lost on the way.
// - Handles are kernel handles: close_handle() closes them.
//
// Where it differs:
// - The remote form travels as UDP datagrams (one per message) to every
//   address of the BroadcastTargets fact at the computer's mailslot port
//   (kMailslotDatagramPort plus PortOffset; Windows uses port 138, which needs
//   privileges on Linux), and only the computer of that name takes it, as
//   name-addressed mailslot datagrams are on a Windows network. Each datagram
//   passes the fault plan seam (net_faults.h). A computer receives them while
//   any process of it holds a mailslot. A remote message holds at most
//   kMaxRemoteMailslotMessage bytes (Windows allows 424 across a network);
//   a longer write fails with ERROR_INVALID_PARAMETER and sends nothing.
// - A local message holds at least 64 KiB; a longer one the host refuses
//   fails with ERROR_INVALID_PARAMETER.
// - A message longer than the mailslot's maximum size is thrown away when it
//   arrives (Windows refuses it at the writer, which cannot know the limit
//   here), and so is one that arrives while more than kMailslotQueueLimit
//   bytes wait to be read.
// - A local write to a mailslot that has gone since the open fails with
//   ERROR_FILE_NOT_FOUND.
//
// Blocking: read_mailslot() waits as said above, sleeping (a condition
// variable fed by one thread per process that owns mailslots, which sleeps in
// epoll on their descriptors); nothing polls. Writes do not wait for the
// reader. Closing the handle does not end a read in progress on another
// thread, as on Windows; write a message to the mailslot to wake it.
// Threads: all calls are thread-safe.
// Errors: failing calls return an Error (or kNullHandle) and make it the
// thread's last error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/base/handle_table.h"
#include "platform/base/win_error.h"

namespace platform {

inline constexpr std::uint32_t MAILSLOT_WAIT_FOREVER = 0xFFFFFFFFu;
inline constexpr std::uint32_t MAILSLOT_NO_MESSAGE = 0xFFFFFFFFu;

// The UDP port remote mailslot messages go to, before the port offset.
inline constexpr std::uint16_t kMailslotDatagramPort = 2138;
// The largest message the remote form carries.
inline constexpr std::size_t kMaxRemoteMailslotMessage = 4096;
// The most bytes that wait in one mailslot before arrivals are thrown away.
inline constexpr std::size_t kMailslotQueueLimit = 4 * 1024 * 1024;

// CreateMailslot: max_message_size 0 for no limit; read_timeout_ms 0 to
// return at once, MAILSLOT_WAIT_FOREVER to wait for ever. kNullHandle on
// failure, with the last error set.
Handle create_mailslot(std::string_view name, std::uint32_t max_message_size, std::uint32_t read_timeout_ms);

// CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING) on a
// mailslot path. kNullHandle on failure (ERROR_FILE_NOT_FOUND, or
// ERROR_INVALID_NAME for a path that is not a mailslot's), last error set.
Handle open_mailslot(std::string_view path);

// WriteFile on a handle from open_mailslot(): the bytes written (all of them).
Result<std::uint32_t> write_mailslot(Handle writer, std::span<const std::byte> message);

// ReadFile on a handle from create_mailslot(): the size of the message read.
Result<std::uint32_t> read_mailslot(Handle mailslot, std::span<std::byte> buffer);

// GetMailslotInfo.
struct MailslotInfo {
    std::uint32_t max_message_size = 0;
    std::uint32_t next_size = MAILSLOT_NO_MESSAGE;  // size of the next message
    std::uint32_t message_count = 0;
    std::uint32_t read_timeout_ms = 0;
};
Result<MailslotInfo> get_mailslot_info(Handle mailslot);

// SetMailslotInfo: the read time-out.
Status set_mailslot_info(Handle mailslot, std::uint32_t read_timeout_ms);

}  // namespace platform
