// The decoder works on one logical line at a time: a physical line, joined with
// the following ones while it is a value line ending in a backslash (the way
// regedit continues long hex lists). Every read goes through a string_view of
// the input, so nothing past the end is ever touched.
#include "platform/system/internal/registry_hive.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <type_traits>

#include "platform/base/text.h"

namespace platform::hive {
namespace {

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;

// ---- decoding --------------------------------------------------------------

struct Fault {
    std::string reason;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Why a key or value name cannot be kept, or empty when it can: the registry
// refuses the bytes that a line of the hive could not carry.
std::string name_fault(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return "holds a zero byte";
    if (name.find_first_of("\r\n") != std::string_view::npos) return "holds a line break";
    return {};
}

// A name for a message: control bytes shown as \xNN, long names cut short.
std::string printable(std::string_view name) {
    std::string out;
    for (char c : name.substr(0, 60)) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    if (name.size() > 60) out += "...";
    return out;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// Reads a quoted string starting at s[pos] == '"'; leaves pos after the
// closing quote. Returns a reason on failure, empty on success.
std::string read_quoted(std::string_view s, std::size_t& pos, std::string& out) {
    ++pos;
    while (true) {
        if (pos >= s.size()) return "unterminated string";
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return {};
        }
        if (c == '\\') {
            if (pos + 1 >= s.size()) return "unterminated string";
            char n = s[pos + 1];
            if (n != '\\' && n != '"')
                return std::string("unknown escape \\") + n + " in string (write \\\\ for a backslash)";
            out += n;
            pos += 2;
            continue;
        }
        // Plain bytes up to the next quote or backslash, copied at once.
        std::size_t stop = s.find_first_of("\"\\", pos);
        if (stop == std::string_view::npos) stop = s.size();
        out.append(s.substr(pos, stop - pos));
        pos = stop;
    }
}

// "01,02,ff" (spaces allowed around bytes, one trailing comma tolerated).
std::string read_hex_list(std::string_view s, std::vector<std::uint8_t>& out) {
    s = trim(s);
    if (s.empty()) return {};
    if (s.back() == ',') s.remove_suffix(1);
    std::size_t pos = 0;
    while (true) {
        std::size_t comma = s.find(',', pos);
        std::string_view piece = trim(s.substr(pos, comma == std::string_view::npos ? s.npos : comma - pos));
        if (piece.empty() || piece.size() > 2) return "bad hex byte \"" + std::string(piece) + "\"";
        int value = 0;
        for (char c : piece) {
            int d = hex_digit(c);
            if (d < 0) return "bad hex byte \"" + std::string(piece) + "\"";
            value = value * 16 + d;
        }
        out.push_back(static_cast<std::uint8_t>(value));
        if (comma == std::string_view::npos) return {};
        pos = comma + 1;
    }
}

std::string read_hex_number(std::string_view s, std::uint32_t& out) {
    if (s.empty() || s.size() > 8) return "bad number \"" + std::string(s) + "\"";
    out = 0;
    for (char c : s) {
        int d = hex_digit(c);
        if (d < 0) return "bad number \"" + std::string(s) + "\"";
        out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return {};
}

std::string read_value_line(std::string_view s, ValueLine& v) {
    std::size_t pos = 0;
    if (s[0] == '@') {
        pos = 1;
    } else if (auto why = read_quoted(s, pos, v.name); !why.empty()) {
        return why + " in value name";
    } else if (auto bad = name_fault(v.name); !bad.empty()) {
        return "value name \"" + printable(v.name) + "\" " + bad;
    }
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    if (pos >= s.size() || s[pos] != '=') return "missing = after value name";
    std::string_view data = trim(s.substr(pos + 1));
    if (data == "-") {
        v.remove = true;
        return {};
    }
    if (!data.empty() && data[0] == '"') {
        std::size_t p = 0;
        std::string text;
        if (auto why = read_quoted(data, p, text); !why.empty()) return why;
        if (!trim(data.substr(p)).empty()) return "text after the closing quote";
        v.type = kRegSz;
        v.data.assign(text.begin(), text.end());
        v.data.push_back(0);
        return {};
    }
    if (starts_with_nocase(data, "dword:")) {
        std::uint32_t n = 0;
        if (auto why = read_hex_number(trim(data.substr(6)), n); !why.empty()) return why + " after dword:";
        v.type = kRegDword;
        for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        return {};
    }
    if (starts_with_nocase(data, "hex:")) {
        v.type = kRegBinary;
        return read_hex_list(data.substr(4), v.data);
    }
    if (starts_with_nocase(data, "hex(")) {
        std::size_t close = data.find(')');
        if (close == std::string_view::npos || close + 1 >= data.size() || data[close + 1] != ':')
            return "hex( without ):";
        if (auto why = read_hex_number(data.substr(4, close - 4), v.type); !why.empty())
            return why + " as value type";
        return read_hex_list(data.substr(close + 2), v.data);
    }
    return "unknown value data \"" + std::string(data.substr(0, 20)) + "\"";
}

std::string read_section_line(std::string_view t, Section& section) {
    if (t.back() != ']') return "key line does not end with ]";
    std::string_view inner = t.substr(1, t.size() - 2);
    if (!inner.empty() && inner[0] == '-') {
        section.remove = true;
        inner.remove_prefix(1);
    }
    if (inner.empty()) return "empty key path";
    if (!inner.empty() && inner.back() == '\\') inner.remove_suffix(1);  // "[HKEY_X\Key\]"
    // Counted before splitting, so a path of a million levels costs no more
    // than its length.
    if (static_cast<std::size_t>(std::count(inner.begin(), inner.end(), '\\')) > kMaxKeyDepth)
        return "key path deeper than " + std::to_string(kMaxKeyDepth) + " levels";
    section.path = split(inner, '\\');
    for (const auto& part : section.path) {
        if (part.empty()) return "empty key name in \"" + printable(inner.substr(0, 80)) + "\"";
        if (part.size() > kMaxKeyName)
            return "key name longer than " + std::to_string(kMaxKeyName) + " characters";
        if (auto bad = name_fault(part); !bad.empty()) return "key name \"" + printable(part) + "\" " + bad;
    }
    return {};
}

}  // namespace

// ---- decode ----------------------------------------------------------------

namespace {

// Whether a "; end of change" line follows somewhere in text[pos...].
bool change_ends_later(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        if (trim(text.substr(pos, end - pos)) == kChangeEnds) return true;
        pos = end + 1;
    }
    return false;
}

Result<Document> decode_text(std::string_view text, std::string_view source, WinError code, std::size_t first_line,
                             bool have_header) {
    Document doc;
    std::size_t pos = 0;
    std::size_t line_no = first_line - 1;
    auto fail = [&](std::size_t line, const std::string& reason) {
        return Error{code, std::string(source) + " line " + std::to_string(line) + ": " + reason};
    };
    auto next_physical = [&]() {
        std::size_t end = text.find('\n', pos);
        std::string_view l = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        ++line_no;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        return l;
    };
    if (!have_header && text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // a byte-order mark left by an editor

    // The change being read, between "; change" and "; end of change".
    struct OpenChange {
        std::size_t offset;    // of its first line
        std::size_t sections;  // how many sections came before it
        std::size_t values;    // values of the last of those sections
    };
    std::optional<OpenChange> open;
    // A change that the text ends inside is dropped whole.
    auto drop_open_change = [&]() -> Result<Document> {
        doc.sections.resize(open->sections);
        if (!doc.sections.empty()) doc.sections.back().values.resize(open->values);
        doc.complete_size = open->offset;
        return std::move(doc);
    };
    // A fault inside a change that never ends is the cut where its writer
    // stopped, not a fault of the file.
    auto fault = [&](std::size_t line, const std::string& reason) -> Result<Document> {
        if (open && !change_ends_later(text, pos)) return drop_open_change();
        return fail(line, reason);
    };

    std::size_t line_start = 0;
    bool ignorable = true;  // the last line was blank or a comment
    while (pos < text.size()) {
        line_start = pos;
        std::string_view t = trim(next_physical());
        std::size_t start = line_no;
        ignorable = t.empty() || (t[0] == ';' && t != kChangeBegins && t != kChangeEnds);
        if (t.empty()) continue;
        if (have_header && t == kChangeBegins) {
            open = OpenChange{line_start, doc.sections.size(),
                              doc.sections.empty() ? 0 : doc.sections.back().values.size()};
            continue;
        }
        if (have_header && t == kChangeEnds) {
            // Only a whole line ends a change: its writer finished it.
            if (text[pos - 1] == '\n') open.reset();
            continue;
        }
        if (t[0] == ';') continue;
        if (!have_header) {
            if (t != kHeader && t != kHeader5) return fail(start, "missing REGEDIT4 header");
            have_header = true;
            continue;
        }
        if (t[0] == '[') {
            Section section;
            section.line = start;
            if (auto why = read_section_line(t, section); !why.empty()) return fault(start, why);
            doc.sections.push_back(std::move(section));
            continue;
        }
        if (t[0] == '"' || t[0] == '@') {
            std::string joined;
            std::string_view logical = t;
            while (!logical.empty() && logical.back() == '\\' && pos < text.size()) {
                if (joined.empty()) joined = std::string(logical);
                joined.pop_back();
                joined += trim(next_physical());
                logical = joined;
            }
            if (doc.sections.empty()) return fault(start, "value line outside a key");
            if (doc.sections.back().remove) return fault(start, "value line under a deleted key");
            ValueLine v;
            if (auto why = read_value_line(logical, v); !why.empty()) return fault(start, why);
            doc.sections.back().values.push_back(std::move(v));
            continue;
        }
        return fault(start, "unrecognised line \"" + printable(t.substr(0, 40)) + "\"");
    }
    if (!have_header) return fail(line_no == 0 ? 1 : line_no, "missing REGEDIT4 header");
    if (open) return drop_open_change();
    // Every line a writer adds ends in a line break; a blank or comment line
    // without one was cut short, and whatever follows belongs after its start.
    doc.complete_size = !text.empty() && text.back() != '\n' && ignorable ? line_start : text.size();
    return doc;
}

}  // namespace

Result<Document> decode(std::string_view text, std::string_view source, WinError code) {
    return decode_text(text, source, code, 1, false);
}

Result<Document> decode_tail(std::string_view text, std::string_view source, WinError code,
                             std::size_t first_line) {
    return decode_text(text, source, code, first_line == 0 ? 1 : first_line, true);
}

// ---- applying --------------------------------------------------------------

namespace {

template <class S>
bool apply_section(Key& root, S&& s) {
    if (s.remove) {
        if (s.path.size() == 1) {
            bool had = !root.subkeys.empty() || !root.values.empty();
            root.subkeys.clear();
            root.values.clear();
            return had;
        }
        Key* parent = &root;
        for (std::size_t i = 1; parent && i + 1 < s.path.size(); ++i) parent = parent->find_subkey(s.path[i]);
        return parent && parent->remove_subkey(s.path.back());
    }
    bool changed = false;
    Key* key = &root;
    for (std::size_t i = 1; i < s.path.size(); ++i) {
        bool created = false;
        key = &key->add_subkey(s.path[i], &created);
        changed |= created;
    }
    if (s.values.size() > 1) key->values.reserve_more(s.values.size());
    for (auto& v : s.values) {
        if (v.remove)
            changed |= key->remove_value(v.name);
        else if constexpr (std::is_const_v<std::remove_reference_t<S>>)
            changed |= key->set_value(v.name, v.type, v.data);
        else
            changed |= key->set_value(v.name, v.type, std::move(v.data));
    }
    return changed;
}

}  // namespace

bool apply(Key& root, const Section& s) { return apply_section(root, s); }

bool apply(Key& root, Section&& s) { return apply_section(root, std::move(s)); }

bool changes(const Key& root, const Section& s) {
    const Key* key = &root;
    std::size_t i = 1;
    for (; key && i < s.path.size(); ++i) key = key->find_subkey(s.path[i]);
    if (s.remove) return key && (s.path.size() > 1 || !key->subkeys.empty() || !key->values.empty());
    if (!key) return true;  // a level is missing: it would be created
    for (const auto& v : s.values) {
        const Value* now = key->find_value(v.name);
        if (v.remove ? now != nullptr : (!now || now->type != v.type || now->data != v.data)) return true;
    }
    return false;
}

// ---- encode ----------------------------------------------------------------

namespace {

void append_quoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

// A REG_SZ can be written as "text" only when that reads back as the same
// bytes: one terminating zero, no other zero, nothing that would end the line.
bool plain_string(std::uint32_t type, const std::vector<std::uint8_t>& data) {
    if (type != kRegSz || data.empty() || data.back() != 0) return false;
    return std::none_of(data.begin(), data.end() - 1,
                        [](std::uint8_t b) { return b == 0 || b == '\r' || b == '\n'; });
}

void append_value(std::string& out, std::string_view name, std::uint32_t type,
                  const std::vector<std::uint8_t>& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::size_t line_start = out.size();
    if (name.empty())
        out += '@';
    else
        append_quoted(out, name);
    out += '=';
    if (plain_string(type, data)) {
        append_quoted(out, std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1));
    } else if (type == kRegDword && data.size() == 4) {
        std::uint32_t n = 0;
        for (int i = 3; i >= 0; --i) n = (n << 8) | data[static_cast<std::size_t>(i)];
        out += "dword:";
        for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(n >> shift) & 15];
    } else {
        if (type == kRegBinary) {
            out += "hex:";
        } else {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
            out += prefix;
        }
        // regedit keeps lines within 80 columns, continuing with "\" and two spaces.
        std::size_t column = out.size() - line_start;
        for (std::size_t i = 0; i < data.size(); ++i) {
            out += kDigits[data[i] >> 4];
            out += kDigits[data[i] & 15];
            column += 2;
            if (i + 1 < data.size()) {
                out += ',';
                ++column;
                if (column > 76) {
                    out += "\\\r\n  ";
                    column = 2;
                }
            }
        }
    }
    out += "\r\n";
}

// Depth first without recursion: the stack holds, for each level being
// written, the subkeys still to visit and the length of the path above them.
void append_tree(std::string& out, const Key& top, std::string_view full_path) {
    struct Level {
        SubkeyList::const_iterator next, end;
        std::size_t path_size;
    };
    std::string path(full_path);
    std::vector<Level> stack;
    const Key* key = &top;
    while (true) {
        out += "\r\n[";
        out += path;
        out += "]\r\n";
        for (const Value& v : key->values) append_value(out, v.name, v.type, v.data);
        stack.push_back(Level{key->subkeys.begin(), key->subkeys.end(), path.size()});
        key = nullptr;
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.next == level.end) {
                stack.pop_back();
                continue;
            }
            key = &*level.next;
            ++level.next;
            path.resize(level.path_size);
            path += '\\';
            path += key->name;
            break;
        }
        if (!key) return;
    }
}

}  // namespace

std::string encode(const Key& key, std::string_view full_path) {
    std::string out(kHeader);
    out += "\r\n";
    append_tree(out, key, full_path);
    out += "\r\n";
    return out;
}

std::string encode_change(const std::vector<Section>& sections) {
    std::string out = "\r\n";
    out += kChangeBegins;
    out += "\r\n";
    for (const Section& s : sections) {
        out += s.remove ? "[-" : "[";
        for (std::size_t i = 0; i < s.path.size(); ++i) {
            if (i) out += '\\';
            out += s.path[i];
        }
        out += "]\r\n";
        for (const ValueLine& v : s.values) {
            if (!v.remove) {
                append_value(out, v.name, v.type, v.data);
                continue;
            }
            if (v.name.empty())
                out += '@';
            else
                append_quoted(out, v.name);
            out += "=-\r\n";
        }
    }
    out += kChangeEnds;
    out += "\r\n";
    return out;
}

}  // namespace platform::hive
