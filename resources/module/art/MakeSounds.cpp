// Writes the three built-in event sounds (sounds/158.wav to 160.wav): short
// tones with a soft attack and decay, 16-bit mono at 22050 Hz, so that they
// play on any output and stay small.
//
//   build/resources/module/bv_makesounds resources/module/data
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Note {
    double hz; // 0: a pause
    double secs;
};

std::vector<std::int16_t> Render(const std::vector<Note>& notes, double amplitude) {
    std::vector<std::int16_t> samples;
    for (const Note& note : notes) {
        const int count = int(note.secs * kRate);
        const int edge = std::min(count / 4, kRate / 100); // 10 ms fade in
        for (int i = 0; i < count; ++i) {
            double value = 0;
            if (note.hz > 0) {
                double envelope = 1.0;
                if (i < edge)
                    envelope = double(i) / edge;
                // An exponential decay keeps the tone from clicking at its end.
                envelope *= std::exp(-3.0 * i / count) * (1.0 - double(i) / count);
                const double t = double(i) / kRate;
                value = std::sin(2 * kPi * note.hz * t) + 0.25 * std::sin(4 * kPi * note.hz * t);
                value *= envelope / 1.25;
            }
            samples.push_back(std::int16_t(std::lround(value * amplitude)));
        }
    }
    return samples;
}

void Put32(std::ofstream& out, std::uint32_t v) {
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(bytes, 4);
}

void Put16(std::ofstream& out, std::uint16_t v) {
    const char bytes[2] = {char(v), char(v >> 8)};
    out.write(bytes, 2);
}

bool WriteWave(const std::string& path, const std::vector<std::int16_t>& samples) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::uint32_t data = std::uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    Put32(out, 36 + data);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1); // PCM
    Put16(out, 1); // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.write("data", 4);
    Put32(out, data);
    for (std::int16_t s : samples)
        Put16(out, std::uint16_t(s));
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/sounds/";
    const double amplitude = 12000;
    // 158: a two-note chime; 159: three rising beeps; 160: one short low beep.
    const bool ok = WriteWave(folder + "158.wav", Render({{880, 0.18}, {1320, 0.24}}, amplitude)) &&
                    WriteWave(folder + "159.wav",
                              Render({{660, 0.09}, {0, 0.03}, {880, 0.09}, {0, 0.03}, {1100, 0.16}},
                                     amplitude)) &&
                    WriteWave(folder + "160.wav", Render({{440, 0.26}}, amplitude));
    if (!ok) {
        std::fprintf(stderr, "cannot write the sounds into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
