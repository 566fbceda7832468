// A WAVE file for the sound tests: `samples` silent 8-bit mono samples at
// 8000 Hz, so it plays for samples / 8 milliseconds.
#pragma once

#include <cstdint>
#include <string>

namespace twtest {

inline std::string silent_wave(std::uint32_t samples) {
    std::string w = "RIFF";
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) w += static_cast<char>(v >> (8 * i));
    };
    auto put16 = [&](std::uint32_t v) {
        w += static_cast<char>(v);
        w += static_cast<char>(v >> 8);
    };
    put32(36 + samples);
    w += "WAVEfmt ";
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(8000);
    put32(8000);
    put16(1);
    put16(8);
    w += "data";
    put32(samples);
    w += std::string(samples, '\x80');
    return w;
}

}  // namespace twtest
