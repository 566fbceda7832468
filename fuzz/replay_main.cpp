// Runs a fuzz target over saved inputs without libFuzzer, so the ordinary test
// run (any compiler, no fuzzing) replays every corpus:
//
//   <target>_replay FOLDER|FILE...
//
// Each file is given to LLVMFuzzerTestOneInput in a buffer of exactly its
// size, as libFuzzer gives it, so a sanitizer build catches a read past the
// end. A folder is read in name order. A folder without inputs is an error:
// a corpus that went missing must not pass as an empty one.
//
// One allocation larger than kAllocationCap ends the run, as libFuzzer's
// -malloc_limit_mb does in a campaign (scripts/fuzz.sh passes the same
// figure): the largest picture the image decoders accept needs 256 MiB, and
// no parser here has a reason to ask for more in one piece, so an input that
// makes one try is a fault even when the machine could have given it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr std::size_t kAllocationCapMiB = 512;
constexpr std::size_t kAllocationCap = kAllocationCapMiB << 20;

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer owns malloc: let it enforce the cap (the same figure).
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=512:allocator_may_return_null=0"; }
#elif !defined(__SANITIZE_THREAD__)
// Without a sanitizer, the C library's allocator stays underneath and only the
// size is looked at on the way in. free() and the aligned forms are the C
// library's own, which is right for blocks that come from it.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

[[noreturn]] void refuse_allocation(std::size_t size) {
    std::fprintf(stderr, "replay: an allocation of %zu bytes, above the cap of %zu MiB\n", size, kAllocationCapMiB);
    std::abort();
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
    if (size > kAllocationCap) refuse_allocation(size);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > kAllocationCap / size) refuse_allocation(count * size);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size) {
    if (size > kAllocationCap) refuse_allocation(size);
    return __libc_realloc(block, size);
}
#endif

namespace {

std::vector<std::uint8_t> read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replay(const std::filesystem::path& file) {
    std::fprintf(stderr, "replay: %s\n", file.c_str());
    std::vector<std::uint8_t> bytes = read_all(file);
    // A buffer of exactly the input's size; new[0] still gives a valid pointer.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    LLVMFuzzerTestOneInput(exact.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER|FILE...\n", argv[0]);
        return 2;
    }
    std::size_t total = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg = argv[i];
        std::vector<std::filesystem::path> inputs;
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            std::sort(inputs.begin(), inputs.end());
        } else if (std::filesystem::is_regular_file(arg)) {
            inputs.push_back(arg);
        }
        if (inputs.empty()) {
            std::fprintf(stderr, "replay: no inputs in %s\n", arg.c_str());
            return 1;
        }
        for (const auto& input : inputs) replay(input);
        total += inputs.size();
    }
    std::printf("replay: %zu inputs, none failed\n", total);
    return 0;
}
