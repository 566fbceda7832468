// The manager side of services. There is no manager process: what Windows
// keeps in its service control manager lives in the registry (the
// configuration) and in one status file per service (the status, the start
// token and the control mailbox, internal/service_record.h). A start is
// serialised by a named mutex per service name; the running service answers
// controls through two named events its process creates, named after the
// start token, so a control can never reach the process of an earlier run.
#include "platform/system/service_control.h"

#include <algorithm>

#include "platform/base/text.h"
#include "platform/kernel/event.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/wait.h"
#include "platform/machine/version.h"
#include "platform/system/internal/service_record.h"
#include "platform/system/process.h"
#include "platform/system/registry.h"

namespace platform {

using namespace service_detail;

namespace {

// How often a controller waiting for an answer looks whether the service's
// process is still there; the answer itself wakes it at once.
constexpr std::uint32_t kLivenessCheckMs = 250;

// A handle-table entry that is either a manager handle, created with an empty name, or a service
// handle carrying the service's name. lookup() checks the What tag, so a handle of one kind is
// refused where the other is expected.
class ScObject final : public KernelObject {
public:
    enum class What { Manager, Service };
    ScObject(What what, std::string name, std::uint32_t access)
        : what_(what), name_(std::move(name)), access_(access) {}
    ObjectKind kind() const override { return ObjectKind::Other; }
    What what() const { return what_; }
    const std::string& name() const { return name_; }
    std::uint32_t access() const { return access_; }

private:
    What what_;
    std::string name_;  // the service's name as its key spells it
    std::uint32_t access_;
};

// Sets the thread's last error before handing the error back, so callers that return fail(...)
// directly leave the Win32-style last error matching the returned code.
Error fail(Error error) {
    error.make_last();
    return error;
}

Error fail(WinError code, std::string text) { return fail(Error{code, std::move(text)}); }

// Returns null both for a handle that is not in the table (or is not an ScObject) and for one of
// the wrong kind; every caller reports either case as ERROR_INVALID_HANDLE.
std::shared_ptr<ScObject> lookup(ScHandle handle, ScObject::What what) {
    auto object = lookup_handle_as<ScObject>(handle);
    if (!object || object->what() != what) return nullptr;
    return object;
}

// On success the last error is cleared to ERROR_SUCCESS, because open and create callers return
// this result as it is.
Result<ScHandle> insert(ScObject::What what, std::string name, std::uint32_t access) {
    Handle handle = insert_handle(std::make_shared<ScObject>(what, std::move(name), access));
    if (handle == kNullHandle) return fail(ERROR_NOT_ENOUGH_MEMORY, "the handle table is full");
    set_last_error(ERROR_SUCCESS);
    return handle;
}

// Uses create rather than open, so a missing Services key is made on demand; only the per-service
// open in service_key can then report that a service does not exist.
Result<RegKey> services_key() {
    auto created = RegKey::create(RootKey::LocalMachine, kServicesKey);
    if (!created) return created.error();
    return std::move(created->key);
}

// The service's key, or ERROR_SERVICE_DOES_NOT_EXIST.
Result<RegKey> service_key(std::string_view name) {
    auto services = services_key();
    if (!services) return services.error();
    auto key = services->open(name);
    // Any failure to open the subkey is reported as a missing service, whatever the registry's own
    // reason was.
    if (!key) return Error{ERROR_SERVICE_DOES_NOT_EXIST, "no service " + std::string(name)};
    return key;
}

// A missing or unreadable value reads as 0, so query_service_config never fails on a partly
// written key.
std::uint32_t dword_or_zero(const RegKey& key, std::string_view name) {
    auto value = key.query_dword(name);
    return value ? *value : 0;
}

std::string string_or_empty(const RegKey& key, std::string_view name) {
    auto value = key.query_string(name);
    return value ? *value : std::string();
}

// An absent DeleteFlag counts as not marked; any nonzero value counts as marked.
bool marked_for_delete(const RegKey& key) {
    auto flag = key.query_dword("DeleteFlag");
    return flag && *flag != 0;
}

// Keeps the text after the last backslash: a path ending in \Services\Spooler gives Spooler, and a
// path with no backslash is returned whole.
std::string last_part(const std::string& path) {
    auto cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool is_valid_service_name(std::string_view name) {
    return !name.empty() && name.size() <= 256 && name.find_first_of("/\\") == std::string_view::npos;
}

// A null or empty machine, ".", "\\.", or this computer's name with or without a leading "\\"
// (compared case-insensitively) all mean the local machine.
bool is_local_machine(const char* machine) {
    if (!machine || !*machine) return true;
    std::string_view m(machine);
    if (m.substr(0, 2) == "\\\\") m.remove_prefix(2);
    return m == "." || iequals(m, get_computer_name());
}

// An own-process type, possibly interactive.
bool is_supported_type(std::uint32_t type) {
    // Only the interactive bit is masked off. OWN_PROCESS and OWN_PROCESS|INTERACTIVE pass, while
    // SHARE_PROCESS, or OWN_PROCESS combined with any other type bit, fails.
    return (type & ~SERVICE_INTERACTIVE_PROCESS) == SERVICE_WIN32_OWN_PROCESS;
}

// While a service reports any of these four states, control_service refuses every control.
bool is_pending(std::uint32_t state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_CONTINUE_PENDING ||
           state == SERVICE_PAUSE_PENDING;
}

// Works on a copy and returns it. Setting reply_sequence to control_sequence marks any outstanding
// control as answered, so a controller polling in control_service stops waiting. Clearing
// connected makes controls fail until a new run connects.
ServiceRecord stopped_with(ServiceRecord r, WinError code) {
    r.status.current_state = SERVICE_STOPPED;
    r.status.controls_accepted = 0;
    r.status.win32_exit_code = code;
    r.status.service_specific_exit_code = 0;
    r.status.check_point = 0;
    r.status.wait_hint = 0;
    r.connected = 0;
    r.reply_sequence = r.control_sequence;
    return r;
}

// Holds a named mutex taken with a time-out; releases and closes it.
class HeldMutex {
public:
    // The handle is owned by a UniqueHandle, so it is closed even when the wait did not acquire
    // the mutex.
    HeldMutex(Handle mutex, bool held) : mutex_(mutex), held_(held) {}
    // The release happens in the destructor body, which runs before the UniqueHandle member closes
    // the handle.
    ~HeldMutex() {
        if (held_) release_mutex(mutex_.get());
    }
    // A copy would release the mutex twice. take_mutex returns a prvalue, which C++17 elides, so
    // no move constructor is needed either.
    HeldMutex(const HeldMutex&) = delete;
    HeldMutex& operator=(const HeldMutex&) = delete;
    bool held() const { return held_; }

private:
    UniqueHandle mutex_;
    bool held_;
};

// Creates or opens the named mutex without taking ownership, then waits for it. WAIT_ABANDONED_0
// counts as held, so a holder that died does not block later callers. Failure to create the mutex,
// or a time-out, yields a HeldMutex that is not held, and callers report that as busy.
HeldMutex take_mutex(const std::string& name, std::uint32_t timeout_ms) {
    Handle mutex = create_mutex(name, false);
    if (mutex == kNullHandle) return HeldMutex(kNullHandle, false);
    std::uint32_t r = wait_for_single_object(mutex, timeout_ms);
    return HeldMutex(mutex, r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0);
}

// The started process has not connected: its run ends here.
void give_up_start(std::string_view name, std::uint64_t token, WinError code) {
    (void)update_record(name, [&](ServiceRecord& r) {
        // Leaves the record alone if a later start has replaced the token, or if a connected run
        // is active; otherwise this start's record is forced to stopped with the given code.
        if (r.start_token != token || (r.connected && is_active(r))) return false;
        r = stopped_with(r, code);
        return true;
    });
}

// Reads the record through read_settled_record and routes any error through fail so that the last
// error is set.
Result<ServiceRecord> read_service(const ScObject& service) {
    auto record = read_settled_record(service.name());
    if (!record) return fail(record.error());
    return record;
}

}  // namespace

// Only the local machine and the ServicesActive database (or none) are accepted. The manager
// handle carries an empty name.
Result<ScHandle> open_sc_manager(const char* machine, const char* database, std::uint32_t access) {
    if (!is_local_machine(machine))
        return fail(RPC_S_SERVER_UNAVAILABLE, std::string("no computer ") + machine + " is reachable");
    if (database && *database && !iequals(database, "ServicesActive"))
        return fail(ERROR_DATABASE_DOES_NOT_EXIST, std::string("no service database ") + database);
    return insert(ScObject::What::Manager, {}, access);
}

Result<ScHandle> create_service(ScHandle manager, std::string_view service_name, std::string_view display_name,
                                std::uint32_t access, std::uint32_t service_type, std::uint32_t start_type,
                                std::uint32_t error_control, std::string_view binary_path_name) {
    if (!lookup(manager, ScObject::What::Manager)) return fail(ERROR_INVALID_HANDLE, "not a service manager handle");
    if (!is_valid_service_name(service_name))
        return fail(ERROR_INVALID_NAME, "a service name has 1 to 256 characters and no / or \\");
    if (!is_supported_type(service_type))
        return fail(ERROR_INVALID_PARAMETER, "only own-process services are offered");
    // SERVICE_BOOT_START, SERVICE_SYSTEM_START and any other value are refused.
    if (start_type != SERVICE_AUTO_START && start_type != SERVICE_DEMAND_START && start_type != SERVICE_DISABLED)
        return fail(ERROR_INVALID_PARAMETER, "the start type is auto, demand or disabled");
    // Error-control values 0 through SERVICE_ERROR_CRITICAL are accepted.
    if (error_control > SERVICE_ERROR_CRITICAL) return fail(ERROR_INVALID_PARAMETER, "unknown error control");
    if (binary_path_name.empty()) return fail(ERROR_INVALID_PARAMETER, "no binary path");
    // An empty display name falls back to the service name, and the result takes part in the clash
    // check below.
    std::string display = display_name.empty() ? std::string(service_name) : std::string(display_name);

    auto services = services_key();
    if (!services) return fail(services.error());
    // An existing key means either a service that was deleted while still running, and whose key
    // still stands, or a plain duplicate.
    if (auto existing = services->open(service_name)) {
        if (marked_for_delete(*existing))
            return fail(ERROR_SERVICE_MARKED_FOR_DELETE, std::string(service_name) + " is marked for deletion");
        return fail(ERROR_SERVICE_EXISTS, std::string(service_name) + " exists");
    }
    // A display name may be neither another service's name nor its display name.
    for (std::uint32_t i = 0;; ++i) {
        // Walks the subkeys by index until enum_key fails.
        auto other = services->enum_key(i);
        if (!other) break;
        auto key = services->open(*other);
        std::string other_display;
        // A subkey that cannot be opened is compared by its name only.
        if (key)
            if (auto d = key->query_string("DisplayName")) other_display = *d;
        // There are three clashes. The new display equals another service's name. The new display
        // equals another service's display name. The new service name equals another service's
        // display name. Example: creating Foo with display Bar fails if a service Bar exists or if
        // service Baz has display foo.
        if (iequals(*other, display) || (!other_display.empty() && (iequals(other_display, display) ||
                                                                     iequals(other_display, service_name))))
            return fail(ERROR_DUPLICATE_SERVICE_NAME, display + " is taken by the service " + *other);
    }
    auto created = services->create(service_name);
    if (!created) return fail(created.error());
    // create can open an existing key if another creator added it after the open check above, so
    // that case is reported as a duplicate too.
    if (created->disposition == RegDisposition::OpenedExisting)
        return fail(ERROR_SERVICE_EXISTS, std::string(service_name) + " exists");
    const RegKey& key = created->key;
    // Each write runs only if the previous one succeeded. On the first failure the half-written
    // key is deleted, so no partial service is left behind.
    Status written = key.set_dword("Type", service_type);
    if (written) written = key.set_dword("Start", start_type);
    if (written) written = key.set_dword("ErrorControl", error_control);
    if (written) written = key.set_string("ImagePath", binary_path_name, REG_EXPAND_SZ);
    if (written) written = key.set_string("DisplayName", display);
    if (written) written = key.set_string("ObjectName", "LocalSystem");
    if (!written) {
        (void)services->delete_key(service_name);
        return fail(written.error());
    }
    // A status file left by an earlier service of the same name goes.
    remove_record(service_name);
    // This handle keeps the caller's spelling of the name, which has already been validated above.
    return insert(ScObject::What::Service, std::string(service_name), access);
}

Result<ScHandle> open_service(ScHandle manager, std::string_view service_name, std::uint32_t access) {
    if (!lookup(manager, ScObject::What::Manager)) return fail(ERROR_INVALID_HANDLE, "not a service manager handle");
    if (!is_valid_service_name(service_name)) return fail(ERROR_INVALID_NAME, "not a service name");
    auto key = service_key(service_name);
    if (!key) return fail(key.error());
    // The name is taken from the key's path, so the handle holds the key's own spelling whatever
    // case the caller used.
    return insert(ScObject::What::Service, last_part(key->path()), access);
}

Status delete_service(ScHandle handle) {
    auto service = lookup(handle, ScObject::What::Service);
    if (!service) return fail(ERROR_INVALID_HANDLE, "not a service handle");
    auto key = service_key(service->name());
    if (!key) return fail(key.error());
    if (marked_for_delete(*key))
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE, service->name() + " is already marked for deletion");
    auto record = read_service(*service);
    if (!record) return record.error();
    // A running service is only marked; the key and record stay until the deletion is finished
    // once it is found stopped.
    if (is_active(*record)) {
        if (Status marked = key->set_dword("DeleteFlag", 1); !marked) return fail(marked.error());
        // It may have stopped before it could see the mark.
        auto now = read_settled_record(service->name());
        if (now && !is_active(*now)) finish_deletion_if_marked(service->name());
        set_last_error(ERROR_SUCCESS);
        return {};
    }
    // Closes this function's own handle to the service key before its tree is deleted through the
    // parent key.
    key->close();
    auto services = services_key();
    if (!services) return fail(services.error());
    if (Status removed = services->delete_tree(service->name()); !removed) return fail(removed.error());
    // The status record is removed only after the key is gone.
    remove_record(service->name());
    set_last_error(ERROR_SUCCESS);
    return {};
}

// The order is check the configuration, take the per-name start mutex, recheck the status under
// it, write a start-pending record with a fresh token, launch the process, then wait for it to
// connect. Every failure after the record is written is recorded through give_up_start.
Status start_service(ScHandle handle, std::span<const std::string> arguments) {
    auto service = lookup(handle, ScObject::What::Service);
    if (!service) return fail(ERROR_INVALID_HANDLE, "not a service handle");
    const std::string& name = service->name();
    auto key = service_key(name);
    if (!key) return fail(key.error());
    if (marked_for_delete(*key)) return fail(ERROR_SERVICE_MARKED_FOR_DELETE, name + " is marked for deletion");
    auto start = key->query_dword("Start");
    // A missing Start value does not count as disabled.
    if (start && *start == SERVICE_DISABLED) return fail(ERROR_SERVICE_DISABLED, name + " is disabled");
    auto image = key->query_string("ImagePath");
    if (!image || image->empty()) return fail(ERROR_FILE_NOT_FOUND, name + " has no ImagePath");
    auto type = key->query_dword("Type");

    // The same time-out bounds the mutex wait, the connect wait and the wait for a terminated
    // process to end. With a time-out of T ms, one call can wait about 3T in total.
    const std::uint32_t timeout = services_pipe_timeout_ms();
    // The name is lowercased, so starts of Spooler and spooler share one lock.
    HeldMutex starting = take_mutex("TwpServiceStart." + to_lower(name), timeout);
    if (!starting.held()) return fail(ERROR_SERVICE_DATABASE_LOCKED, "another start of " + name + " goes on");
    // The status is read again under the mutex, so two starters cannot both find the service
    // stopped.
    auto record = read_settled_record(name);
    if (!record) return fail(record.error());
    if (is_active(*record)) return fail(ERROR_SERVICE_ALREADY_RUNNING, name + " runs");

    const std::uint64_t token = new_start_token();
    // The manual-reset Connected event exists before the child does, so a connect that comes
    // before the wait below still leaves the event set.
    UniqueHandle connected(create_event(object_name(token, "Connected"), EventReset::Manual, false));
    if (!connected) return Error{last_error(), last_error_text()};
    const std::uint32_t self = get_current_process_id();
    auto begun = update_record(name, [&](ServiceRecord& r) {
        // Until the child's id is known, the record names this process as the service's process.
        // The Type falls back to own-process when the value is missing.
        r.status = ServiceStatus{type ? *type : SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
        r.process_id = self;
        r.process_start = process_start_time(self).value_or(0);
        r.start_token = token;
        r.connected = 0;
        // Any control left pending from an earlier run counts as answered.
        r.reply_sequence = r.control_sequence;
        return true;
    });
    if (!begun) return fail(begun.error());

    ProcessOptions options;
    options.show = ShowWindow::Hide;
    // The words are "service" followed by the caller's arguments, for example {"service","-v"}.
    // They are passed through the environment along with the token and the name.
    std::vector<std::string> words{"service"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    options.environment = {std::string(kStartVariable) + "=" + token_text(token) + ":" + name,
                           std::string(kArgumentsVariable) + "=" + join_command_line(words)};
    if (auto out = output_file(name)) options.output_file = *out;
    auto process = create_process(*image, options);
    // If the process cannot be created, the record is set to stopped with the creation error code.
    if (!process) {
        give_up_start(name, token, process.error().code);
        return fail(process.error());
    }
    UniqueHandle process_handle(process->process);
    const std::uint32_t child = process->process_id;
    if (auto child_start = process_start_time(child)) {
        (void)update_record(name, [&](ServiceRecord& r) {
            // Once the record is connected or belongs to a later token, this update leaves it
            // untouched.
            if (r.start_token != token || r.connected) return false;
            r.process_id = child;
            r.process_start = *child_start;
            return true;
        });
    }
    // Index 0 is the connect signal and index 1 is the child's exit; whichever comes first decides
    // the outcome.
    const Handle waits[] = {connected.get(), process_handle.get()};
    std::uint32_t woke = wait_for_multiple_objects(waits, timeout);
    if (woke == WAIT_OBJECT_0) {
        set_last_error(ERROR_SUCCESS);
        return {};
    }
    if (woke == WAIT_OBJECT_0 + 1) {
        // The exit code only appears in the message; the status records
        // ERROR_SERVICE_REQUEST_TIMEOUT.
        auto code = get_exit_code_process(process_handle.get());
        give_up_start(name, token, ERROR_SERVICE_REQUEST_TIMEOUT);
        return fail(ERROR_SERVICE_REQUEST_TIMEOUT,
                    name + ": its program " + *image + " ended (exit code " + std::to_string(code ? *code : 0) +
                        ") without connecting to the service controller");
    }
    // Not connected in time: the run is ended, and the status says why.
    (void)terminate_process(process_handle.get(), ERROR_SERVICE_REQUEST_TIMEOUT);
    (void)wait_for_process(process_handle.get(), timeout);
    give_up_start(name, token, ERROR_SERVICE_REQUEST_TIMEOUT);
    return fail(ERROR_SERVICE_REQUEST_TIMEOUT, name + " did not connect to the service controller within " +
                                                   std::to_string(timeout) + " ms; its process " +
                                                   std::to_string(child) + " was ended");
}

// Checks the control against the record, opens the run's events by token, serialises the send with
// a per-run mutex, posts a new sequence number in the record, signals the request, and polls until
// reply_sequence catches up.
Status control_service(ScHandle handle, std::uint32_t control, ServiceStatus* status) {
    auto service = lookup(handle, ScObject::What::Service);
    if (!service) return fail(ERROR_INVALID_HANDLE, "not a service handle");
    // The known controls are stop, pause, continue, interrogate, and the user-defined range
    // kFirstUserServiceControl to kLastUserServiceControl inclusive.
    const bool known = control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_PAUSE ||
                       control == SERVICE_CONTROL_CONTINUE || control == SERVICE_CONTROL_INTERROGATE ||
                       (control >= kFirstUserServiceControl && control <= kLastUserServiceControl);
    if (!known) return fail(ERROR_INVALID_PARAMETER, "control " + std::to_string(control) + " cannot be sent");
    const std::string& name = service->name();
    auto record = read_service(*service);
    if (!record) return record.error();
    // The caller receives the current status even when a check below rejects the control.
    if (status) *status = record->status;
    if (!is_active(*record)) return fail(ERROR_SERVICE_NOT_ACTIVE, name + " is stopped");
    if (!record->connected || is_pending(record->status.current_state))
        return fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL, name + " is between states");
    const std::uint32_t accepted = record->status.controls_accepted;
    // Interrogate and user controls need no accept bit; stop needs SERVICE_ACCEPT_STOP, and pause
    // or continue need SERVICE_ACCEPT_PAUSE_CONTINUE.
    if ((control == SERVICE_CONTROL_STOP && !(accepted & SERVICE_ACCEPT_STOP)) ||
        ((control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) &&
         !(accepted & SERVICE_ACCEPT_PAUSE_CONTINUE)))
        return fail(ERROR_INVALID_SERVICE_CONTROL, name + " does not accept control " + std::to_string(control));

    const std::uint64_t token = record->start_token;
    // The events are named after this run's token, so they open only while this run's process has
    // created them.
    UniqueHandle request(open_event(object_name(token, "Control")));
    UniqueHandle reply(open_event(object_name(token, "Reply")));
    const std::uint32_t timeout = services_pipe_timeout_ms();
    // Reads the status again so that a service which stopped is reported as not active rather than
    // as a time-out.
    auto gone = [&]() -> Status {
        auto now = read_settled_record(name);
        if (now && status) *status = now->status;
        if (now && !is_active(*now)) return fail(ERROR_SERVICE_NOT_ACTIVE, name + " stopped");
        return fail(ERROR_SERVICE_REQUEST_TIMEOUT, name + " did not answer the control in time");
    };
    if (!request || !reply) return gone();
    // One control at a time per run; a controller that died holding it
    // abandons it to the next.
    HeldMutex sending = take_mutex(object_name(token, "ControlLock"), timeout);
    if (!sending.held()) return fail(ERROR_SERVICE_REQUEST_TIMEOUT, "another control of " + name + " goes on");

    std::uint32_t sequence = 0;
    bool sent = false;
    // The sequence is bumped inside the record update, for example control_sequence 6 gives
    // sequence 7. If the run changed, stopped or disconnected in the meantime, nothing is posted
    // and sent stays false.
    auto posted = update_record(name, [&](ServiceRecord& r) {
        if (r.start_token != token || !is_active(r) || !r.connected) return false;
        sequence = ++r.control_sequence;
        r.control_code = control;
        sent = true;
        return true;
    });
    if (!posted) return fail(posted.error());
    if (!sent) return gone();
    // The request is signalled only after the code and sequence are in the record, so the service
    // reads the new control.
    set_event(request.get());

    std::uint32_t waited = 0;
    for (;;) {
        // Example with a time-out of 600 ms: the slices are 250, 250 and 100, after which waited
        // reaches 600.
        std::uint32_t slice = std::min(kLivenessCheckMs, timeout - waited);
        std::uint32_t woke = wait_for_single_object(reply.get(), slice);
        auto now = read_record(name);
        if (!now) return fail(now.error());
        // The signed difference survives wrap-around. A reply of 1 against a sequence of
        // 0xFFFFFFFF gives 2 and counts as answered. A changed token means a later run has taken
        // over and is also treated as done.
        if (static_cast<std::int32_t>(now->reply_sequence - sequence) >= 0 || now->start_token != token) {
            if (status) *status = now->status;
            set_last_error(ERROR_SUCCESS);
            return {};
        }
        // Only a slice that timed out adds to waited and triggers the liveness check. A reply
        // event whose sequence does not match loops again without counting.
        if (woke != WAIT_OBJECT_0) {
            waited += slice;
            if (!process_alive(now->process_id, now->process_start) || waited >= timeout) return gone();
        }
    }
}

Result<ServiceStatusProcess> query_service_status_ex(ScHandle handle) {
    auto service = lookup(handle, ScObject::What::Service);
    if (!service) return fail(ERROR_INVALID_HANDLE, "not a service handle");
    auto record = read_service(*service);
    if (!record) return record.error();
    set_last_error(ERROR_SUCCESS);
    // The process id is reported only while the service is active; otherwise it is 0.
    return ServiceStatusProcess{record->status, is_active(*record) ? record->process_id : 0};
}

Result<ServiceStatus> query_service_status(ScHandle handle) {
    auto full = query_service_status_ex(handle);
    if (!full) return full.error();
    return full->status;
}

// Reads straight from the registry; missing values come back as 0 or an empty string.
Result<ServiceConfig> query_service_config(ScHandle handle) {
    auto service = lookup(handle, ScObject::What::Service);
    if (!service) return fail(ERROR_INVALID_HANDLE, "not a service handle");
    auto key = service_key(service->name());
    if (!key) return fail(key.error());
    ServiceConfig config;
    config.service_type = dword_or_zero(*key, "Type");
    config.start_type = dword_or_zero(*key, "Start");
    config.error_control = dword_or_zero(*key, "ErrorControl");
    config.binary_path_name = string_or_empty(*key, "ImagePath");
    config.display_name = string_or_empty(*key, "DisplayName");
    config.service_start_name = string_or_empty(*key, "ObjectName");
    set_last_error(ERROR_SUCCESS);
    return config;
}

Result<std::vector<EnumServiceStatus>> enum_services_status(ScHandle manager) {
    if (!lookup(manager, ScObject::What::Manager)) return fail(ERROR_INVALID_HANDLE, "not a service manager handle");
    auto services = services_key();
    if (!services) return fail(services.error());
    std::vector<EnumServiceStatus> list;
    for (std::uint32_t i = 0;; ++i) {
        auto name = services->enum_key(i);
        if (!name) break;
        auto key = services->open(*name);
        if (!key) continue;
        auto type = key->query_dword("Type");
        // Own-process and share-process services are both listed; keys with neither bit, or with
        // no Type, are skipped.
        if (!type || !(*type & (SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS))) continue;
        EnumServiceStatus entry;
        entry.service_name = *name;
        entry.display_name = string_or_empty(*key, "DisplayName");
        if (entry.display_name.empty()) entry.display_name = *name;
        auto record = read_settled_record(*name);
        // Without a readable record the status keeps its default, but the type is always taken
        // from the registry.
        if (record) entry.status = record->status;
        entry.status.service_type = *type;
        list.push_back(std::move(entry));
    }
    set_last_error(ERROR_SUCCESS);
    return list;
}

Status close_service_handle(ScHandle handle) {
    // Either kind of ScObject, manager or service, is accepted.
    if (!lookup_handle_as<ScObject>(handle)) return fail(ERROR_INVALID_HANDLE, "not a service handle");
    close_handle(handle);
    set_last_error(ERROR_SUCCESS);
    return {};
}

}  // namespace platform
