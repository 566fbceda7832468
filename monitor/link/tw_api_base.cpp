#include "monitor/link/tw_api_base.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>

#include "monitor/trace/monitor_trace.h"
#include "platform/base/text.h"
#include "platform/modules/library.h"
#include "platform/system/registry.h"

namespace monitor {

namespace {
// Made as the library holding it loads, gone as it unloads.
CTwApiBase g_base;
}  // namespace

CTwApiBase& CTwApiBase::instance() { return g_base; }

// Unloaded with the process ending or the holder gone: the API library may
// already be finalised, so it is neither called nor freed here.
CTwApiBase::~CTwApiBase() = default;

std::string CTwApiBase::choose_library() const {
    auto key = platform::RegKey::open(platform::RootKey::LocalMachine, std::string(kDriverKeyPrefix) + driver_name_);
    if (!key) return {};
    auto value = key->query_string(kApiLibraryValue);
    if (!value) return {};
    // The value is read into 260 bytes.
    std::string name = value->substr(0, 259);
    return name;
}

int CTwApiBase::Initialize() {
    TraceScope scope("CTwApiBase::Initialize");
    if (module_ == platform::kNullHandle) {
        std::string chosen = library_name_;
        if (chosen.empty()) {
            chosen = choose_library();
            if (!chosen.empty()) {
                scope.line("TWAPIFile : %s\n", chosen);
                if (auto loaded = platform::load_library(chosen)) module_ = *loaded;
            }
            if (module_ == platform::kNullHandle) chosen = kDefaultApiLibrary;
        }
        if (module_ == platform::kNullHandle) {
            if (auto loaded = platform::load_library(chosen)) module_ = *loaded;
        }
        if (module_ != platform::kNullHandle) library_name_ = chosen;
        scope.line("TWAPILoad : %d\n", static_cast<int>(module_));
    }
    if (initialise_result_ < 0 && module_ != platform::kNullHandle) {
        auto bound = contract::bind_api(module_, contract::Exports::WithoutGetLocal);
        if (bound) {
            api_ = *bound;
            scope.line("Before:TWInitialize()\n");
            initialise_result_ = api_.TWInitialize();
            if (initialise_result_ == 0) m_bEnable = 1;
            scope.line("After:TWInitialize(), m_bEnable : %d\n", m_bEnable);
        }
    }
    return m_bEnable;
}

void CTwApiBase::Destroy() {
    if (references_ > 0) return;
    cache_.reset();
    if (initialise_result_ >= 0 && api_.TWRelease) {
        trace("Before:TWRelease()\n");
        if (api_.TWRelease() >= 0) initialise_result_ = -1;
        trace("After:TWRelease()\n");
    }
    if (module_ != platform::kNullHandle) (void)platform::free_library(module_);
    module_ = platform::kNullHandle;
    api_ = {};
    m_bEnable = 0;
    // A library freed is initialised afresh when loaded again, whatever its
    // last TWRelease answered.
    initialise_result_ = -1;
}

int CTwApiBase::GetChannelList(int kind, const char* name, const std::vector<contract::ChannelInfo>** entries) {
    if (entries) *entries = nullptr;
    if (!name) return 0;
    if (cache_ && cache_->kind == kind && platform::iequals(cache_->name, name) && !cache_->entries.empty()) {
        if (entries) *entries = &cache_->entries;
        return static_cast<int>(cache_->entries.size());
    }
    cache_.reset();
    if (!m_bEnable || !api_.TWGetAvailableChannel) return -1;
    int size = 0;
    if (api_.TWGetAvailableChannel(kind, name, nullptr, &size) != -4) return -1;
    // A size the API cannot mean (negative, or beyond a full table many times
    // over) is refused like a failed allocation.
    if (size < 0 || size > 64 * 1024) return -1;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size) + 1]());
    if (!buffer) return -1;
    int written = size;
    int count = api_.TWGetAvailableChannel(kind, name, buffer.get(), &written);
    if (count <= 0) return -1;
    // Never trust the count past the bytes the buffer holds.
    std::size_t whole = static_cast<std::size_t>(size) / contract::kChannelInfoSize;
    std::size_t usable = std::min({static_cast<std::size_t>(count), whole,
                                   static_cast<std::size_t>(contract::kMaxChannels)});
    if (usable == 0) return -1;
    auto decoded = contract::decode_channel_table(
        std::span<const std::uint8_t>(buffer.get(), usable * contract::kChannelInfoSize));
    if (!decoded) return -1;
    cache_ = CachedList{kind, name, std::move(*decoded)};
    if (entries) *entries = &cache_->entries;
    return static_cast<int>(cache_->entries.size());
}

}  // namespace monitor
