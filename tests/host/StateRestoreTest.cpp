// A host without chunks saves the current program and the 43 parameter
// values and writes them back into a new instance: that instance must sound
// exactly as the one that was saved, whichever order the values come back
// in, and whatever the chorus buttons did before the save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/NamedParameters.h"
#include "support/PluginHost.h"

namespace kavo::test {
namespace {

constexpr float kRate = 48000.0f;
constexpr int32_t kBlock = 256;
constexpr int32_t kParameters = 43;
// Left at their starting values in the random sets, so that a default the
// host never moved is part of what gets saved.
const std::string kLeftAlone[] = {"Tune", "Chorus Off", "Chorus I", "Chorus II", "Stereo Mode"};

struct SavedState {
    intptr_t program = 0;
    std::vector<float> values;
};

SavedState save(PluginHost& host) {
    SavedState state;
    state.program = host.dispatch(vst::effGetProgram);
    for (int32_t i = 0; i < kParameters; ++i) state.values.push_back(host.getParameter(i));
    return state;
}

void restore(PluginHost& host, const SavedState& state, bool reverse) {
    host.dispatch(vst::effSetProgram, 0, state.program);
    for (int32_t k = 0; k < kParameters; ++k) {
        const int32_t i = reverse ? kParameters - 1 - k : k;
        host.setParameter(i, state.values[static_cast<size_t>(i)]);
    }
}

// A chord held for a while and released, both channels one after the other.
std::vector<float> playChord(PluginHost& host) {
    std::vector<float> out;
    auto blocks = [&](int count) {
        for (int b = 0; b < count; ++b) {
            host.render(kBlock);
            out.insert(out.end(), host.left.begin(), host.left.end());
            out.insert(out.end(), host.right.begin(), host.right.end());
        }
    };
    host.sendMidi({{0x90, 48, 100}, {0x90, 55, 90}, {0x90, 64, 110}});
    blocks(90);
    host.sendMidi({{0x80, 48, 0}, {0x80, 55, 0}, {0x80, 64, 0}});
    blocks(40);
    return out;
}

// The chorus as the player left it before the save.
enum class Chorus { On, OffByChorusOff, OnAgain };

void setChorus(PluginHost& host, Chorus chorus) {
    setParameter(host, "Chorus I", 1.0f);
    if (chorus == Chorus::On) return;
    setParameter(host, "Chorus II", 1.0f);
    setParameter(host, "Chorus Off", 1.0f);
    if (chorus == Chorus::OnAgain) setParameter(host, "Chorus II", 1.0f);
}

TEST(StateRestore, AFreshInstanceGivenTheSavedValuesSoundsBitForBitTheSame) {
    const int programs[] = {0, 31, 56, 71, 103};
    const Chorus choruses[] = {Chorus::On, Chorus::OffByChorusOff, Chorus::OnAgain};
    std::mt19937 random(60);
    std::uniform_real_distribution<float> anyValue(0.0f, 1.0f);
    for (int program : programs) {
        for (Chorus chorus : choruses) {
            SCOPED_TRACE(testing::Message()
                         << "program " << program << ", chorus case " << static_cast<int>(chorus));
            PluginHost original;
            ASSERT_TRUE(original.open()) << original.error();
            original.start(kRate, kBlock);
            original.dispatch(vst::effSetProgram, 0, program);
            for (int32_t i = 0; i < kParameters; ++i)
                if (std::find(std::begin(kLeftAlone), std::end(kLeftAlone), original.parameterName(i)) ==
                    std::end(kLeftAlone))
                    original.setParameter(i, anyValue(random));
            // Something that sounds: the sawtooth on, the filter half open
            // or more, the level well up, the key not held forever.
            setParameter(original, "Sawtooth", 1.0f);
            setParameter(original, "VCF Frequency", 0.5f + 0.5f * anyValue(random));
            setParameter(original, "Volume", 0.8f);
            setParameter(original, "Hold", 0.0f);
            setChorus(original, chorus);
            const SavedState state = save(original);
            const std::vector<float> expected = playChord(original);

            double energy = 0.0;
            for (float s : expected) energy += static_cast<double>(s) * s;
            ASSERT_GT(energy, 1e-3) << "the saved instance must sound for the comparison to mean anything";

            for (bool reverse : {false, true}) {
                PluginHost restored;
                ASSERT_TRUE(restored.open()) << restored.error();
                restored.start(kRate, kBlock);
                restore(restored, state, reverse);
                EXPECT_EQ(save(restored).values, state.values) << (reverse ? "reverse order" : "index order");
                const std::vector<float> played = playChord(restored);
                ASSERT_EQ(played.size(), expected.size());
                size_t differing = 0, first = played.size();
                for (size_t n = 0; n < played.size(); ++n)
                    if (played[n] != expected[n]) {
                        if (differing++ == 0) first = n;
                    }
                EXPECT_EQ(differing, 0u)
                    << (reverse ? "reverse order" : "index order") << ": first at sample " << first % kBlock
                    << " of block " << first / kBlock << " (blocks alternate left, right)";
            }
        }
    }
}

}  // namespace
}  // namespace kavo::test
