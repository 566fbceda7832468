#include "platform/modules/builtin_libraries.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/modules/library.h"

namespace platform {
namespace {

struct Builtin {
    std::string base_name;
    BuiltinLibraryStart start;
};

struct Builtins {
    std::mutex lock;
    std::vector<Builtin> list;
};

// Reached from other libraries' static initialisers: made on first use.
Builtins& builtins() {
    static Builtins* b = new Builtins;
    return *b;
}

}  // namespace

void register_builtin_library(std::string_view base_name, BuiltinLibraryStart start) {
    Builtins& b = builtins();
    std::lock_guard guard(b.lock);
    for (Builtin& entry : b.list) {
        if (iequals(entry.base_name, base_name)) {
            entry.start = start;
            return;
        }
    }
    b.list.push_back({std::string(base_name), start});
}

bool start_builtin_library(std::string_view name) {
    std::string base = library_file_name(name);
    base.resize(base.size() - 3);  // ".so"
    BuiltinLibraryStart start = nullptr;
    {
        Builtins& b = builtins();
        std::lock_guard guard(b.lock);
        for (const Builtin& entry : b.list)
            if (iequals(entry.base_name, base)) start = entry.start;
    }
    if (!start) return false;
    start();
    return true;
}

}  // namespace platform
