// A voice that has fallen silent rests: its modules leave the sample list
// until the next note. What it held when it stopped must not come back as
// sound later, whatever the settings are changed to meanwhile. Through the
// built plug-in, as a host plays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/PluginHost.h"
#include "support/Signal.h"

namespace kavo {
namespace {

using test::PluginHost;

constexpr int kRate = 44100;
constexpr int kVcaMode = 32;  // 0 envelope, 1 gate
constexpr int kEnvRelease = 36;

// Renders frames in 512-frame blocks; the left channel.
std::vector<double> play(PluginHost& host, int frames) {
    std::vector<double> out;
    for (int done = 0; done < frames; done += 512) {
        const int n = std::min(512, frames - done);
        host.render(n);
        out.insert(out.end(), host.left.begin(), host.left.begin() + n);
    }
    return out;
}

TEST(VoiceAtRest, ARestingVoiceStaysSilentWhenTheVcaTurnsToTheEnvelope) {
    PluginHost host;
    ASSERT_TRUE(host.open()) << host.error();
    host.start(kRate, 512);
    host.dispatch(vst::effSetProgram, 0, 0);
    // The gate closes the VCA at once while the envelope, on a long
    // release, would still be falling for seconds.
    host.setParameter(kVcaMode, 1.0f);
    host.setParameter(kEnvRelease, 1.0f);
    host.sendMidi({{0x90, 72, 100}});
    play(host, kRate / 2);
    host.sendMidi({{0x80, 72, 0}});
    const std::vector<double> released = play(host, kRate / 2);
    ASSERT_EQ(test::peak(released, kRate / 4), 0.0) << "the gate has closed";
    host.setParameter(kVcaMode, 0.0f);
    const std::vector<double> after = play(host, kRate);
    EXPECT_EQ(test::peak(after), 0.0) << "the released note came back";
}

// A host that sends the first note before the first block and one that
// renders silence first hear the same note: a new voice starts from rest as
// every voice does after a note. Program 54 mixes pulse and saw, whose
// phase against each other is set on the note's first sample.
TEST(VoiceAtRest, TheFirstNoteOfANewInstanceSoundsAsAnyLaterOne) {
    std::vector<double> take[2];
    for (int silenceFirst = 0; silenceFirst < 2; ++silenceFirst) {
        PluginHost host;
        ASSERT_TRUE(host.open()) << host.error();
        host.start(kRate, 512);
        host.dispatch(vst::effSetProgram, 0, 54);
        if (silenceFirst != 0) {
            host.render(512);
            ASSERT_EQ(test::peak(std::vector<double>(host.left.begin(), host.left.end())), 0.0);
        }
        host.sendMidi({{0x90, 60, 100}});
        take[silenceFirst] = play(host, kRate / 2);
    }
    ASSERT_GT(test::peak(take[0]), 0.01);
    for (std::size_t i = 0; i < take[0].size(); ++i) ASSERT_EQ(take[0][i], take[1][i]) << "frame " << i;
}

}  // namespace
}  // namespace kavo
