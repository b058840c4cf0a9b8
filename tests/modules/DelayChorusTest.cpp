// Delay line and chorus measured from outputs: exact and fractional delays,
// mix and feedback, safe handling of any "time", the chorus section's modes,
// rates, delays and its dry path. Composite teardown is checked by the
// sanitizer builds (each record freed exactly once).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Log.h"
#include "modules/Chorus.h"
#include "modules/Delay.h"
#include "modules/KavoChorus.h"
#include "modules/Mixer.h"
#include "support/LogMask.h"
#include "support/Signal.h"

namespace kavo {
namespace {

using test::render;
using test::Rig;
using test::Signal;

Signal impulse(int n, double height = 1.0) {
    Signal x(n, 0.0);
    x[0] = height;
    return x;
}

Signal runDelay(int size, double time, double mix, double feedback, const Signal& in) {
    Rig rig;
    Delay delay(&rig.engine, size);
    delay.setInputValue("time", time);
    delay.setInputValue("mix", mix);
    delay.setInputValue("feedback", feedback);
    test::Player player(&rig.engine, in);
    ConnectionManager::connect(&player, "sig", &delay, "sig");
    return render(rig.engine, delay.getOutput("sig"), static_cast<int>(in.size()),
                  [&](int) { player.advance(); });
}

TEST(Delay, DelaysByTimeTimesLengthWithInterpolation) {
    const Signal ramp{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        int size;
        double time;
        Signal expected;
    } cases[] = {
        {8, 0.25, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {10, 0.3, {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {10, 0.35, {0, 0, 0, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5}},
        // 0 and 1 both read the slot about to be overwritten: N samples.
        {4, 0.0, {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {4, 1.0, {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        const Signal y = runDelay(c.size, c.time, 1.0, 0.0, ramp);
        ASSERT_EQ(y.size(), c.expected.size());
        for (std::size_t i = 0; i < y.size(); ++i)
            EXPECT_NEAR(y[i], c.expected[i], 1e-12) << "N " << c.size << " t " << c.time << " sample " << i;
    }
}

TEST(Delay, MixZeroPassesTheInputAndStillRecordsIt) {
    Rig rig;
    Delay delay(&rig.engine, 4);
    delay.setInputValue("time", 0.5);
    test::Player player(&rig.engine, {0.1, 0.2, 0.3});
    ConnectionManager::connect(&player, "sig", &delay, "sig");
    const Signal y = render(rig.engine, delay.getOutput("sig"), 3, [&](int) { player.advance(); });
    EXPECT_EQ(y, (Signal{0.1, 0.2, 0.3}));
    EXPECT_EQ(delay.memory(), (Signal{0.1, 0.2, 0.3, 0.0}));
}

TEST(Delay, FeedbackRepeatsAtHalfTheLevelEachTime) {
    const Signal y = runDelay(4, 0.5, 1.0, 0.5, impulse(8));
    EXPECT_EQ(y, (Signal{0, 0, 1.0, 0, 0.5, 0, 0.25, 0}));
}

TEST(Delay, AnyTimeValueStaysInsideTheBuffer) {
    // Clamped to [0, 1]; NaN counts as 0. Both ends delay by N samples.
    const Signal ramp{1, 2, 3, 4, 5, 6, 7, 8};
    const Signal nDelayed{0, 0, 0, 0, 1, 2, 3, 4};
    for (double t : {-0.5, -1e300, 1.5, 1e300, -HUGE_VAL, HUGE_VAL, std::nan(""), -1e-18})
        EXPECT_EQ(runDelay(4, t, 1.0, 0.0, ramp), nDelayed) << "time " << t;
    // D = 8 t is a hair above 1: at w = 1, w - D + N rounds up to N
    // itself; the read wraps to slot 0 and the line still delays by one.
    const Signal y = runDelay(8, std::nextafter(0.125, 1.0), 1.0, 0.0, ramp);
    for (std::size_t i = 1; i < y.size(); ++i) EXPECT_NEAR(y[i], ramp[i - 1], 1e-9) << i;
    // No buffer at all: only the dry part.
    EXPECT_EQ(runDelay(0, 0.5, 0.25, 0.0, {1, 2}), (Signal{0.75, 1.5}));
    EXPECT_EQ(runDelay(-5, 0.5, 0.0, 0.0, {1, 2}), (Signal{1, 2}));
}

// A line has played out once its last N written values (input plus
// feedback) all lay below -120 dB; a new line has written none yet, while
// clear() and resize() leave it empty and so played out. After each sample
// of the input, 'T' where the line holds silence, '.' where it does not.
TEST(Delay, HoldsSilenceOnceTheLastLengthOfWritesWasQuiet) {
    const double q = 0.5 * Delay::kSilence, loud = Delay::kSilence, nan = std::nan("");
    struct Case {
        const char* what;
        int size;
        Signal in;
        const char* expected;
    } cases[] = {
        {"a new line writes N quiet values first", 4, {0, q, -q, 0, 0}, "...TT"},
        {"the threshold itself is loud, either sign", 3, {loud, q, 0, q, -loud, 0, 0, 0}, "...T...T"},
        {"a loud value later in the line", 3, {0, 0, 0, 0, 1, 0, 0, 0, 0}, "..TT...TT"},
        // 0 feedback times a NaN read is NaN: written again, it never leaves.
        {"NaN is loud", 3, {0, 0, 0, nan, 0, 0, 0, 0}, "..T....."},
        {"no buffer: always", 0, {1, nan, 0}, "TTT"},
    };
    for (const Case& c : cases) {
        Rig rig;
        Delay delay(&rig.engine, c.size);
        delay.setInputValue("time", 0.5);
        test::Player player(&rig.engine, c.in);
        ConnectionManager::connect(&player, "sig", &delay, "sig");
        std::string seen;
        for (std::size_t i = 0; i < c.in.size(); ++i) {
            player.advance();
            rig.engine.runBlock(1);
            seen += delay.holdsSilence() ? 'T' : '.';
        }
        EXPECT_EQ(seen, c.expected) << c.what;
    }

    // Feedback 0.5 every 2 samples: the echoes are written too, and the line
    // plays out 4 samples after the last one of 2^-19 (at sample 38).
    Rig rig;
    Delay delay(&rig.engine, 4);
    delay.setInputValue("time", 0.5);
    delay.setInputValue("feedback", 0.5);
    test::Player player(&rig.engine, impulse(60));
    ConnectionManager::connect(&player, "sig", &delay, "sig");
    int playedOut = -1;
    for (int i = 0; i < 60 && playedOut < 0; ++i) {
        player.advance();
        rig.engine.runBlock(1);
        if (delay.holdsSilence()) playedOut = i;
    }
    EXPECT_EQ(playedOut, 42);

    // Emptied, by either means, a line holds silence at once and keeps it.
    for (bool resize : {false, true}) {
        player.play(Signal(8, 1.0));
        for (int i = 0; i < 8; ++i) {
            player.advance();
            rig.engine.runBlock(1);
        }
        ASSERT_FALSE(delay.holdsSilence());
        if (resize)
            delay.resize(3);
        else
            delay.clear();
        EXPECT_TRUE(delay.holdsSilence()) << "resize " << resize;
        player.play(Signal(2, 0.0));
        for (int i = 0; i < 2; ++i) {
            player.advance();
            rig.engine.runBlock(1);
            EXPECT_TRUE(delay.holdsSilence()) << "resize " << resize << " sample " << i;
        }
    }
}

TEST(Chorus, LendsInnerPortsAndSweepsTheDelay) {
    Rig rig;
    Chorus line(&rig.connections, &rig.engine);
    EXPECT_EQ(line.delayLine()->size(), 1323);
    const char* inputs[] = {"sig", "mix", "frq", "amp", "zro"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(line.getInputAt(i)->name.c_str(), inputs[i]);
    EXPECT_EQ(line.inputCount(), 5);
    EXPECT_EQ(line.getInput("time"), nullptr);
    EXPECT_EQ(line.getOutput("sig"), line.delayLine()->getOutput("sig"));
    EXPECT_FALSE(line.isSampleScheduled());

    // Connections through the composite reach the inner modules' caches.
    test::Player player(&rig.engine);
    ConnectionManager::connect(&player, "sig", &line, "sig");
    line.setInputValue("mix", 1.0);
    line.setInputValue("amp", 0.0);
    line.setInputValue("zro", 0.5);
    player.publish(1.0);
    const Signal y = render(rig.engine, line.getOutput("sig"), 700);
    // A steady 1.0 appears after half the line (661.5 samples).
    EXPECT_EQ(y[660], 0.0);
    EXPECT_EQ(y[662], 1.0);
}

// The sweep's inputs are the oscillator's own: a connection to one of them
// through the composite runs the oscillator's hooks, which trace it, and
// the sweep then reads the connected source, until it is disconnected.
TEST(Chorus, ConnectionsToTheSweepReachTheOscillator) {
    Rig rig;
    Chorus line(&rig.connections, &rig.engine);
    test::Player input(&rig.engine), offset(&rig.engine);
    ConnectionManager::connect(&input, "sig", &line, "sig");
    line.setInputValue("mix", 1.0);
    line.setInputValue("amp", 0.0);
    input.publish(1.0);
    offset.publish(0.5);  // the local "zro" stays 0: a full line's delay
    Connection* c = nullptr;
    {
        test::ScopedLogMask trace(kLogTrace);
        testing::internal::CaptureStderr();
        c = ConnectionManager::connect(&offset, "sig", &line, "zro");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Oscillator connectTo\n"), std::string::npos) << log;
    }
    Signal y = render(rig.engine, line.getOutput("sig"), 700);
    EXPECT_EQ(y[660], 0.0);
    EXPECT_EQ(y[662], 1.0);  // half the line: "zro" read from the connection
    {
        test::ScopedLogMask trace(kLogTrace);
        testing::internal::CaptureStderr();
        ConnectionManager::disconnect(c);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Oscillator disconnectTo\n"), std::string::npos) << log;
    }
    line.clear();
    input.publish(1.0);
    y = render(rig.engine, line.getOutput("sig"), 1400);
    EXPECT_EQ(y[1321], 0.0);
    EXPECT_EQ(y[1323], 1.0);  // the local 0 again: the whole line
}

// Output of a chorus section fed by a player.
struct Section {
    Rig rig;
    test::Player player{&rig.engine};
    KavoChorus chorus;
    explicit Section(int channel = 0) : chorus(&player, "sig", channel) {}
    double rateHz(Chorus& line) { return line.modulator()->getInput("frq")->localValue * rig.engine.nyquist; }
};

TEST(KavoChorus, PassesTheSourceDryAfterConstruction) {
    Section s;
    EXPECT_FALSE(s.chorus.modeI());
    EXPECT_FALSE(s.chorus.modeII());
    const Signal in{0.5, -0.25, 1.0, 0.0, 0.75};
    s.player.play(in);
    EXPECT_EQ(render(s.rig.engine, s.chorus.getOutput("sig"), 5, [&](int) { s.player.advance(); }), in);
    EXPECT_EQ(s.chorus.getOutput("sig"), s.chorus.mixer().getOutput("sig"));
}

TEST(KavoChorus, ModeSwitchesSetRatesAndWetLevels) {
    struct Step {
        const char* input;
        double value;
        bool i, ii;
        double rate;  // both lines, Hz
        double wet;   // mixer amp1 and amp2
    } steps[] = {
        {"I", 1, true, false, 0.55, 1.0},  {"II", 1, true, true, 10.0, 1.0},
        {"I", 0, false, true, 1.5, 1.0},   {"II", 0, false, false, 1.5, 0.0},
        {"II", 1, false, true, 1.5, 1.0},  {"I", 1, true, true, 10.0, 1.0},
        {"II", 0, true, false, 0.55, 1.0}, {"off", 0.0, false, false, 0.55, 0.0},
        {"I", 1, true, false, 0.55, 1.0},  {"off", 1.0, false, false, 0.55, 0.0},
        {"II", 1, false, true, 1.5, 1.0},  {"II", 0, false, false, 1.5, 0.0},
        {"I", 1, true, false, 0.55, 1.0},  {"I", 0, false, false, 0.55, 0.0},
    };
    Section s;
    for (const Step& st : steps) {
        s.chorus.setInputValue(st.input, st.value);
        const std::string where = std::string(st.input) + "=" + std::to_string(st.value);
        EXPECT_EQ(s.chorus.modeI(), st.i) << where;
        EXPECT_EQ(s.chorus.modeII(), st.ii) << where;
        EXPECT_NEAR(s.rateHz(s.chorus.lineA()), st.rate, 1e-12) << where;
        EXPECT_NEAR(s.rateHz(s.chorus.lineB()), st.rate, 1e-12) << where;
        EXPECT_EQ(s.chorus.mixer().getInput("amp1")->localValue, st.wet) << where;
        EXPECT_EQ(s.chorus.mixer().getInput("amp2")->localValue, st.wet) << where;
        EXPECT_EQ(s.chorus.mixer().getInput("amp0")->localValue, 1.0) << where;
    }
}

TEST(KavoChorus, MeasuredSweepRatesAndDepths) {
    struct Case {
        const char* on[2];
        double hz;
    } cases[] = {{{"I", nullptr}, 0.55}, {{"II", nullptr}, 1.5}, {{"I", "II"}, 10.0}};
    for (const Case& c : cases) {
        Section s;
        for (const char* name : c.on)
            if (name) s.chorus.setInputValue(name, 1.0);
        // The read position of line A, as the delay sees it.
        const Signal t = render(s.rig.engine, s.chorus.lineA().modulator()->getOutput("sig"), 4 * 44100);
        EXPECT_NEAR(test::zeroCrossingFrequency(t, 44100), c.hz, c.hz * 0.01) << c.hz;
        EXPECT_NEAR(test::maximum(t), 0.525, 1e-3);
        EXPECT_NEAR(test::minimum(t), 0.475, 1e-3);
    }
}

TEST(KavoChorus, EchoesAtTheTwoLineDelaysAndOppositeSweepPerChannel) {
    for (int channel : {0, 1}) {
        Section s(channel);
        s.chorus.setInputValue("I", 1.0);
        s.player.play(impulse(800));
        const Signal y =
            render(s.rig.engine, s.chorus.getOutput("sig"), 800, [&](int) { s.player.advance(); });
        EXPECT_EQ(y[0], 1.0);  // the dry impulse
        // Both lines start at triangle -1: A reads 0.5 - 0.025 (channel 0)
        // or 0.5 + 0.025 (channel 1) of 1323 samples, B 0.05 less.
        const double sign = channel == 0 ? -1 : 1;
        const double lagA = 1323 * (0.5 + sign * 0.025), lagB = 1323 * (0.45 + sign * 0.025);
        double energyA = 0, energyB = 0, elsewhere = 0;
        for (std::size_t i = 1; i < y.size(); ++i) {
            const double e = y[i] * y[i];
            if (std::fabs(i - lagA) < 4)
                energyA += std::fabs(y[i]);
            else if (std::fabs(i - lagB) < 4)
                energyB += std::fabs(y[i]);
            else
                elsewhere += e;
        }
        EXPECT_NEAR(energyA, 1.0, 0.05) << "channel " << channel;
        EXPECT_NEAR(energyB, 1.0, 0.05) << "channel " << channel;
        EXPECT_EQ(elsewhere, 0.0) << "channel " << channel;
    }
}

TEST(KavoChorus, ARateChangeKeepsDelaysInSecondsAndTheModeAsItIs) {
    for (int rate : {48000, 96000}) {
        Section on, off;
        on.chorus.setInputValue("I", 1.0);
        off.chorus.setInputValue("I", 1.0);
        off.chorus.setInputValue("off", 1.0);
        on.rig.engine.setSampleRate(rate);
        off.rig.engine.setSampleRate(rate);
        EXPECT_TRUE(on.chorus.modeI()) << rate;
        EXPECT_NEAR(on.rateHz(on.chorus.lineA()), 0.55, 1e-12) << rate;
        EXPECT_FALSE(off.chorus.modeI()) << rate;
        EXPECT_EQ(off.chorus.mixer().getInput("amp1")->localValue, 0.0) << rate;

        // The echo of line A, which starts at its shortest delay: 14.25 ms.
        on.player.play(impulse(rate / 50));
        const Signal y =
            render(on.rig.engine, on.chorus.getOutput("sig"), rate / 50, [&](int) { on.player.advance(); });
        double weighted = 0, sum = 0;
        for (std::size_t i = 1; i < y.size(); ++i)
            if (i > rate * 0.0140 && i < rate * 0.0145) {
                weighted += i * std::fabs(y[i]);
                sum += std::fabs(y[i]);
            }
        ASSERT_GT(sum, 0.9) << rate;
        EXPECT_NEAR(weighted / sum / rate, 0.03 * (0.5 - 0.025), 0.02 * 0.01425) << rate;
    }
}

// The section runs its five parts itself, on the sample list where they
// would have stood: it sounds exactly like the same parts built one by one
// and run by the engine, sample for sample, with the sweeps turning and
// both lines wet.
TEST(KavoChorus, RunsItsPartsAsTheEngineWouldHave) {
    for (int channel : {0, 1}) {
        Rig rig;
        test::Player player(&rig.engine);
        KavoChorus section(&player, "sig", channel);
        EXPECT_EQ(rig.engine.sampleListSize(), 1);
        EXPECT_EQ(rig.engine.sampleListAt(0), &section);
        EXPECT_FALSE(section.mixer().isSampleScheduled());
        EXPECT_FALSE(section.lineA().delayLine()->isSampleScheduled());
        section.setInputValue("I", 1.0);
        section.setInputValue("II", 1.0);

        // The same parts built in the section's order, run by the engine.
        Chorus a(&rig.connections, &rig.engine), b(&rig.connections, &rig.engine);
        Mixer sum(&rig.connections, &rig.engine, 3);
        EXPECT_EQ(rig.engine.sampleListSize(), 6);
        ConnectionManager::connect(&player, "sig", &a, "sig");
        ConnectionManager::connect(&player, "sig", &b, "sig");
        ConnectionManager::connect(&player, "sig", &sum, "sig0");
        ConnectionManager::connect(&a, "sig", &sum, "sig1");
        ConnectionManager::connect(&b, "sig", &sum, "sig2");
        const double depth = channel == 0 ? 0.025 : -0.025;
        for (Chorus* line : {&a, &b}) {
            line->setInputValue("amp", depth);
            line->setInputValue("mix", 1.0);
            line->setInputValue("frq", section.lineA().getInput("frq")->localValue);
        }
        a.setInputValue("zro", 0.5);
        b.setInputValue("zro", 0.45);
        for (const char* amp : {"amp0", "amp1", "amp2"}) sum.setInputValue(amp, 1.0);

        Signal in(6000);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.0123 * i * i);
        player.play(in);
        int differing = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            player.advance();
            rig.engine.runBlock(1);
            if (section.getOutput("sig")->value != sum.getOutput("sig")->value) ++differing;
        }
        EXPECT_EQ(differing, 0) << "channel " << channel;
        EXPECT_NE(section.lineA().modulator()->phase(), 0.0);
    }
}

// One section runs the other channel's too, where the two stand together at
// the head of the list: the pair sounds exactly like the two sections run by
// the engine one by one, with both channels' sweeps turning and the modes
// switched on the way.
TEST(KavoChorus, RunsTheOtherChannelAsTheEngineWouldHave) {
    Rig rig;
    test::Player player(&rig.engine);
    KavoChorus left(&player, "sig", 0);
    KavoChorus right(&player, "sig", 1);
    // Not in front of the other, nor with itself.
    EXPECT_FALSE(left.standInFor(right));
    EXPECT_FALSE(right.standInFor(right));
    ASSERT_TRUE(right.standInFor(left));
    EXPECT_FALSE(right.standInFor(left));
    EXPECT_EQ(rig.engine.sampleListSize(), 1);
    EXPECT_EQ(rig.engine.sampleListAt(0), &right);

    // The same two sections on their own.
    Rig apart;
    test::Player source(&apart.engine);
    KavoChorus aloneLeft(&source, "sig", 0);
    KavoChorus aloneRight(&source, "sig", 1);
    EXPECT_EQ(apart.engine.sampleListSize(), 2);

    Signal in(8000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.0123 * i * i);
    player.play(in);
    source.play(in);
    int differing = 0, channelsApart = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (i == 100 || i == 3000 || i == 5000) {
            const char* mode = i == 100 ? "I" : i == 3000 ? "II" : "off";
            for (KavoChorus* section : {&left, &right, &aloneLeft, &aloneRight})
                section->setInputValue(mode, 1.0);
        }
        player.advance();
        source.advance();
        rig.engine.runBlock(1);
        apart.engine.runBlock(1);
        if (left.getOutput("sig")->value != aloneLeft.getOutput("sig")->value) ++differing;
        if (right.getOutput("sig")->value != aloneRight.getOutput("sig")->value) ++differing;
        if (left.getOutput("sig")->value != right.getOutput("sig")->value) ++channelsApart;
    }
    EXPECT_EQ(differing, 0);
    // The sweeps move in opposite directions while a mode is on.
    EXPECT_GT(channelsApart, 4000);
}

// Something between the two: each runs on its own.
TEST(KavoChorus, LeavesAChannelThatDoesNotStandNextToIt) {
    Rig rig;
    test::Player player(&rig.engine);
    KavoChorus left(&player, "sig", 0);
    Mixer between(&rig.connections, &rig.engine, 1);
    KavoChorus right(&player, "sig", 1);
    EXPECT_FALSE(right.standInFor(left));
    EXPECT_EQ(rig.engine.sampleListSize(), 3);
    EXPECT_TRUE(left.isSampleScheduled());
}

TEST(KavoChorus, TearsDownWithConnectionsInAndOut) {
    for (int i = 0; i < 3; ++i) {
        Rig rig;
        test::Player source(&rig.engine);
        auto chorus = std::make_unique<KavoChorus>(&source, "sig", i);
        test::Player switches(&rig.engine);
        ConnectionManager::connect(&switches, "sig", chorus.get(), "II");
        switches.publish(1.0);
        EXPECT_TRUE(chorus->modeII());
        rig.engine.runBlock(64);
        // Nothing runs after this: teardown frees every lent record once.
        chorus.reset();
    }
}

}  // namespace
}  // namespace kavo
