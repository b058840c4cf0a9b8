#include "tools/Plot.h"

#include <fftw3.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "tools/AudioFile.h"

namespace kavo {

namespace {

constexpr double kLowestFrequency = 30.0;
constexpr double kFloorDb = -100.0;
constexpr int kGap = 4;
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    uint8_t r, g, b;
};

class Canvas {
public:
    Canvas(int width, int height) : width(width), height(height), pixels(size_t(width) * height * 3, 0) {}
    void set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    // Mixes `c` in with weight `a` (0..1), for the faint grid.
    void blend(int x, int y, Rgb c, double a) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
        p[0] = uint8_t(p[0] + (c.r - p[0]) * a);
        p[1] = uint8_t(p[1] + (c.g - p[1]) * a);
        p[2] = uint8_t(p[2] + (c.b - p[2]) * a);
    }
    void fill(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, c);
    }
    int width, height;
    std::vector<uint8_t> pixels;
};

// Dark violet through red and orange to pale yellow.
Rgb heat(double t) {
    static const double stops[5][3] = {
        {0, 0, 0}, {40, 0, 90}, {170, 20, 90}, {250, 140, 20}, {255, 255, 220}};
    t = std::clamp(t, 0.0, 1.0) * 4.0;
    const int i = std::min(3, int(t));
    const double f = t - i;
    return {uint8_t(stops[i][0] + (stops[i + 1][0] - stops[i][0]) * f),
            uint8_t(stops[i][1] + (stops[i + 1][1] - stops[i][1]) * f),
            uint8_t(stops[i][2] + (stops[i + 1][2] - stops[i][2]) * f)};
}

void drawWaveform(Canvas& canvas, const std::vector<float>& samples, int top, int laneHeight, Rgb colour) {
    const int width = canvas.width;
    const double half = (laneHeight - 2) / 2.0;
    const int centre = top + laneHeight / 2;
    canvas.fill(0, top, width, top + laneHeight, {20, 20, 24});
    for (int x = 0; x < width; ++x) canvas.set(x, centre, {60, 60, 66});
    const size_t n = samples.size();
    if (n == 0) return;
    for (int x = 0; x < width; ++x) {
        const size_t begin = size_t(double(x) * n / width);
        const size_t end = std::max(begin + 1, size_t(double(x + 1) * n / width));
        float low = 0.0f, high = 0.0f;
        for (size_t i = begin; i < end && i < n; ++i) {
            low = std::min(low, samples[i]);
            high = std::max(high, samples[i]);
        }
        const int y0 = centre - int(std::lround(std::min(1.0f, high) * half));
        const int y1 = centre - int(std::lround(std::max(-1.0f, low) * half));
        for (int y = y0; y <= y1; ++y) canvas.set(x, y, colour);
        if (high > 1.0f || low < -1.0f) canvas.set(x, top, {255, 40, 40});  // clipped here
    }
}

}  // namespace

double spectrogramRowFrequency(const PlotLayout& layout, double sampleRate, int row) {
    const double top = sampleRate / 2.0;
    const double position = 1.0 - (row + 0.5) / layout.spectrumHeight;  // 0 at the bottom, 1 at the top
    return kLowestFrequency * std::pow(top / kLowestFrequency, position);
}

bool encodePlot(std::vector<uint8_t>& png, const std::vector<float>& left, const std::vector<float>& right,
                double sampleRate, const PlotLayout& layout, std::string& error) {
    const int width = layout.width;
    const int lane = layout.waveHeight / 2;
    const int spectrumTop = 2 * lane + kGap;
    const int height = spectrumTop + layout.spectrumHeight;
    Canvas canvas(width, height);
    drawWaveform(canvas, left, 0, lane, {90, 200, 255});
    drawWaveform(canvas, right, lane, lane, {255, 170, 80});

    // Spectrogram: one Hann-windowed transform centred on each column.
    const int size = layout.fftSize;
    const size_t frames = std::min(left.size(), right.size());
    std::vector<double> window(size), input(size);
    double windowSum = 0.0;
    for (int i = 0; i < size; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / size);
        windowSum += window[i];
    }
    fftw_complex* spectrum = fftw_alloc_complex(size_t(size) / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(size, input.data(), spectrum, FFTW_ESTIMATE);
    std::vector<double> level(size_t(size) / 2 + 1);
    for (int x = 0; x < width; ++x) {
        const long long centre = frames == 0 ? 0 : (long long)((x + 0.5) * double(frames) / width);
        for (int i = 0; i < size; ++i) {
            const long long at = centre - size / 2 + i;
            const double mid = (at >= 0 && size_t(at) < frames) ? 0.5 * (double(left[at]) + right[at]) : 0.0;
            input[i] = mid * window[i];
        }
        fftw_execute(plan);
        // Amplitude relative to a full-scale sine: 2|X| / sum of the window.
        for (size_t k = 0; k < level.size(); ++k)
            level[k] = 2.0 * std::hypot(spectrum[k][0], spectrum[k][1]) / windowSum;
        for (int row = 0; row < layout.spectrumHeight; ++row) {
            // Rows near the top span many bins (take the strongest); rows
            // near the bottom fall between bins (interpolate).
            const double binLow = spectrogramRowFrequency(layout, sampleRate, row + 1) * size / sampleRate;
            const double binHigh = spectrogramRowFrequency(layout, sampleRate, row) * size / sampleRate;
            double amplitude = 0.0;
            if (binHigh - binLow >= 1.0) {
                for (size_t k = size_t(std::ceil(binLow)); k <= size_t(binHigh) && k < level.size(); ++k)
                    amplitude = std::max(amplitude, level[k]);
            } else {
                const double bin = std::min(0.5 * (binLow + binHigh), double(level.size() - 1));
                const size_t k = size_t(bin);
                const double f = bin - k;
                amplitude = level[k] * (1.0 - f) + (k + 1 < level.size() ? level[k + 1] : 0.0) * f;
            }
            const double db = amplitude > 0.0 ? 20.0 * std::log10(amplitude) : kFloorDb;
            canvas.set(x, spectrumTop + row, heat((db - kFloorDb) / -kFloorDb));
        }
    }
    fftw_destroy_plan(plan);
    fftw_free(spectrum);

    // Grid: seconds across the whole picture, decades in the spectrogram.
    const Rgb grid = {255, 255, 255};
    if (frames > 0) {
        const double seconds = frames / sampleRate;
        const double step = seconds > 120 ? 10.0 : 1.0;
        for (double t = step; t < seconds; t += step) {
            const int x = int(t / seconds * width);
            for (int y = 0; y < height; ++y) canvas.blend(x, y, grid, 0.18);
        }
    }
    for (double f : {100.0, 1000.0, 10000.0}) {
        if (f >= sampleRate / 2) continue;
        const double position = std::log(f / kLowestFrequency) / std::log(sampleRate / 2 / kLowestFrequency);
        const int y = spectrumTop + int((1.0 - position) * layout.spectrumHeight);
        for (int x = 0; x < width; ++x) canvas.blend(x, y, grid, 0.25);
    }

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t bytes = 0;
    if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, canvas.pixels.data(), 0, nullptr)) {
        error = std::string("cannot encode the picture: ") + image.message;
        return false;
    }
    png.resize(bytes);
    if (!png_image_write_to_memory(&image, png.data(), &bytes, 0, canvas.pixels.data(), 0, nullptr)) {
        error = std::string("cannot encode the picture: ") + image.message;
        return false;
    }
    png.resize(bytes);
    return true;
}

bool writePlot(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
               double sampleRate, const PlotLayout& layout, std::string& error) {
    std::vector<uint8_t> png;
    return encodePlot(png, left, right, sampleRate, layout, error) && writeWholeFile(path, png, error);
}

}  // namespace kavo
