// The shared LFO: rate, fade-in length, key and button triggering, run on a
// real engine with the hub driving its inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/GoEngine.h"
#include "synth/KavoControl.h"
#include "synth/KavoLfo.h"

namespace kavo {
namespace {

class KavoLfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setSampleRate(44100);
        hub = std::make_unique<KavoControl>(&engine, 6);
        lfo = std::make_unique<KavoLfo>(nullptr, &engine, hub.get(), 6);
    }
    void set(const char* name, double value) { setOutputValue(hub->getOutput(name), value); }
    void key(int voice, bool down) {
        setOutputValue(hub->getOutputAt(KavoControl::gateOutputIndex(voice)), down);
    }
    void runPeriods(int periods) { engine.runBlock(32 * periods); }

    GoEngine engine;
    std::unique_ptr<KavoControl> hub;
    std::unique_ptr<KavoLfo> lfo;
};

TEST_F(KavoLfoTest, StartsSilentOffTheControlListWithTwoLentOutputs) {
    EXPECT_EQ(lfo->amplitude(), 0.0);
    EXPECT_FALSE(lfo->isControlScheduled());
    ASSERT_EQ(lfo->outputCount(), 2);
    EXPECT_EQ(lfo->getOutputAt(0)->name, "sig");
    EXPECT_TRUE(lfo->getOutputAt(0)->counting);
    EXPECT_EQ(lfo->getOutputAt(1)->name, "sync");
    EXPECT_EQ(lfo->inputCount(), 4 + 6);
}

TEST_F(KavoLfoTest, FadeInTakesOneOverFadeStepControlPeriods) {
    struct Case {
        double delay;
        int periods;
    };
    // 1 / (-0.001 ln(0.9 v)) rounded up; 0 gives a single period.
    for (const Case c : {Case{0.0, 1}, Case{0.5, 1253}, Case{1.0, 9492}}) {
        SCOPED_TRACE(c.delay);
        set("lfo_delay", c.delay);
        key(0, true);
        EXPECT_TRUE(lfo->isControlScheduled());
        runPeriods(c.periods - 1);
        EXPECT_LT(lfo->amplitude(), 1.0);
        EXPECT_TRUE(lfo->isControlScheduled());
        runPeriods(1);
        EXPECT_EQ(lfo->amplitude(), 1.0);
        EXPECT_FALSE(lfo->isControlScheduled());
        key(0, false);
    }
}

TEST_F(KavoLfoTest, KeyModeRetriggersOnlyOnTheFirstKeyAfterAllWereUp) {
    set("lfo_delay", 0.5);
    key(0, true);  // A
    runPeriods(100);
    const double afterA = lfo->amplitude();
    EXPECT_GT(afterA, 0.0);
    key(1, true);   // B
    key(0, false);  // release A
    EXPECT_EQ(lfo->amplitude(), afterA);
    runPeriods(10);
    EXPECT_GT(lfo->amplitude(), afterA);
    key(1, false);  // all keys up: the LFO runs on at its amplitude
    const double released = lfo->amplitude();
    EXPECT_FALSE(lfo->isControlScheduled());
    runPeriods(10);
    EXPECT_EQ(lfo->amplitude(), released);
    key(2, true);  // C: a new fade from 0
    EXPECT_EQ(lfo->amplitude(), 0.0);
    EXPECT_TRUE(lfo->isControlScheduled());
}

TEST_F(KavoLfoTest, ManualModeFollowsTheButtonAndIgnoresKeys) {
    set("lfo_mode", 1.0);
    EXPECT_TRUE(lfo->manualMode());
    key(0, true);
    EXPECT_FALSE(lfo->isControlScheduled());
    set("lfo_trigger", 1.0);
    runPeriods(5);
    EXPECT_NEAR(lfo->amplitude(), 1.0, 1e-12);  // delay 0: full after one period
    set("lfo_trigger", 0.0);
    EXPECT_EQ(lfo->amplitude(), 0.0);
}

TEST_F(KavoLfoTest, SwitchingToManualWithTheButtonUpSilences) {
    key(0, true);
    runPeriods(2);
    EXPECT_EQ(lfo->amplitude(), 1.0);
    set("lfo_mode", 1.0);
    EXPECT_EQ(lfo->amplitude(), 0.0);
    EXPECT_FALSE(lfo->isControlScheduled());
}

// Both triggers held, so that whichever is not in charge of the mode (the
// value, key 0 or manual 1) is held too.
class KavoLfoModeTest : public KavoLfoTest, public ::testing::WithParamInterface<double> {};

TEST_P(KavoLfoModeTest, WritingTheModeItHasKeepsTheFadeGoing) {
    const double mode = GetParam();
    set("lfo_delay", 0.5);
    set("lfo_mode", mode);
    key(0, true);
    set("lfo_trigger", 1.0);
    runPeriods(400);
    const double reached = lfo->amplitude();
    ASSERT_GT(reached, 0.2);
    set("lfo_mode", mode);
    EXPECT_EQ(lfo->amplitude(), reached);
    EXPECT_TRUE(lfo->isControlScheduled());
}

INSTANTIATE_TEST_SUITE_P(KeyAndManual, KavoLfoModeTest, ::testing::Values(0.0, 1.0));

TEST_F(KavoLfoTest, RateSpansASixteenthOfAHertzToTwentyAndIsHeardAtThatRate) {
    struct Case {
        double value, hz;
    };
    for (const Case c : {Case{0.0, 0.0625}, Case{0.5, 3.598}, Case{1.0, 20.0625}}) {
        set("lfo_rate", c.value);
        EXPECT_NEAR(lfo->rate() * 22050.0, c.hz, 1e-3) << c.value;
    }

    set("lfo_rate", 1.0);
    key(0, true);
    const Output* sig = lfo->getOutput("sig");
    // Rising zero crossings over two seconds, measured between the first and
    // the last one.
    double previous = 0.0;
    int crossings = 0;
    long first = -1, last = -1;
    for (long n = 0; n < 2 * 44100; ++n) {
        engine.runBlock(1);
        if (previous < 0.0 && sig->value >= 0.0) {
            ++crossings;
            if (first < 0) first = n;
            last = n;
        }
        previous = sig->value;
    }
    ASSERT_GT(crossings, 2);
    const double measured = (crossings - 1) * 44100.0 / static_cast<double>(last - first);
    EXPECT_NEAR(measured, 20.0625, 0.05);
}

TEST_F(KavoLfoTest, OutOfRangePanelValuesStayFinite) {
    set("lfo_rate", -3.0);
    EXPECT_NEAR(lfo->rate() * 22050.0, 0.0625, 1e-12);
    set("lfo_delay", -1.0);
    EXPECT_EQ(lfo->fadeStep(), 1.0);
    set("lfo_delay", 5.0);  // treated as 1: a positive step
    EXPECT_GT(lfo->fadeStep(), 0.0);
}

}  // namespace
}  // namespace kavo
