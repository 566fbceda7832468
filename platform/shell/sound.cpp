/*
 * Records PlaySound and MessageBeep calls instead of playing audio: each public entry point
 * chooses between stopping, a resource, an alias or a file, and every outcome ends in record(),
 * which writes a ui/sounds.log line and appends to the in-process list. Found bytes pass through
 * play_found, which accepts only a RIFF WAVE whose length wave_length can compute; note_playing
 * then sets when an asynchronous sound ends. That end time, kept in the shared SoundState under
 * its mutex, is what still_playing checks for SND_NOSTOP, and a Stop record or
 * clear_recorded_sounds resets it.
 */
#include "platform/shell/sound.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/image/image_files.h"
#include "platform/machine/paths.h"
#include "platform/modules/library.h"
#include "platform/modules/resources.h"
#include "platform/shell/internal/ui_log.h"
#include "platform/system/files.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Shared by record, still_playing, note_playing and the test accessors; the one mutex guards both
// the list and the end time.
struct SoundState {
    std::mutex lock;
    std::vector<SoundRecord> records;
    std::optional<Clock::time_point> playing_until;  // an asynchronous sound; max() while it loops
};

SoundState& state() {
    static SoundState* s = new SoundState;  // never destroyed: sounds may play from static destructors
    return *s;
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The length of a RIFF WAVE in milliseconds, or nothing when it is not one.
std::optional<std::uint32_t> wave_length(std::span<const std::uint8_t> b) {
    if (b.size() < 12 || std::string_view(reinterpret_cast<const char*>(b.data()), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<const char*>(b.data()) + 8, 4) != "WAVE")
        return std::nullopt;
    std::uint32_t byte_rate = 0;
    std::optional<std::uint32_t> data_size;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        std::string_view id(reinterpret_cast<const char*>(b.data()) + at, 4);
        const std::uint32_t size = le32(b, at + 4);
        // The check is written as a subtraction so it cannot overflow; the loop condition already
        // keeps at + 8 within the buffer.
        if (size > b.size() - at - 8) return std::nullopt;
        if (id == "fmt ") {
            if (size < 16) return std::nullopt;
            // The byte rate sits 8 bytes into the fmt body, after the format tag, channel count
            // and sample rate.
            byte_rate = le32(b, at + 8 + 8);
        } else if (id == "data") {
            data_size = size;
        }
        // Chunks are padded to an even length, so a 7-byte chunk advances 8 + 7 + 1 = 16 bytes.
        at += 8 + size + (size & 1);
    }
    if (byte_rate == 0 || !data_size) return std::nullopt;
    // Widened to 64 bits so that size times 1000 cannot overflow; for example, 8000 data bytes at
    // 16000 bytes per second gives 500 ms.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*data_size) * 1000 / byte_rate);
}

const char* kind_word(SoundRecord::Kind k) {
    switch (k) {
    case SoundRecord::Kind::Play: return "play";
    case SoundRecord::Kind::Stop: return "stop";
    case SoundRecord::Kind::Default: return "default";
    case SoundRecord::Kind::Beep: return "beep";
    }
    return "?";
}

// The log line is written before the lock is taken; a Stop clears the end time so that a later
// SND_NOSTOP play is not refused.
void record(SoundRecord r) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%X", r.flags);
    std::string line = std::string(kind_word(r.kind)) + " sound=" + r.sound;
    if (!r.module.empty()) line += " module=" + r.module;
    line += " bytes=" + std::to_string(r.bytes) + " ms=" + std::to_string(r.milliseconds) + " flags=" + flags;
    (void)append_ui_log("sounds.log", line);
    SoundState& s = state();
    std::lock_guard guard(s.lock);
    if (r.kind == SoundRecord::Kind::Stop) s.playing_until.reset();
    s.records.push_back(std::move(r));
}

bool still_playing() {
    SoundState& s = state();
    std::lock_guard guard(s.lock);
    return s.playing_until && Clock::now() < *s.playing_until;
}

// A synchronous play counts as finished at once, a looping one never ends until stopped, and any
// other asynchronous play lasts for its length.
void note_playing(std::uint32_t flags, std::uint32_t ms) {
    SoundState& s = state();
    std::lock_guard guard(s.lock);
    if (!(flags & SND_ASYNC)) {
        s.playing_until.reset();
    } else if (flags & SND_LOOP) {
        s.playing_until = Clock::time_point::max();
    } else {
        s.playing_until = Clock::now() + std::chrono::milliseconds(ms);
    }
}

// An empty name when the module's file name cannot be found.
std::string module_name(Handle module) {
    auto name = get_module_file_name(module);
    return name ? *name : std::string();
}

// Plays bytes that were found: checks them, records the play.
bool play_found(std::span<const std::uint8_t> bytes, SoundRecord r) {
    auto ms = wave_length(bytes);
    if (!ms) {
        set_last_error(ERROR_BAD_FORMAT, r.sound + " is not a WAVE sound");
        return false;
    }
    // The format is checked first, so a bad WAVE fails with ERROR_BAD_FORMAT even while another
    // sound plays; a refusal here records nothing and leaves the end time as it was.
    if ((r.flags & SND_NOSTOP) && still_playing()) return false;
    r.bytes = static_cast<std::uint32_t>(bytes.size());
    r.milliseconds = *ms;
    note_playing(r.flags, *ms);
    record(std::move(r));
    return true;
}

// The default sound is recorded under the requested name, yet the call still reports failure.
bool not_found(SoundRecord r) {
    if (!(r.flags & SND_NODEFAULT)) {
        r.kind = SoundRecord::Kind::Default;
        record(std::move(r));
    }
    return false;
}

bool stop(Handle module, std::uint32_t flags) {
    SoundRecord r;
    r.kind = SoundRecord::Kind::Stop;
    r.flags = flags;
    if (module != kNullHandle) r.module = module_name(module);
    record(std::move(r));
    return true;
}

// Resource name and module are filled in before the lookup, so a "default" record still shows what
// was asked for.
bool play_resource(const ResourceName& name, Handle module, std::uint32_t flags) {
    SoundRecord r;
    r.sound = name.to_string();
    r.module = module_name(module);
    r.flags = flags;
    auto bytes = resource_bytes(module, name, RT_WAVE);
    if (!bytes) return not_found(std::move(r));
    return play_found(*bytes, std::move(r));
}

}  // namespace

bool play_sound(const ResourceName& name, Handle module, std::uint32_t flags) {
    if (name.empty() || (flags & SND_PURGE)) return stop(module, flags);
    // SND_RESOURCE is added so that the recorded flags show how the sound was named.
    return play_resource(name, module, flags | SND_RESOURCE);
}

bool play_sound(const char* name, Handle module, std::uint32_t flags) {
    if (!name || !*name || (flags & SND_PURGE)) return stop(module, flags);
    // SND_RESOURCE's value contains the SND_MEMORY bit, so memory is refused only when the full
    // SND_RESOURCE mask is absent.
    if (flags & SND_MEMORY && (flags & SND_RESOURCE) != SND_RESOURCE) {
        set_last_error(ERROR_NOT_SUPPORTED, "sounds from memory are not offered");
        return false;
    }
    if ((flags & SND_RESOURCE) == SND_RESOURCE) return play_resource(ResourceName(name), module, flags);
    SoundRecord r;
    r.sound = name;
    r.flags = flags;
    // An alias is recorded without any lookup and with length 0, so an asynchronous alias ends at
    // once unless it loops; with SND_FILENAME as well, the name is treated as a file.
    if ((flags & SND_ALIAS) && !(flags & SND_FILENAME)) {
        if ((flags & SND_NOSTOP) && still_playing()) return false;
        note_playing(flags, 0);
        record(std::move(r));
        return true;
    }
    auto host = to_host_path(name);
    if (!host) return not_found(std::move(r));
    auto bytes = read_file_bytes(find_case_insensitive(*host));
    if (!bytes) return not_found(std::move(r));
    // The record keeps the Windows form of the path actually found, with its real letter case.
    r.sound = to_windows_path(find_case_insensitive(*host));
    return play_found(*bytes, std::move(r));
}

// The beep type is kept in hex as the sound name, with no flags.
bool message_beep(std::uint32_t type) {
    SoundRecord r;
    r.kind = SoundRecord::Kind::Beep;
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", type);
    r.sound = text;
    record(std::move(r));
    return true;
}

std::vector<SoundRecord> recorded_sounds() {
    SoundState& s = state();
    std::lock_guard guard(s.lock);
    return s.records;
}

// The end time is reset as well, so a test that starts after clearing is never refused by
// SND_NOSTOP.
void clear_recorded_sounds() {
    SoundState& s = state();
    std::lock_guard guard(s.lock);
    s.records.clear();
    s.playing_until.reset();
}

}  // namespace platform
