// Makes the built-in sounds of the user interface as 16-bit mono PCM wave
// files: a short soft click for a tap and a two-blade shutter for a capture.
// Both are quiet (peak about a quarter of full scale), begin and end at
// silence so they never pop, and come out the same on every run (the noise
// has a fixed seed).
//
//   make_ui_sounds <resources folder>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kPeak = 0.25;  // of full scale

using Samples = std::vector<double>;

Samples Silence(double ms) { return Samples(static_cast<size_t>(ms * kRate / 1000.0), 0.0); }

// A fixed-seed generator, so that the files are the same on every run.
class Noise {
 public:
  double Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53) * 2.0 - 1.0;
  }

 private:
  uint64_t state_ = 0x5eed;
};

// A decaying tone with a short attack: the body of a tick or a clack.
void AddTone(Samples& s, double startMs, double hz, double decayMs, double gain) {
  const size_t start = static_cast<size_t>(startMs * kRate / 1000.0);
  const double attack = 0.0005 * kRate;
  for (size_t i = start; i < s.size(); ++i) {
    const double n = static_cast<double>(i - start);
    const double t = n / kRate;
    const double envelope = std::min(1.0, n / attack) * std::exp(-t * 1000.0 / decayMs);
    s[i] += gain * envelope * std::sin(2.0 * kPi * hz * t);
  }
}

// A burst of softened noise: the mechanical edge of a clack.
void AddBurst(Samples& s, double startMs, double decayMs, double gain, Noise& noise) {
  const size_t start = static_cast<size_t>(startMs * kRate / 1000.0);
  const double attack = 0.0003 * kRate;
  double low = 0.0;
  for (size_t i = start; i < s.size(); ++i) {
    const double n = static_cast<double>(i - start);
    const double envelope = std::min(1.0, n / attack) * std::exp(-n / kRate * 1000.0 / decayMs);
    low += 0.35 * (noise.Next() - low);  // a gentle low-pass takes the hiss off
    s[i] += gain * envelope * low;
  }
}

// Scales to the peak and fades the last few milliseconds to silence.
void Finish(Samples& s) {
  double peak = 0.0;
  for (double v : s) peak = std::max(peak, std::abs(v));
  const double scale = peak > 0.0 ? kPeak / peak : 0.0;
  const size_t fade = std::min(s.size(), static_cast<size_t>(0.004 * kRate));
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t left = s.size() - i;
    const double tail = left < fade ? static_cast<double>(left) / fade : 1.0;
    s[i] *= scale * tail;
  }
}

Samples Click() {
  Samples s = Silence(30);
  Noise noise;
  AddTone(s, 0, 2400, 4, 1.0);
  AddTone(s, 0, 1200, 6, 0.5);
  AddBurst(s, 0, 1.5, 0.6, noise);
  Finish(s);
  return s;
}

Samples Shutter() {
  Samples s = Silence(120);
  Noise noise;
  // The blades open, then close a little later and a little softer.
  AddBurst(s, 0, 6, 1.0, noise);
  AddTone(s, 0, 1500, 8, 0.6);
  AddTone(s, 0, 700, 14, 0.4);
  AddBurst(s, 62, 8, 0.8, noise);
  AddTone(s, 62, 1100, 10, 0.5);
  AddTone(s, 62, 550, 16, 0.35);
  Finish(s);
  return s;
}

void PutU32(std::ofstream& out, uint32_t v) {
  const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
  out.write(b, 4);
}

void PutU16(std::ofstream& out, uint16_t v) {
  const char b[2] = {char(v & 0xff), char((v >> 8) & 0xff)};
  out.write(b, 2);
}

bool WriteWave(const std::filesystem::path& path, const Samples& s) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const uint32_t dataBytes = static_cast<uint32_t>(s.size() * 2);
  out.write("RIFF", 4);
  PutU32(out, 36 + dataBytes);
  out.write("WAVEfmt ", 8);
  PutU32(out, 16);         // format chunk size
  PutU16(out, 1);          // PCM
  PutU16(out, 1);          // mono
  PutU32(out, kRate);      // samples per second
  PutU32(out, kRate * 2);  // bytes per second
  PutU16(out, 2);          // bytes per frame
  PutU16(out, 16);         // bits per sample
  out.write("data", 4);
  PutU32(out, dataBytes);
  for (double v : s) {
    const long q = std::lround(std::clamp(v, -1.0, 1.0) * 32767.0);
    PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(q)));
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_ui_sounds <resources folder>\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::path(argv[1]) / "sound";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  bool ok = true;
  for (const auto& [name, samples] : {std::pair{"click.wav", Click()}, std::pair{"capture.wav", Shutter()}}) {
    if (!WriteWave(folder / name, samples)) {
      std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
