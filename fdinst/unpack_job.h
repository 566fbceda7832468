// What Disklet does between the Start button and the end of the unpacking
// thread, without windows: finding and copying out the information file,
// the checks before the thread starts, and the thread's own work (the
// unpacking folder, the cabinet walk, the set-up program, the clean-up).
//
// Where the information file is: the program's own name with ".dat" beside
// the program (Disklet has no ".exe", so "Disklet.dat"; a program whose name
// ends in ".exe" has that replaced), with the cabinets as files beside it;
// otherwise the information file appended to the program, copied out to
// "FDINST.DAT" in the temporary-files folder, and the first cabinet read in
// place inside the program file.
//
// Paths: the program, folders and files are host paths inside; the user's
// folder and the set-up program's command line are Windows paths, as the
// person and the set-up program see them. The unpacking thread makes no
// folder the process's current one (that is one per process here and would
// move under the dialog); the set-up program is started with the unpacking
// folder as its current folder.
//
// Results are the installer's codes (result_codes.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "fdinst/cabinet_walk.h"
#include "fdinst/info_file.h"
#include "fdinst/payload_trailer.h"

namespace fdinst {

inline constexpr std::string_view kCopiedInfoName = "FDINST.DAT";
inline constexpr std::string_view kTempFolderName = "kvtempfd";
inline constexpr std::uint64_t kSpaceMargin = 200000;

struct InfoSource {
    std::filesystem::path info_file;              // host path
    std::optional<PayloadTrailer> trailer;       // set when the payload is appended
};

// The beside file's name for a program file.
std::filesystem::path beside_info_path(const std::filesystem::path& program);

// At start: the information file beside the program, or the appended one
// copied out. Fails with 100 x k + 6 (copy_out_code) or 6 when the
// information file cannot be opened.
std::variant<InfoSource, std::int32_t> find_information(const std::filesystem::path& program);

// The information file's text read where it lies (beside, or inside the
// program file) without copying anything out; empty when there is none.
std::string information_text(const std::filesystem::path& program);

enum class UnpackMode { Temporary = 0, Folder = 1 };

struct UnpackPlan {
    UnpackMode mode = UnpackMode::Temporary;
    std::filesystem::path program;
    InfoSource info;
    UnpackInfo keys;
    WalkSource source;
    std::string user_folder;  // Windows path, folder mode
};

// The checks on the dialog's thread before the unpacking thread starts:
// codes 10, 11, 6, 12, 2 and 7.
std::variant<UnpackPlan, std::int32_t> prepare_unpacking(const std::filesystem::path& program,
                                                         const std::string& user_folder);

// What the unpacking thread tells the dialog besides the walk's events.
struct UnpackHooks {
    std::function<void()> before_setup;             // hide the dialog
    std::function<void(std::int32_t)> report;       // an extra 1124 (code 4 before the last)
};

// The unpacking thread's work; returns the code of the final 1124 (a reader
// error as it travels).
std::int32_t run_unpacking(const UnpackPlan& plan, WalkEvents& events, const std::atomic<int>& go,
                           const UnpackHooks& hooks);

}  // namespace fdinst
