// Writes the five alarm sounds 0.wav .. 4.wav ("Sirene 1" .. "Sirene 5") into
// the folder given on the command line: 3 s each, 22050 Hz, mono, 16 bit.
// The sounds are synthesised here so that the program ships no recordings.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {
constexpr int kRate = 22050;
constexpr double kSeconds = 3.0;
constexpr double kPi = 3.14159265358979323846;

// Frequency (Hz) and loudness (0..1) of a sound at time t.
using TVoice = std::function<void(double t, double& freq, double& level)>;

double Tri(double x) { return 1.0 - 4.0 * std::fabs(x - std::floor(x + 0.5)); }  // -1..1, period 1

std::vector<int16_t> Render(const TVoice& voice, double brightness)
{
    const int n = static_cast<int>(kRate * kSeconds);
    std::vector<int16_t> out(n);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double freq = 0, level = 0;
        voice(t, freq, level);
        phase += freq / kRate;
        phase -= std::floor(phase);
        // A few odd harmonics make it carry like a horn.
        double s = std::sin(2 * kPi * phase) + brightness * std::sin(6 * kPi * phase) / 3 +
                   brightness * std::sin(10 * kPi * phase) / 5;
        s /= 1 + brightness * 0.53;
        const double fade = std::min({1.0, t / 0.01, (kSeconds - t) / 0.01});
        out[i] = static_cast<int16_t>(std::lround(s * level * fade * 0.7 * 32767));
    }
    return out;
}

void Put32(std::FILE* f, uint32_t v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void Put16(std::FILE* f, uint16_t v)
{
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);  // PCM
    Put16(f, 1);  // mono
    Put32(f, kRate);
    Put32(f, kRate * 2);
    Put16(f, 2);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, data);
    for (int16_t s : samples) Put16(f, static_cast<uint16_t>(s));
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::vector<std::pair<TVoice, double>> sirens = {
        // Sirene 1: the slow wail, up and down twice.
        {[](double t, double& f, double& l) { f = 600 + 800 * (0.5 + 0.5 * Tri(t / 1.5 - 0.25)); l = 1; }, 0.3},
        // Sirene 2: two tones, high and low, half a second each.
        {[](double t, double& f, double& l) { f = std::fmod(t, 1.0) < 0.5 ? 950 : 700; l = 1; }, 0.8},
        // Sirene 3: the yelp, fast sweeps four times a second.
        {[](double t, double& f, double& l) { f = 700 + 900 * std::fmod(t * 4, 1.0); l = 1; }, 0.5},
        // Sirene 4: a pulsing alarm beeper.
        {[](double t, double& f, double& l) { f = 2000; l = std::fmod(t, 0.25) < 0.15 ? 1 : 0; }, 0.2},
        // Sirene 5: the whoop, rising over a second and starting again.
        {[](double t, double& f, double& l) {
             const double x = std::fmod(t, 1.0);
             f = 500 + 1300 * x * x;
             l = x < 0.9 ? 1 : (1 - x) * 10;
         },
         0.4},
    };
    const std::string folder = argv[1];
    for (size_t i = 0; i < sirens.size(); ++i) {
        const std::string path = folder + "/" + std::to_string(i) + ".wav";
        if (!WriteWav(path, Render(sirens[i].first, sirens[i].second))) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
