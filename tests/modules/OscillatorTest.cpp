// Sound sources measured from their outputs: table oscillator order and
// sync, pitch of saw and pulse, pulse half lengths and sync, band limiting,
// saw and pulse heights, the noise generator's sequence and hold lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "engine/Units.h"
#include "modules/KavoPulse.h"
#include "modules/KavoSaw.h"
#include "modules/Oscillator.h"
#include "modules/Rand.h"
#include "modules/Wavetable.h"
#include "support/Signal.h"

namespace kavo {
namespace {

using test::render;
using test::Rig;
using test::Signal;

// A table whose elements are their own indexes makes the read position
// visible on "sig".
std::unique_ptr<Wavetable> indexTable(int n) {
    // A single segment of n elements climbs from 0 towards n and stops one step short of its end
    // value, so element i holds i: for n = 4 the table is 0, 1, 2, 3.
    auto table = buildSegmentTable(n, 0.0, {{n, static_cast<double>(n)}});
    return table;
}

TEST(Oscillator, ReadsFourElementTableInOrderAndMarksEachWrap) {
    Rig rig;
    // The test owns the table and hands the oscillator a raw pointer, so the table is declared
    // first and is destroyed after the oscillator.
    auto table = indexTable(4);
    // scale = (N - 1) / 2 = 1.5, so frq 2/3 is one table step per sample.
    Oscillator osc(&rig.engine, table.get(), 2.0 / 3.0, 1.0, 0.0);
    ASSERT_DOUBLE_EQ(osc.increment(), 1.0);
    Signal sync;
    // The callback runs before its sample, so for i > 0 it reads the sync left by sample i - 1.
    // The push after render() adds the ninth value and brings both signals to the same length.
    const Signal sig = render(rig.engine, osc.getOutput("sig"), 9, [&](int i) {
        if (i > 0) sync.push_back(osc.getOutputAt(Oscillator::kSyncOut)->value);
    });
    sync.push_back(osc.getOutputAt(Oscillator::kSyncOut)->value);
    // The position moves before the read, so the first value is element 1, not 0. It wraps at N -
    // 1 = 3, so element 3 is not published and the cycle is three samples long, with sync at 1.0
    // on the sample that lands on element 0.
    EXPECT_EQ(sig, (Signal{1, 2, 0, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(sync, (Signal{0, 0, 1, 0, 0, 1, 0, 0, 1}));
}

TEST(Oscillator, NegativeFrequencyRunsBackwardsWithoutSync) {
    Rig rig;
    auto table = indexTable(4);
    Oscillator osc(&rig.engine, table.get(), -2.0 / 3.0, 1.0, 0.0);
    double syncMax = 0.0;
    // Stepping back from element 0 lands on element 2, again a cycle of three. Since the callback
    // sees the sample before, the wraps at samples 1 and 4 are both covered by the maximum.
    const Signal sig = render(rig.engine, osc.getOutput("sig"), 7, [&](int) {
        syncMax = std::max(syncMax, osc.getOutputAt(Oscillator::kSyncOut)->value);
    });
    EXPECT_EQ(sig, (Signal{2, 1, 0, 2, 1, 0, 2}));
    EXPECT_EQ(syncMax, 0.0);
}

TEST(Oscillator, PositiveSyncRestartsAtElementZeroOthersDoNothing) {
    // The increment is 3.5 / 3.5 = 1, so two samples lead to element 2. A restart puts the
    // position at 0 and the same sample still steps, which gives 1; without a restart the step
    // goes on to 3. The 0.001 case shows that being above 0 is enough, with no higher threshold.
    struct Case {
        double sync;
        double expected;  // element published on the sample after the sync
    } cases[] = {{1.0, 1.0}, {0.001, 1.0}, {0.0, 3.0}, {-1.0, 3.0}};
    for (const Case& c : cases) {
        Rig rig;
        auto table = indexTable(8);  // scale 3.5
        Oscillator osc(&rig.engine, table.get(), 1.0 / 3.5, 1.0, 0.0);
        rig.engine.runBlock(2);  // at element 2
        osc.setInputValue("sync", c.sync);
        rig.engine.runBlock(1);
        EXPECT_EQ(osc.getOutput("sig")->value, c.expected) << "sync " << c.sync;
    }
}

TEST(Oscillator, AmpAndZeroOffsetAndTriangleFrequency) {
    Rig rig;
    auto triangle = buildTriangleTable(4096);
    // One second at 5 Hz holds five triangle periods. The table spans -1 to 1, so amp 0.25 around
    // offset 0.5 must reach 0.5 + 0.25 = 0.75 and 0.5 - 0.25 = 0.25.
    Oscillator osc(&rig.engine, triangle.get(), 5.0 / rig.engine.nyquist, 0.25, 0.5);
    const Signal x = render(rig.engine, osc.getOutput("sig"), 44100);
    EXPECT_NEAR(test::zeroCrossingFrequency(x, 44100), 5.0, 0.01);
    EXPECT_NEAR(test::maximum(x), 0.75, 1e-3);
    EXPECT_NEAR(test::minimum(x), 0.25, 1e-3);
}

TEST(Oscillator, HugeOrNonFiniteFrequencyAndTinyTablesStayInside) {
    Rig rig;
    auto table = indexTable(4);
    Oscillator osc(&rig.engine, table.get(), 1.0, 1.0, 0.0);
    // One oscillator takes these values in turn, so whatever position a bad frequency leaves
    // behind is carried into the next. A NaN sample fails as well, since both comparisons are
    // false for it; valid reads of this table give 0, 1 or 2.
    for (double frq : {1e12, -1e12, 1e300, std::nan(""), HUGE_VAL}) {
        osc.setInputValue("frq", frq);
        const Signal x = render(rig.engine, osc.getOutput("sig"), 50);
        for (double v : x) EXPECT_TRUE(v >= 0.0 && v <= 2.0) << "frq " << frq << " gave " << v;
    }
    // With a one-element table or a null table there is no span to step through, so what comes out
    // is the zero offset of 0.25 on its own.
    auto one = buildTriangleTable(1);
    Oscillator tiny(&rig.engine, one.get(), 0.5, 1.0, 0.25);
    Oscillator none(&rig.engine, nullptr, 0.5, 1.0, 0.25);
    rig.engine.runBlock(10);
    EXPECT_EQ(tiny.getOutput("sig")->value, 0.25);
    EXPECT_EQ(none.getOutput("sig")->value, 0.25);
}

// Pitch: both voice sources play frq * nyquist Hz.
TEST(VoiceSources, FundamentalIsFrqTimesNyquist) {
    for (double hz : {55.0, 261.63, 440.0, 1760.0, 4186.0}) {
        Rig rig;
        KavoSaw saw(&rig.engine);
        KavoPulse pulse(&rig.engine);
        // The casts give the braced list one common element type, so a single loop can set both
        // modules through their base class.
        for (QorlObject* m : {static_cast<QorlObject*>(&saw), static_cast<QorlObject*>(&pulse)}) {
            m->setInputValue("amp", 1.0);
            m->setInputValue("frq", hz / rig.engine.nyquist);
        }
        Signal s, p;
        // The engine is stepped here rather than by render(), which collects just one output: saw
        // and pulse are read from the same samples of one run.
        for (int i = 0; i < 44100; ++i) {
            rig.engine.runBlock(1);
            s.push_back(saw.getOutput("sig")->value);
            p.push_back(pulse.getOutput("sig")->value);
        }
        EXPECT_NEAR(test::zeroCrossingFrequency(s, 44100, 8000), hz, hz * 1e-3) << "saw " << hz;
        EXPECT_NEAR(test::zeroCrossingFrequency(p, 44100, 8000), hz, hz * 1e-3) << "pulse " << hz;
    }
}

// Lengths of the high and low halves, found from the edges (jumps of amp).
struct Halves {
    std::vector<int> rises, falls;  // 1-based sample numbers of the edges
};
// An edge is a step of more than half of amp between neighbouring samples, so the slow droop
// inside a half does not count. The comparison starts from 0.0, which makes a wave that opens high
// report a rise at sample 1.
Halves edges(const Signal& x, double amp) {
    Halves h;
    double previous = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] - previous > 0.5 * amp) h.rises.push_back(static_cast<int>(i) + 1);
        if (x[i] - previous < -0.5 * amp) h.falls.push_back(static_cast<int>(i) + 1);
        previous = x[i];
    }
    return h;
}

TEST(KavoPulse, QuarterNyquistSquareSwitchesEveryFourSamples) {
    Rig rig;
    KavoPulse pulse(&rig.engine);
    pulse.setInputValue("amp", 1.0);
    pulse.setInputValue("frq", 0.25);
    const Signal x = render(rig.engine, pulse.getOutput("sig"), 24);
    // A half lasts 1 / 0.25 = 4 samples, so edges of the same direction lie 8 apart. The opening
    // high half is one sample shorter, which is why the first two rises are only 7 apart.
    const Halves h = edges(x, 1.0);
    // High for samples 1-3, low 4-7, high 8-11, ...
    EXPECT_EQ(h.rises, (std::vector<int>{1, 8, 16, 24}));
    EXPECT_EQ(h.falls, (std::vector<int>{4, 12, 20}));
    EXPECT_GT(x[0], 0.9);
    EXPECT_LT(std::fabs(x[4]), 0.1);
}

TEST(KavoPulse, WidthSetsTheHalfLengths) {
    // q = 0.01: a half period is 100 samples; the high half lasts about
    // (1 - 0.94 w) / q and the low half (1 + 0.94 w) / q.
    struct Case {
        double width;
        double high, low;
    } cases[] = {{0.0, 100, 100}, {0.5, 53, 147}, {1.0, 6, 194}};
    for (const Case& c : cases) {
        Rig rig;
        KavoPulse pulse(&rig.engine);
        pulse.setInputValue("amp", 0.8);
        pulse.setInputValue("width", c.width);
        pulse.setInputValue("frq", 0.01);
        const Halves h = edges(render(rig.engine, pulse.getOutput("sig"), 2000), 0.8);
        // The loop below reads up to falls[3] and rises[4], so these counts must be asserted
        // before indexing. 2000 samples hold about ten periods.
        ASSERT_GE(h.rises.size(), 5u);
        ASSERT_GE(h.falls.size(), 4u);
        // Counting from 1 leaves out the opening half, which can be a sample shorter than later
        // ones. The tolerance of 1.0 is there because edges fall on whole samples.
        for (int k = 1; k < 4; ++k) {
            EXPECT_NEAR(h.falls[k] - h.rises[k], c.high, 1.0) << "width " << c.width;
            EXPECT_NEAR(h.rises[k + 1] - h.falls[k], c.low, 1.0) << "width " << c.width;
        }
    }
}

TEST(KavoPulse, SyncOutputRisesOncePerPeriodInTheHighHalf) {
    Rig rig;
    KavoPulse pulse(&rig.engine);
    pulse.setInputValue("amp", 1.0);
    pulse.setInputValue("frq", 0.25);
    // The phase p grows by 0.25 per sample, so the first value at or above 0.45 is 0.5. Each pulse
    // of the sync lasts one sample and they repeat every 8 samples, the full period.
    const Signal sync = render(rig.engine, pulse.getOutputAt(KavoPulse::kSyncOut), 20);
    // 1-based: 1.0 at samples 2, 10, 18 (p = 0.5), 0.0 on the sample after.
    const Signal expected{0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(sync, expected);

    // A slow pulse: the sync rises 45 % into each high half (p >= 0.45).
    KavoPulse slow(&rig.engine);
    slow.setInputValue("amp", 1.0);
    slow.setInputValue("frq", 0.01);
    Signal level, slowSync;
    for (int i = 0; i < 1000; ++i) {
        rig.engine.runBlock(1);
        level.push_back(slow.getOutput("sig")->value);
        slowSync.push_back(slow.getOutputAt(KavoPulse::kSyncOut)->value);
    }
    const Halves h = edges(level, 1.0);
    // Only a change to 1.0 counts as a rise, so a sync that stayed high would be counted once.
    // 1000 samples at 200 per period give five, and 0.45 / 0.01 = 45 samples is the expected
    // distance from the pulse's own rising edge.
    std::vector<int> rises;
    for (std::size_t i = 1; i < slowSync.size(); ++i)
        if (slowSync[i] == 1.0 && slowSync[i - 1] != 1.0) rises.push_back(static_cast<int>(i) + 1);
    ASSERT_EQ(rises.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(rises[k] - h.rises[k], 45, 1) << "period " << k;
}

TEST(KavoPulse, SyncInputStartsAHighHalfOnTheNextSample) {
    Rig rig;
    KavoPulse pulse(&rig.engine);
    pulse.setInputValue("amp", 1.0);
    pulse.setInputValue("frq", 0.01);
    rig.engine.runBlock(130);  // inside the low half
    // The low half runs from about sample 100 to 200, so without the sync the next sample would
    // still be low. This check makes sure that the high level seen below comes from the restart.
    ASSERT_LT(pulse.getOutput("sig")->value, 0.0);
    pulse.setInputValue("sync", 0.0);  // any value restarts
    rig.engine.runBlock(1);
    EXPECT_NEAR(pulse.getOutput("sig")->value, 1.0, 0.01);
}

TEST(VoiceSources, AmpZeroSilencesAndTheWaveContinuesWhereItStopped) {
    // An "amp" of 0 of either sign pauses the saw; the smallest level above
    // 0 does not (the wave runs on, far below hearing).
    struct Case {
        double stop;
        bool pauses;
    } cases[] = {{0.0, true}, {-0.0, true}, {std::numeric_limits<double>::denorm_min(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("amp " + std::to_string(c.stop) + (std::signbit(c.stop) ? " (negative)" : ""));
        Rig rig;
        KavoSaw paused(&rig.engine);
        paused.setInputValue("amp", 1.0);
        paused.setInputValue("frq", 0.0123);
        // The signal a is built so that it lines up with an uninterrupted wave. For a real pause
        // the 77 silent samples are left out, giving 523 values, and sample 327 of the paused saw
        // must equal sample 250 of the fresh one. For the tiny level 77 placeholders keep the
        // indexes equal to time, giving 600 values.
        Signal a, during;
        for (int i = 0; i < 600; ++i) {
            if (i == 250) paused.setInputValue("amp", c.stop);
            if (i == 250 + 77) paused.setInputValue("amp", 1.0);
            rig.engine.runBlock(1);
            if (i >= 250 && i < 327) {
                during.push_back(paused.getOutput("sig")->value);
                if (!c.pauses) a.push_back(0.0);  // the running wave's place
                continue;
            }
            a.push_back(paused.getOutput("sig")->value);
        }
        // Made on the same engine after the recording is complete, so the old saw running along
        // during this render has no effect on a.
        KavoSaw fresh(&rig.engine);
        fresh.setInputValue("amp", 1.0);
        fresh.setInputValue("frq", 0.0123);
        const Signal b = render(rig.engine, fresh.getOutput("sig"), static_cast<int>(a.size()));
        if (c.pauses) {
            EXPECT_EQ(test::peak(during), 0.0);
        }
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            // The placeholders are not compared. Equality from sample 327 on shows that phase and
            // integrator ran on at full scale while the tiny amp scaled down only the output.
            if (!c.pauses && i >= 250 && i < 327) continue;
            ASSERT_DOUBLE_EQ(a[i], b[i]) << "sample " << i;
        }

        // The pulse treats a pause differently from the saw: its level is dropped to 0.0 and is
        // not restored on resuming. In the case that does not pause, the output stays above 0.5
        // although amp is almost 0, so the level within a half is not rescaled by the current amp.
        KavoPulse pulse(&rig.engine);
        pulse.setInputValue("amp", 1.0);
        pulse.setInputValue("frq", 0.01);
        rig.engine.runBlock(30);  // high half, level well above 0
        pulse.setInputValue("amp", c.stop);
        rig.engine.runBlock(5);
        if (c.pauses) {
            EXPECT_EQ(pulse.getOutput("sig")->value, 0.0);
            pulse.setInputValue("amp", 1.0);
            rig.engine.runBlock(1);
            // Level 0.0 plus the current slope: no jump back to the old level.
            EXPECT_LT(std::fabs(pulse.getOutput("sig")->value), 0.01);
        } else {
            // Running on: the level droops on from where it was.
            EXPECT_GT(pulse.getOutput("sig")->value, 0.5);
        }
    }
}

TEST(KavoSaw, FrequencyChangeIsHeardFromTheNextPeriod) {
    Rig rig;
    KavoSaw changed(&rig.engine), steady(&rig.engine);
    for (KavoSaw* s : {&changed, &steady}) {
        s->setInputValue("amp", 1.0);
        s->setInputValue("frq", 0.02);  // 100-sample period
    }
    Signal a, b;
    for (int i = 0; i < 200; ++i) {
        // The change arrives halfway through a period of 100 samples and must wait for the phase
        // to pass 1.0. Changing the pitch at once would already make the first comparison fail at
        // sample 50.
        if (i == 50) changed.setInputValue("frq", 0.03);
        rig.engine.runBlock(1);
        a.push_back(changed.getOutput("sig")->value);
        b.push_back(steady.getOutput("sig")->value);
    }
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], b[i]) << "sample " << i;
    double difference = 0.0;
    // Index 100 is in neither loop, because a phase summed from steps of 0.01 may reach 1.0 a
    // sample early or late through rounding.
    for (int i = 101; i < 120; ++i) difference = std::max(difference, std::fabs(a[i] - b[i]));
    EXPECT_GT(difference, 0.05);
}

TEST(KavoSaw, HighNoteHasNoEnergyAtAliasFrequencies) {
    Rig rig;
    KavoSaw saw(&rig.engine);
    saw.setInputValue("amp", 1.0);
    saw.setInputValue("frq", 5000.0 / rig.engine.nyquist);
    // Dropping the first 8000 samples leaves exactly one second to measure, in which a tone of
    // whole hertz completes whole periods, so the strong harmonics do not leak into the alias
    // readings.
    const Signal x = render(rig.engine, saw.getOutput("sig"), 44100 + 8000);
    auto at = [&](double hz) { return test::toneAmplitude(x, hz, 44100, 8000); };
    const double fundamental = at(5000);
    EXPECT_GT(fundamental, 0.3);
    // Harmonics 2..4 are below 22050 Hz and present.
    for (double hz : {10000.0, 15000.0, 20000.0}) EXPECT_GT(at(hz), 0.02 * fundamental) << hz;
    // Harmonics 5..7 would fold back to 19100, 14100 and 9100 Hz.
    for (double hz : {19100.0, 14100.0, 9100.0}) EXPECT_LT(at(hz), 1e-3 * fundamental) << hz;
}

TEST(VoiceSources, SawPeaksMatchThePulseHeight) {
    for (double hz : {110.0, 220.0, 440.0}) {
        Rig rig;
        KavoSaw saw(&rig.engine);
        KavoPulse pulse(&rig.engine);
        for (QorlObject* m : {static_cast<QorlObject*>(&saw), static_cast<QorlObject*>(&pulse)}) {
            m->setInputValue("amp", 0.7);
            m->setInputValue("frq", hz / rig.engine.nyquist);
        }
        Signal s, p;
        for (int i = 0; i < 20000; ++i) {
            rig.engine.runBlock(1);
            s.push_back(saw.getOutput("sig")->value);
            p.push_back(pulse.getOutput("sig")->value);
        }
        // The pulse's rising edge is at +amp; the saw's peak matches it.
        EXPECT_NEAR(test::maximum(p, 10000), 0.7, 0.01) << hz;
        // For amp 0.7 the saw's top may differ from the pulse's by 0.07 and its bottom from the
        // negated pulse top by 0.105. Measuring from sample 10000 keeps the start-up of the saw's
        // integrator out of the extremes.
        EXPECT_NEAR(test::maximum(s, 10000), test::maximum(p, 10000), 0.1 * 0.7) << hz;
        EXPECT_NEAR(test::minimum(s, 10000), -test::maximum(p, 10000), 0.15 * 0.7) << hz;
    }
}

// The saw's "sync" changes nothing: fed the sub-oscillator's sync, as in
// the voice, it plays exactly the free-running wave, which keeps its height
// and stays locked to the sub by itself (one sub sync every two saw periods,
// at the same place in the saw's period each time).
TEST(KavoSaw, SubOscillatorSyncLeavesTheSawLockedAndUnchanged) {
    for (double hz : {97.0, 261.63, 1234.5}) {
        Rig rig;
        KavoSaw free(&rig.engine), synced(&rig.engine);
        KavoPulse sub(&rig.engine);
        sub.setInputValue("amp", 1.0);
        sub.setInputValue("frq", hz / 2 / rig.engine.nyquist);
        for (KavoSaw* s : {&free, &synced}) {
            s->setInputValue("amp", 1.0);
            s->setInputValue("frq", hz / rig.engine.nyquist);
        }
        // The connection has to be proved: if it were refused, both saws would run free and the
        // equality below would hold without testing the sync.
        ASSERT_NE(ConnectionManager::connect(&sub, "sync", &synced, "sync"), nullptr);
        Signal a, b;
        std::vector<double> syncTimes;
        for (int i = 0; i < 44100; ++i) {
            rig.engine.runBlock(1);
            a.push_back(free.getOutput("sig")->value);
            b.push_back(synced.getOutput("sig")->value);
            // A sync still at 1.0 on the sample right after a recorded one belongs to the same
            // pulse and is not recorded again.
            if (sub.getOutputAt(KavoPulse::kSyncOut)->value == 1.0 &&
                (syncTimes.empty() || syncTimes.back() < i - 1))
                syncTimes.push_back(i);
        }
        // Exact equality, not a tolerance: a sync that shifted the phase or touched the integrator
        // even slightly would show up.
        ASSERT_EQ(a, b) << hz;
        EXPECT_GT(test::peak(b, 8000), 0.8) << hz;
        EXPECT_LT(test::peak(b, 8000), 1.05) << hz;
        // Where each sub sync falls in the saw's period does not drift.
        const double period = 44100 / hz;
        ASSERT_GT(syncTimes.size(), 20u);
        const double first = std::fmod(syncTimes[2], period);
        // The remainder folds the difference into plus or minus half a period, so places on either
        // side of the period's boundary count as close: with a period of 100, places 99.5 and 0.5
        // differ by 1, not 99. Sync times are whole samples, hence the limit just above 1.
        for (std::size_t k = 3; k < syncTimes.size(); ++k)
            EXPECT_NEAR(std::remainder(std::fmod(syncTimes[k], period) - first, period), 0.0, 1.01)
                << hz << " sync " << k;
    }
}

// The saw's generator evaluated directly, one cosine per angle and sample,
// as a reference for the saw's turned phasors.
struct DirectSaw {
    // wantedQ holds the last pitch asked for, while q and the values derived from it stay fixed
    // for a whole period. The phase phi counts in periods, from 0 to 1.
    double wantedQ = 0.0, phi = 0.0, q = 0.0, period = 0.0, harmonics = 0.0, ratio = 0.0, ratioM = 0.0;
    double x1 = 0.0, y1 = 0.0, gain, pole;
    explicit DirectSaw(double integratorGain) : gain(integratorGain) {
        // The pole comes out near -0.99937, so y1 is carried over with a factor just below 1: the
        // integrator leaks slowly and forgets an offset instead of keeping it for good.
        const double t = std::atan(kPi * 0.0001);
        pole = -(1.0 - t) / (1.0 + t);
    }
    // A frq of 1.0 is Nyquist, half a period per sample, hence the factor 0.5: 440 Hz gives 440 /
    // 22050 * 0.5 = 440 / 44100. The sign of frq is dropped.
    void setFrq(double frq) { wantedQ = std::fabs(frq * 0.5); }
    double next(double amp) {
        // Returning before the state is touched is what makes amp 0 a pause: phase and integrator
        // stay where they are.
        if (amp == 0.0) return 0.0;
        // A new pitch is taken up only here, at a period boundary or on the first sounding call,
        // when q is still 0. setFrq() must have been given a nonzero value by then, since the
        // period is 1 / q. Subtracting 1.0 keeps the overshoot, so the period stays right on
        // average when it is not a whole number of samples.
        if (phi >= 1.0 || q == 0.0) {
            if (phi >= 1.0) phi -= 1.0;
            q = wantedQ;
            period = 1.0 / q;
            // This is one more than the highest harmonic summed: at 440 Hz the period is 100.2
            // samples, giving 50 + 1 = 51, and the sum ends at harmonic 50, 22000 Hz, just below
            // Nyquist. The ratio weights harmonic k by ratio^k, which falls to one half at
            // Nyquist.
            harmonics = std::floor(period / 2.0) + 1.0;
            ratio = std::pow(0.5, 2.0 / period);
            ratioM = std::pow(ratio, harmonics);
        }
        const double theta = 2.0 * kPi * phi;
        phi += q;
        const double c = std::cos(theta);
        // Closed form of the sum of ratio^k * cos(k * theta) for k from 0 to harmonics - 1,
        // divided by the period. The k = 0 term contributes 1 / period = q, and subtracting q
        // removes that constant, which the integrator would otherwise build up into an offset.
        const double v = (1.0 - ratio * c - ratioM * std::cos(harmonics * theta) +
                          ratio * ratioM * std::cos((harmonics - 1.0) * theta)) /
                             (period * (1.0 - 2.0 * ratio * c + ratio * ratio)) -
                         q;
        // Integrating over the mean of neighbouring inputs turns the band-limited pulse train into
        // the saw. x1 and y1 must be updated after y is computed, because both old values enter
        // it.
        const double y = gain * (v + x1) - pole * y1;
        x1 = v;
        y1 = y;
        return 2.0 * amp * y;
    }
};

// Ten seconds per case at 44100 Hz: the turned phasors stay within 1e-9 of
// the cosines, over a period far longer than a restart span, low and high
// notes, pitch changes in the middle of periods (a glide and a jump) and
// pauses at amp 0.
TEST(KavoSaw, PlaysTheClosedFormSumWithinRounding) {
    // The signals are given as functions of the sample number; lambdas without captures convert to
    // these plain function pointers. The glide reaches 40 * 75 = 3000 Hz at the end of the run,
    // and the last case begins with 300 samples of pause, so there the first period starts only
    // after silence.
    struct Case {
        const char* name;
        double (*hz)(int sample);
        double (*amp)(int sample);
    } cases[] = {
        {"0.1 Hz, one period longer than the run", [](int) { return 0.1; }, [](int) { return 1.0; }},
        {"30 Hz", [](int) { return 30.0; }, [](int) { return 1.0; }},
        {"440 Hz", [](int) { return 440.0; }, [](int) { return 1.0; }},
        {"5 kHz", [](int) { return 5000.0; }, [](int) { return 1.0; }},
        {"jump 110 to 1661 Hz after 1/3 period", [](int i) { return i < 400 * 100 + 133 ? 110.0 : 1661.0; },
         [](int) { return 1.0; }},
        {"glide 40 Hz to 3 kHz, a step every 61 samples",
         [](int i) { return 40.0 * std::pow(75.0, std::floor(i / 61.0) * 61.0 / 441000.0); },
         [](int) { return 0.8; }},
        {"261.63 Hz with pauses at amp 0", [](int) { return 261.63; },
         [](int i) { return i % 7919 < 300 ? 0.0 : 0.5; }},
    };
    for (const Case& c : cases) {
        Rig rig;
        KavoSaw saw(&rig.engine);
        // The gain is read from the saw under test, so the comparison covers the waveform and its
        // timing and not the choice of gain.
        DirectSaw direct(saw.integratorGain());
        const Output* sig = saw.getOutput("sig");
        double frq = -1.0, largest = 0.0, loudest = 0.0;
        int worst = -1;
        for (int i = 0; i < 441000; ++i) {
            const double now = c.hz(i) / rig.engine.nyquist;
            // The pitch is written only when it changes, to both generators before the same
            // sample. Starting from -1.0, which no case produces, forces the first write.
            if (now != frq) {
                frq = now;
                saw.setInputValue("frq", frq);
                direct.setFrq(frq);
            }
            const double amp = c.amp(i);
            saw.setInputValue("amp", amp);
            rig.engine.runBlock(1);
            const double expected = direct.next(amp);
            loudest = std::max(loudest, std::fabs(expected));
            const double difference = std::fabs(sig->value - expected);
            // Written as a negation so that a NaN difference is taken over as well, where a plain
            // greater-than would pass it by; a NaN lasting to the end then fails the limit below.
            if (!(difference <= largest)) {
                largest = difference;
                worst = i;
            }
        }
        // Guards against two silent generators agreeing perfectly.
        EXPECT_GT(loudest, 0.3) << c.name;
        EXPECT_LT(largest, 1e-9) << c.name << ", largest at sample " << worst;
        std::printf("[          ] %s: largest difference %.3g at sample %d\n", c.name, largest, worst);
    }
}

TEST(VoiceSources, ZeroFrequencyUnschedulesAndNonZeroSchedules) {
    Rig rig;
    KavoSaw saw(&rig.engine);
    KavoPulse pulse(&rig.engine);
    for (QorlObject* m : {static_cast<QorlObject*>(&saw), static_cast<QorlObject*>(&pulse)}) {
        EXPECT_FALSE(m->isSampleScheduled()) << m->className();
        m->setInputValue("frq", 0.1);
        EXPECT_TRUE(m->isSampleScheduled()) << m->className();
        m->setInputValue("frq", 0.0);
        EXPECT_FALSE(m->isSampleScheduled()) << m->className();
        // NaN is written from the unscheduled state that 0.0 left behind, so this shows that NaN
        // does not start the module.
        m->setInputValue("frq", std::nan(""));
        EXPECT_FALSE(m->isSampleScheduled()) << m->className();
    }
    // Scheduled from outside with no pitch (the voice's sounding test): silent.
    saw.setInputValue("amp", 1.0);
    // The saw's last frq was NaN, so being scheduled by hand must not make it compute a wave from
    // that value.
    rig.engine.scheduleSample(&saw);
    const Signal x = render(rig.engine, saw.getOutput("sig"), 100);
    EXPECT_EQ(test::peak(x), 0.0);
}

TEST(VoiceSources, ExtremeFrequenciesGiveFiniteOutput) {
    // The small values cover only a tiny part of one period in 5000 samples. At 0.999 a period is
    // barely two samples long, at 1.5 it is shorter than two, and at 40 the phase advances 20
    // periods per sample. Width 1.0 adds the pulse's shortest high half.
    for (double frq : {1e-12, 1e-9, 2e-6, 0.999, 1.5, 40.0}) {
        Rig rig;
        KavoSaw saw(&rig.engine);
        KavoPulse pulse(&rig.engine);
        for (QorlObject* m : {static_cast<QorlObject*>(&saw), static_cast<QorlObject*>(&pulse)}) {
            m->setInputValue("amp", 1.0);
            m->setInputValue("width", 1.0);
            m->setInputValue("frq", frq);
        }
        Signal s, p;
        for (int i = 0; i < 5000; ++i) {
            rig.engine.runBlock(1);
            s.push_back(saw.getOutput("sig")->value);
            p.push_back(pulse.getOutput("sig")->value);
        }
        EXPECT_TRUE(test::allFinite(s)) << frq;
        EXPECT_TRUE(test::allFinite(p)) << frq;
        EXPECT_LT(test::peak(s), 2.0) << frq;
        EXPECT_LT(test::peak(p), 3.0) << frq;
    }
}

// The generator's first values from seed 1 are the classic ones: 41, 18467,
// 6334, 26500, 19169, 15724, ...
double mapped(int draw) {
    // Maps draws 0 to 32767 onto -1 to 1: 6334 gives about -0.613. The results are compared
    // exactly, so the order of operations matters here too.
    return draw * (2.0 / 32767.0) - 1.0;
}

TEST(Rand, EveryInstanceDrawsItsOwnSequenceFromSeedOne) {
    // Two instances side by side on one thread, the second made after the
    // first has drawn: each still starts from seed 1.
    Rig rig;
    Rand first(&rig.engine, Rand::White, 1.0);  // draws 41 and 18467
    const Signal firstValues = render(rig.engine, first.getOutput("sig"), 4);
    // By now the first instance has drawn six numbers, and it keeps drawing during the second
    // render on the same engine. A generator shared between them would give the second one other
    // values.
    Rand second(&rig.engine, Rand::White, 1.0);
    const Signal secondValues = render(rig.engine, second.getOutput("sig"), 4);
    const Signal expected{mapped(6334), mapped(26500), mapped(19169), mapped(15724)};
    EXPECT_EQ(firstValues, expected);
    EXPECT_EQ(secondValues, expected);
}

TEST(Rand, HoldModesKeepEachValueForCeilOfOneOverRate) {
    struct Case {
        int mode;
        double rate;
        int hold;
    } cases[] = {{Rand::SampleHold, 0.25, 4},
                 {Rand::SampleHold, 0.3, 4},
                 {Rand::SampleHold, 1.0, 1},
                 {Rand::Interpolated, 0.25, 4},
                 {Rand::Interpolated, 0.1, 10}};
    for (const Case& c : cases) {
        Rig rig;
        Rand noise(&rig.engine, c.mode, 1.0);
        noise.setInputValue("frq", c.rate);
        const Signal x = render(rig.engine, noise.getOutput("sig"), 12 * c.hold);
        // Segment starts: where the value (or, interpolated, the slope) changes.
        std::vector<int> starts;
        // The slope test needs a neighbour on both sides, so the first and last samples are left
        // out. A held value changes at i itself, while a bend at i means the new slope first shows
        // at i + 1. Only distances between starts are checked: a rate of 0.3 gives 1 / 0.3 = 3.33,
        // held for 4 samples.
        for (int i = 1; i + 1 < static_cast<int>(x.size()); ++i) {
            const bool change = c.mode == Rand::SampleHold
                                    ? x[i] != x[i - 1]
                                    : std::fabs((x[i + 1] - x[i]) - (x[i] - x[i - 1])) > 1e-9;
            if (change) starts.push_back(c.mode == Rand::SampleHold ? i : i + 1);
        }
        // Without enough starts the loop below would compare nothing and pass.
        ASSERT_GE(starts.size(), 4u) << "mode " << c.mode << " rate " << c.rate;
        for (std::size_t k = 1; k < starts.size(); ++k)
            EXPECT_EQ(starts[k] - starts[k - 1], c.hold) << "mode " << c.mode << " rate " << c.rate;
        EXPECT_LE(test::peak(x), 1.0);
    }
}

TEST(Rand, AmpZeroIsSilentInEveryModeAndUnknownModesPublishNothing) {
    for (int mode : {0, 1, 2, 7}) {
        Rig rig;
        Rand noise(&rig.engine, mode, 0.0);
        noise.setInputValue("frq", 0.5);
        noise.setInputValue("zro", 0.3);
        // The offset of 0.3 is silenced too: amp 0 gives exactly 0.0, not the bare "zro" value.
        EXPECT_EQ(test::peak(render(rig.engine, noise.getOutput("sig"), 50)), 0.0) << mode;
        noise.setInputValue("amp", 1.0);
        // The same instance must come back once amp is raised. A peak above 0.3 is more than the
        // offset alone could give, so noise is really present; mode 7 matches no mode and
        // publishes not even the offset.
        const Signal x = render(rig.engine, noise.getOutput("sig"), 50);
        if (mode == 7)
            EXPECT_EQ(test::peak(x), 0.0);
        else
            EXPECT_GT(test::peak(x), 0.3) << mode;
    }
}

TEST(Wavetable, BuildersFillTheStatedShapes) {
    auto triangle = buildTriangleTable(8);
    EXPECT_EQ(triangle->values, (Signal{-1, -0.5, 0, 0.5, 1, 0.5, 0, -0.5}));
    EXPECT_EQ(triangle->count, 8);
    EXPECT_TRUE(triangle->name.empty());
    // Ramp, line and quadratic stop one step before their end value: the line from 3 to 5 in two
    // elements is 3, 4, and the quadratic from 1 to 5 is 1, then 1 + 4 * 0.5 * 0.5 = 2.
    EXPECT_EQ(buildRampTable(4)->values, (Signal{-1, -0.5, 0, 0.5}));
    EXPECT_EQ(buildLineTable(2, 3, 5)->values, (Signal{3, 4}));
    EXPECT_EQ(buildQuadraticTable(2, 1, 5)->values, (Signal{1, 2}));
    EXPECT_NEAR(buildBellTable(10, 3)->values[5], 1.0, 1e-12);
    auto sine = buildSineSeriesTable(8, {1, 0, 1});
    // Element 2 of 8 lies a quarter period in, where the first partial is 1 and the third is -1,
    // so the expected value is 0.
    EXPECT_NEAR(sine->values[2], (std::sin(M_PI / 2) + std::sin(3 * M_PI / 2)) / 2, 1e-12);
    auto noise = buildNoiseTable(64);
    EXPECT_LE(test::peak(noise->values), 1.0);
    EXPECT_GT(test::rms(noise->values), 0.3);

    // The elements are -0.5, 0, 0.5, 1 and 1.5. Reaching both -1 and 1 takes a shift by the middle
    // value 0.5 as well as scaling; dividing by the peak alone would leave the minimum at -1/3.
    auto table = buildLineTable(5, -0.5, 2.0);  // -0.5 .. 1.5
    normaliseTable(*table);
    EXPECT_DOUBLE_EQ(test::maximum(table->values), 1.0);
    EXPECT_DOUBLE_EQ(test::minimum(table->values), -1.0);
    negateTable(*table);
    EXPECT_DOUBLE_EQ(table->values[0], 1.0);
}

TEST(Wavetable, SegmentsThatDoNotAddUpStayInsideTheTable) {
    // Too long: cut at the end of the table; too short: the rest stays 0.
    auto longer = buildSegmentTable(4, 0.0, {{3, 3.0}, {5, -2.0}});
    EXPECT_EQ(longer->values, (Signal{0, 1, 2, 3}));
    // The segment runs from 1.0 to 1.0 over two elements; the remainder is 0 and does not hold the
    // last value.
    auto shorter = buildSegmentTable(4, 1.0, {{2, 1.0}});
    EXPECT_EQ(shorter->values, (Signal{1, 1, 0, 0}));
    // A negative length gives an empty table with count 0, and the negative segment writes
    // nothing.
    auto empty = buildSegmentTable(-3, 0.0, {{-2, 1.0}});
    EXPECT_EQ(empty->count, 0);
    EXPECT_TRUE(empty->values.empty());
}

}  // namespace
}  // namespace kavo
