// PNG through cairo's own reader and writer, so the platform needs no image
// library of its own. cairo keeps premultiplied colours; an Image keeps
// straight ones, so both directions convert.
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/image/image_files.h"
#include "platform/image/internal/picture_limits.h"

namespace platform {
namespace {

// Cursor over the caller's bytes that cairo's stream reader pulls from; `pos` only grows and never
// passes `bytes.size()`, so the subtraction in read_chunk cannot wrap.
struct ReadState {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

// cairo asks for exactly `length` bytes on each call. A request running past the end fails the
// whole decode with a read error instead of handing back fewer bytes, so a truncated file ends as
// a cairo error status.
cairo_status_t read_chunk(void* closure, unsigned char* data, unsigned int length) {
    auto* st = static_cast<ReadState*>(closure);
    if (length > st->bytes.size() - st->pos) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, st->bytes.data() + st->pos, length);
    st->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// Appends each piece cairo produces, in order, to the vector passed as the closure; the finished
// vector is the whole PNG file.
cairo_status_t write_chunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Drops the surface's reference when the pointer goes, so every early return in the decoder and
// encoder releases it.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// cairo reads deep PNGs into wider formats; paint those onto ARGB32.
SurfacePtr as_argb32(cairo_surface_t* src) {
    int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
    // On failure cairo gives back an error surface, not null; decode_png checks that status after
    // the call.
    SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cairo_t* cr = cairo_create(out.get());
    // SOURCE copies each pixel with its alpha as it is, instead of compositing it over the new
    // surface's content.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Finishes cairo's rendering before the caller reads the pixel data through a raw pointer.
    cairo_surface_flush(out.get());
    return out;
}

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> file) {
    static constexpr std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), sig, 8) != 0) return Error{ERROR_BAD_FORMAT, "not a PNG file"};
    // The picture's size, from the header chunk that must come first, decides
    // whether it is decoded at all: cairo would make room for any size.
    static constexpr std::uint8_t header_chunk[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Signature, then the IHDR chunk's 4-byte length and 4-byte type, then its 13 data bytes. So
    // the width sits at offset 16 and the height at 20.
    if (file.size() < 8 + 8 + 13 || std::memcmp(file.data() + 8, header_chunk, 8) != 0)
        return Error{ERROR_BAD_FORMAT, "the PNG file does not start with its header chunk"};
    // Reads an unsigned big-endian 32-bit value, e.g. 00 00 01 00 gives 256. It is widened to
    // int64 so that values up to 4294967295 compare with the limits, and multiply in too_large,
    // without overflow.
    auto big_endian = [&](std::size_t at) {
        return static_cast<std::int64_t>((std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) |
                                         (std::uint32_t{file[at + 2]} << 8) | std::uint32_t{file[at + 3]});
    };
    const std::int64_t width = big_endian(16), height = big_endian(20);
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    // Zero sides are refused here, which leaves too_large the positive sides it expects.
    if (width == 0 || height == 0) return Error{ERROR_BAD_FORMAT, "a PNG picture of " + size};
    if (picture_limits::too_large(width, height))
        return Error{ERROR_BAD_FORMAT, "a PNG picture of " + size + " is too large"};
    // Reading starts again at offset 0, because cairo parses the signature and header itself.
    ReadState st{file, 0};
    SurfacePtr surface(cairo_image_surface_create_from_png_stream(read_chunk, &st));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return Error{ERROR_BAD_FORMAT, std::string("the PNG picture does not decode: ") +
                                           cairo_status_to_string(cairo_surface_status(surface.get()))};
    // ARGB32 and RGB24 both hold one native 32-bit 0xAARRGGBB word per pixel, which the loop below
    // reads directly; any other format is repainted first.
    cairo_format_t format = cairo_image_surface_get_format(surface.get());
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        surface = as_argb32(surface.get());
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return Error{ERROR_NOT_ENOUGH_MEMORY, "no memory for the PNG picture"};
        format = CAIRO_FORMAT_ARGB32;
    }
    // Required before touching the data directly, so that any pending cairo drawing has landed.
    cairo_surface_flush(surface.get());
    Image img;
    img.width = cairo_image_surface_get_width(surface.get());
    img.height = cairo_image_surface_get_height(surface.get());
    // 24 records that cairo decoded the PNG without an alpha channel.
    img.bits_per_pixel = format == CAIRO_FORMAT_RGB24 ? 24 : 32;
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Cannot overflow: the sides already passed the size limits.
    img.pixels.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y) {
        // A row can be wider than `width * 4` bytes, so each row is located by the stride.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < img.width; ++x) {
            std::uint32_t p = row[x];
            if (format == CAIRO_FORMAT_RGB24) {
                // cairo leaves the top byte of RGB24 undefined, so it is forced to opaque.
                p |= 0xFF000000;
            } else {
                std::uint32_t a = p >> 24;
                if (a == 0) {
                    // A fully transparent pixel keeps no colour and becomes 0, which also avoids
                    // dividing by zero.
                    p = 0;
                } else if (a != 255) {
                    // Undoes the premultiplication with rounding, e.g. a = 128, c = 64: (16320 +
                    // 64) / 128 = 128. The min keeps the result at most 255 should a channel
                    // exceed alpha.
                    auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
                    p = (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
                }
            }
            img.at(x, y) = p;
        }
    }
    return img;
}

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
    // The pixel count must match width times height, or the row loop below would read past
    // `pixels`.
    if (image.empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        return Error{ERROR_INVALID_PARAMETER, "a PNG needs a picture with pixels"};
    bool opaque = true;
    for (std::uint32_t p : image.pixels)
        if ((p >> 24) != 0xFF) {
            opaque = false;
            break;
        }
    // An all-opaque picture goes out as RGB24, so cairo writes a PNG without alpha.
    const cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    const int stride = cairo_format_stride_for_width(format, image.width);
    // cairo reports a negative stride for a width it cannot handle.
    if (stride <= 0) return Error{ERROR_INVALID_PARAMETER, "the picture is too wide for a PNG"};
    // Zero-filled, and each row is padded to cairo's stride.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(stride) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(buffer.data() + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t p = image.at(x, y);
            std::uint32_t a = p >> 24;
            // Premultiplies with rounding, e.g. a = 128, c = 255: (32640 + 127) / 255 = 128.
            // Opaque pixels, and those at alpha 255, pass unchanged.
            if (!opaque && a != 255) {
                auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
                p = (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
            }
            row[x] = p;
        }
    }
    // The surface only borrows `buffer`. It is declared after the buffer, so it is destroyed
    // first.
    SurfacePtr surface(cairo_image_surface_create_for_data(buffer.data(), format, image.width, image.height, stride));
    std::vector<std::uint8_t> out;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), write_chunk, &out);
    if (status != CAIRO_STATUS_SUCCESS)
        return Error{ERROR_WRITE_FAULT, std::string("cannot encode the PNG: ") + cairo_status_to_string(status)};
    return out;
}

Status write_png(const Image& image, const std::filesystem::path& file) {
    auto bytes = encode_png(image);
    if (!bytes) return bytes.error();
    // Written beside and renamed, so a reader never sees half a picture.
    std::filesystem::path tmp = file;
    // The process id keeps two processes writing the same target from sharing one temporary file.
    // The file sits in the target's directory, so the rename stays on one filesystem.
    tmp += ".tmp" + std::to_string(::getpid());
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return errno_error("fopen", tmp.string(), errno);
    bool ok = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
    // fclose runs even when fwrite failed, and its result counts too: buffered bytes are written
    // only at close, so a failure may show up only there.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        // Saved before remove can change errno.
        int err = errno;
        std::remove(tmp.c_str());
        return errno_error("write", tmp.string(), err);
    }
    // rename replaces an existing target in one step, so readers see either the old file or the
    // new one.
    if (std::rename(tmp.c_str(), file.c_str()) != 0) {
        int err = errno;
        std::remove(tmp.c_str());
        return errno_error("rename", file.string(), err);
    }
    return {};
}

}  // namespace platform
