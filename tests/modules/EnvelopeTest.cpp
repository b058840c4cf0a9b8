// The envelope measured sample by sample: segment durations, retrigger,
// release from anywhere, sustain slew, and scheduling that follows the
// curve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/ConnectionManager.h"
#include "modules/ADSR.h"
#include "support/Signal.h"

namespace kavo {
namespace {

using test::Rig;

// Hears "sig" through an input with a threshold, as the voice's sounding
// check does: its handler runs on every 32nd value the envelope publishes.
class CountingListener : public QorlObject {
public:
    explicit CountingListener(GoEngine* engine) : QorlObject(engine, nullptr) {
        addPorts({PortSpec::input("level", &CountingListener::onLevel, 0, 32)});
    }
    void controlGo() override {}
    void sampleGo() override {}
    const char* className() const override { return "CountingListener"; }
    std::vector<double> heard;

private:
    static void onLevel(QorlObject* owner, int, double value) {
        static_cast<CountingListener*>(owner)->heard.push_back(value);
    }
};

// Samples until the level first reaches at least target.
int samplesToReach(GoEngine& engine, ADSR& env, double target, int limit = 400000) {
    for (int n = 1; n <= limit; ++n) {
        engine.runBlock(1);
        if (env.level() >= target) return n;
    }
    return -1;
}

TEST(ADSR, FastestAttackReaches1In1866SamplesThenSustainsAtPeak) {
    Rig rig;
    ADSR env(&rig.engine, 0, 0, 1, 0, 1);
    EXPECT_EQ(env.state(), ADSR::Idle);
    EXPECT_FALSE(env.isSampleScheduled());
    env.setInputValue("trig", 1.0);
    EXPECT_TRUE(env.isSampleScheduled());
    rig.engine.runBlock(1);
    EXPECT_NEAR(env.level(), 0.000536, 1e-6);
    rig.engine.runBlock(1864);  // sample 1865
    EXPECT_LT(env.level(), 1.0);
    EXPECT_EQ(env.state(), ADSR::Attack);
    rig.engine.runBlock(1);  // sample 1866
    EXPECT_EQ(env.level(), 1.0);
    EXPECT_EQ(env.state(), ADSR::Decay);
    rig.engine.runBlock(1);
    EXPECT_EQ(env.level(), 1.0);
    EXPECT_EQ(env.state(), ADSR::Sustain);
}

TEST(ADSR, FullScaleDurationsFollowTheControlValue) {
    struct Case {
        double value;
        int samples;
    } cases[] = {{0.0, 1866},  {0.005, 1866}, {0.1, 4230},  {0.3, 7900},
                 {0.5, 13245}, {0.7, 23892},  {0.9, 59796}, {1.0, 161616}};
    for (const Case& c : cases) {
        // Attack 0 -> 1, and a decay and a release over the same span.
        Rig rig;
        ADSR env(&rig.engine, c.value, c.value, 0, c.value, 1);
        env.setInputValue("trig", 1.0);
        const int attack = samplesToReach(rig.engine, env, 1.0);
        EXPECT_NEAR(attack, c.samples, c.samples * 0.002 + 1) << "attack " << c.value;
        int decay = 0;
        while (env.state() != ADSR::Sustain && decay < 400000) {
            rig.engine.runBlock(1);
            ++decay;
        }
        EXPECT_NEAR(decay, c.samples, c.samples * 0.002 + 2) << "decay " << c.value;

        ADSR release(&rig.engine, 0, 0, 1, c.value, 1);
        release.setInputValue("trig", 1.0);
        rig.engine.runBlock(1870);
        release.setInputValue("trig", 0.0);
        int n = 0;
        while (release.state() != ADSR::Idle && n < 400000) {
            rig.engine.runBlock(1);
            ++n;
        }
        EXPECT_NEAR(n, c.samples, c.samples * 0.002 + 1) << "release " << c.value;
    }
}

TEST(ADSR, ReleaseFromHalfwayTakes933SamplesThenLeavesTheList) {
    Rig rig;
    ADSR env(&rig.engine, 0, 0, 1, 0, 1);
    env.setInputValue("trig", 1.0);
    const int attack = samplesToReach(rig.engine, env, 0.5);
    EXPECT_EQ(attack, 933);
    const double from = env.level();
    env.setInputValue("trig", 0.0);
    EXPECT_EQ(env.state(), ADSR::Release);
    int n = 0;
    while (env.level() > 0.0) {
        rig.engine.runBlock(1);
        ++n;
        ASSERT_LE(env.level(), from);
    }
    EXPECT_NEAR(n, 933, 1);
    EXPECT_EQ(env.state(), ADSR::Idle);
    EXPECT_TRUE(env.isSampleScheduled());
    rig.engine.runBlock(1);
    EXPECT_FALSE(env.isSampleScheduled());
    EXPECT_EQ(env.level(), 0.0);
    // Release from Idle at 0 is Idle again after one sample.
    env.setInputValue("trig", 0.0);
    EXPECT_TRUE(env.isSampleScheduled());
    rig.engine.runBlock(1);
    EXPECT_EQ(env.state(), ADSR::Idle);
}

TEST(ADSR, RetriggerClimbsFromTheCurrentLevel) {
    // Retriggered in release, in sustain below the peak and in the attack
    // itself: the attack goes on from the level reached, one attack step a
    // sample, up to the peak, and never drops.
    struct Case {
        const char* when;
        double sustain;
        bool releaseFirst;
        int samplesBefore;
    } cases[] = {{"release", 1.0, true, 2000}, {"sustain", 0.4, false, 6000}, {"attack", 1.0, false, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        Rig rig;
        ADSR env(&rig.engine, 0.3, 0.1, c.sustain, 0.5, 1);
        env.setInputValue("trig", 1.0);
        rig.engine.runBlock(c.samplesBefore);
        if (c.releaseFirst) {
            env.setInputValue("trig", 0.0);
            while (env.level() > 0.3) rig.engine.runBlock(1);
        }
        const double from = env.level();
        ASSERT_GT(from, 0.0);
        env.setInputValue("trig", 1.0);
        rig.engine.runBlock(1);
        EXPECT_EQ(env.state(), ADSR::Attack);
        EXPECT_NEAR(env.level(), from + env.attackStep(), 1e-12);
        const int expected = static_cast<int>(std::ceil((1.0 - from) / env.attackStep()));
        EXPECT_NEAR(samplesToReach(rig.engine, env, 1.0) + 1, expected, 1);
    }
}

TEST(ADSR, SilenceDropsToZeroAtOnceAndLeavesTheList) {
    Rig rig;
    ADSR env(&rig.engine, 0, 0, 1, 1.0, 1);
    env.setInputValue("trig", 1.0);
    rig.engine.runBlock(3000);
    env.setInputValue("trig", 0.0);  // a long release under way
    rig.engine.runBlock(10);
    env.silence();
    EXPECT_EQ(env.level(), 0.0);
    EXPECT_EQ(env.state(), ADSR::Idle);
    rig.engine.runBlock(1);
    EXPECT_EQ(env.level(), 0.0);
    EXPECT_FALSE(env.isSampleScheduled());
    // A later trigger starts from zero.
    env.setInputValue("trig", 1.0);
    rig.engine.runBlock(1);
    EXPECT_NEAR(env.level(), env.attackStep(), 1e-15);
}

TEST(ADSR, SustainChangeSlewsAtTheDecayRateWithoutOvershoot) {
    Rig rig;
    ADSR env(&rig.engine, 0, 0.1, 1.0, 0, 1);
    env.setInputValue("trig", 1.0);
    rig.engine.runBlock(2000);
    ASSERT_EQ(env.state(), ADSR::Sustain);
    // Each move starts from a level resting on its target: a new "s" or a
    // new "amp" moves the target the level then slews to.
    struct Move {
        const char* input;
        double value;
        double target;
        bool falling;
    } moves[] = {{"s", 0.5, 0.5, true},   {"s", 0.8, 0.8, false},   {"s", 0.8, 0.8, false},
                 {"amp", 0.5, 0.4, true}, {"amp", 1.0, 0.8, false}, {"amp", 1.0, 0.8, false}};
    for (const Move& m : moves) {
        SCOPED_TRACE(std::string(m.input) + " " + std::to_string(m.value));
        env.setInputValue(m.input, m.value);
        double previous = env.level();
        for (int i = 0; i < 5000; ++i) {
            rig.engine.runBlock(1);
            const double x = env.level();
            if (m.falling) {
                ASSERT_GE(x, m.target);
                ASSERT_LE(x, previous);
            } else {
                ASSERT_LE(x, m.target);
                ASSERT_GE(x, previous);
            }
            // Never faster than the decay rate.
            ASSERT_LE(std::fabs(x - previous), std::fabs(env.decayStep()) * (1 + 1e-12));
            previous = x;
        }
        EXPECT_EQ(env.level(), m.target);
        EXPECT_EQ(env.state(), ADSR::Sustain);
    }
}

// Every published value counts, whether the level moves or rests: through
// attack, decay, a sustain resting on its target, a slew to a new target,
// the rest there and the release, the listener hears every 32nd level.
TEST(ADSR, ACountingListenerHearsEveryThirtySecondLevelInEverySegment) {
    Rig rig;
    ADSR env(&rig.engine, 0, 0, 0.5, 0, 1);
    CountingListener listener(&rig.engine);
    ConnectionManager::connect(&env, "sig", &listener, "level");
    listener.heard.clear();
    env.setInputValue("trig", 1.0);
    std::vector<double> expected;
    int published = 0;
    for (int n = 1; env.state() != ADSR::Idle && n < 20000; ++n) {
        if (n == 8000) env.setInputValue("s", 0.25);
        if (n == 12000) env.setInputValue("trig", 0.0);
        rig.engine.runBlock(1);
        if (++published % 32 == 0) expected.push_back(env.level());
    }
    ASSERT_EQ(env.state(), ADSR::Idle);
    ASSERT_GT(published, 12000);
    EXPECT_EQ(listener.heard, expected);
}

TEST(ADSR, NegativeSustainCountsAsZeroAndAmpScalesTheCurve) {
    Rig rig;
    ADSR env(&rig.engine, 0, 0, -0.2, 0, 1);
    env.setInputValue("trig", 1.0);
    rig.engine.runBlock(1866 + 1866 + 5);
    EXPECT_EQ(env.state(), ADSR::Sustain);
    EXPECT_EQ(env.level(), 0.0);

    ADSR scaled(&rig.engine, 0, 0, 0.5, 0, 0.6);
    scaled.setInputValue("trig", 1.0);
    EXPECT_EQ(samplesToReach(rig.engine, scaled, 0.6), 1120);  // ceil(0.6 / 0.000536)
    rig.engine.runBlock(2000);
    EXPECT_DOUBLE_EQ(scaled.level(), 0.3);

    // A peak of 0 ends the attack on its first sample.
    ADSR flat(&rig.engine, 0, 0, 1, 0, 0);
    flat.setInputValue("trig", 1.0);
    rig.engine.runBlock(1);
    EXPECT_EQ(flat.state(), ADSR::Decay);
    EXPECT_EQ(flat.level(), 0.0);
}

}  // namespace
}  // namespace kavo
