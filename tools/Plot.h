// A picture of a render for a quick look without a sound editor: the
// waveform of both channels on top (peak envelope per pixel column, the
// lanes marked +1, 0 and -1 full scale), a time ruler in seconds under it,
// and below that a spectrogram of the mid signal on a logarithmic frequency
// axis from 30 Hz to half the sample rate, labelled in Hz, its level in
// colour from -100 dBFS (dark) to 0 dBFS (pale), read on the colour bar at
// its right. Faint lines continue the ruler's ticks and the frequency marks
// across the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavo {

struct PlotLayout {
    int width = 1200;          // the waveform's and the spectrogram's, in pixels
    int waveHeight = 240;      // both channels, one lane each
    int spectrumHeight = 400;  // below the time ruler
    int fftSize = 4096;
};

// Where the parts lie in the picture, in pixels from its top left corner.
struct PlotFrame {
    int left;         // first column of the waveform and the spectrogram
    int waveTop;      // the left channel's lane; the right channel's follows a small gap below
    int rulerTop;     // the time ruler, under the waveform
    int spectrumTop;  // row 0 of the spectrogram
    int width;        // the whole picture
    int height;
};
PlotFrame plotFrame(const PlotLayout& layout);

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
