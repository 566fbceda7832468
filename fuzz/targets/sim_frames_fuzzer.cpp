// A stream of bytes on a simulated printer's socket, from a client or from the
// printer. The frame reader must hand out the same frames however the bytes
// arrive (all at once, or in pieces of any size), each frame encoding back to
// the bytes it was read from, and must stop for good at the first header it
// refuses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "outside/printer_sim/wire.h"

namespace {

using twsim::DecodeError;
using twsim::Frame;
using twsim::FrameReader;

constexpr std::size_t kByteAtATimeLimit = 1024;

struct Outcome {
    std::vector<Frame> frames;
    DecodeError error = DecodeError::None;
};

// Feeds the stream in pieces of `piece` bytes (0: all at once), taking every
// whole frame as soon as it is there.
Outcome read(std::span<const std::uint8_t> stream, std::size_t piece) {
    Outcome out;
    FrameReader reader;
    std::size_t fed = 0;
    do {
        const std::size_t n = piece == 0 ? stream.size() : std::min(piece, stream.size() - fed);
        reader.feed(stream.subspan(fed, n));
        fed += n;
        while (auto frame = reader.next()) out.frames.push_back(std::move(*frame));
    } while (fed < stream.size());
    out.error = reader.error();
    if (out.error != DecodeError::None) TWFUZZ_CHECK(!reader.next().has_value());
    return out;
}

bool same(const Frame& a, const Frame& b) {
    return twsim::encode_frame(a.header, a.payload) == twsim::encode_frame(b.header, b.payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    const Outcome whole = read(stream, 0);

    std::size_t at = 0;
    for (const Frame& frame : whole.frames) {
        TWFUZZ_CHECK(frame.payload.size() == frame.header.payload_length);
        TWFUZZ_CHECK(frame.payload.size() <= twsim::kMaxPayload);
        const auto encoded = twsim::encode_frame(frame.header, frame.payload);
        TWFUZZ_CHECK(encoded.size() <= size - at);
        TWFUZZ_CHECK(std::equal(encoded.begin(), encoded.end(), stream.begin() + static_cast<std::ptrdiff_t>(at)));
        at += encoded.size();
    }
    // The reader's verdict on the first header it did not hand out is the decoder's.
    if (size - at >= twsim::kHeaderSize) {
        DecodeError error = DecodeError::None;
        const auto header = twsim::decode_header(stream.subspan(at, twsim::kHeaderSize), &error);
        TWFUZZ_CHECK(error == whole.error);
        TWFUZZ_CHECK(header.has_value() == (error == DecodeError::None));
    } else {
        TWFUZZ_CHECK(whole.error == DecodeError::None);
    }

    for (std::size_t piece : {1, 7, 24, 25, 4096}) {
        // A byte at a time only over short streams, which reach every
        // boundary a long one has at a fraction of the cost.
        if (piece == 1 && size > kByteAtATimeLimit) continue;
        const Outcome pieces = read(stream, piece);
        TWFUZZ_CHECK(pieces.error == whole.error);
        TWFUZZ_CHECK(pieces.frames.size() == whole.frames.size());
        for (std::size_t i = 0; i < whole.frames.size(); ++i) TWFUZZ_CHECK(same(pieces.frames[i], whole.frames[i]));
    }
    return 0;
}
