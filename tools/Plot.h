// A picture of a render for a quick look without a sound editor: the
// waveform of both channels on top (peak envelope per pixel column), and
// below it a spectrogram of the mid signal on a logarithmic frequency axis
// from 30 Hz to half the sample rate, level in colour from -100 dBFS (dark)
// to 0 dBFS (white). Faint lines mark every second and 100 Hz, 1 kHz and
// 10 kHz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavo {

struct PlotLayout {
    int width = 1200;
    int waveHeight = 240;      // both channels, one lane each
    int spectrumHeight = 400;  // below a 4-pixel gap
    int fftSize = 4096;
};

// The frequency in Hz that spectrogram row `row` (0 = top) shows.
double spectrogramRowFrequency(const PlotLayout& layout, double sampleRate, int row);

// The PNG file's bytes. `left` and `right` are the rendered channels at
// `sampleRate`. False with `error` only if encoding fails.
bool encodePlot(std::vector<uint8_t>& png, const std::vector<float>& left, const std::vector<float>& right,
                double sampleRate, const PlotLayout& layout, std::string& error);

// encodePlot written to `path` through a temporary file.
bool writePlot(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
               double sampleRate, const PlotLayout& layout, std::string& error);

}  // namespace kavo
