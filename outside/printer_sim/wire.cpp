/*
 * Implements the frame codec declared alongside: little-endian field helpers, header checks,
 * encoding, and the FrameReader buffer. FrameReader yields whole frames from a byte stream in
 * arrival order. Its first decode error sticks: after that, feed and next do nothing, because the
 * stream can no longer be split into frames.
 */
#include "outside/printer_sim/wire.h"

namespace twsim {

namespace {

// Low byte first; 0x1234 is written as 0x34, 0x12.
void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The getters do no bounds checks; decode_header ensures at least kHeaderSize bytes before calling
// them.
std::uint16_t get_u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// 1 to 10 are the request kinds, 64 and 65 Answer and Reply; this must track FrameKind.
bool known_kind(std::uint16_t k) {
    return (k >= 1 && k <= 10) || k == 64 || k == 65;
}

// Only the exact value kFlagRefusalOnly, and only on the three kinds that get a later Reply. For
// example, 0x0001 on ControlSet and 0x0003 on Send are both refused.
bool flags_allowed(std::uint16_t flags, std::uint16_t kind) {
    if (flags == 0) return true;
    const bool replied_later = kind == static_cast<std::uint16_t>(FrameKind::DeviceId) ||
                               kind == static_cast<std::uint16_t>(FrameKind::Send) ||
                               kind == static_cast<std::uint16_t>(FrameKind::Status);
    return flags == kFlagRefusalOnly && replied_later;
}

}  // namespace

std::string_view describe(WireResult r) {
    switch (r) {
        case WireResult::Ok: return "success";
        case WireResult::Failed: return "the printer could not do it";
        case WireResult::BadRequest: return "malformed request";
        case WireResult::UnknownChannel: return "the printer has no such channel";
        case WireResult::WrongMode: return "the channel does not offer this";
        case WireResult::BadControl: return "control assignment refused";
        case WireResult::NotOpen: return "the channel is not open";
    }
    return "unknown result";
}

WireResult check_channel(FrameKind kind, const contract::ChannelInfo* channel) {
    if (channel == nullptr) return WireResult::UnknownChannel;
    // Status is also accepted on a channel with commands, as wire.h says.
    if (kind == FrameKind::Send && !(channel->mode & contract::kModeCommands)) return WireResult::WrongMode;
    if (kind == FrameKind::Status && !(channel->mode & (contract::kModeStatus | contract::kModeCommands)))
        return WireResult::WrongMode;
    return WireResult::Ok;
}

Bytes encode_frame(FrameHeader header, std::span<const std::uint8_t> payload) {
    // The length field is written from the cut size, so header and payload always agree.
    if (payload.size() > kMaxPayload) payload = payload.first(kMaxPayload);
    Bytes out;
    out.reserve(kHeaderSize + payload.size());
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    put_u16(out, static_cast<std::uint16_t>(header.kind));
    put_u16(out, header.flags);
    put_u32(out, header.tag);
    put_u32(out, header.request_id);
    put_u32(out, header.channel);
    put_u32(out, static_cast<std::uint32_t>(header.result));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<FrameHeader> decode_header(std::span<const std::uint8_t> bytes, DecodeError* error) {
    // Reset first, so a nullopt for too few bytes reads as None and can be told apart from a
    // refusal.
    if (error) *error = DecodeError::None;
    if (bytes.size() < kHeaderSize) return std::nullopt;
    FrameHeader h;
    h.payload_length = get_u32(bytes, 0);
    std::uint16_t kind = get_u16(bytes, 4);
    h.flags = get_u16(bytes, 6);
    h.tag = get_u32(bytes, 8);
    h.request_id = get_u32(bytes, 12);
    h.channel = get_u32(bytes, 16);
    h.result = static_cast<std::int32_t>(get_u32(bytes, 20));
    DecodeError e = DecodeError::None;
    // Checked in this order and only the first fault is reported. h.kind is set only after the
    // kind is known valid.
    if (h.payload_length > kMaxPayload) e = DecodeError::Oversized;
    else if (!known_kind(kind)) e = DecodeError::BadKind;
    else if (!flags_allowed(h.flags, kind)) e = DecodeError::BadFlags;
    if (e != DecodeError::None) {
        if (error) *error = e;
        return std::nullopt;
    }
    h.kind = static_cast<FrameKind>(kind);
    return h;
}

void FrameReader::feed(std::span<const std::uint8_t> bytes) {
    // After an error, further bytes are ignored.
    if (error_ != DecodeError::None) return;
    // Drop what was handed out already before growing, so a long-lived
    // connection does not keep every byte it ever read.
    if (consumed_ > 0 && consumed_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
        consumed_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Frame> FrameReader::next() {
    if (error_ != DecodeError::None) return std::nullopt;
    std::span<const std::uint8_t> rest(buffer_.data() + consumed_, buffer_.size() - consumed_);
    // The header is judged as soon as its 24 bytes are here, before any payload arrives. A refused
    // header therefore fails the reader at once instead of waiting for its payload.
    if (rest.size() < kHeaderSize) return std::nullopt;
    DecodeError e;
    auto header = decode_header(rest.first(kHeaderSize), &e);
    if (!header) {
        error_ = e;
        return std::nullopt;
    }
    // An incomplete payload consumes nothing; the header is decoded again on the next call. The
    // subtraction cannot wrap because rest holds at least kHeaderSize bytes.
    if (rest.size() - kHeaderSize < header->payload_length) return std::nullopt;
    Frame f;
    f.header = *header;
    auto payload = rest.subspan(kHeaderSize, header->payload_length);
    f.payload.assign(payload.begin(), payload.end());
    // Advanced only after the whole frame has been copied out.
    consumed_ += kHeaderSize + header->payload_length;
    return f;
}

}  // namespace twsim
