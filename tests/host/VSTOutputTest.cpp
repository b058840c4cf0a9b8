// The output module writing into host buffers: rates set at construction,
// panning and stereo switch as the hub delivers them, exact advance of the
// write positions, and safety with missing buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/VSTOutput.h"
#include "support/Signal.h"

namespace kavo {
namespace {

// Stands in for the control hub: outputs "panning" and "stereo_switch".
class Hub : public QorlObject {
public:
    // The outputs are made here so that they exist before OutputRig hands the hub to VSTOutput,
    // which connects to them while it is constructed.
    explicit Hub(GoEngine* engine) : QorlObject(engine, nullptr) {
        panning = addOutput("panning", nullptr, 0, false);
        stereo = addOutput("stereo_switch", nullptr, 2, false);
    }
    // Nothing is computed on either tick: the values change when a test calls setOutputValue.
    void controlGo() override {}
    void sampleGo() override {}
    const char* className() const override { return "Hub"; }
    Output* panning;
    Output* stereo;
};

// The order of the members matters. They are built from top to bottom, and out takes pointers to
// the three above it; destruction runs the other way, so out goes before what it points to.
struct OutputRig {
    GoEngine engine;
    ConnectionManager connections;
    Hub hub{&engine};
    VSTOutput out{&connections, &engine, &hub};
    std::vector<float> left = std::vector<float>(16, -99.0f), right = std::vector<float>(16, -99.0f);

    // The channels carry different products, 1.0 * 1.0 and 0.5 * 1.0, so swapped or mixed channels
    // show in the results.
    OutputRig() {
        out.setInputValue("sig0", 1.0);
        out.setInputValue("amp0", 1.0);
        out.setInputValue("sig1", 0.5);
        out.setInputValue("amp1", 1.0);
    }
    // One sample into fresh buffers; answers (left, right).
    std::pair<float, float> sample() {
        // Rewinding before every run puts the new sample at index 0, whatever was rendered before.
        out.setWritePositions(left.data(), right.data());
        engine.runBlock(1);
        return {left[0], right[0]};
    }
};

TEST(VSTOutput, ConstructionSetsTheDefaultRateAndStereoGains) {
    OutputRig r;
    EXPECT_EQ(r.engine.sampleRate, 44100);
    EXPECT_EQ(r.engine.controlRate, 1378.0);
    EXPECT_EQ(r.engine.nyquist, 22050.0);
    EXPECT_TRUE(r.out.isSampleScheduled());
    // The position of each input is part of what is checked, not just its name.
    const char* names[] = {"panning", "stereo_switch", "sig0", "amp0", "sig1", "amp1"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(r.out.getInputAt(i)->name.c_str(), names[i]);
    // Connecting delivered the hub's 0.0s; the defaults set after that win:
    // stereo, both gains sqrt(0.5). The hub's next values take effect.
    EXPECT_EQ(r.out.stereoMode(), 2);
    EXPECT_FLOAT_EQ(r.sample().first, static_cast<float>(std::sqrt(0.5)));
    // With panning 0 the left gain is 1, and with the switch at 0 the mode is mono, which
    // stereoMode() reports as 1 rather than 2. The left sample becomes 1.0 * 1.0.
    setOutputValue(r.hub.panning, 0.0);
    setOutputValue(r.hub.stereo, 0.0);
    EXPECT_EQ(r.out.stereoMode(), 1);
    EXPECT_FLOAT_EQ(r.sample().first, 1.0f);

    GoEngine engine;
    // Without a connection manager and a hub there is nothing to connect, and the defaults must
    // still hold.
    VSTOutput alone(nullptr, &engine, nullptr);
    EXPECT_EQ(alone.stereoMode(), 2);
    EXPECT_DOUBLE_EQ(alone.gainLeft(), std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(alone.gainRight(), std::sqrt(0.5));
}

TEST(VSTOutput, PanningSetsEqualPowerGainsAndIgnoresOutOfRange) {
    OutputRig r;
    setOutputValue(r.hub.stereo, 1.0);
    struct Step {
        double panning;
        double left, right;  // gains after the step
    } steps[] = {{0.25, std::sqrt(0.75), 0.5},
                 {1.5, std::sqrt(0.75), 0.5},
                 {-0.1, std::sqrt(0.75), 0.5},
                 {std::nan(""), std::sqrt(0.75), 0.5},
                 {0.5, std::sqrt(0.5), std::sqrt(0.5)},
                 {1.0, 0.0, 1.0},
                 {0.0, 1.0, 0.0}};
    // The gains are sqrt(1 - p) and sqrt(p), whose squares add up to 1: 0.25 gives 0.866 and 0.5.
    // The three bad values follow it directly, so the old gains must stay; clamping 1.5 to 1 would
    // give 0 and 1 instead. NaN fails every ordered comparison, so a range test has to accept good
    // values rather than look for bad ones.
    for (const Step& s : steps) {
        setOutputValue(r.hub.panning, s.panning);
        const auto [l, rr] = r.sample();
        EXPECT_FLOAT_EQ(l, static_cast<float>(1.0 * s.left)) << s.panning;
        EXPECT_FLOAT_EQ(rr, static_cast<float>(0.5 * s.right)) << s.panning;
    }
}

TEST(VSTOutput, MonoSendsChannelZeroToBothAndIgnoresChannelOne) {
    OutputRig r;
    setOutputValue(r.hub.panning, 0.5);
    setOutputValue(r.hub.stereo, 0.0);
    const auto first = r.sample();
    // Channel one now amounts to -7 * 3 = -21, far too large to be missed if it leaked into the
    // mono sum.
    r.out.setInputValue("sig1", -7.0);
    r.out.setInputValue("amp1", 3.0);
    const auto second = r.sample();
    EXPECT_FLOAT_EQ(first.first, static_cast<float>(std::sqrt(0.5)));
    EXPECT_FLOAT_EQ(first.second, static_cast<float>(std::sqrt(0.5)));
    EXPECT_EQ(first, second);
    // Back in stereo the -21 appears on the right, which proves that the new inputs had arrived
    // and were ignored in mono.
    setOutputValue(r.hub.stereo, 1.0);
    EXPECT_FLOAT_EQ(r.sample().second, static_cast<float>(-21.0 * std::sqrt(0.5)));
}

TEST(VSTOutput, BlockOfNAdvancesBothPositionsByExactlyN) {
    OutputRig r;
    // Gives gains of 1 and 0, so the right channel must be written with 0.0; the -99 filling tells
    // that apart from a frame left out.
    setOutputValue(r.hub.panning, 0.0);
    test::Player source(&r.engine);
    ConnectionManager::connect(&source, "sig", &r.out, "sig0");
    ConnectionManager::connect(&source, "sig", &r.out, "sig1");
    source.publish(0.5);
    // Zero frames must leave both positions where they were, and even 13 leaves marked frames in
    // the 16 to catch an overrun.
    for (int n : {0, 1, 7, 13}) {
        std::fill(r.left.begin(), r.left.end(), -99.0f);
        std::fill(r.right.begin(), r.right.end(), -99.0f);
        r.out.setWritePositions(r.left.data(), r.right.data());
        r.engine.runBlock(n);
        EXPECT_EQ(r.out.leftPosition(), r.left.data() + n);
        EXPECT_EQ(r.out.rightPosition(), r.right.data() + n);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(r.left[i], i < n ? 0.5f : -99.0f) << n << " " << i;  // panning 0: left gain 1
            EXPECT_EQ(r.right[i], i < n ? 0.0f : -99.0f) << n << " " << i;
        }
    }
}

// The stereo switch may move while the positions stand: every sample still
// lands on the next frame, in the mode of its moment, and the positions
// advance by one per sample through both modes.
TEST(VSTOutput, SwitchingModesWithinARunKeepsTheFramesInOrder) {
    OutputRig r;
    setOutputValue(r.hub.panning, 0.5);
    setOutputValue(r.hub.stereo, 1.0);
    // Set once for all the runs, so the module itself has to carry the positions from one run to
    // the next.
    r.out.setWritePositions(r.left.data(), r.right.data());
    // The left sample is the same in both modes, and the right one tells them apart: 0.354 in
    // stereo, 0.707 in mono. Both are computed in double and narrowed once, because the comparison
    // at the end is exact.
    const float g = static_cast<float>(std::sqrt(0.5));
    const float stereoRight = static_cast<float>(0.5 * std::sqrt(0.5));
    struct Run {
        double stereo;
        int frames;
    } runs[] = {{1.0, 3}, {0.0, 2}, {1.0, 2}, {1.0, 1}, {0.0, 1}};
    std::vector<float> expectedRight;
    for (const Run& run : runs) {
        setOutputValue(r.hub.stereo, run.stereo);
        r.engine.runBlock(run.frames);
        expectedRight.insert(expectedRight.end(), run.frames, run.stereo != 0.0 ? stereoRight : g);
    }
    const int n = static_cast<int>(expectedRight.size());
    EXPECT_EQ(r.out.leftPosition(), r.left.data() + n);
    EXPECT_EQ(r.out.rightPosition(), r.right.data() + n);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(r.left[i], i < n ? g : -99.0f) << i;
        EXPECT_EQ(r.right[i], i < n ? expectedRight[i] : -99.0f) << i;
    }
}

TEST(VSTOutput, NullWritePositionsAreNeverWritten) {
    OutputRig r;
    r.out.setWritePositions(nullptr, nullptr);
    r.engine.runBlock(8);
    // A null position must stay null. If it advanced by eight, it would no longer look missing,
    // and the next block would write through it.
    EXPECT_EQ(r.out.leftPosition(), nullptr);
    // The two positions are handled separately here: the right one moves on by three while the
    // left one stays null.
    r.out.setWritePositions(nullptr, r.right.data());
    r.engine.runBlock(3);
    EXPECT_EQ(r.out.rightPosition(), r.right.data() + 3);
    EXPECT_EQ(r.out.leftPosition(), nullptr);
}

}  // namespace
}  // namespace kavo
