/*
 * Finds the information file, either beside the program or appended to it and located through the
 * trailer, and turns it into an UnpackPlan for run_unpacking. prepare_unpacking runs first: it
 * reads the unpack keys, chooses where the first cabinet lies and checks free space. run_unpacking
 * then makes the unpacking folder and walks the cabinets through a staging folder named for the
 * process. It may start the set-up program, and it deletes the copied-out information file and the
 * temporary folder.
 */
#include "fdinst/unpack_job.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "fdinst/result_codes.h"
#include "platform/base/handle_table.h"
#include "platform/base/text.h"
#include "platform/kernel/wait.h"
#include "platform/machine/paths.h"
#include "platform/system/files.h"
#include "platform/system/process.h"

namespace fdinst {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPath = 260;  // the longest Windows path the copy-out writes

enum class CopyOut { Done, NoTrailer, NoProgram, TooLong, ReadWrite };

// Reads the trailer and writes the information file to FDINST.DAT in the
// temporary-files folder.
CopyOut copy_out(const fs::path& program, PayloadTrailer& trailer, fs::path& copied) {
    std::ifstream in(program, std::ios::binary);
    if (!in) return CopyOut::NoProgram;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    // The trailer is the file's last 32 bytes, so a shorter file has none.
    if (size < kTrailerSize) return CopyOut::NoTrailer;
    std::array<std::uint8_t, kTrailerSize> tail{};
    in.seekg(static_cast<std::streamoff>(size - kTrailerSize));
    if (!in.read(reinterpret_cast<char*>(tail.data()), kTrailerSize)) return CopyOut::ReadWrite;
    const auto decoded = decode_trailer(tail);
    if (!decoded) return CopyOut::NoTrailer;
    trailer = *decoded;
    // The information file must end before the trailer begins. The sum is taken in 64 bits, so two
    // large 32-bit fields cannot wrap. For a 1000-byte file with O = 900 and L = 80, 980 is above
    // 968, so this fails.
    if (std::uint64_t{trailer.info_offset} + trailer.info_length > size - kTrailerSize) return CopyOut::ReadWrite;
    const auto temp = platform::get_temp_path();
    if (!temp) return CopyOut::ReadWrite;
    const std::string windows_target = *temp + std::string(kCopiedInfoName);
    // The limit is checked on the Windows form (temporary folder plus FDINST.DAT), not on the host
    // path.
    if (windows_target.size() >= kMaxPath) return CopyOut::TooLong;
    const auto host = platform::to_host_path(windows_target);
    if (!host) return CopyOut::ReadWrite;
    // This length comes from the trailer, but the check above has already bounded it by the file's
    // size.
    std::vector<char> info(trailer.info_length);
    in.seekg(trailer.info_offset);
    if (!in.read(info.data(), static_cast<std::streamsize>(info.size()))) return CopyOut::ReadWrite;
    std::error_code ec;
    // A failure here is ignored, because it shows up as the write failing below.
    fs::create_directories(host->parent_path(), ec);
    std::ofstream out(*host, std::ios::binary | std::ios::trunc);
    out.write(info.data(), static_cast<std::streamsize>(info.size()));
    // The stream is closed before it is tested, so a failed final flush also counts as ReadWrite.
    out.close();
    if (!out) return CopyOut::ReadWrite;
    copied = *host;
    return CopyOut::Done;
}

std::string with_backslash(std::string path) {
    // An empty path becomes a lone backslash.
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

}  // namespace

fs::path beside_info_path(const fs::path& program) {
    std::string name = program.filename().string();
    // A case-insensitive ".exe" is dropped only when something comes before it: "Setup.EXE" gives
    // "Setup.dat", but ".exe" gives ".exe.dat".
    if (name.size() > 4 && platform::iequals(std::string_view(name).substr(name.size() - 4), ".exe")) {
        name.resize(name.size() - 4);
    }
    return program.parent_path() / (name + ".dat");
}

std::string information_text(const fs::path& program) {
    std::error_code ec;
    const fs::path beside = platform::find_case_insensitive(beside_info_path(program));
    std::ifstream in(fs::is_regular_file(beside, ec) ? beside : program, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A beside file's whole text is returned as it is. Without one, a program shorter than the
    // trailer has no information text.
    if (fs::is_regular_file(beside, ec) || text.size() < kTrailerSize) return fs::is_regular_file(beside, ec) ? text : "";
    std::array<std::uint8_t, kTrailerSize> tail{};
    std::memcpy(tail.data(), text.data() + text.size() - kTrailerSize, kTrailerSize);
    const auto trailer = decode_trailer(tail);
    if (!trailer || std::uint64_t{trailer->info_offset} + trailer->info_length > text.size() - kTrailerSize) return "";
    return text.substr(trailer->info_offset, trailer->info_length);
}

std::variant<InfoSource, std::int32_t> find_information(const fs::path& program) {
    std::error_code ec;
    const fs::path beside = platform::find_case_insensitive(beside_info_path(program));
    // The beside file wins, and it carries no trailer, so run_unpacking never deletes it.
    if (fs::is_regular_file(beside, ec)) return InfoSource{beside, std::nullopt};
    PayloadTrailer trailer;
    fs::path copied;
    switch (copy_out(program, trailer, copied)) {
    case CopyOut::Done: break;
    case CopyOut::NoTrailer: return copy_out_code(kCopyOutNoTrailer);
    case CopyOut::NoProgram: return copy_out_code(kCopyOutNoProgram);
    case CopyOut::TooLong: return copy_out_code(kCopyOutPathTooLong);
    case CopyOut::ReadWrite: return copy_out_code(kCopyOutReadWrite);
    }
    // The copy is opened once more, and code 6 is returned if it cannot be read.
    if (!std::ifstream(copied)) return kResultInfoMissing;
    return InfoSource{copied, trailer};
}

std::variant<UnpackPlan, std::int32_t> prepare_unpacking(const fs::path& program, const std::string& user_folder) {
    UnpackPlan plan;
    plan.program = program;
    plan.user_folder = user_folder;
    const fs::path source_folder = program.parent_path();
    std::error_code ec;
    const fs::path beside = platform::find_case_insensitive(beside_info_path(program));
    if (fs::is_regular_file(beside, ec)) {
        plan.info = InfoSource{beside, std::nullopt};
        plan.keys = read_unpack_info(beside);
        if (!plan.keys.file.empty()) {
            // Cabinets beside the program are looked up case-insensitively in the program's own
            // folder.
            const fs::path first = platform::find_case_insensitive(source_folder / plan.keys.file);
            plan.source = WalkSource{CabinetLocation{first}, source_folder, plan.keys.file};
        }
    } else {
        PayloadTrailer trailer;
        fs::path copied;
        const CopyOut result = copy_out(program, trailer, copied);
        // A missing trailer is code 10; any other copy-out failure is 11.
        if (result == CopyOut::NoTrailer) return kResultNoTrailer;
        if (result != CopyOut::Done) return kResultCopyOutFailed;
        plan.info = InfoSource{copied, trailer};
        plan.keys = read_unpack_info(copied);
        const std::uint64_t end = fs::file_size(program, ec);
        // The first cabinet runs from O + L up to where the trailer starts, and payload_end is not
        // read. With O = 4000, L = 500 and a 90032-byte program, that is bytes 4500 to 90000. If
        // the size cannot be read, the end given is 0.
        plan.source = WalkSource{CabinetLocation{program, std::uint64_t{trailer.info_offset} + trailer.info_length,
                                                 ec ? 0 : end - kTrailerSize},
                                 source_folder, program.filename().string()};
    }
    if (plan.keys.total <= 0 || plan.keys.total_size <= 0 || plan.source.first_name.empty()) return kResultInfoMissing;
    plan.mode = user_folder.empty() ? UnpackMode::Temporary : UnpackMode::Folder;

    std::string checked = user_folder;
    if (plan.mode == UnpackMode::Temporary) {
        const auto temp = platform::get_temp_path();
        if (!temp) return kResultOther;
        checked = *temp;
    }
    // The drive is the first three characters, as "C:\" from "C:\Temp\"; a shorter path gives code
    // 2.
    if (checked.size() < 3) return kResultDriveUnchecked;
    const auto space = platform::get_disk_free_space(checked.substr(0, 3));
    if (!space) return kResultDriveUnchecked;
    // The free space must cover total_size plus 200000 bytes: 1000000 bytes of files need 1200000
    // free.
    if (space->total_free_bytes < static_cast<std::uint64_t>(plan.keys.total_size) + kSpaceMargin) return kResultNoSpace;
    return plan;
}

std::int32_t run_unpacking(const UnpackPlan& plan, WalkEvents& events, const std::atomic<int>& go,
                           const UnpackHooks& hooks) {
    std::int32_t code = kResultDone;
    std::error_code ec;
    const auto temp = platform::get_temp_path();
    const auto temp_host = temp ? platform::to_host_path(*temp) : platform::Result<fs::path>(temp.error());
    std::string unpack_windows;
    fs::path unpack_host;
    if (plan.mode == UnpackMode::Temporary) {
        // Numbered folders 1 to 999 under kvtempfd are tried. Only the first one that does not
        // exist is attempted, so if creating it fails, or every number is taken, or there is no
        // temporary path, the code stays 3.
        code = kResultFolderNotCreated;
        for (int i = 1; temp_host && i <= 999; ++i) {
            const fs::path candidate = platform::find_case_insensitive(*temp_host / std::string(kTempFolderName) / std::to_string(i));
            if (fs::exists(candidate, ec)) continue;
            fs::create_directories(candidate, ec);
            if (!ec) {
                unpack_host = candidate;
                unpack_windows = *temp + std::string(kTempFolderName) + "\\" + std::to_string(i) + "\\";
                code = kResultDone;
            }
            break;
        }
    } else {
        unpack_windows = with_backslash(plan.user_folder);
        const auto host = platform::to_host_path(plan.user_folder);
        if (host) {
            unpack_host = *host;
            fs::create_directories(unpack_host, ec);
        }
        // A folder that cannot be mapped to a host path, or is still not a folder after creation,
        // gives code 3.
        if (!host || !fs::is_directory(unpack_host, ec)) code = kResultFolderNotCreated;
    }

    if (code == kResultDone) {
        // Staging goes in the host temporary folder, or in the unpacking folder when there is
        // none. It is removed after the walk whatever the walk returned.
        const fs::path staging = (temp_host ? *temp_host : unpack_host) / ("kvfdcab" + std::to_string(::getpid()));
        fs::create_directories(staging, ec);
        code = walk_cabinet_set(plan.source, unpack_host, staging, events, go).code();
        fs::remove_all(staging, ec);
    }

    // The set-up program runs only in temporary mode, after a walk that succeeded, and when
    // exepath is set. The dialog is hidden first, and the wait has no time limit.
    if (code == kResultDone && plan.mode == UnpackMode::Temporary && !plan.keys.exepath.empty()) {
        if (hooks.before_setup) hooks.before_setup();
        platform::ProcessOptions options;
        options.current_directory = unpack_windows;
        const std::string command = unpack_windows + plan.keys.exepath + " " + plan.keys.param;
        auto started = platform::create_process(command, options);
        if (!started) {
            code = kResultSetupNotStarted;
        } else {
            (void)platform::wait_for_process(started->process, platform::kInfinite);
            platform::close_handle(started->process);
        }
    }

    // Only a copied-out FDINST.DAT is deleted.
    if (plan.info.trailer) fs::remove(plan.info.info_file, ec);
    // The whole kvtempfd folder goes, numbered folders included. If that fails, report gets code 4
    // before the final code is returned.
    if (plan.mode == UnpackMode::Temporary && temp_host) {
        const fs::path folder = platform::find_case_insensitive(*temp_host / std::string(kTempFolderName));
        fs::remove_all(folder, ec);
        std::error_code gone;
        if ((ec || fs::exists(folder, gone)) && hooks.report) hooks.report(kResultTempNotRemoved);
    }
    return code;
}

}  // namespace fdinst
