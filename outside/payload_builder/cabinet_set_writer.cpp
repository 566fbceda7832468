// The writer plans first and writes second: the plan cuts the stream of all
// files into cabinets and folders (where the joinable form of a crossing file
// fixes the folders), then each cabinet is laid out as header, folder table,
// file table and data blocks. A folder seen by a reader is a "logical" folder:
// it may run over several cabinets, and its blocks are 32768-byte steps from
// its own start, whichever cabinet they fall in.
#include "outside/payload_builder/cabinet_set_writer.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace payload_builder {

namespace {

// Each logical folder is cut into blocks of this many bytes counted from the folder's own start,
// so block edges follow the folder, not the cabinet.
constexpr std::uint64_t kBlock = 32768;
// A folder entry holds the data offset (4 bytes), the block count (2) and the compression type
// (2); each is written as zeros and filled in once the cabinet's data is laid out.
constexpr std::size_t kFolderEntrySize = 8;
constexpr std::uint16_t kFlagPrevious = 0x0001;
constexpr std::uint16_t kFlagNext = 0x0002;
// Folder indexes a file entry carries in place of a folder number when its data continues from the
// previous cabinet, into the next one, or both.
constexpr std::uint16_t kContinuedFromPrevious = 0xFFFD;
constexpr std::uint16_t kContinuedToNext = 0xFFFE;
constexpr std::uint16_t kContinuedBoth = 0xFFFF;
constexpr int kNone = -1;

// One cabinet's slice [start, end) of the joined stream, and the files cut at its two ends (kNone
// when a cut falls between files).
struct CabinetPlan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    int crossing_in = kNone;   // the file continued from the previous cabinet
    int crossing_out = kNone;  // the file continued into the next cabinet
};

struct Segment {  // the part of a logical folder inside one cabinet
    std::uint64_t folder_start = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::vector<int> files;
};

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_text(std::vector<std::uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// XORs the data onto sum as little-endian 32-bit words; bytes 01 02 03 04 add 0x04030201, and a
// tail of 01 02 adds 0x0102.
std::uint32_t checksum_over(const std::uint8_t* data, std::size_t size, std::uint32_t sum) {
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        sum ^= std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8 |
               std::uint32_t{data[i + 2]} << 16 | std::uint32_t{data[i + 3]} << 24;
    }
    // The last one to three bytes go in with the first of them highest.
    std::uint32_t rest = 0;
    for (; i < size; ++i) rest = rest << 8 | data[i];
    return sum ^ rest;
}

}  // namespace

std::uint32_t cabinet_block_checksum(const std::uint8_t* data, std::size_t size,
                                     std::uint16_t compressed_size, std::uint16_t uncompressed_size) {
    // The two sizes go in after the data as one more word, compressed size in the low half, so the
    // checksum covers the block's size fields too.
    const std::uint8_t sizes[4] = {static_cast<std::uint8_t>(compressed_size),
                                   static_cast<std::uint8_t>(compressed_size >> 8),
                                   static_cast<std::uint8_t>(uncompressed_size),
                                   static_cast<std::uint8_t>(uncompressed_size >> 8)};
    return checksum_over(sizes, 4, checksum_over(data, size, 0));
}

std::vector<CabinetImage> write_cabinet_set(const std::vector<CabinetFileEntry>& files,
                                            const CabinetSetOptions& options) {
    // At least 2 because planning may take one byte off a cabinet; with 1 a cabinet could end
    // where it starts and the planning loop would never move on.
    if (options.data_per_cabinet < 2) throw std::invalid_argument("a cabinet must hold at least 2 bytes");
    const int count = static_cast<int>(files.size());
    std::vector<std::uint64_t> offset(files.size());
    std::vector<std::uint8_t> stream;
    // Cabinets are cut from this one stream of all files without regard to file edges; offset
    // holds where each file starts in it.
    for (int f = 0; f < count; ++f) {
        offset[f] = stream.size();
        stream.insert(stream.end(), files[f].data.begin(), files[f].data.end());
    }
    const std::uint64_t total = stream.size();
    auto file_end = [&](int f) { return offset[f] + files[f].data.size(); };
    // The file a cut at `at` would split, one starting before and ending after it; a cut on a file
    // edge, or a zero-length file, gives kNone.
    auto crossing_at = [&](std::uint64_t at) {
        for (int f = 0; f < count; ++f) {
            if (offset[f] < at && at < file_end(f)) return f;
        }
        return kNone;
    };

    // Plan the cabinets and where logical folders start.
    std::vector<CabinetPlan> plan;
    std::set<std::uint64_t> folder_starts{0};
    std::vector<std::uint64_t> folder_of(files.size(), 0);
    std::uint64_t folder_start = 0;
    CabinetPlan cab;
    do {
        // A cabinet that does not continue a file opens a new logical folder at its own start; the
        // do-while still yields one cabinet when total is 0.
        if (cab.crossing_in == kNone) {
            folder_start = cab.start;
            folder_starts.insert(cab.start);
        }
        cab.end = std::min<std::uint64_t>(cab.start + options.data_per_cabinet, total);
        // A continued file that ends inside this cabinet closes its folder, so the continued
        // folder holds only that file and the rest starts a new folder right after it.
        if (cab.crossing_in != kNone && file_end(cab.crossing_in) < cab.end) {
            folder_start = file_end(cab.crossing_in);
            folder_starts.insert(folder_start);
        }
        cab.crossing_out = cab.end < total ? crossing_at(cab.end) : kNone;
        // Example: folder at 0, 65536 bytes per cabinet, a file cut at 65536; the end becomes
        // 65535, so block 32768 to 65536 keeps 32767 bytes here and 1 in the next cabinet.
        if (cab.crossing_out != kNone && (cab.end - folder_start) % kBlock == 0) {
            --cab.end;  // keep data on both sides of the split block
            cab.crossing_out = crossing_at(cab.end);
        }
        plan.push_back(cab);
        cab = CabinetPlan{cab.end, 0, cab.crossing_out, kNone};
    } while (cab.start < total);

    auto folder_end = [&](std::uint64_t start) {
        auto next = folder_starts.upper_bound(start);
        return next == folder_starts.end() ? total : *next;
    };
    auto name_of = [&](std::size_t i) { return options.name_prefix + std::to_string(i + 1) + ".CAB"; };
    auto disk_of = [&](std::size_t i) { return "Disk " + std::to_string(i + 1); };

    std::vector<CabinetImage> cabinets;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        const CabinetPlan& p = plan[k];
        const bool last = k + 1 == plan.size();
        std::vector<Segment> segments;
        std::uint64_t pos = p.start;
        // A continued file forms its own segment, in the folder it got in an earlier cabinet, up
        // to its end or this cabinet's end.
        if (p.crossing_in != kNone) {
            Segment s{folder_of[p.crossing_in], pos, std::min(file_end(p.crossing_in), p.end), {p.crossing_in}};
            pos = s.end;
            segments.push_back(s);
        }
        // A fresh folder follows unless the continued file covers this whole cabinet; it takes
        // each file starting in the rest of the slice, and in the last cabinet also zero-length
        // files at the very end.
        if (p.crossing_in == kNone || p.crossing_out != p.crossing_in) {
            Segment s{pos, pos, p.end, {}};
            for (int f = 0; f < count; ++f) {
                if (f == p.crossing_in) continue;
                const bool inside = offset[f] >= pos && (offset[f] < p.end || (last && offset[f] == p.end));
                if (inside) {
                    s.files.push_back(f);
                    folder_of[f] = pos;
                }
            }
            // A segment with neither bytes nor files is dropped, so no folder entry is empty.
            if (!s.files.empty() || s.start < s.end) segments.push_back(s);
        }

        std::vector<std::uint8_t> out;
        const std::uint16_t flags = (k > 0 ? kFlagPrevious : 0) | (last ? 0 : kFlagNext);
        out.insert(out.end(), {'M', 'S', 'C', 'F'});
        put32(out, 0);
        put32(out, 0);  // cbCabinet, patched below
        put32(out, 0);
        put32(out, 0);  // coffFiles, patched below
        put32(out, 0);
        out.push_back(3);  // format 1.3
        out.push_back(1);
        std::size_t file_entries = 0;
        for (const Segment& s : segments) file_entries += s.files.size();
        put16(out, static_cast<std::uint16_t>(segments.size()));
        put16(out, static_cast<std::uint16_t>(file_entries));
        put16(out, flags);
        put16(out, options.set_id);
        put16(out, static_cast<std::uint16_t>(k));
        if (k > 0) {
            put_text(out, name_of(k - 1));
            put_text(out, disk_of(k - 1));
        }
        if (!last) {
            put_text(out, name_of(k + 1));
            put_text(out, disk_of(k + 1));
        }
        const std::size_t folder_table = out.size();
        out.resize(out.size() + segments.size() * kFolderEntrySize);
        patch32(out, 16, static_cast<std::uint32_t>(out.size()));
        for (std::size_t s = 0; s < segments.size(); ++s) {
            for (int f : segments[s].files) {
                // Folders are numbered per cabinet in segment order; a file cut at either end gets
                // a continuation marker instead, 0xFFFF when the same file is cut at both.
                std::uint16_t folder = static_cast<std::uint16_t>(s);
                if (f == p.crossing_in) folder = f == p.crossing_out ? kContinuedBoth : kContinuedFromPrevious;
                else if (f == p.crossing_out) folder = kContinuedToNext;
                put32(out, static_cast<std::uint32_t>(files[f].data.size()));
                // Measured from the logical folder's start, which for a continued file may lie in
                // an earlier cabinet.
                put32(out, static_cast<std::uint32_t>(offset[f] - segments[s].folder_start));
                put16(out, folder);
                put16(out, files[f].dos_date);
                put16(out, files[f].dos_time);
                put16(out, files[f].attributes);
                put_text(out, files[f].name);
            }
        }
        for (std::size_t s = 0; s < segments.size(); ++s) {
            const Segment& seg = segments[s];
            const std::uint64_t fend = folder_end(seg.folder_start);
            std::uint16_t blocks = 0;
            patch32(out, folder_table + s * kFolderEntrySize, static_cast<std::uint32_t>(out.size()));
            // Starts at the block edge at or below the segment start: folder at 0 and segment at
            // 65535 gives 32768, the block split across cabinets.
            std::uint64_t bs = seg.folder_start + (seg.start - seg.folder_start) / kBlock * kBlock;
            for (; bs < seg.end; bs += kBlock, ++blocks) {
                const std::uint64_t be = std::min(bs + kBlock, fend);
                const std::uint64_t from = std::max(bs, seg.start);
                const std::uint64_t to = std::min(be, seg.end);
                const auto size = static_cast<std::uint16_t>(to - from);
                // Only the part holding a block's end carries its whole length; an earlier part
                // gets 0, so in the example above this cabinet writes 32767 bytes with 0 and the
                // next writes 1 byte with 32768.
                const auto whole = static_cast<std::uint16_t>(be <= seg.end ? be - bs : 0);
                put32(out, cabinet_block_checksum(stream.data() + from, size, size, whole));
                put16(out, size);
                put16(out, whole);
                out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(from),
                           stream.begin() + static_cast<std::ptrdiff_t>(to));
            }
            const std::size_t entry = folder_table + s * kFolderEntrySize;
            out[entry + 4] = static_cast<std::uint8_t>(blocks);
            out[entry + 5] = static_cast<std::uint8_t>(blocks >> 8);
            out[entry + 6] = 0;  // no compression
            out[entry + 7] = 0;
        }
        // The total size goes into the cbCabinet field at offset 8 only now that every byte is
        // written.
        patch32(out, 8, static_cast<std::uint32_t>(out.size()));
        cabinets.push_back(CabinetImage{name_of(k), std::move(out)});
    }
    return cabinets;
}

}  // namespace payload_builder
