// The tool's output files: WAV in each sample format read back by
// libsndfile, nothing left under the name (or beside it) when a write is
// abandoned, and the picture's spectrogram showing a tone where it belongs.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ToolTestSupport.h"
#include "engine/Units.h"
#include "tools/AudioFile.h"
#include "tools/Plot.h"

namespace kavo {
namespace {

TEST(WavOutput, EachFormatReadsBackWithItsResolution) {
    const struct {
        const char* name;
        int subtype;
        double tolerance;
    } table[] = {{"16", SF_FORMAT_PCM_16, 1.0 / 32768},
                 {"24", SF_FORMAT_PCM_24, 1.0 / 8388608},
                 {"float", SF_FORMAT_FLOAT, 0.0}};
    ScratchFolder dir;
    const float left[4] = {0.0f, 0.5f, -0.25f, 1.5f};  // the last one beyond full scale
    const float right[4] = {0.125f, -1.0f, 0.333f, -2.0f};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        SampleFormat format;
        ASSERT_TRUE(parseSampleFormat(row.name, format));
        const std::string path = dir.file(std::string(row.name) + ".wav");
        WavWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(path, 48000, format, error)) << error;
        ASSERT_TRUE(writer.write(left, right, 4));
        ASSERT_TRUE(writer.commit(error)) << error;

        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.samplerate, 48000);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.frames, 4);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | row.subtype);
        float back[8] = {};
        EXPECT_EQ(sf_readf_float(sound, back, 4), 4);
        sf_close(sound);
        for (int i = 0; i < 4; ++i) {
            // Integer formats clip at full scale instead of wrapping round.
            const double l = row.subtype == SF_FORMAT_FLOAT ? left[i] : std::clamp(left[i], -1.0f, 1.0f);
            const double r = row.subtype == SF_FORMAT_FLOAT ? right[i] : std::clamp(right[i], -1.0f, 1.0f);
            EXPECT_NEAR(back[2 * i], l, row.tolerance + 1e-7) << "frame " << i;
            EXPECT_NEAR(back[2 * i + 1], r, row.tolerance + 1e-7) << "frame " << i;
        }
    }
    SampleFormat format;
    EXPECT_FALSE(parseSampleFormat("8", format));
}

TEST(WavOutput, LeavesNothingBehindUnlessCommitted) {
    ScratchFolder dir;
    const std::string path = dir.file("take.wav");
    const float silence[16] = {};
    {
        WavWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(path, 44100, SampleFormat::Pcm16, error)) << error;
        ASSERT_TRUE(writer.write(silence, silence, 16));
        // While writing, only a hidden temporary file exists.
        const std::vector<std::string> names = dir.list();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind(".take.wav.", 0), 0u) << names[0];
    }
    EXPECT_TRUE(dir.list().empty());

    // A committed file replaces an old one and gets ordinary permissions.
    writeFile(path, {'o', 'l', 'd'});
    const mode_t mask = ::umask(022);
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, 44100, SampleFormat::Pcm16, error)) << error;
    ASSERT_TRUE(writer.write(silence, silence, 16));
    ASSERT_TRUE(writer.commit(error)) << error;
    ::umask(mask);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"take.wav"});
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_GT(info.st_size, 3);
}

TEST(WavOutput, RefusesAFolderOrAMissingFolder) {
    ScratchFolder dir;
    WavWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open(dir.path(), 44100, SampleFormat::Pcm16, error));
    EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
    EXPECT_FALSE(writer.open(dir.file("missing/x.wav"), 44100, SampleFormat::Pcm16, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// The picture of left and right read back as RGB rows.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * 3]; }
    int brightness(int x, int y) const { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2]; }
};

Picture drawAndRead(const std::vector<float>& left, const std::vector<float>& right, double rate,
                    const PlotLayout& layout) {
    ScratchFolder dir;
    const std::string path = dir.file("plot.png");
    std::string error;
    Picture picture;
    EXPECT_TRUE(writePlot(path, left, right, rate, layout, error)) << error;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << image.message;
        return picture;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) << image.message;
    return picture;
}

// Rows (or columns) where a one-pixel tick mark is drawn along a line of the
// margin: bright pixels with dark ones on both sides.
std::vector<int> ticksAlong(const Picture& p, bool vertical, int fixed, int from, int to) {
    std::vector<int> ticks;
    auto bright = [&](int i) {
        return vertical ? p.brightness(fixed, i) > 450 : p.brightness(i, fixed) > 450;
    };
    for (int i = from + 1; i + 1 < to; ++i)
        if (bright(i) && !bright(i - 1) && !bright(i + 1)) ticks.push_back(i);
    return ticks;
}

int distanceToNearest(const std::vector<int>& ticks, int position) {
    int best = 1 << 30;
    for (int t : ticks) best = std::min(best, std::abs(t - position));
    return best;
}

TEST(Picture, SpectrogramShowsAToneAtItsFrequencyAndTheAxisMarksIt) {
    const double rate = 48000.0;
    std::vector<float> left(48000), right(48000);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = right[i] = float(0.5 * std::sin(2.0 * kPi * 1000.0 * double(i) / rate));
    }
    const PlotLayout layout;
    const PlotFrame frame = plotFrame(layout);
    const Picture picture = drawAndRead(left, right, rate, layout);
    ASSERT_EQ(picture.width, frame.width);
    ASSERT_EQ(picture.height, frame.height);

    // The brightest row of a middle column is the 1 kHz row.
    const int x = frame.left + layout.width / 2;
    int brightest = -1, best = -1;
    for (int row = 0; row < layout.spectrumHeight; ++row) {
        const int sum = picture.brightness(x, frame.spectrumTop + row);
        if (sum > best) best = sum, brightest = row;
    }
    const double shown = spectrogramRowFrequency(layout, rate, brightest);
    EXPECT_NEAR(std::log2(shown / 1000.0), 0.0, 0.05) << "the tone shows at " << shown << " Hz";
    // The frequency axis has a mark at that row (its neighbours, 500 Hz and
    // 2 kHz, lie some 40 rows away).
    const std::vector<int> marks = ticksAlong(picture, true, frame.left - 3, frame.spectrumTop,
                                              frame.spectrumTop + layout.spectrumHeight);
    EXPECT_LE(distanceToNearest(marks, frame.spectrumTop + brightest), 1);
    // The waveform lane of the left channel reaches half its height.
    const int laneCentre = frame.waveTop + layout.waveHeight / 4;
    EXPECT_GT(picture.at(x, laneCentre - (layout.waveHeight / 2 - 2) / 4)[2], 200)
        << "no waveform drawn at half scale";
}

// Clicks at 1 s and 3 s of a 4 s render stand on ticks of the time ruler
// under the waveform; one at 2.25 s stands between two.
TEST(Picture, TimeRulerMarksTheSecondsWhereTheWaveformShowsThem) {
    const double rate = 44100.0;
    std::vector<float> left(size_t(4 * rate)), right(left.size());
    for (double t : {1.0, 2.25, 3.0}) left[size_t(t * rate)] = 0.9f;
    const PlotLayout layout;
    const PlotFrame frame = plotFrame(layout);
    const Picture picture = drawAndRead(left, right, rate, layout);
    ASSERT_EQ(picture.width, frame.width);

    // Columns where the left lane shows the clicks: near its top.
    const int clickRow = frame.waveTop + layout.waveHeight / 4 - int(0.8 * (layout.waveHeight / 2 - 2) / 2);
    std::vector<int> clicks;
    for (int x = frame.left; x < frame.left + layout.width; ++x)
        if (picture.at(x, clickRow)[2] > 200) clicks.push_back(x);
    ASSERT_EQ(clicks.size(), 3u);
    const std::vector<int> ticks =
        ticksAlong(picture, false, frame.rulerTop + 2, frame.left - 2, frame.left + layout.width);
    EXPECT_LE(distanceToNearest(ticks, clicks[0]), 1) << "1 s";
    EXPECT_GE(distanceToNearest(ticks, clicks[1]), 20) << "2.25 s";
    EXPECT_LE(distanceToNearest(ticks, clicks[2]), 1) << "3 s";
}

}  // namespace
}  // namespace kavo
