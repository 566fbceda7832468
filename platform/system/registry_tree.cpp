// Each list pairs a hash index, for finding a name, with the order it shows
// through reads by index. Keeping that order current on every change would
// cost a pass over the key per change (a removal from the middle of a value
// list, an insertion into a sorted subkey list); instead a change only marks
// the order stale, and the next read by index restores it in one pass.
#include "platform/system/internal/registry_tree.h"

#include <algorithm>

#include "platform/base/text.h"

namespace platform::hive {

// ---- names -----------------------------------------------------------------

std::size_t NameHash::operator()(std::string_view name) const {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (char c : name) {
        h ^= static_cast<unsigned char>(ascii_lower(c));
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

bool NameEqual::operator()(std::string_view a, std::string_view b) const noexcept { return iequals(a, b); }

// ---- values ----------------------------------------------------------------

void ValueList::close_holes() const {
    if (holes_ == 0) return;
    std::size_t to = 0;
    for (std::size_t from = 0; from < slots_.size(); ++from) {
        if (!slots_[from]) continue;
        if (to != from) slots_[to] = std::move(slots_[from]);
        index_.find(slots_[to]->name)->second = to;
        ++to;
    }
    slots_.resize(to);
    holes_ = 0;
}

const Value& ValueList::operator[](std::size_t i) const {
    close_holes();
    return *slots_[i];
}

const Value* ValueList::find(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &*slots_[it->second];
}

bool ValueList::set(std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data) {
    if (auto it = index_.find(name); it != index_.end()) {
        Value& v = *slots_[it->second];
        if (v.type == type && v.data == data) return false;
        v.type = type;
        v.data = std::move(data);
        return true;
    }
    index_.emplace(std::string(name), slots_.size());
    slots_.emplace_back(Value{std::string(name), type, std::move(data)});
    return true;
}

bool ValueList::remove(std::string_view name) {
    auto it = index_.find(name);
    if (it == index_.end()) return false;
    slots_[it->second].reset();
    index_.erase(it);
    ++holes_;
    // Bounds the memory of holes when a key only ever loses values.
    if (holes_ > 64 && holes_ > slots_.size() / 2) close_holes();
    return true;
}

void ValueList::reserve_more(std::size_t more) {
    slots_.reserve(slots_.size() + more);
    index_.reserve(index_.size() + more);
}

void ValueList::clear() {
    slots_.clear();
    index_.clear();
    holes_ = 0;
}

// ---- subkeys ---------------------------------------------------------------

SubkeyList::~SubkeyList() = default;

void SubkeyList::sort() const {
    if (sorted_ok_) return;
    sorted_.clear();
    sorted_.reserve(by_name_.size());
    for (const auto& [name, key] : by_name_) sorted_.push_back(key.get());
    std::sort(sorted_.begin(), sorted_.end(),
              [](const Key* a, const Key* b) { return icompare(a->name, b->name) < 0; });
    sorted_ok_ = true;
}

Key& SubkeyList::operator[](std::size_t i) {
    sort();
    return *sorted_[i];
}

const Key& SubkeyList::operator[](std::size_t i) const {
    sort();
    return *sorted_[i];
}

SubkeyList::const_iterator SubkeyList::begin() const {
    sort();
    return const_iterator(sorted_.cbegin());
}

SubkeyList::const_iterator SubkeyList::end() const {
    sort();
    return const_iterator(sorted_.cend());
}

Key* SubkeyList::find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second.get();
}

Key& SubkeyList::add(std::string_view name, bool* created) {
    if (auto it = by_name_.find(name); it != by_name_.end()) {
        if (created) *created = false;
        return *it->second;
    }
    if (created) *created = true;
    auto key = std::make_unique<Key>(std::string(name));
    Key& added = *key;
    by_name_.emplace(std::string_view(added.name), std::move(key));
    sorted_ok_ = false;
    return added;
}

bool SubkeyList::remove(std::string_view name) {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return false;
    std::unique_ptr<Key> gone = std::move(it->second);
    by_name_.erase(it);  // before `gone` dies: the map's key views its name
    sorted_ok_ = false;
    return true;
}

void SubkeyList::clear() {
    std::vector<std::unique_ptr<Key>> gone;
    release_all(gone);
}

void SubkeyList::release_all(std::vector<std::unique_ptr<Key>>& out) {
    for (auto& [name, key] : by_name_) out.push_back(std::move(key));
    by_name_.clear();
    sorted_.clear();
    sorted_ok_ = true;
}

// ---- keys ------------------------------------------------------------------

Key::~Key() {
    // Each key taken off the list hands its own subkeys to the list before it
    // is freed, so no destructor below this one has anything left to free.
    std::vector<std::unique_ptr<Key>> doomed;
    subkeys.release_all(doomed);
    while (!doomed.empty()) {
        std::unique_ptr<Key> key = std::move(doomed.back());
        doomed.pop_back();
        key->subkeys.release_all(doomed);
    }
}

}  // namespace platform::hive
