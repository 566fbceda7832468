// Registry keys as kept in memory: a tree that stays fast with many values
// and many subkeys in one key.
//
//   - A name is found by hashing it with ASCII letter case folded: looking up,
//     adding, rewriting and removing a value or a subkey cost the same in a
//     key of ten entries and in one of fifty thousand.
//   - Values keep the order they were first written in; a removed value
//     leaves a hole that the next read by index closes (one pass over the
//     key), so a run of removals costs one pass, not one per removal.
//   - Subkeys are listed sorted by name ignoring case; the sorted list is
//     built again only when a read by index follows an addition or removal.
//   - Nothing walks the tree by recursion: a deep key is freed, copied out and
//     encoded level after level in a loop.
//
// Not thread-safe, not even for reading: reads by index tidy the lists. The
// registry guards each tree with its hive's mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::hive {

struct Value {
    std::string name;  // empty for the default value
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

// Hash and equality of names with ASCII letters folded to one case; both take
// string_views, so a lookup builds no string. (The hash is not noexcept on
// purpose: that makes the standard containers keep each entry's hash, so
// growing a table or walking a bucket hashes no name again.)
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const;
};
struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// The values of one key, in the order they were first written.
class ValueList {
public:
    class const_iterator {
    public:
        using Slots = std::vector<std::optional<Value>>;
        const_iterator(const Slots* slots, std::size_t at) : slots_(slots), at_(at) { skip(); }
        const Value& operator*() const { return *(*slots_)[at_]; }
        const Value* operator->() const { return &*(*slots_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            skip();
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        void skip() {
            while (at_ < slots_->size() && !(*slots_)[at_]) ++at_;
        }
        const Slots* slots_;
        std::size_t at_;
    };

    std::size_t size() const { return index_.size(); }
    bool empty() const { return index_.empty(); }
    // The i-th value in written order (i < size()).
    const Value& operator[](std::size_t i) const;
    const_iterator begin() const { return {&slots_, 0}; }
    const_iterator end() const { return {&slots_, slots_.size()}; }

    const Value* find(std::string_view name) const;
    // A new name goes last; an existing one keeps its place and spelling.
    // Returns false when the value already held exactly this.
    bool set(std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data);
    bool remove(std::string_view name);
    void clear();
    // Room for `more` values beyond those held.
    void reserve_more(std::size_t more);

private:
    void close_holes() const;
    // Slots in written order; a removed value leaves an empty slot.
    mutable std::vector<std::optional<Value>> slots_;
    mutable std::unordered_map<std::string, std::size_t, NameHash, NameEqual> index_;  // name -> slot
    mutable std::size_t holes_ = 0;
};

struct Key;

// The subkeys of one key, listed by name ignoring case.
class SubkeyList {
public:
    SubkeyList() = default;
    SubkeyList(SubkeyList&&) noexcept = default;
    SubkeyList& operator=(SubkeyList&&) noexcept = default;
    ~SubkeyList();

    class const_iterator {
    public:
        explicit const_iterator(std::vector<Key*>::const_iterator at) : at_(at) {}
        const Key& operator*() const { return **at_; }
        const Key* operator->() const { return *at_; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        std::vector<Key*>::const_iterator at_;
    };

    std::size_t size() const { return by_name_.size(); }
    bool empty() const { return by_name_.empty(); }
    // The i-th subkey in name order (i < size()).
    Key& operator[](std::size_t i);
    const Key& operator[](std::size_t i) const;
    const_iterator begin() const;
    const_iterator end() const;

    Key* find(std::string_view name) const;
    // The subkey named `name`, added when missing.
    Key& add(std::string_view name, bool* created = nullptr);
    bool remove(std::string_view name);
    void clear();
    // Moves every subkey into `out`, leaving this list empty (for freeing a
    // tree level by level).
    void release_all(std::vector<std::unique_ptr<Key>>& out);

private:
    void sort() const;
    // Keyed by a view of each subkey's own name, which never changes.
    std::unordered_map<std::string_view, std::unique_ptr<Key>, NameHash, NameEqual> by_name_;
    mutable std::vector<Key*> sorted_;
    mutable bool sorted_ok_ = true;
};

// A key and everything below it.
struct Key {
    Key() = default;
    explicit Key(std::string n) : name(std::move(n)) {}
    Key(Key&&) noexcept = default;
    Key& operator=(Key&&) noexcept = default;
    ~Key();  // frees the subtree without recursion

    std::string name;   // as first written; fixed once the key is in a SubkeyList
    ValueList values;   // in the order first written
    SubkeyList subkeys; // sorted by name, letter case ignored

    Key* find_subkey(std::string_view n) { return subkeys.find(n); }
    const Key* find_subkey(std::string_view n) const { return subkeys.find(n); }
    // The subkey named `n`, added in its sorted place when missing.
    Key& add_subkey(std::string_view n, bool* created = nullptr) { return subkeys.add(n, created); }
    bool remove_subkey(std::string_view n) { return subkeys.remove(n); }

    const Value* find_value(std::string_view n) const { return values.find(n); }
    // Sets a value; a new name goes last, an existing one keeps its place and
    // spelling. Returns false when the value already held exactly this.
    bool set_value(std::string_view n, std::uint32_t type, std::vector<std::uint8_t> data) {
        return values.set(n, type, std::move(data));
    }
    bool remove_value(std::string_view n) { return values.remove(n); }
};

}  // namespace platform::hive
