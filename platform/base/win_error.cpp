/*
 * Keeps a per-thread last error, a code with optional words, in the manner of GetLastError, and
 * turns codes into text. set_last_error stores the error, and last_error and last_error_text read
 * back only what the same thread stored. error_message gives fixed English words for known codes,
 * and error_from_errno maps POSIX errno values onto the nearest code. errno_error and
 * Error::describe join the two, so an error carries its own words or falls back to the table's.
 */
#include "platform/base/win_error.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// The thread's last error starts as ERROR_SUCCESS with empty words on every thread; the words are
// kept only when set_last_error was given them.
struct LastError {
    WinError code = ERROR_SUCCESS;
    std::string text;
};

LastError& this_thread_error() {
    // thread_local gives each thread its own record, created on that thread's first call, so one
    // thread's failure never overwrites the code another thread is about to read.
    thread_local LastError error;
    return error;
}

}  // namespace

// Reads only the calling thread's record; a code set on another thread is never seen here.
WinError last_error() noexcept { return this_thread_error().code; }

// Clears the words as well as setting the code, so text left from an earlier failure is never
// paired with this new code.
void set_last_error(WinError code) noexcept {
    LastError& e = this_thread_error();
    e.code = code;
    e.text.clear();
}

// Takes the words by value and moves them in, so a caller passing a temporary pays no extra copy.
void set_last_error(WinError code, std::string text) {
    LastError& e = this_thread_error();
    e.code = code;
    e.text = std::move(text);
}

// The reference stays valid for the thread's life, but its contents change at the next
// set_last_error on the same thread, so copy it before calling anything that may fail.
const std::string& last_error_text() noexcept { return this_thread_error().text; }

// Returns views of string literals, so the result stays valid for the whole program; every code
// not listed here shares the words of the default case.
std::string_view error_message(WinError code) noexcept {
    switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough storage is available to process this command.";
    case ERROR_BAD_FORMAT: return "An attempt was made to load a program with an incorrect format.";
    case ERROR_INVALID_DATA: return "The data is invalid.";
    case ERROR_NOT_READY: return "The device is not ready.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_MOD_NOT_FOUND: return "The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND: return "The specified procedure could not be found.";
    case ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_BAD_EXE_FORMAT: return "The program is not a valid application.";
    case ERROR_MORE_DATA: return "More data is available.";
    case WAIT_TIMEOUT_ERROR: return "The wait operation timed out.";
    case ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case ERROR_NOT_OWNER: return "Attempt to release mutex not owned by caller.";
    case ERROR_ABANDONED_WAIT_0: return "The wait was abandoned.";
    case ERROR_BADDB: return "The configuration registry database is corrupt.";
    case ERROR_BADKEY: return "The configuration registry key is invalid.";
    case ERROR_CANTOPEN: return "The configuration registry key could not be opened.";
    case ERROR_CANTREAD: return "The configuration registry key could not be read.";
    case ERROR_CANTWRITE: return "The configuration registry key could not be written.";
    case ERROR_REGISTRY_CORRUPT: return "The registry is corrupted.";
    case ERROR_KEY_DELETED: return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case ERROR_INVALID_SERVICE_CONTROL: return "The requested control is not valid for this service.";
    case ERROR_SERVICE_REQUEST_TIMEOUT: return "The service did not respond to the start or control request in a timely fashion.";
    case ERROR_SERVICE_NO_THREAD: return "A thread could not be created for the service.";
    case ERROR_SERVICE_DATABASE_LOCKED: return "The service database is locked.";
    case ERROR_SERVICE_ALREADY_RUNNING: return "An instance of the service is already running.";
    case ERROR_SERVICE_DISABLED: return "The service cannot be started, either because it is disabled or because it has no enabled devices associated with it.";
    case ERROR_SERVICE_DOES_NOT_EXIST: return "The specified service does not exist as an installed service.";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL: return "The service cannot accept control messages at this time.";
    case ERROR_SERVICE_NOT_ACTIVE: return "The service has not been started.";
    case ERROR_FAILED_SERVICE_CONTROLLER_CONNECT: return "The service process could not connect to the service controller.";
    case ERROR_DATABASE_DOES_NOT_EXIST: return "The database specified does not exist.";
    case ERROR_SERVICE_SPECIFIC_ERROR: return "The service has returned a service-specific error code.";
    case ERROR_PROCESS_ABORTED: return "The process terminated unexpectedly.";
    case ERROR_SERVICE_MARKED_FOR_DELETE: return "The specified service has been marked for deletion.";
    case ERROR_SERVICE_EXISTS: return "The specified service already exists.";
    case ERROR_SERVICE_NEVER_STARTED: return "No attempts to start the service have been made since the last boot.";
    case ERROR_DUPLICATE_SERVICE_NAME: return "The name is already in use as either a service name or a service display name.";
    case RPC_S_SERVER_UNAVAILABLE: return "The RPC server is unavailable.";
    case ERROR_MESSAGE_SYNC_ONLY: return "The message can be used only with synchronous operations.";
    case ERROR_INVALID_WINDOW_HANDLE: return "Invalid window handle.";
    case ERROR_TLW_WITH_WSCHILD: return "Cannot create a top-level child window.";
    case ERROR_CANNOT_FIND_WND_CLASS: return "Cannot find window class.";
    case ERROR_WINDOW_OF_OTHER_THREAD: return "Invalid window; it belongs to other thread.";
    case ERROR_CLASS_ALREADY_EXISTS: return "Class already exists.";
    case ERROR_CLASS_DOES_NOT_EXIST: return "Class does not exist.";
    case ERROR_CLASS_HAS_WINDOWS: return "Class still has open windows.";
    case ERROR_INVALID_INDEX: return "Invalid index.";
    case ERROR_INVALID_THREAD_ID: return "Invalid thread identifier.";
    case ERROR_RESOURCE_DATA_NOT_FOUND: return "The specified image file did not contain a resource section.";
    case ERROR_RESOURCE_TYPE_NOT_FOUND: return "The specified resource type cannot be found in the image file.";
    case ERROR_RESOURCE_NAME_NOT_FOUND: return "The specified resource name cannot be found in the image file.";
    case ERROR_NOT_ENOUGH_QUOTA: return "Not enough quota is available to process this command.";
    case ERROR_UNSUPPORTED_TYPE: return "Data of this type is not supported.";
    case ERROR_NOT_FOUND: return "Element not found.";
    // ETIMEDOUT maps to ERROR_TIMEOUT below, so timeouts reported through errno get these words.
    case ERROR_TIMEOUT: return "This operation returned because the timeout period expired.";
    // Sockets and mailslots.
    case ERROR_BAD_NETPATH: return "The network path was not found.";
    case ERROR_SEM_TIMEOUT: return "The semaphore timeout period has expired.";
    case WSAEINTR: return "A blocking operation was interrupted by a call to WSACancelBlockingCall.";
    case WSAEACCES: return "An attempt was made to access a socket in a way forbidden by its access permissions.";
    case WSAEFAULT: return "The system detected an invalid pointer address in attempting to use a pointer argument in a call.";
    case WSAEINVAL: return "An invalid argument was supplied.";
    case WSAEMFILE: return "Too many open sockets.";
    case WSAEWOULDBLOCK: return "A non-blocking socket operation could not be completed immediately.";
    case WSAENOTSOCK: return "An operation was attempted on something that is not a socket.";
    case WSAEMSGSIZE: return "A message sent on a datagram socket was larger than the internal message buffer or some other network limit, or the buffer used to receive a datagram into was smaller than the datagram itself.";
    case WSAENOPROTOOPT: return "An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt call.";
    case WSAEADDRINUSE: return "Only one usage of each socket address (protocol/network address/port) is normally permitted.";
    case WSAEADDRNOTAVAIL: return "The requested address is not valid in its context.";
    case WSAENETDOWN: return "A socket operation encountered a dead network.";
    case WSAENETUNREACH: return "A socket operation was attempted to an unreachable network.";
    case WSAENOBUFS: return "An operation on a socket could not be performed because the system lacked sufficient buffer space or because a queue was full.";
    case WSAECONNREFUSED: return "No connection could be made because the target machine actively refused it.";
    case WSAEHOSTUNREACH: return "A socket operation was attempted to an unreachable host.";
    case WSAVERNOTSUPPORTED: return "The Windows Sockets version requested is not supported.";
    case WSANOTINITIALISED: return "Either the application has not called WSAStartup, or WSAStartup failed.";
    case WSAHOST_NOT_FOUND: return "No such host is known.";
    // Reached by any code not listed above, so a WinError added without a case here gives this
    // text rather than failing to compile.
    default: return "Unknown error.";
    }
}

// Maps errno to the nearest WinError; several errno values share one code, so the mapping cannot
// be reversed, and 0 maps to ERROR_SUCCESS.
WinError error_from_errno(int err) noexcept {
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // Permission refusals and writes to a read-only file system are not told apart: each becomes
    // ERROR_ACCESS_DENIED.
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_DISK_FULL;
    // A full per-process table (EMFILE) and a full system table (ENFILE) both become
    // ERROR_TOO_MANY_OPEN_FILES.
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EPIPE: return ERROR_BROKEN_PIPE;
    // Any errno not listed, such as EAGAIN or EINTR, falls back to ERROR_INVALID_FUNCTION rather
    // than ERROR_SUCCESS, so a failure never reads as success.
    default: return ERROR_INVALID_FUNCTION;
    }
}

// Prefers the error's own words; with empty text it falls back to error_message, so an Error built
// from a bare code still describes itself, e.g. ERROR_ACCESS_DENIED gives "Access is denied.".
std::string Error::describe() const {
    if (!text.empty()) return text;
    return std::string(error_message(code));
}

// Builds "<call> <subject>: <C library words>" with the code from error_from_errno; for example,
// call "open", subject "a.txt" and ENOENT give "open a.txt: " followed by strerror's words, with
// ERROR_FILE_NOT_FOUND as the code.
Error errno_error(std::string_view call, std::string_view subject, int err) {
    std::string text(call);
    // An empty subject drops the space as well, giving "<call>: <words>".
    if (!subject.empty()) {
        text += " ";
        text += subject;
    }
    text += ": ";
    // strerror's words come from the C library and its locale, so they may differ from one system
    // to another while the code stays the same.
    text += std::strerror(err);
    return Error{error_from_errno(err), std::move(text)};
}

}  // namespace platform
