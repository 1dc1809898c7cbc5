// Writes the station's two result sounds as 16-bit mono PCM WAV files:
//   orvida-tones <success.wav> <fail.wav>
// Success is a short rising pair of notes, failure a lower falling pair; each note fades in and
// out so that nothing clicks.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int sampleRate = 22050;
constexpr double pi = 3.14159265358979323846;

struct Note {
    double hz;
    double seconds;
};

void appendNote(std::vector<int16_t> &samples, Note note, double volume)
{
    const int count = static_cast<int>(note.seconds * sampleRate);
    const int fade = sampleRate / 100; // 10 ms
    for (int i = 0; i < count; ++i) {
        double envelope = 1.0;
        if (i < fade)
            envelope = double(i) / fade;
        else if (count - i < 4 * fade)
            envelope = double(count - i) / (4 * fade);
        const double t = double(i) / sampleRate;
        // A little of the octave above makes it rounder than a bare sine.
        const double wave = 0.8 * std::sin(2 * pi * note.hz * t) + 0.2 * std::sin(4 * pi * note.hz * t);
        samples.push_back(static_cast<int16_t>(wave * envelope * volume * 32767));
    }
}

void put16(std::FILE *file, uint16_t value)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    std::fwrite(bytes, 1, 2, file);
}

void put32(std::FILE *file, uint32_t value)
{
    put16(file, static_cast<uint16_t>(value));
    put16(file, static_cast<uint16_t>(value >> 16));
}

bool writeWav(const char *path, const std::vector<int16_t> &samples)
{
    std::FILE *file = std::fopen(path, "wb");
    if (!file)
        return false;
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, file);
    put32(file, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put32(file, 16);             // format chunk size
    put16(file, 1);              // PCM
    put16(file, 1);              // mono
    put32(file, sampleRate);
    put32(file, sampleRate * 2); // bytes per second
    put16(file, 2);              // bytes per frame
    put16(file, 16);             // bits per sample
    std::fwrite("data", 1, 4, file);
    put32(file, dataBytes);
    for (int16_t sample : samples)
        put16(file, static_cast<uint16_t>(sample));
    return std::fclose(file) == 0;
}

std::vector<int16_t> melody(std::initializer_list<Note> notes, double volume)
{
    std::vector<int16_t> samples;
    for (const Note &note : notes)
        appendNote(samples, note, volume);
    return samples;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <success.wav> <fail.wav>\n", argv[0]);
        return 2;
    }
    // E6 then A6; then A4 falling to E4.
    const bool ok = writeWav(argv[1], melody({{1318.5, 0.12}, {1760.0, 0.22}}, 0.5)) &&
                    writeWav(argv[2], melody({{440.0, 0.16}, {329.6, 0.30}}, 0.5));
    if (!ok) {
        std::perror("orvida-tones");
        return 1;
    }
    return 0;
}
