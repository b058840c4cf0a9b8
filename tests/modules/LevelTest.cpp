// Mixing and level modules measured from outputs: mixer gains, attenuator
// mapping, the RMS follower's rise and fall, and level matching by Balance.
#include <gtest/gtest.h>

#include <cmath>

#include "modules/Attenuator.h"
#include "modules/Balance.h"
#include "modules/Mixer.h"
#include "modules/Rms.h"
#include "support/Signal.h"

namespace kavo {
namespace {

using test::render;
using test::Rig;
using test::Signal;

TEST(Mixer, SumsWeightedInputsWithGainsStartingAtTwoOverN) {
    Rig rig;
    Mixer mixer(&rig.connections, &rig.engine, 4);
    EXPECT_STREQ(mixer.getInputAt(0)->name.c_str(), "amp0");
    EXPECT_STREQ(mixer.getInputAt(7)->name.c_str(), "sig3");
    for (int i = 0; i < 4; ++i) mixer.setInputValueAt(2 * i + 1, 1.0);
    rig.engine.runBlock(1);
    EXPECT_DOUBLE_EQ(mixer.getOutput("sig")->value, 2.0);

    for (int i = 0; i < 4; ++i) mixer.setInputValueAt(2 * i + 1, 0.0);
    mixer.setInputValue("amp1", -0.5);
    mixer.setInputValue("sig1", 1.0);
    rig.engine.runBlock(1);
    EXPECT_DOUBLE_EQ(mixer.getOutput("sig")->value, -0.5);

    Mixer none(&rig.connections, &rig.engine, 0);
    Mixer negative(&rig.connections, &rig.engine, -3);
    rig.engine.runBlock(1);
    EXPECT_EQ(none.getOutput("sig")->value, 0.0);
    EXPECT_EQ(negative.inputCount(), 0);
}

// Every count sums channel n - 1 first, starting from 0.0: with terms that
// cancel, another order or a missed term changes the rounded result, and
// -0.0 terms must still give +0.0.
TEST(Mixer, SumsFromTheLastChannelDownForEveryCount) {
    const double terms[] = {1.0, 1e16, -1e16, 3.0, -1.0, 0.5, 1e-3, -2.5};
    for (int n = 1; n <= 8; ++n) {
        Rig rig;
        Mixer mixer(&rig.connections, &rig.engine, n);
        double expected = 0.0;
        for (int i = n - 1; i >= 0; --i) {
            mixer.setInputValueAt(2 * i, 1.0);
            mixer.setInputValueAt(2 * i + 1, terms[i]);
            expected += terms[i];
        }
        rig.engine.runBlock(1);
        EXPECT_EQ(mixer.getOutput("sig")->value, expected) << n;

        for (int i = 0; i < n; ++i) mixer.setInputValueAt(2 * i + 1, -0.0);
        rig.engine.runBlock(1);
        EXPECT_FALSE(std::signbit(mixer.getOutput("sig")->value)) << n;
    }
}

TEST(Mixer, ConnectsSourcesInOrderAndFollowsRewiring) {
    Rig rig;
    test::Player a(&rig.engine), b(&rig.engine), c(&rig.engine);
    Mixer mixer(&rig.connections, &rig.engine, 2, {&a, &b, &c});  // c has no slot
    a.publish(0.25);
    b.publish(4.0);
    c.publish(100.0);
    rig.engine.runBlock(1);
    EXPECT_DOUBLE_EQ(mixer.getOutput("sig")->value, 0.25 + 4.0);
    ConnectionManager::connect(&c, "sig", &mixer, "sig0");
    rig.engine.runBlock(1);
    EXPECT_DOUBLE_EQ(mixer.getOutput("sig")->value, 100.0 + 4.0);
    ConnectionManager::disconnect(mixer.getInput("sig0")->connection);
    rig.engine.runBlock(1);
    EXPECT_DOUBLE_EQ(mixer.getOutput("sig")->value, 4.0);
}

TEST(Attenuator, MapsLfoRangeToZeroOne) {
    Rig rig;
    // Built first, the probe runs last in each sample and sees this sample's
    // values, the same as render() reading after each sample.
    test::Probe probe(&rig.engine);
    Attenuator shift(&rig.engine, 0.5, 0.5);
    ConnectionManager::connect(&shift, "sig", &probe, "sig");
    test::Player lfo(&rig.engine, {-1.0, 0.0, 1.0});
    ConnectionManager::connect(&lfo, "sig", &shift, "sig");
    const Signal expected{0.0, 0.5, 1.0};
    EXPECT_EQ(render(rig.engine, shift.getOutput("sig"), 3, [&](int) { lfo.advance(); }), expected);
    EXPECT_EQ(probe.samples(), expected);
}

TEST(Rms, RisesToTheLevelWithA16msTimeConstantAndFalls) {
    Rig rig;
    Rms rms(&rig.engine);
    rms.setInputValue("sig", 1.0);
    int n = 0;
    while (rms.meanSquare() < 1.0 - std::exp(-1.0) && n < 5000) {
        rig.engine.runBlock(1);
        ++n;
    }
    EXPECT_NEAR(n, 702, 10);  // 15.9 ms at 44100 Hz
    rig.engine.runBlock(20000);
    EXPECT_NEAR(rms.getOutput("pow")->value, 1.0, 1e-6);
    rms.setInputValue("sig", 0.0);
    rig.engine.runBlock(702);
    EXPECT_NEAR(rms.meanSquare(), std::exp(-1.0), 0.01);
    // A sine of amplitude A reads A / sqrt(2).
    test::Player tone(&rig.engine);
    ConnectionManager::connect(&tone, "sig", &rms, "sig");
    int i = 0;
    const Signal level = render(rig.engine, rms.getOutput("pow"), 44100,
                                [&](int) { tone.publish(0.8 * std::sin(2 * M_PI * 440 * i++ / 44100)); });
    EXPECT_NEAR(test::mean(level, 22050), 0.8 / std::sqrt(2.0), 0.01);
}

// A follower at rest only counts its samples and replays them when read:
// against a twin that runs every sample on the same input, the levels agree
// to the bit after rests around the catch-up span, after rests long enough
// for the level to settle on its end value (a constant input, or silence
// decaying into subnormals), with reads and a rate change during the rest,
// and they go on together after the wake.
TEST(Rms, RestingFollowerCatchesUpToTheBit) {
    struct Case {
        double input;
        int before, after;  // samples at rest before and after the change of rate
        int rate;           // 0: none
    };
    for (const Case& c :
         {Case{0.3, 1, 0, 0}, Case{0.3, 3, 0, 0}, Case{0.3, 4095, 1, 0}, Case{0.3, 4096, 0, 0},
          Case{-0.3, 4097, 0, 0}, Case{0.3, 70000, 0, 0}, Case{0.0, 700000, 0, 0},
          Case{0.3, 5000, 9000, 96000}, Case{1e-3, 4096, 4096, 22050}}) {
        SCOPED_TRACE(testing::Message() << c.input << " " << c.before << " " << c.after << " " << c.rate);
        Rig rig;
        test::Player source(&rig.engine);
        Rms running(&rig.engine), resting(&rig.engine);
        ConnectionManager::connect(&source, "sig", &running, "sig");
        ConnectionManager::connect(&source, "sig", &resting, "sig");
        for (int i = 0; i < 300; ++i) {
            source.publish(std::sin(0.1 * i));
            rig.engine.runBlock(1);
        }
        source.publish(c.input);
        rig.engine.runBlock(1);
        resting.rest();
        ASSERT_TRUE(resting.resting());
        rig.engine.runBlock(c.before);
        // A read catches up; with a change of rate to come, the change must.
        if (c.rate == 0)
            EXPECT_EQ(resting.meanSquare(), running.meanSquare());
        else
            rig.engine.setSampleRate(c.rate);
        rig.engine.runBlock(c.after);
        resting.wake();
        EXPECT_EQ(resting.meanSquare(), running.meanSquare());
        EXPECT_EQ(resting.getOutput("pow")->value, running.getOutput("pow")->value);
        source.publish(0.7);
        rig.engine.runBlock(5);
        EXPECT_EQ(resting.getOutput("pow")->value, running.getOutput("pow")->value);
    }
}

// Two resting followers caught up together replay, lane by lane, what each
// would replay on its own: counts around the replay's steps of eight and
// its catch-up span, a lane settled on its end value (silence) beside one
// still moving, and counts that differ (then each catches up alone). The
// level is checked before any read could catch it up.
TEST(Rms, PairCatchUpReplaysEachLaneAsItsOwnWould) {
    struct Case {
        double firstInput, secondInput;
        bool firstSilent;           // the first follower has heard nothing at all
        int firstRest, secondRest;  // samples at rest
    };
    for (const Case& c :
         {Case{0.3, -0.5, false, 1, 1}, Case{0.3, 0.5, false, 7, 7}, Case{0.3, 0.5, false, 8, 8},
          Case{0.3, 0.5, false, 21, 21}, Case{0.3, 0.5, false, 4099, 4099}, Case{0.0, 0.5, true, 3001, 3001},
          Case{0.5, 0.0, false, 70001, 70001}, Case{0.3, 0.5, false, 100, 37}}) {
        SCOPED_TRACE(testing::Message() << c.firstInput << " " << c.secondInput << " " << c.firstSilent << " "
                                        << c.firstRest << " " << c.secondRest);
        Rig rig;
        test::Player firstSource(&rig.engine), secondSource(&rig.engine);
        Rms first(&rig.engine), second(&rig.engine), firstTwin(&rig.engine), secondTwin(&rig.engine);
        ConnectionManager::connect(&firstSource, "sig", &first, "sig");
        ConnectionManager::connect(&firstSource, "sig", &firstTwin, "sig");
        ConnectionManager::connect(&secondSource, "sig", &second, "sig");
        ConnectionManager::connect(&secondSource, "sig", &secondTwin, "sig");
        for (int i = 0; i < 300; ++i) {
            if (!c.firstSilent) firstSource.publish(std::sin(0.1 * i));
            secondSource.publish(std::cos(0.13 * i));
            rig.engine.runBlock(1);
        }
        firstSource.publish(c.firstInput);
        secondSource.publish(c.secondInput);
        rig.engine.runBlock(1);
        first.rest();
        rig.engine.runBlock(c.firstRest - c.secondRest);
        second.rest();
        rig.engine.runBlock(c.secondRest);
        Rms::catchUpPair(first, second);
        EXPECT_EQ(first.getOutput("pow")->value, firstTwin.getOutput("pow")->value);
        EXPECT_EQ(second.getOutput("pow")->value, secondTwin.getOutput("pow")->value);
        EXPECT_EQ(first.meanSquare(), firstTwin.meanSquare());
        EXPECT_EQ(second.meanSquare(), secondTwin.meanSquare());
        EXPECT_TRUE(first.resting());
        EXPECT_TRUE(second.resting());
    }
}

// A follower whose level is read through a connection does not rest; one
// whose input is connected or disconnected while resting catches up first
// and then follows its new source.
TEST(Rms, ConnectionsEndTheRest) {
    Rig rig;
    test::Player source(&rig.engine);
    Rms running(&rig.engine), resting(&rig.engine), listened(&rig.engine);
    test::Probe probe(&rig.engine);
    ConnectionManager::connect(&listened, "pow", &probe, "sig");
    listened.rest();
    EXPECT_FALSE(listened.resting());

    source.publish(-0.25);
    for (Rms* rms : {&running, &resting}) rms->setInputValue("sig", 0.5);
    rig.engine.runBlock(10);
    resting.rest();
    rig.engine.runBlock(1000);
    for (Rms* rms : {&running, &resting}) ConnectionManager::connect(&source, "sig", rms, "sig");
    EXPECT_FALSE(resting.resting());
    rig.engine.runBlock(1000);
    EXPECT_EQ(resting.getOutput("pow")->value, running.getOutput("pow")->value);

    resting.rest();
    rig.engine.runBlock(1000);
    for (Rms* rms : {&running, &resting}) ConnectionManager::disconnect(rms->getInput("sig")->connection);
    EXPECT_FALSE(resting.resting());
    rig.engine.runBlock(1000);
    EXPECT_EQ(resting.getOutput("pow")->value, running.getOutput("pow")->value);
}

TEST(Balance, SignalTakesTheReferenceLevel) {
    Rig rig;
    Balance balance(&rig.engine);
    balance.getInput("sig")->localValue = 0.5;
    balance.getInput("pow")->localValue = 2.0;
    rig.engine.runBlock(44100);
    EXPECT_NEAR(balance.getOutput("sig")->value, 2.0, 1e-6);

    // A quiet sine follows a loud reference in level but keeps its shape.
    test::Player signal(&rig.engine), reference(&rig.engine);
    ConnectionManager::connect(&signal, "sig", &balance, "sig");
    ConnectionManager::connect(&reference, "sig", &balance, "pow");
    int i = 0;
    const Signal y = render(rig.engine, balance.getOutput("sig"), 44100, [&](int) {
        const double phase = 2 * M_PI * 300 * i++ / 44100;
        signal.publish(0.05 * std::sin(phase));
        reference.publish(0.9 * std::cos(phase));
    });
    EXPECT_NEAR(test::toneAmplitude(y, 300, 44100, 22050), 0.9, 0.02);
}

TEST(Balance, SilentSignalGivesZeroAndOnlyTwoInputNamesExist) {
    Rig rig;
    Balance balance(&rig.engine);
    balance.getInput("pow")->localValue = 1.0;
    rig.engine.runBlock(100);
    EXPECT_EQ(balance.getOutput("sig")->value, 0.0);
    EXPECT_TRUE(test::allFinite({balance.getOutput("sig")->value}));
    EXPECT_EQ(balance.getInput("amp"), nullptr);
    EXPECT_EQ(balance.getInput(nullptr), nullptr);
    EXPECT_NE(balance.getInput("pow"), balance.getInput("sig"));
    EXPECT_EQ(balance.getInput("pow"), balance.getInputAt(0));
    EXPECT_EQ(balance.getInput("sig"), balance.getInputAt(1));
    // Balance is scheduled last, so it runs first in each sample.
    EXPECT_EQ(rig.engine.sampleListAt(0), &balance);
}

}  // namespace
}  // namespace kavo
