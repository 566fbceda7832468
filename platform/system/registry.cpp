// Each process keeps one Hive per hive file (registry_store.h): the tree and
// how far into the file it reaches. Every call here runs under the Hive's
// mutex. A read brings the tree up to date and answers from it; a change
// looks at the tree, says what it changes as sections of a .reg change, and
// the Hive stores them and applies them, so what this process sees and what
// another process reads back from the file are the same sections.
#include "platform/system/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/text.h"
#include "platform/machine/machine_root.h"
#include "platform/system/internal/registry_hive.h"
#include "platform/system/internal/registry_store.h"

namespace platform {

namespace fs = std::filesystem;

using registry_detail::Hive;

namespace {

// Makes the error this thread's last error and returns it.
Error fail(Error e) {
    e.make_last();
    return e;
}

// Each string is followed by a zero, and a final zero closes the list: {"a","bc"} gives a 0 b c 0
// 0, and an empty list gives a single 0. An empty string in the middle reads back as the end of
// the list.
std::vector<std::uint8_t> multi_string_bytes(const std::vector<std::string>& values) {
    std::vector<std::uint8_t> out;
    for (const auto& v : values) {
        out.insert(out.end(), v.begin(), v.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// The tree a hive starts from. Each root gets Software, and the local machine root also gets
// ProductOptions\ProductSuite filled from the machine's product suite, which is an empty list when
// there are no machine facts.
hive::Key seed_tree(RootKey root) {
    hive::Key tree(std::string(root_name(root)));
    tree.add_subkey("Software");
    if (root == RootKey::LocalMachine) {
        auto facts = machine_facts();
        std::vector<std::string> suite;
        if (facts) suite = facts->version.product_suite;
        hive::Key& options = tree.add_subkey("System")
                                 .add_subkey("CurrentControlSet")
                                 .add_subkey("Control")
                                 .add_subkey("ProductOptions");
        options.set_value("ProductSuite", REG_MULTI_SZ, multi_string_bytes(suite));
    }
    return tree;
}

// One Hive per hive file path, created on first use and never freed, so the pointers held by
// RegKey objects stay valid. The path depends on the machine root, so a different root gets a
// different Hive. This lock guards only the map; each Hive's own mutex guards its contents.
Hive* hive_for(RootKey root) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Hive>> hives;
    fs::path dir = machine_root_path() / "registry";
    std::string id = (dir / root_name(root)).string();
    std::lock_guard guard(lock);
    auto& slot = hives[id];
    if (!slot) slot = std::make_unique<Hive>(root, dir, seed_tree);
    return slot.get();
}

Status check_name(std::string_view name, std::string_view what) {
    // The explicit length of 3 keeps the NUL inside the set of refused characters; the literal
    // alone would end at that NUL.
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return Error{ERROR_INVALID_PARAMETER, std::string(what) + " name contains a line break or zero byte"};
    return {};
}

// Splits "A\B\C" into parts (one trailing backslash allowed), appending them
// to `out`, which must end up no deeper than a key may lie.
Status split_path(std::string_view path, std::vector<std::string>& out) {
    // One trailing backslash is dropped, so "A\" means A; with two, the empty last part is
    // refused. An empty path adds no parts and refers to the key itself.
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    if (path.empty()) return {};
    // Counted before splitting: a path of a million levels is refused for the
    // cost of reading it once.
    std::size_t levels = out.size() + 1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\'));
    if (levels > hive::kMaxKeyDepth)
        return Error{ERROR_INVALID_PARAMETER, "key path deeper than " + std::to_string(hive::kMaxKeyDepth) + " levels"};
    for (auto& part : split(path, '\\')) {
        if (part.empty())
            return Error{ERROR_BAD_PATHNAME, "key path \"" + std::string(path) + "\" has an empty part"};
        if (part.size() > hive::kMaxKeyName)
            return Error{ERROR_INVALID_PARAMETER, "key name longer than 255 characters"};
        if (Status s = check_name(part, "key"); !s) return s;
        out.push_back(std::move(part));
    }
    return {};
}

// Follows the first `count` parts down from `root` and returns null as soon as one is missing; a
// count of 0 returns `root` itself.
const hive::Key* walk(const hive::Key& root, const std::vector<std::string>& parts, std::size_t count) {
    const hive::Key* k = &root;
    for (std::size_t i = 0; k && i < count; ++i) k = k->find_subkey(parts[i]);
    return k;
}

// Used for messages and target paths: with an empty `rest` it gives back `base` alone, with no
// trailing backslash.
std::string join_path(std::string_view base, std::string_view rest) {
    std::string out(base);
    if (!rest.empty()) {
        out += '\\';
        out += rest;
    }
    return out;
}

// A section naming the key at `parts` (below the hive's root).
hive::Section section_for(const Hive& h, const std::vector<std::string>& parts, std::size_t count) {
    // The path starts with the root's full name, followed by the first `count` parts.
    hive::Section s;
    s.path.reserve(count + 1);
    s.path.emplace_back(root_name(h.root()));
    s.path.insert(s.path.end(), parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
    return s;
}

// key_deleted is for a key a RegKey refers to that no longer exists; key_not_found is for a subkey
// named by a path argument.
Error key_deleted(const std::string& path) { return Error{ERROR_KEY_DELETED, "key " + path + " was deleted"}; }
Error key_not_found(const std::string& path) { return Error{ERROR_FILE_NOT_FOUND, "key " + path + " not found"}; }
Error value_not_found(std::string_view name, const std::string& path) {
    return Error{ERROR_FILE_NOT_FOUND, (name.empty() ? std::string("default value") : "value " + std::string(name)) +
                                           " not found in key " + path};
}
// A closed RegKey has a null hive, and every call on it ends here.
Error not_open() { return Error{ERROR_INVALID_HANDLE, "registry key is not open"}; }

// Runs f(const hive::Key&) -> Result<T> on the key named by `parts`.
template <class T, class F>
Result<T> read_key(Hive* h, const std::vector<std::string>& parts, const std::string& path, F f) {
    // The tree is brought up to date before reading, so changes another process wrote are seen.
    // The key is found again from its parts on every call, because it may have been deleted since
    // it was opened. Errors from `f` are made last here.
    if (!h) return fail(not_open());
    std::lock_guard guard(h->mutex);
    if (Status s = h->refresh(); !s) return fail(s.error());
    const hive::Key* key = walk(h->tree(), parts, parts.size());
    if (!key) return fail(key_deleted(path));
    Result<T> r = f(*key);
    if (!r) r.error().make_last();
    return r;
}

// Runs plan(const hive::Key& tree, const hive::Key& key, sections) -> Status
// on the key named by `parts` under the writers' lock, and stores the
// sections it gives as one change.
template <class F>
Status change_key(Hive* h, const std::vector<std::string>& parts, const std::string& path, F plan) {
    // The key is looked up inside the callback, against the tree the Hive hands it, so the plan
    // sees the same tree the change is applied to. A plan that adds no section asks for no change.
    if (!h) return fail(not_open());
    std::lock_guard guard(h->mutex);
    Status s = h->change([&](const hive::Key& tree, std::vector<hive::Section>& change) -> Status {
        const hive::Key* key = walk(tree, parts, parts.size());
        if (!key) return key_deleted(path);
        return plan(tree, *key, change);
    });
    if (!s) s.error().make_last();
    return s;
}

}  // namespace

// ---- roots -----------------------------------------------------------------

std::optional<RootKey> parse_root_name(std::string_view name) {
    // Both the long and short names match without regard to letter case; anything else, such as
    // HKEY_USERS, has no root.
    if (iequals(name, "HKEY_LOCAL_MACHINE") || iequals(name, "HKLM")) return RootKey::LocalMachine;
    if (iequals(name, "HKEY_CURRENT_USER") || iequals(name, "HKCU")) return RootKey::CurrentUser;
    return std::nullopt;
}

// Any value other than LocalMachine gives the current user's name.
std::string_view root_name(RootKey root) {
    return root == RootKey::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// ---- RegKey ----------------------------------------------------------------

RegKey::RegKey(Hive* hive, std::vector<std::string> parts) : hive_(hive), parts_(std::move(parts)) {
    // The full path is built once and serves both messages and joining relative paths; `hive` must
    // not be null here.
    full_path_ = std::string(root_name(hive->root()));
    for (const auto& p : parts_) {
        full_path_ += '\\';
        full_path_ += p;
    }
}

// Empty parts name the hive's root key itself.
RegKey RegKey::root(RootKey root) { return RegKey(hive_for(root), {}); }

Result<RegKey> RegKey::open(RootKey root, std::string_view path) { return RegKey::root(root).open(path); }

Result<CreatedKey> RegKey::create(RootKey root, std::string_view path) { return RegKey::root(root).create(path); }

// Once the hive is null, every later call fails with ERROR_INVALID_HANDLE.
void RegKey::close() {
    hive_ = nullptr;
    parts_.clear();
    full_path_.clear();
}

// The path is split relative to this key. The walk checks that this key still exists (otherwise
// ERROR_KEY_DELETED), then follows the extra parts. Each part found is replaced by the name as
// stored, so the new key's full path matches the tree. An empty path gives a fresh copy of this
// key.
Result<RegKey> RegKey::open(std::string_view path) const {
    std::vector<std::string> parts = parts_;
    if (Status s = split_path(path, parts); !s) return fail(s.error());
    std::string wanted = join_path(full_path_, path);
    return read_key<RegKey>(hive_, parts_, full_path_, [&](const hive::Key& self) -> Result<RegKey> {
        const hive::Key* k = &self;
        for (std::size_t i = parts_.size(); i < parts.size(); ++i) {
            k = k->find_subkey(parts[i]);
            if (!k) return key_not_found(wanted);
            parts[i] = k->name;  // the stored spelling
        }
        return RegKey(hive_, parts);
    });
}

// The walk stops at the first missing part. If anything is missing, a single section naming the
// whole path is added, however many levels are absent; parts that were found take their stored
// spelling, the rest keep the caller's. The disposition is CreatedNew only in that case.
Result<CreatedKey> RegKey::create(std::string_view path) const {
    std::vector<std::string> parts = parts_;
    if (Status s = split_path(path, parts); !s) return fail(s.error());
    bool any_created = false;
    Status s = change_key(hive_, parts_, full_path_,
                          [&](const hive::Key&, const hive::Key& self, std::vector<hive::Section>& change) -> Status {
                              const hive::Key* k = &self;
                              any_created = false;
                              for (std::size_t i = parts_.size(); k && i < parts.size(); ++i) {
                                  k = k->find_subkey(parts[i]);
                                  if (k) parts[i] = k->name;  // the stored spelling
                              }
                              if (!k) {
                                  any_created = true;
                                  change.push_back(section_for(*hive_, parts, parts.size()));
                              }
                              return {};
                          });
    if (!s) return s.error();
    return CreatedKey{RegKey(hive_, std::move(parts)),
                      any_created ? RegDisposition::CreatedNew : RegDisposition::OpenedExisting};
}

// A null name means the default value. A buffer without a size is refused. With no buffer, only
// the type and size are reported. With too small a buffer, `*size` gets the needed count and the
// result is ERROR_MORE_DATA, with nothing copied: for example, a 6-byte value with *size 4 sets
// *size to 6.
WinError RegKey::query_value(const char* name, std::uint32_t* type, void* data, std::uint32_t* size) const {
    if (data && !size) {
        fail(Error{ERROR_INVALID_PARAMETER, "a data buffer needs a size"});
        return ERROR_INVALID_PARAMETER;
    }
    std::string_view n = name ? name : "";
    // Copies straight into the caller's buffer under the hive's mutex: the
    // cheap path for callers that poll a value.
    auto r = read_key<bool>(hive_, parts_, full_path_, [&](const hive::Key& k) -> Result<bool> {
        const hive::Value* v = k.find_value(n);
        if (!v) return value_not_found(n, full_path_);
        auto need = static_cast<std::uint32_t>(v->data.size());
        if (type) *type = v->type;
        if (data) {
            if (*size < need) {
                *size = need;
                return Error{ERROR_MORE_DATA, "value needs " + std::to_string(need) + " bytes"};
            }
            if (need) std::memcpy(data, v->data.data(), need);
        }
        if (size) *size = need;
        return true;
    });
    return r ? ERROR_SUCCESS : r.error().code;
}

Result<RegValue> RegKey::query_value(std::string_view name) const {
    // The value is copied out under the hive's mutex, so the result stays valid after later
    // changes.
    return read_key<RegValue>(hive_, parts_, full_path_, [&](const hive::Key& k) -> Result<RegValue> {
        const hive::Value* v = k.find_value(name);
        if (!v) return value_not_found(name, full_path_);
        return RegValue{v->name, v->type, v->data};
    });
}

namespace {
Error wrong_type(std::string_view name, const std::string& path, std::string_view wanted) {
    return Error{ERROR_UNSUPPORTED_TYPE,
                 "value " + std::string(name) + " in key " + path + " is not " + std::string(wanted)};
}
}  // namespace

// Accepts REG_SZ and REG_EXPAND_SZ, and cuts at the first zero, so the stored terminator and
// anything after it are dropped: the bytes "ab", 0 give "ab". Data with no zero is kept whole.
Result<std::string> RegKey::query_string(std::string_view name) const {
    auto v = query_value(name);
    if (!v) return std::move(v).error();
    if (v->type != REG_SZ && v->type != REG_EXPAND_SZ) return fail(wrong_type(name, full_path_, "a string"));
    std::string s(v->data.begin(), v->data.end());
    s.resize(std::strlen(s.c_str()));
    return s;
}

// Exactly four bytes, little-endian: 01 02 00 00 gives 0x201 = 513. The last byte is widened
// before its shift by 24, so the result never goes through a negative int.
Result<std::uint32_t> RegKey::query_dword(std::string_view name) const {
    auto v = query_value(name);
    if (!v) return std::move(v).error();
    if (v->type != REG_DWORD || v->data.size() != 4) return fail(wrong_type(name, full_path_, "a DWORD"));
    const auto& d = v->data;
    return static_cast<std::uint32_t>(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24));
}

// Reading stops at the first empty string or at the end of the data, so a list missing its final
// zeros still reads. For example, a 0 b c 0 0 gives {"a","bc"}.
Result<std::vector<std::string>> RegKey::query_multi_string(std::string_view name) const {
    auto v = query_value(name);
    if (!v) return std::move(v).error();
    if (v->type != REG_MULTI_SZ) return fail(wrong_type(name, full_path_, "a multi-string"));
    std::vector<std::string> out;
    std::size_t pos = 0;
    const auto& d = v->data;
    while (pos < d.size()) {
        std::size_t end = pos;
        while (end < d.size() && d[end] != 0) ++end;
        if (end == pos) break;  // the empty string that ends the list
        out.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(pos), d.begin() + static_cast<std::ptrdiff_t>(end));
        pos = end + 1;
    }
    return out;
}

Status RegKey::set_value(std::string_view name, std::uint32_t type, std::span<const std::uint8_t> data) const {
    // The name is checked before taking any lock. A value already holding the same type and bytes
    // adds no section, so setting the same value again writes nothing.
    if (Status s = check_name(name, "value"); !s) return fail(s.error());
    return change_key(hive_, parts_, full_path_,
                      [&](const hive::Key&, const hive::Key& k, std::vector<hive::Section>& change) -> Status {
                          const hive::Value* now = k.find_value(name);
                          if (now && now->type == type && std::ranges::equal(now->data, data)) return {};
                          hive::Section s = section_for(*hive_, parts_, parts_.size());
                          s.values.push_back(hive::ValueLine{std::string(name), false, type, {data.begin(), data.end()}});
                          change.push_back(std::move(s));
                          return {};
                      });
}

Status RegKey::set_string(std::string_view name, std::string_view value, std::uint32_t type) const {
    // The terminating zero is stored with the text: "ab" becomes 61 62 00.
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    bytes.push_back(0);
    return set_value(name, type, bytes);
}

Status RegKey::set_dword(std::string_view name, std::uint32_t value) const {
    // Stored little-endian, the layout query_dword() reads back: 513 becomes 01 02 00 00.
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return set_value(name, REG_DWORD, bytes);
}

Status RegKey::set_multi_string(std::string_view name, const std::vector<std::string>& values) const {
    return set_value(name, REG_MULTI_SZ, multi_string_bytes(values));
}

Status RegKey::delete_value(std::string_view name) const {
    // A missing value gives ERROR_FILE_NOT_FOUND and adds no section.
    return change_key(hive_, parts_, full_path_,
                      [&](const hive::Key&, const hive::Key& k, std::vector<hive::Section>& change) -> Status {
                          if (!k.find_value(name)) return value_not_found(name, full_path_);
                          hive::Section s = section_for(*hive_, parts_, parts_.size());
                          s.values.push_back(hive::ValueLine{std::string(name), true, 0, {}});
                          change.push_back(std::move(s));
                          return {};
                      });
}

Status RegKey::delete_key(std::string_view path) const {
    // The target is found from the top of the tree through its full parts, not from this key. A
    // key with subkeys is refused. An empty path deletes this key itself, except at a root.
    std::vector<std::string> parts = parts_;
    if (Status s = split_path(path, parts); !s) return fail(s.error());
    if (parts.empty()) return fail(Error{ERROR_ACCESS_DENIED, "a root key cannot be deleted"});
    std::string target = join_path(full_path_, path);
    return change_key(hive_, parts_, full_path_,
                      [&](const hive::Key& tree, const hive::Key&, std::vector<hive::Section>& change) -> Status {
                          const hive::Key* key = walk(tree, parts, parts.size());
                          if (!key) return key_not_found(target);
                          if (!key->subkeys.empty())
                              return Error{ERROR_ACCESS_DENIED, "key " + target + " has subkeys; delete them first"};
                          hive::Section s = section_for(*hive_, parts, parts.size());
                          s.remove = true;
                          change.push_back(std::move(s));
                          return {};
                      });
}

Status RegKey::delete_tree(std::string_view path) const {
    // An empty path clears this key's contents and keeps the key: the section is added once to
    // remove the key and once to make it again, and a key that is already empty adds nothing.
    // Otherwise the named key must exist, and one removing section drops it with everything below
    // it.
    std::vector<std::string> parts = parts_;
    if (Status s = split_path(path, parts); !s) return fail(s.error());
    std::string target = join_path(full_path_, path);
    bool contents_only = parts.size() == parts_.size();
    return change_key(hive_, parts_, full_path_,
                      [&](const hive::Key& tree, const hive::Key& self, std::vector<hive::Section>& change) -> Status {
                          hive::Section s = section_for(*hive_, parts, parts.size());
                          s.remove = true;
                          if (contents_only) {
                              // Removed and made again: the key stays, empty.
                              if (self.subkeys.empty() && self.values.empty()) return {};
                              change.push_back(s);
                              s.remove = false;
                              change.push_back(std::move(s));
                              return {};
                          }
                          if (!walk(tree, parts, parts.size())) return key_not_found(target);
                          change.push_back(std::move(s));
                          return {};
                      });
}

Result<std::string> RegKey::enum_key(std::uint32_t index) const {
    // Indexes follow the order of the stored subkeys; an index past the end gives
    // ERROR_NO_MORE_ITEMS.
    return read_key<std::string>(hive_, parts_, full_path_, [&](const hive::Key& k) -> Result<std::string> {
        if (index >= k.subkeys.size()) return Error{ERROR_NO_MORE_ITEMS, "no more subkeys"};
        return k.subkeys[index].name;
    });
}

Result<RegValue> RegKey::enum_value(std::uint32_t index) const {
    return read_key<RegValue>(hive_, parts_, full_path_, [&](const hive::Key& k) -> Result<RegValue> {
        if (index >= k.values.size()) return Error{ERROR_NO_MORE_ITEMS, "no more values"};
        const hive::Value& v = k.values[index];
        return RegValue{v.name, v.type, v.data};
    });
}

Result<RegKeyInfo> RegKey::query_info() const {
    // The maximum lengths are byte counts of the stored names and data.
    return read_key<RegKeyInfo>(hive_, parts_, full_path_, [&](const hive::Key& k) -> Result<RegKeyInfo> {
        RegKeyInfo info;
        info.subkeys = static_cast<std::uint32_t>(k.subkeys.size());
        info.values = static_cast<std::uint32_t>(k.values.size());
        for (const auto& s : k.subkeys)
            info.max_subkey_name = std::max(info.max_subkey_name, static_cast<std::uint32_t>(s.name.size()));
        for (const auto& v : k.values) {
            info.max_value_name = std::max(info.max_value_name, static_cast<std::uint32_t>(v.name.size()));
            info.max_value_data = std::max(info.max_value_data, static_cast<std::uint32_t>(v.data.size()));
        }
        return info;
    });
}

Result<std::string> RegKey::export_text() const {
    // The text is encoded from the refreshed tree under the hive's mutex, with this key's full
    // path as its name.
    return read_key<std::string>(hive_, parts_, full_path_, [&](const hive::Key& k) -> Result<std::string> {
        return hive::encode(k, full_path_);
    });
}

// ---- import ----------------------------------------------------------------

Status import_reg_text(std::string_view text, std::string_view source) {
    // The whole text is decoded and every section is checked before any hive is touched, so a bad
    // root or an attempt to delete a root refuses the whole import. Short root names are stored by
    // their full names, and sections are grouped by root.
    auto doc = hive::decode(text, source, ERROR_INVALID_DATA);
    if (!doc) return fail(std::move(doc).error());
    std::vector<hive::Section> by_root[2];
    for (auto& section : doc->sections) {
        auto where = [&] { return std::string(source) + " line " + std::to_string(section.line) + ": "; };
        auto root = parse_root_name(section.path[0]);
        if (!root) return fail(Error{ERROR_INVALID_DATA, where() + "unknown root key " + section.path[0]});
        if (section.remove && section.path.size() == 1)
            return fail(Error{ERROR_ACCESS_DENIED, where() + "a root key cannot be deleted"});
        section.path[0] = std::string(root_name(*root));  // "HKLM" is stored by its full name
        by_root[root == RootKey::LocalMachine ? 0 : 1].push_back(std::move(section));
    }
    // Each root's sections are stored as one change of their own, local machine first, each under
    // that hive's mutex.
    for (RootKey root : {RootKey::LocalMachine, RootKey::CurrentUser}) {
        auto& sections = by_root[root == RootKey::LocalMachine ? 0 : 1];
        if (sections.empty()) continue;
        Hive* h = hive_for(root);
        std::lock_guard guard(h->mutex);
        Status s = h->change([&](const hive::Key& tree, std::vector<hive::Section>& change) -> Status {
            // When no section changes the tree on its own, none changes it
            // after the others either: then nothing is written.
            if (std::any_of(sections.begin(), sections.end(),
                            [&](const hive::Section& section) { return hive::changes(tree, section); }))
                change = sections;
            return {};
        });
        if (!s) return fail(s.error());
    }
    return {};
}

// The file is read whole, in 64 KiB pieces. errno is taken before fclose, which may change it, so
// a read failure reports its own cause.
Status import_reg_file(const fs::path& file) {
    std::string text;
    {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (!in) return fail(errno_error("open", file.string(), errno));
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
        bool bad = std::ferror(in);
        int err = errno;
        std::fclose(in);
        if (bad) return fail(errno_error("read", file.string(), err));
    }
    return import_reg_text(text, file.string());
}

}  // namespace platform
