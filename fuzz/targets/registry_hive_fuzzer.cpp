// A hive file as a person may leave it: the bytes are decoded as regedit text,
// then stored as the machine's HKEY_LOCAL_MACHINE hive and read back through
// the registry, which must either refuse the whole hive or serve every key and
// value it took from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/system/internal/registry_hive.h"
#include "platform/system/registry.h"

namespace {

using platform::RegKey;
using platform::RootKey;

// Every key below `root`, each opened by the name enumeration gave for it.
// Walks with a list rather than recursion, so a deep hive tests the registry
// and not this walk.
void walk(const RegKey& root) {
    std::vector<RegKey> pending;
    auto top = root.open("");
    TWFUZZ_CHECK(top.ok());
    pending.push_back(std::move(*top));
    while (!pending.empty()) {
        RegKey key = std::move(pending.back());
        pending.pop_back();
        auto info = key.query_info();
        TWFUZZ_CHECK(info.ok());
        for (std::uint32_t i = 0;; ++i) {
            auto value = key.enum_value(i);
            if (!value) {
                TWFUZZ_CHECK(value.error().code == platform::ERROR_NO_MORE_ITEMS);
                TWFUZZ_CHECK(i == info->values);
                break;
            }
            auto again = key.query_value(value->name);
            TWFUZZ_CHECK(again.ok());
            TWFUZZ_CHECK(again->type == value->type && again->data == value->data);
        }
        for (std::uint32_t i = 0;; ++i) {
            auto name = key.enum_key(i);
            if (!name) {
                TWFUZZ_CHECK(name.error().code == platform::ERROR_NO_MORE_ITEMS);
                TWFUZZ_CHECK(i == info->subkeys);
                break;
            }
            auto sub = key.open(*name);
            TWFUZZ_CHECK(sub.ok());
            pending.push_back(std::move(*sub));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = twfuzz::as_text(data, size);
    auto document = platform::hive::decode(text, "fuzz.reg", platform::ERROR_BADDB);
    if (document) {
        for (const auto& section : document->sections) TWFUZZ_CHECK(!section.path.empty());
    } else {
        TWFUZZ_CHECK(document.error().code == platform::ERROR_BADDB);
    }

    static const std::filesystem::path hive_file = [] {
        std::filesystem::path folder = twfuzz::machine_root() / "registry";
        std::filesystem::create_directories(folder);
        return folder / "HKEY_LOCAL_MACHINE.reg";
    }();
    twfuzz::replace_file(hive_file, {data, size});

    RegKey root = RegKey::root(RootKey::LocalMachine);
    auto info = root.query_info();
    if (!info) {
        // A hive is taken whole or refused whole.
        TWFUZZ_CHECK(info.error().code == platform::ERROR_BADDB);
        return 0;
    }
    TWFUZZ_CHECK(document.ok());
    walk(root);

    // What the registry writes back must read again as the same tree.
    auto exported = root.export_text();
    TWFUZZ_CHECK(exported.ok());
    twfuzz::replace_file(hive_file, {reinterpret_cast<const std::uint8_t*>(exported->data()), exported->size()});
    auto again = root.export_text();
    TWFUZZ_CHECK(again.ok());
    TWFUZZ_CHECK(*again == *exported);
    return 0;
}
