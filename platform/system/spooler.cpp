// The spooler keeps no state of its own: every call reads the printers'
// registry keys afresh, so a printer added by a tool in another process is seen
// at once, and the registry's own locking makes the calls safe between threads
// and processes. A Printer remembers only which key it opened.
//
// A key or value that is not there is an answer ("no such printer", an empty
// list, an empty field); any other registry failure is passed on as it came,
// so a damaged hive reaches the person with its file and line.
#include "platform/system/spooler.h"

#include <algorithm>
#include <optional>

#include "platform/base/text.h"
#include "platform/machine/version.h"
#include "platform/system/registry.h"

namespace platform {

namespace {

constexpr std::size_t kMaxPrinterName = 220;

Error fail(WinError code, std::string text) {
    Error e{code, std::move(text)};
    e.make_last();
    return e;
}

Error pass(Error e) {
    e.make_last();
    return e;
}

// The registry's ways of saying a key or value is not there (deleted by
// another process meanwhile included).
bool missing(const Error& e) {
    return e.code == ERROR_FILE_NOT_FOUND || e.code == ERROR_KEY_DELETED || e.code == ERROR_NO_MORE_ITEMS;
}

Error no_printer(std::string_view name) {
    return fail(ERROR_INVALID_PRINTER_NAME, "no printer named \"" + std::string(name) + "\"");
}

bool valid_printer_name(std::string_view name) {
    return !name.empty() && name.size() <= kMaxPrinterName && name.find_first_of("\\,") == std::string_view::npos &&
           name.find_first_of("\r\n") == std::string_view::npos;
}

// "\\SERVER" or "SERVER" -> "SERVER"; empty when there is no name after the backslashes.
std::string bare_server(std::string_view server) {
    while (!server.empty() && server.front() == '\\') server.remove_prefix(1);
    return std::string(server);
}

// "\\SERVER\name" -> (SERVER, name); nothing when the text is not of that form.
bool split_unc(std::string_view name, std::string& server, std::string& printer) {
    if (name.size() < 3 || name[0] != '\\' || name[1] != '\\') return false;
    std::string_view rest = name.substr(2);
    auto slash = rest.find('\\');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return false;
    server.assign(rest.substr(0, slash));
    printer.assign(rest.substr(slash + 1));
    return true;
}

std::string connection_key_name(std::string_view server, std::string_view printer) {
    return ",," + std::string(server) + "," + std::string(printer);
}

// A string value; empty when it is missing or not a string (a person's edit).
Result<std::string> string_value(const RegKey& key, std::string_view name) {
    auto s = key.query_string(name);
    if (s) return std::move(*s);
    if (missing(s.error()) || s.error().code == ERROR_UNSUPPORTED_TYPE) return std::string();
    return pass(s.error());
}

// A DWORD value; nothing when it is missing or not a DWORD.
Result<std::optional<std::uint32_t>> dword_value(const RegKey& key, std::string_view name) {
    auto d = key.query_dword(name);
    if (d) return std::optional<std::uint32_t>(*d);
    if (missing(d.error()) || d.error().code == ERROR_UNSUPPORTED_TYPE) return std::optional<std::uint32_t>();
    return pass(d.error());
}

// Finds the subkey of `parent` whose name equals `name` ignoring case, and
// returns its stored spelling. The registry already compares ignoring case;
// reading back the stored spelling keeps Printer independent of the caller's.
// ERROR_INVALID_PRINTER_NAME when there is no such subkey (or no parent).
Result<std::string> stored_subkey(RootKey root, const char* parent, std::string_view name) {
    auto list = RegKey::open(root, parent);
    if (!list) return missing(list.error()) ? no_printer(name) : pass(list.error());
    for (std::uint32_t i = 0;; ++i) {
        auto sub = list->enum_key(i);
        if (!sub) {
            if (missing(sub.error())) break;
            return pass(sub.error());
        }
        if (iequals(*sub, name)) return *sub;
    }
    return no_printer(name);
}

// The strings and numbers of a printer's key, or the first registry failure.
struct KeyFields {
    std::string name, share, port, driver;
    std::optional<std::uint32_t> attributes, status;
};

Result<KeyFields> read_fields(const RegKey& key, std::string_view name_value) {
    KeyFields f;
    struct {
        std::string_view value;
        std::string* into;
    } const strings[] = {
        {name_value, &f.name}, {"Share Name", &f.share}, {"Port", &f.port}, {"Printer Driver", &f.driver}};
    for (const auto& s : strings) {
        auto v = string_value(key, s.value);
        if (!v) return v.error();
        *s.into = std::move(*v);
    }
    auto attributes = dword_value(key, "Attributes");
    if (!attributes) return attributes.error();
    auto status = dword_value(key, "Status");
    if (!status) return status.error();
    f.attributes = *attributes;
    f.status = *status;
    return f;
}

Result<PrinterInfo2> read_local(const RegKey& key, const std::string& key_name) {
    auto f = read_fields(key, "Name");
    if (!f) return f.error();
    PrinterInfo2 info;
    info.printer_name = f->name.empty() ? key_name : f->name;
    info.share_name = f->share;
    info.port_name = f->port;
    info.driver_name = f->driver;
    info.attributes = f->attributes ? *f->attributes
                                    : PRINTER_ATTRIBUTE_LOCAL | (info.share_name.empty() ? 0 : PRINTER_ATTRIBUTE_SHARED);
    info.status = f->status.value_or(0);
    return info;
}

// Connections keep the server's facts; the key name gives server and printer
// when the values are missing.
Result<PrinterInfo2> read_connection(const RegKey& key, const std::string& key_name) {
    auto f = read_fields(key, "Server");
    if (!f) return f.error();
    PrinterInfo2 info;
    std::string server, printer;
    auto parts = split(key_name, ',');  // "", "", SERVER, name
    if (parts.size() >= 4) {
        server = parts[2];
        printer = parts[3];
    }
    std::string stored_server = bare_server(f->name);
    if (!stored_server.empty()) server = stored_server;
    info.server_name = "\\\\" + server;
    info.printer_name = info.server_name + "\\" + printer;
    info.share_name = f->share;
    info.port_name = f->port;
    info.driver_name = f->driver;
    info.attributes = (f->attributes.value_or(0) | PRINTER_ATTRIBUTE_NETWORK) & ~PRINTER_ATTRIBUTE_LOCAL;
    info.status = f->status.value_or(0);
    return info;
}

bool win9x_enum_refused() {
    auto version = get_version_ex();
    if (!version || version->platform_id != VER_PLATFORM_WIN32_WINDOWS) return false;
    auto key = RegKey::open(RootKey::LocalMachine, kPrintKey);
    if (!key) return false;
    auto on = key->query_dword(kWin9xEnumSwitch);
    return on && *on != 0;
}

Status append_all(RootKey root, const char* parent, bool connections, std::uint32_t flags,
                  std::vector<PrinterInfo2>& out) {
    auto list = RegKey::open(root, parent);
    if (!list) return missing(list.error()) ? Status() : pass(list.error());
    for (std::uint32_t i = 0;; ++i) {
        auto sub = list->enum_key(i);
        if (!sub) return missing(sub.error()) ? Status() : pass(sub.error());
        auto key = list->open(*sub);
        if (!key) {
            if (missing(key.error())) continue;  // deleted meanwhile
            return pass(key.error());
        }
        auto info = connections ? read_connection(*key, *sub) : read_local(*key, *sub);
        if (!info) {
            if (info.error().code == ERROR_KEY_DELETED) continue;
            return info.error();
        }
        if ((flags & PRINTER_ENUM_SHARED) && !(info->attributes & PRINTER_ATTRIBUTE_SHARED)) continue;
        out.push_back(std::move(*info));
    }
}

Status write_printer(const RegKey& key, const PrinterInfo2& info, bool connection) {
    Status s;
    auto put = [&](std::string_view name, std::string_view value) {
        if (s) s = key.set_string(name, value);
    };
    if (connection) {
        put("Server", "\\\\" + bare_server(info.server_name));
        put("Provider", "win32spl.dll");
    } else {
        put("Name", info.printer_name);
    }
    put("Share Name", info.share_name);
    put("Port", info.port_name);
    put("Printer Driver", info.driver_name);
    std::uint32_t attributes = info.attributes;
    if (connection) {
        attributes = (attributes | PRINTER_ATTRIBUTE_NETWORK) & ~PRINTER_ATTRIBUTE_LOCAL;
    } else {
        attributes |= PRINTER_ATTRIBUTE_LOCAL;
        if (!info.share_name.empty()) attributes |= PRINTER_ATTRIBUTE_SHARED;
    }
    if (s) s = key.set_dword("Attributes", attributes);
    if (s) s = key.set_dword("Status", info.status);
    return s;
}

}  // namespace

Result<Printer> Printer::open(std::string_view name) {
    std::string server, printer;
    if (split_unc(name, server, printer)) {
        // "\\THISCOMPUTER\name" is the local printer itself.
        if (iequals(server, get_computer_name()) && valid_printer_name(printer)) {
            auto local = stored_subkey(RootKey::LocalMachine, kPrintersKey, printer);
            if (local) return Printer(false, *local);
            if (local.error().code != ERROR_INVALID_PRINTER_NAME) return local.error();
        }
        if (!valid_printer_name(server) || !valid_printer_name(printer)) return no_printer(name);
        auto connection = stored_subkey(RootKey::CurrentUser, kConnectionsKey, connection_key_name(server, printer));
        if (!connection)
            return connection.error().code == ERROR_INVALID_PRINTER_NAME ? no_printer(name) : connection.error();
        return Printer(true, *connection);
    }
    if (!valid_printer_name(name))
        return fail(ERROR_INVALID_PRINTER_NAME, "\"" + std::string(name) + "\" is no printer name");
    auto local = stored_subkey(RootKey::LocalMachine, kPrintersKey, name);
    if (!local) return local.error();
    return Printer(false, *local);
}

Result<PrinterInfo2> Printer::get_printer(std::uint32_t level) const {
    if (!is_open()) return fail(ERROR_INVALID_HANDLE, "the printer is not open");
    if (level != 2) return fail(ERROR_INVALID_LEVEL, "printer information level " + std::to_string(level) + " is not kept");
    const char* parent = connection_ ? kConnectionsKey : kPrintersKey;
    RootKey root = connection_ ? RootKey::CurrentUser : RootKey::LocalMachine;
    auto deleted = [&] { return fail(ERROR_INVALID_PRINTER_NAME, "printer \"" + key_ + "\" was deleted"); };
    auto key = RegKey::open(root, std::string(parent) + "\\" + key_);
    if (!key) return missing(key.error()) ? deleted() : pass(key.error());
    auto info = connection_ ? read_connection(*key, key_) : read_local(*key, key_);
    if (!info && info.error().code == ERROR_KEY_DELETED) return deleted();
    return info;
}

Result<std::vector<PrinterInfo2>> enum_printers(std::uint32_t flags, std::uint32_t level) {
    constexpr std::uint32_t known = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_SHARED;
    if (flags & ~known) return fail(ERROR_INVALID_FLAGS, "unsupported printer enumeration flags");
    if (level != 2) return fail(ERROR_INVALID_LEVEL, "printer information level " + std::to_string(level) + " is not kept");
    if ((flags & PRINTER_ENUM_LOCAL) && win9x_enum_refused())
        return fail(ERROR_INVALID_PARAMETER, "this Windows 95/98 spooler refuses local enumeration at level 2");
    std::vector<PrinterInfo2> out;
    if (flags & PRINTER_ENUM_LOCAL)
        if (Status s = append_all(RootKey::LocalMachine, kPrintersKey, false, flags, out); !s) return s.error();
    if (flags & PRINTER_ENUM_CONNECTIONS)
        if (Status s = append_all(RootKey::CurrentUser, kConnectionsKey, true, flags, out); !s) return s.error();
    set_last_error(ERROR_SUCCESS);
    return out;
}

Status add_printer(const PrinterInfo2& info) {
    if (!valid_printer_name(info.printer_name))
        return fail(ERROR_INVALID_PRINTER_NAME, "\"" + info.printer_name + "\" is no printer name");
    if (!info.server_name.empty())
        return fail(ERROR_INVALID_PARAMETER, "a local printer has no server name (add a connection instead)");
    if (info.port_name.empty() || info.driver_name.empty())
        return fail(ERROR_INVALID_PARAMETER, "a printer needs a port and a driver");
    std::string key_path = std::string(kPrintersKey) + "\\" + info.printer_name;
    auto created = RegKey::create(RootKey::LocalMachine, key_path);
    if (!created) return created.error();
    // Another process may have added the same printer a moment ago: the
    // registry's create tells who came first.
    if (created->disposition == RegDisposition::OpenedExisting)
        return fail(ERROR_PRINTER_ALREADY_EXISTS, "printer \"" + info.printer_name + "\" already exists");
    return write_printer(created->key, info, false);
}

Status delete_printer(std::string_view name) {
    if (!valid_printer_name(name)) return no_printer(name);
    auto stored = stored_subkey(RootKey::LocalMachine, kPrintersKey, name);
    if (!stored) return stored.error();
    return RegKey::root(RootKey::LocalMachine).delete_tree(std::string(kPrintersKey) + "\\" + *stored);
}

Status add_printer_connection(const PrinterInfo2& info) {
    std::string server = bare_server(info.server_name);
    if (!valid_printer_name(server) || !valid_printer_name(info.printer_name))
        return fail(ERROR_INVALID_PRINTER_NAME, "a connection needs a server and a printer name");
    auto created = RegKey::create(RootKey::CurrentUser,
                                  std::string(kConnectionsKey) + "\\" + connection_key_name(server, info.printer_name));
    if (!created) return created.error();
    if (created->disposition == RegDisposition::OpenedExisting)
        return fail(ERROR_PRINTER_ALREADY_EXISTS,
                    "connection \\\\" + server + "\\" + info.printer_name + " already exists");
    return write_printer(created->key, info, true);
}

Status delete_printer_connection(std::string_view name) {
    std::string server, printer;
    if (!split_unc(name, server, printer) || !valid_printer_name(server) || !valid_printer_name(printer))
        return fail(ERROR_INVALID_PRINTER_NAME, "\"" + std::string(name) + "\" is no printer connection");
    auto stored = stored_subkey(RootKey::CurrentUser, kConnectionsKey, connection_key_name(server, printer));
    if (!stored) return stored.error();
    return RegKey::root(RootKey::CurrentUser).delete_tree(std::string(kConnectionsKey) + "\\" + *stored);
}

}  // namespace platform
