// Playing the built plug-in as a host does: the library loaded through its
// entry point, real VstEvents lists, and what comes out of the two buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "support/NamedParameters.h"
#include "support/PluginHost.h"
#include "support/Signal.h"

namespace kavo {
namespace {

using test::PluginHost;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

double noteHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Power of the sinusoid at hz in x[from ...] (amplitude squared).
double powerAt(const test::Signal& x, double hz, size_t from) {
    const double amplitude = test::toneAmplitude(x, hz, kRate, from);
    return amplitude * amplitude;
}

test::Signal asSignal(const std::vector<float>& x) {
    return test::Signal(x.begin(), x.end());
}

class PlayingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.open()) << host.error();
        host.start(static_cast<float>(kRate), kBlock);
        // A clean tone: saw only, filter open, no LFO or envelope on the
        // filter, a gate-driven VCA, chorus off, high-pass at its lowest.
        const std::pair<const char*, float> clean[] = {
            {"Pitch Bender", 0.5f},  // centre
            {"DCO", 0},              // bender to the oscillators
            {"VCF", 0},              // bender to the filter
            {"Volume", 1},
            {"Transpose SW", 0},
            {"Hold", 0},
            {"Arpeggio On", 0},
            {"DCO LFO", 0},
            {"DCO PWM", 0},
            {"DCO PWM Mode", 0.5f},  // manual
            {"Pulse", 0},
            {"Sawtooth", 1},
            {"DCO Sub Switch", 0},
            {"Noise", 0},
            {"HPF Frequency", 0},
            {"VCF Frequency", 1},
            {"VCF Resoncance", 0},
            {"VCF Envelope", 0},
            {"VCF LFO", 0},
            {"VCF Keyboard", 0},
            {"VCA Mode", 1},  // gate
            {"Chorus Off", 1},
            {"Chorus I", 0},
            {"Chorus II", 0},
            {"Stereo Mode", 1},
            {"UniSono", 0},
        };
        for (const auto& [name, value] : clean) setParameter(host, name, value);
    }

    // Renders seconds of audio in host-sized blocks; the left channel.
    test::Signal play(double seconds) {
        test::Signal out;
        const int blocks = static_cast<int>(seconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b) {
            host.render(kBlock);
            out.insert(out.end(), host.left.begin(), host.left.end());
        }
        return out;
    }

    PluginHost host;
};

TEST_F(PlayingTest, SilentUntilTheFirstNote) {
    const test::Signal quiet = play(0.2);
    for (double s : quiet) ASSERT_EQ(s, 0.0);
    for (float s : host.right) ASSERT_EQ(s, 0.0f);
}

TEST_F(PlayingTest, Note69SoundsAt440Hz) {
    host.sendMidi({{0x90, 69, 100}});
    const test::Signal tone = play(1.0);
    EXPECT_GT(test::rms(tone, 4410), 0.01);
    const double hz = test::zeroCrossingFrequency(tone, kRate, 4410);
    EXPECT_NEAR(hz, 440.0, 440.0 * 0.005);
    // The right channel carries the same tone.
    EXPECT_GT(test::rms(asSignal(host.right)), 0.01);
}

// TUNE's ends are half a semitone from concert pitch.
TEST_F(PlayingTest, TuneSetsNote69Between427And453Hz) {
    const struct {
        float tune;
        double hz;
    } cases[] = {{0.0f, 427.5}, {0.5f, 440.0}, {1.0f, 452.9}};
    for (const auto& c : cases) {
        setParameter(host, "Tune", c.tune);
        host.sendMidi({{0x90, 69, 100}});
        const test::Signal tone = play(1.0);
        EXPECT_NEAR(test::zeroCrossingFrequency(tone, kRate, 4410), c.hz, 0.1) << "tune " << c.tune;
        host.sendMidi({{0x80, 69, 0}});
        play(0.2);
    }
}

TEST_F(PlayingTest, FullBendWithOneOctaveDcoRangeDoublesThePitch) {
    setParameter(host, "DCO", 1.0f);  // the bender's range on the oscillators
    host.sendMidi({{0x90, 57, 100}, {0xE0, 0x00, 0x40}});
    EXPECT_EQ(getParameter(host, "Pitch Bender"), 0.5f);
    const test::Signal centre = play(0.5);
    EXPECT_NEAR(test::zeroCrossingFrequency(centre, kRate, 4410), 220.0, 220.0 * 0.005);
    host.sendMidi({{0xE0, 0x7F, 0x7F}});
    const test::Signal bent = play(0.5);
    EXPECT_NEAR(test::zeroCrossingFrequency(bent, kRate, 4410), 440.0, 440.0 * 0.005);
}

TEST_F(PlayingTest, SixNotesSoundTheSeventhIsDroppedAndAFreedVoiceTakesTheNext) {
    // Neighbouring semitones: no partial of one lies on another's fundamental.
    const int chord[] = {60, 61, 62, 63, 64, 65};
    for (int n : chord) host.sendMidi({{0x90, static_cast<uint8_t>(n), 100}});
    host.sendMidi({{0x90, 66, 100}});
    test::Signal held = play(1.0);
    const double reference = powerAt(held, noteHz(60), 8820);
    for (int n : chord) EXPECT_GT(powerAt(held, noteHz(n), 8820), reference * 0.1) << n;
    EXPECT_LT(powerAt(held, noteHz(66), 8820), reference * 0.01);

    host.sendMidi({{0x80, 62, 0}, {0x80, 66, 0}, {0x90, 66, 100}});
    test::Signal after = play(1.0);
    EXPECT_GT(powerAt(after, noteHz(66), 8820), reference * 0.1);
    EXPECT_LT(powerAt(after, noteHz(62), 8820), reference * 0.01);
}

TEST_F(PlayingTest, VelocityZeroReleasesAndTheOutputFallsToZero) {
    host.sendMidi({{0x90, 69, 100}});
    play(0.2);
    host.sendMidi({{0x90, 69, 0}});
    // The gate envelope closes within 1866 samples; once the chorus lines
    // have played out the engine stops and the blocks are exact zeros.
    play(0.5);
    const test::Signal after = play(0.1);
    for (float s : after) ASSERT_EQ(s, 0.0f);
}

TEST_F(PlayingTest, HoldKeepsReleasedNotesUntilItGoesOff) {
    setParameter(host, "Hold", 1.0f);
    host.sendMidi({{0x90, 69, 100}, {0x80, 69, 0}});
    const test::Signal held = play(0.5);
    EXPECT_GT(test::rms(held, 11025), 0.01);
    setParameter(host, "Hold", 0.0f);
    play(0.5);
    const test::Signal after = play(0.1);
    EXPECT_EQ(test::rms(after), 0.0);
}

TEST_F(PlayingTest, UnisonSoundsOneKeyOnSixDetunedVoices) {
    setParameter(host, "UniSono", 1.0f);
    host.sendMidi({{0x90, 69, 127}});
    const test::Signal tone = play(6.0);
    // Six components, 1/72 of the distance between the neighbouring notes
    // apart in steps: -1, +2, -3, +4, -5, +6 times that from 440 Hz.
    const double d = (noteHz(70) - noteHz(68)) / 72.0;
    const double between = powerAt(tone, 440.0 + 0.35 * d, 22050);
    for (int k : {-1, 2, -3, 4, -5, 6}) EXPECT_GT(powerAt(tone, 440.0 + k * d, 22050), 20.0 * between) << k;
    // Releasing the key silences all six.
    host.sendMidi({{0x80, 69, 0}});
    play(0.5);
    EXPECT_EQ(test::rms(play(0.1)), 0.0);
}

TEST_F(PlayingTest, ControllersSetVolumePanningAndReleaseAllNotes) {
    host.sendMidi({{0xB0, 7, 64}, {0xB5, 10, 127}});
    host.render(1);  // the controllers act in the block
    EXPECT_FLOAT_EQ(getParameter(host, "Volume"), 64 / 127.0f);
    EXPECT_FLOAT_EQ(getParameter(host, "Panning"), 1.0f);
    host.sendMidi({{0x90, 60, 100}, {0x90, 64, 100}});
    play(0.2);
    EXPECT_LT(test::rms(asSignal(host.left)),
              1e-4 * test::rms(asSignal(host.right)) + 1e-9);  // panned hard right
    host.sendMidi({{0xB0, 123, 0}});
    play(0.5);
    EXPECT_EQ(test::rms(play(0.1)), 0.0);
}

TEST_F(PlayingTest, GarbageMessagesNeitherCrashNorSound) {
    host.sendMidi(
        {{0x90, 0xFF, 0x7F}, {0x80, 0x80, 0}, {0xF0, 0xFF, 0xFF}, {0xA0, 200, 200}, {0xC0, 0xFF, 0}});
    EXPECT_EQ(test::rms(play(0.1)), 0.0);
}

}  // namespace
}  // namespace kavo
