// The tool's output files: WAV in each sample format read back by
// libsndfile, nothing left under the name (or beside it) when a write is
// abandoned, and the picture's spectrogram showing a tone where it belongs.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "ToolTestSupport.h"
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
    ScratchDir dir;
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
    ScratchDir dir;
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
    ScratchDir dir;
    WavWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open(dir.path(), 44100, SampleFormat::Pcm16, error));
    EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
    EXPECT_FALSE(writer.open(dir.file("missing/x.wav"), 44100, SampleFormat::Pcm16, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(Picture, SpectrogramShowsAToneAtItsFrequency) {
    ScratchDir dir;
    const double rate = 48000.0;
    std::vector<float> left(48000), right(48000);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = right[i] = float(0.5 * std::sin(2.0 * 3.14159265358979 * 1000.0 * double(i) / rate));
    }
    PlotLayout layout;
    const std::string path = dir.file("tone.png");
    std::string error;
    ASSERT_TRUE(writePlot(path, left, right, rate, layout, error)) << error;

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    image.format = PNG_FORMAT_RGB;
    EXPECT_EQ(int(image.width), layout.width);
    EXPECT_EQ(int(image.height), layout.waveHeight + 4 + layout.spectrumHeight);
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;

    // The brightest row of a middle column is the 1 kHz row.
    const int x = layout.width / 2;
    const int top = layout.waveHeight + 4;
    int brightest = -1, best = -1;
    for (int row = 0; row < layout.spectrumHeight; ++row) {
        const uint8_t* p = &pixels[(size_t(top + row) * image.width + x) * 3];
        const int sum = p[0] + p[1] + p[2];
        if (sum > best) best = sum, brightest = row;
    }
    const double shown = spectrogramRowFrequency(layout, rate, brightest);
    EXPECT_NEAR(std::log2(shown / 1000.0), 0.0, 0.05) << "the tone shows at " << shown << " Hz";
    // The waveform lane of the left channel reaches half its height.
    const int laneCentre = layout.waveHeight / 4;
    const uint8_t* peak =
        &pixels[(size_t(laneCentre - (layout.waveHeight / 2 - 2) / 4) * image.width + x) * 3];
    EXPECT_GT(peak[2], 200) << "no waveform drawn at half scale";
}

}  // namespace
}  // namespace kavo
