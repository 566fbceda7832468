// twexporter-probe: reads one printer's status reply through TWAPI2 and writes
// it to standard output as a probe frame (probe_frame.h), for twexporter.
//
// It is a process of its own because TWAPI2's status request waits for the
// printer without a limit: the exporter holds each probe to the printer's
// timeout and ends it by its process id when the printer does not answer,
// which it could not do to a thread inside itself. The probe does not decode
// the reply; the exporter does, with the tools' one status decoder.
//
// usage: twexporter-probe printer|port NAME
#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/api_binding.h"
#include "contract/channel_info.h"
#include "contract/provider.h"
#include "contract/result_codes.h"
#include "platform/modules/library.h"
#include "tools/api_result_text.h"
#include "tools/exporter/probe_frame.h"

using namespace contract;

namespace {

// TWAPI2's kinds of name.
constexpr int kKindPort = 0;
constexpr int kKindPrinter = 1;

int answer(const twexporter::ProbeAnswer& a) {
    const std::string frame = twexporter::encode_probe_answer(a);
    std::fwrite(frame.data(), 1, frame.size(), stdout);
    return std::fflush(stdout) == 0 && a.answered ? 0 : 1;
}

int failed(std::string text) {
    twexporter::ProbeAnswer a;
    a.failure = std::move(text);
    return answer(a);
}

int failed_call(const char* call, int code) { return failed(std::string(call) + ": " + twtools::api_result_words(code)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string_view(argv[1]) != "printer" && std::string_view(argv[1]) != "port")) {
        std::fputs("usage: twexporter-probe printer|port NAME\n", stderr);
        return 2;
    }
    const int kind = std::string_view(argv[1]) == "port" ? kKindPort : kKindPrinter;
    const char* name = argv[2];

    auto module = platform::load_library("TWAPI2.DLL");
    if (!module) return failed("cannot load TWAPI2: " + module.error().describe());
    auto bound = bind_api(*module);
    if (!bound) return failed("TWAPI2: " + bound.error().describe());
    ApiBinding& api = *bound;
    if (int r = api.TWInitialize(); r != 0) return failed_call("TWInitialize", r);
    struct Release {
        ApiBinding& api;
        ~Release() { api.TWRelease(); }
    } release{api};

    // The channel table: null buffer first for its size, as the API wants.
    int size = 0;
    int r = api.TWGetAvailableChannel(kind, name, nullptr, &size);
    if (r != TW_BUFFER_TOO_SMALL) return failed_call("TWGetAvailableChannel", r);
    std::vector<unsigned char> table(static_cast<std::size_t>(size));
    r = api.TWGetAvailableChannel(kind, name, table.data(), &size);
    if (r < 0) return failed_call("TWGetAvailableChannel", r);
    const std::size_t listed = std::min(table.size(), static_cast<std::size_t>(r) * kChannelInfoSize);
    auto channels = decode_channel_table(std::span(table).first(listed));
    if (!channels) return failed("the channel table does not decode");
    const ChannelInfo* status = nullptr;
    for (const auto& c : *channels)
        if (c.mode & kModeStatus) {
            status = &c;
            break;
        }
    if (!status) return failed("the printer has no status channel");

    const auto number = static_cast<std::uint32_t>(status->channel);
    const int handle = api.TWOpenChannel(kind, name, static_cast<int>(number));
    if (handle <= 0) return failed_call("TWOpenChannel", handle);
    std::vector<unsigned char> reply(2048);
    int n = static_cast<int>(reply.size());
    r = api.TWGetStatus(handle, reply.data(), &n);
    if (r == TW_BUFFER_TOO_SMALL) {
        reply.resize(static_cast<std::size_t>(n));
        r = api.TWGetStatus(handle, reply.data(), &n);
    }
    api.TWCloseChannel(handle);
    if (r < 0) return failed_call("TWGetStatus", r);
    reply.resize(static_cast<std::size_t>(r));

    twexporter::ProbeAnswer a;
    a.answered = true;
    a.channel = number;
    a.reply.assign(reply.begin(), reply.end());
    return answer(a);
}
