// twmodel-res-assets OUTDIR: writes the pictures and sounds that KVRES.rc and
// KVWAVE.rc name into OUTDIR (bmp_<id>.bmp, ico_<id>.ico, wav_<id>.wav).
// The build runs it beside the copied scripts, so the library is whole in
// one folder; nothing here is downloaded or copied from elsewhere.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "outside/model_res/asset_files.h"
#include "outside/model_res/sample_art.h"

namespace fs = std::filesystem;
using namespace model_res;

namespace {

// The sounds of the states, by WAVE id: what the status table plays for a
// state (16001 paper out, 16003 paper jam, 16007 ink low, 16008 ink out,
// 16009 no communication, 16010 printer error) and further chimes a model
// may name.
const std::map<int, std::vector<Tone>>& sounds() {
    static const std::map<int, std::vector<Tone>> table = {
        {16001, {{880, 120}, {0, 60}, {660, 220}}},
        {16002, {{660, 100}, {880, 160}}},
        {16003, {{988, 80}, {0, 60}, {988, 80}, {0, 60}, {988, 80}}},
        {16004, {{523, 150}, {0, 50}, {523, 150}}},
        {16005, {{523, 90}, {659, 90}, {784, 160}}},
        {16006, {{740, 250}}},
        {16007, {{587, 120}, {0, 40}, {784, 180}}},
        {16008, {{392, 250}, {0, 50}, {330, 300}}},
        {16009, {{220, 150}, {0, 50}, {220, 150}, {0, 50}, {220, 150}}},
        {16010, {{784, 120}, {659, 120}, {523, 220}}},
    };
    return table;
}

void write(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void write_bitmap(const fs::path& dir, int id, const Canvas& picture) {
    auto bytes = encode_bmp(picture, kWhite);
    if (!bytes) throw std::runtime_error("bitmap " + std::to_string(id) + " has more than 256 colours");
    write(dir / ("bmp_" + std::to_string(id) + ".bmp"), *bytes);
}

void write_all(const fs::path& dir) {
    fs::create_directories(dir);
    write_bitmap(dir, 400, check_images());
    for (int id = 500; id <= 503; ++id) write_bitmap(dir, id, tray_preview(id));
    for (int id = 510; id <= 512; ++id) write_bitmap(dir, id, printer_picture(id));
    for (int id = 589; id <= 591; ++id) write_bitmap(dir, id, printing_frame(id));
    for (int i = 0; i < 4; ++i)
        for (int kind = 0; kind < 2; ++kind) {
            const int id = 15000 + 4 * i + kind;
            write_bitmap(dir, id, mark_picture(id));
            write_bitmap(dir, id + 2, mark_mask(id + 2));
        }
    for (int id : guide_picture_ids()) write_bitmap(dir, id, guide_picture(id));
    for (int id : icon_ids()) {
        std::vector<Canvas> sizes;
        for (int size : icon_sizes(id)) sizes.push_back(icon(id, size));
        write(dir / ("ico_" + std::to_string(id) + ".ico"), encode_ico(sizes));
    }
    for (const auto& [id, tones] : sounds()) write(dir / ("wav_" + std::to_string(id) + ".wav"), encode_wave(tones));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: twmodel-res-assets OUTDIR\n");
        return 2;
    }
    try {
        write_all(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "twmodel-res-assets: %s\n", e.what());
        return 1;
    }
    return 0;
}
