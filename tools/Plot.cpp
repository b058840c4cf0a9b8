/*
 * Draws a stereo render into an RGB pixel buffer and encodes it as a PNG. encodePlot asks
 * plotFrame where each part lies, fills the background, draws both waveform lanes, computes the
 * spectrogram column by column, and then lays the grid lines, labels and colour bar on top before
 * handing the pixels to libpng. spectrogramRowFrequency defines the logarithmic frequency axis and
 * frequencyRow inverts it, so the two must change together. The grid is blended into pixels that
 * are already there, which is why it has to come after the lanes and the spectrogram.
 */
#include "tools/Plot.h"

#include <fftw3.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/Units.h"
#include "tools/AudioFile.h"

namespace kavo {

namespace {

// The bottom edge of the logarithmic axis. It has to stay above zero and below half the sample
// rate, since both axis functions take the ratio of the two.
constexpr double kLowestFrequency = 30.0;
// Must be negative: its magnitude divides the colour scale. A multiple of 20 puts the last label
// of the level scale on the bar's bottom row.
constexpr double kFloorDb = -100.0;
// Margins around the waveform and the spectrogram: level and frequency
// labels on the left, the colour bar and its dB labels on the right.
constexpr int kMarginLeft = 72;
constexpr int kMarginRight = 92;
constexpr int kMarginTop = 12;
constexpr int kMarginBottom = 12;
constexpr int kRulerHeight = 30;
constexpr int kLaneGap = 16;  // between the two channels' lanes, for their labels
constexpr int kTickLength = 6;
// Ruler ticks at least this far apart.
constexpr int kMinTickSpacing = 70;

struct Rgb {
    uint8_t r, g, b;
};

// Rows run from top to bottom, three bytes a pixel in red, green, blue order without padding,
// which is the layout encodePlot describes to libpng. set and blend drop coordinates outside the
// picture, so drawing code may run over an edge.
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
        // The difference may be negative, as the bytes promote to int; the result lies between the
        // two values. Mixing 255 into 20 at 0.18 gives 20 + 235 * 0.18 = 62.3, stored as 62.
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

// A 5 x 7 pixel font for the labels, drawn at twice its size: each glyph is
// seven rows of five bits, the high bit on the left.
constexpr int kGlyphScale = 2;
constexpr int kGlyphAdvance = 6 * kGlyphScale;
constexpr int kGlyphHeight = 7 * kGlyphScale;

struct Glyph {
    char c;
    uint8_t rows[7];
};

constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'-', {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}}, {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
};

const Rgb kTextColour = {205, 205, 212};
const Rgb kMarginColour = {14, 14, 17};

int textWidth(const char* text) {
    const int n = int(std::strlen(text));
    // The blank column after the last character is not counted, so "+1" measures 2 * 12 - 2 = 22
    // pixels.
    return n == 0 ? 0 : n * kGlyphAdvance - kGlyphScale;
}

// Draws text with its top left corner at (x, y); characters without a
// glyph leave a space.
void drawText(Canvas& canvas, int x, int y, const char* text, Rgb colour) {
    for (; *text != '\0'; ++text, x += kGlyphAdvance) {
        const Glyph* glyph = nullptr;
        for (const Glyph& g : kFont)
            if (g.c == *text) glyph = &g;
        if (glyph == nullptr) continue;
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column)
                if (glyph->rows[row] & (0x10 >> column))
                    canvas.fill(x + column * kGlyphScale, y + row * kGlyphScale,
                                x + (column + 1) * kGlyphScale, y + (row + 1) * kGlyphScale, colour);
    }
}

// Dark violet through red and orange to pale yellow.
Rgb heat(double t) {
    static const double stops[5][3] = {
        {0, 0, 0}, {40, 0, 90}, {170, 20, 90}, {250, 140, 20}, {255, 255, 220}};
    // Four segments join the five stops. t = 0.625 becomes 2.5, halfway from stop 2 to stop 3,
    // giving {210, 80, 55}.
    t = std::clamp(t, 0.0, 1.0) * 4.0;
    // Capped at 3 so that t = 1 ends on stop 4 with f = 1 and does not read past the table.
    const int i = std::min(3, int(t));
    const double f = t - i;
    return {uint8_t(stops[i][0] + (stops[i + 1][0] - stops[i][0]) * f),
            uint8_t(stops[i][1] + (stops[i + 1][1] - stops[i][1]) * f),
            uint8_t(stops[i][2] + (stops[i + 1][2] - stops[i][2]) * f)};
}

// One channel's lane: peak envelope per column, the level scale (+1, 0 and
// -1 full scale) and the channel's letter in the left margin.
void drawWaveform(Canvas& canvas, const std::vector<float>& samples, int left, int width, int top,
                  int laneHeight, const char* channel, Rgb colour) {
    // A lane of 120 rows has half = 59 and its centre at top + 60, so full scale lies at top + 1
    // and top + 119. The first row is then left for the clipping mark.
    const double half = (laneHeight - 2) / 2.0;
    const int centre = top + laneHeight / 2;
    canvas.fill(left, top, left + width, top + laneHeight, {20, 20, 24});
    for (int x = 0; x < width; ++x) canvas.set(left + x, centre, {60, 60, 66});
    const struct {
        const char* label;
        int y;
    } marks[] = {{"+1", centre - int(half)}, {"0", centre}, {"-1", centre + int(half)}};
    for (const auto& m : marks) {
        canvas.fill(left - kTickLength, m.y, left, m.y + 1, kTextColour);
        drawText(canvas, left - kTickLength - 4 - textWidth(m.label), m.y - kGlyphHeight / 2, m.label,
                 kTextColour);
    }
    drawText(canvas, 6, centre - kGlyphHeight / 2, channel, colour);
    const size_t n = samples.size();
    if (n == 0) return;
    for (int x = 0; x < width; ++x) {
        // Each column covers its proportional share of the samples. The share is at least one
        // sample, so 600 samples over 1200 columns show each sample in two columns rather than
        // leaving gaps.
        const size_t begin = size_t(double(x) * n / width);
        const size_t end = std::max(begin + 1, size_t(double(x + 1) * n / width));
        // Starting from zero ties the bar to the centre line: samples from 0.2 to 0.5 are drawn
        // from 0 to 0.5.
        float low = 0.0f, high = 0.0f;
        for (size_t i = begin; i < end && i < n; ++i) {
            low = std::min(low, samples[i]);
            high = std::max(high, samples[i]);
        }
        const int y0 = centre - int(std::lround(std::min(1.0f, high) * half));
        const int y1 = centre - int(std::lround(std::max(-1.0f, low) * half));
        for (int y = y0; y <= y1; ++y) canvas.set(left + x, y, colour);
        if (high > 1.0f || low < -1.0f) canvas.set(left + x, top, {255, 40, 40});  // clipped here
    }
}

// The spectrogram row (0 = top) that shows frequency hz: the inverse of
// spectrogramRowFrequency, rounded.
int frequencyRow(const PlotLayout& layout, double sampleRate, double hz) {
    // At 48 kHz and 400 rows, 1000 Hz has position 0.525 and lands on row 190. Half the sample
    // rate itself would round to row -1, so the caller skips marks at or above it.
    const double position = std::log(hz / kLowestFrequency) / std::log(sampleRate / 2.0 / kLowestFrequency);
    return int(std::lround((1.0 - position) * layout.spectrumHeight - 0.5));
}

// The ruler's step in seconds: the shortest of 1, 2 and 5 times a power of
// ten that keeps the ticks kMinTickSpacing pixels apart.
double rulerStep(double seconds, int width) {
    // Ten seconds over 1200 pixels want at least 10 * 70 / 1200 = 0.583 s, so 0.5 is passed over
    // and the step is 1 s, or 120 pixels.
    const double wanted = seconds * kMinTickSpacing / std::max(1, width);
    for (double decade = 0.001; decade < 1e6; decade *= 10.0)
        for (double m : {1.0, 2.0, 5.0})
            if (m * decade >= wanted) return m * decade;
    return 1e6;
}

}  // namespace

PlotFrame plotFrame(const PlotLayout& layout) {
    PlotFrame frame;
    frame.left = kMarginLeft;
    frame.waveTop = kMarginTop;
    // Halving and doubling drops the odd row of an odd waveHeight, as encodePlot's lane height
    // does. The default layout gives rulerTop 12 + 240 + 16 = 268, spectrumTop 298 and a picture
    // of 1364 x 710.
    frame.rulerTop = frame.waveTop + 2 * (layout.waveHeight / 2) + kLaneGap;
    frame.spectrumTop = frame.rulerTop + kRulerHeight;
    frame.width = kMarginLeft + layout.width + kMarginRight;
    frame.height = frame.spectrumTop + layout.spectrumHeight + kMarginBottom;
    return frame;
}

double spectrogramRowFrequency(const PlotLayout& layout, double sampleRate, int row) {
    const double top = sampleRate / 2.0;
    // Half a row is added to take the row's middle, so row 0 lies just under half the sample rate:
    // about 23.8 kHz at 48 kHz with 400 rows.
    const double position = 1.0 - (row + 0.5) / layout.spectrumHeight;  // 0 at the bottom, 1 at the top
    return kLowestFrequency * std::pow(top / kLowestFrequency, position);
}

bool encodePlot(std::vector<uint8_t>& png, const std::vector<float>& left, const std::vector<float>& right,
                double sampleRate, const PlotLayout& layout, std::string& error) {
    const PlotFrame frame = plotFrame(layout);
    const int width = layout.width;
    const int lane = layout.waveHeight / 2;
    const int spectrumTop = frame.spectrumTop;
    const int height = frame.height;
    Canvas canvas(frame.width, height);
    canvas.fill(0, 0, frame.width, height, kMarginColour);
    drawWaveform(canvas, left, frame.left, width, frame.waveTop, lane, "L", {90, 200, 255});
    drawWaveform(canvas, right, frame.left, width, frame.waveTop + lane + kLaneGap, lane, "R",
                 {255, 170, 80});

    // Spectrogram: one Hann-windowed transform centred on each column.
    const int size = layout.fftSize;
    // The spectrogram and the ruler use the length both channels share, while each waveform lane
    // is stretched over its own channel's length.
    const size_t frames = std::min(left.size(), right.size());
    std::vector<double> window(size), input(size);
    double windowSum = 0.0;
    for (int i = 0; i < size; ++i) {
        // Dividing by size gives the periodic Hann window, whose sum is size / 2: 2048 for the
        // default 4096.
        window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / size);
        windowSum += window[i];
    }
    // A real input of size samples needs size / 2 + 1 complex bins. The plan keeps the addresses
    // of input and spectrum, so neither may be reallocated until it is destroyed.
    fftw_complex* spectrum = fftw_alloc_complex(size_t(size) / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(size, input.data(), spectrum, FFTW_ESTIMATE);
    std::vector<double> level(size_t(size) / 2 + 1);
    for (int x = 0; x < width; ++x) {
        const long long centre = frames == 0 ? 0 : (long long)((x + 0.5) * double(frames) / width);
        for (int i = 0; i < size; ++i) {
            // Signed, since windows near the start reach before sample 0. Positions outside the
            // render count as silence.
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
            // A range at least one bin wide holds a whole bin number, so the loop has something to
            // take. With the default layout at 48 kHz this starts near bin 60, about 700 Hz.
            if (binHigh - binLow >= 1.0) {
                for (size_t k = size_t(std::ceil(binLow)); k <= size_t(binHigh) && k < level.size(); ++k)
                    amplitude = std::max(amplitude, level[k]);
            } else {
                // Held to the last bin, so k stays in range; k + 1 may not exist there and then
                // counts as zero.
                const double bin = std::min(0.5 * (binLow + binHigh), double(level.size() - 1));
                const size_t k = size_t(bin);
                const double f = bin - k;
                amplitude = level[k] * (1.0 - f) + (k + 1 < level.size() ? level[k + 1] : 0.0) * f;
            }
            // Digital silence would give minus infinity, so it takes the floor.
            const double db = amplitude > 0.0 ? 20.0 * std::log10(amplitude) : kFloorDb;
            // Maps the floor to 0 and 0 dB to 1, so -50 dB gives 0.5; heat clamps levels outside.
            canvas.set(frame.left + x, spectrumTop + row, heat((db - kFloorDb) / -kFloorDb));
        }
    }
    fftw_destroy_plan(plan);
    fftw_free(spectrum);

    // Time ruler under the waveform, its ticks continued as faint lines over
    // the waveform and the spectrogram.
    const Rgb grid = {255, 255, 255};
    const int plotTop = frame.waveTop;
    const int plotBottom = spectrumTop + layout.spectrumHeight;
    char label[16];
    if (frames > 0) {
        const double seconds = frames / sampleRate;
        const double step = rulerStep(seconds, width);
        // Each time is a product, not a running sum, so rounding errors do not build up over the
        // ticks.
        for (int i = 0; i * step <= seconds; ++i) {
            const double t = i * step;
            const int x = frame.left + int(std::lround(t / seconds * width));
            // A tick at the very end would fall on the first column of the right margin.
            if (x >= frame.left + width) break;
            canvas.fill(x, frame.rulerTop, x + 1, frame.rulerTop + kTickLength, kTextColour);
            std::snprintf(label, sizeof label, "%gs", t);
            const int textX = std::clamp(x - textWidth(label) / 2, 0, frame.width - textWidth(label));
            drawText(canvas, textX, frame.rulerTop + kTickLength + 3, label, kTextColour);
            if (i == 0) continue;
            for (int y = plotTop; y < frame.rulerTop; ++y) canvas.blend(x, y, grid, 0.18);
            for (int y = spectrumTop; y < plotBottom; ++y) canvas.blend(x, y, grid, 0.18);
        }
    }
    // Frequency marks beside the spectrogram, the decades drawn across it
    // a little brighter than the steps between them.
    drawText(canvas, 6, frame.rulerTop + 4, "Hz", kTextColour);
    for (double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        if (f >= sampleRate / 2) continue;
        const int y = spectrumTop + frequencyRow(layout, sampleRate, f);
        const bool decade = f == 100.0 || f == 1000.0 || f == 10000.0;
        for (int x = frame.left; x < frame.left + width; ++x) canvas.blend(x, y, grid, decade ? 0.25 : 0.1);
        canvas.fill(frame.left - kTickLength, y, frame.left, y + 1, kTextColour);
        if (f >= 1000.0)
            std::snprintf(label, sizeof label, "%gk", f / 1000.0);
        else
            std::snprintf(label, sizeof label, "%g", f);
        drawText(canvas, frame.left - kTickLength - 4 - textWidth(label), y - kGlyphHeight / 2, label,
                 kTextColour);
    }
    // The level scale: the colour bar from 0 dBFS at the top to the floor at
    // the bottom, marked every 20 dB.
    const int barLeft = frame.left + width + 12;
    const int barWidth = 14;
    const int rows = layout.spectrumHeight;
    // Dividing by rows - 1 makes the first row exactly 0 dB and the last exactly the floor; max
    // keeps a one-row bar from dividing by zero.
    for (int row = 0; row < rows; ++row)
        canvas.fill(barLeft, spectrumTop + row, barLeft + barWidth, spectrumTop + row + 1,
                    heat(1.0 - double(row) / std::max(1, rows - 1)));
    drawText(canvas, barLeft, frame.rulerTop, "dBFS", kTextColour);
    for (double db = 0.0; db >= kFloorDb; db -= 20.0) {
        const int y = spectrumTop + int(std::lround(db / kFloorDb * (rows - 1)));
        canvas.fill(barLeft + barWidth, y, barLeft + barWidth + 4, y + 1, kTextColour);
        std::snprintf(label, sizeof label, "%g", db);
        drawText(canvas, barLeft + barWidth + 7, y - kGlyphHeight / 2, label, kTextColour);
    }

    png_image image;
    // libpng's simplified API requires the structure to be zeroed before version is set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(frame.width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t bytes = 0;
    // With no buffer, this call only reports the size needed in bytes. The row stride of 0 means
    // tightly packed rows, as Canvas stores them.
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
    // The picture is encoded completely in memory first, so a failed encoding leaves the file at
    // path untouched.
    return encodePlot(png, left, right, sampleRate, layout, error) && writeWholeFile(path, png, error);
}

}  // namespace kavo
