// Filters measured from outputs: the biquad section, the high-pass response
// and its parameter glide, the resonant low-pass's settling, self-oscillation
// and clipping.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Units.h"
#include "modules/HPF.h"
#include "modules/IIR2.h"
#include "modules/ResonantLowPass.h"
#include "support/Signal.h"

namespace kavo {
namespace {

using test::render;
using test::Rig;
using test::Signal;

Signal sine(double hz, int n, double amplitude = 1.0, double rate = 44100) {
    Signal x(n);
    for (int i = 0; i < n; ++i) x[i] = amplitude * std::sin(2 * M_PI * hz * i / rate);
    return x;
}

// Runs a filter on a signal fed through a Player into its "sig" input; the
// player is disconnected again before it goes away.
Signal filter(Rig& rig, QorlObject& module, const Signal& in) {
    test::Player player(&rig.engine, in);
    Connection* feed = ConnectionManager::connect(&player, "sig", &module, "sig");
    Signal out = render(rig.engine, module.getOutput("sig"), static_cast<int>(in.size()),
                        [&](int) { player.advance(); });
    ConnectionManager::disconnect(feed);
    return out;
}

TEST(IIR2, CoefficientsShapeTheSection) {
    Rig rig;
    IIR2 section(&rig.engine);
    const Signal in{1, 0, 0, 0, 2, 0};
    EXPECT_EQ(filter(rig, section, in), Signal(6, 0.0));  // all coefficients 0
    IIR2 pass(&rig.engine);
    pass.b0 = 1;
    EXPECT_EQ(filter(rig, pass, in), in);
    IIR2 echo(&rig.engine);  // y = x + 0.5 x2 - 0.25 y1
    echo.b0 = 1;
    echo.b2 = 0.5;
    echo.a1 = 0.25;
    EXPECT_EQ(filter(rig, echo, {1, 0, 0, 0}), (Signal{1, -0.25, 0.5625, -0.140625}));
}

TEST(HPF, ConstantInputDecaysAtTheLowestCutoff) {
    Rig rig;
    HPF hpf(&rig.engine);
    hpf.setInputValue("frq", 0.0);
    hpf.setInputValue("Q", 0.0);
    const Signal y = filter(rig, hpf, Signal(44100, 0.8));
    EXPECT_GT(y[0], 0.7);  // the step passes at first
    EXPECT_LT(std::fabs(y.back()), 1e-4);
    EXPECT_TRUE(test::allFinite(y));
}

TEST(HPF, CutoffSetsWhatPasses) {
    // f = 0: 20 Hz; f = 1: 2560 Hz. Second order: 12 dB per octave below.
    struct Case {
        double f, hz;
        double low, high;  // expected amplitude range
    } cases[] = {{0.0, 1000, 0.99, 1.01},
                 {0.0, 10, 0.1, 0.3},
                 {1.0, 10000, 0.9, 1.0},
                 {1.0, 2560, 0.45, 0.55},
                 {1.0, 300, 0.005, 0.02}};
    for (const Case& c : cases) {
        Rig rig;
        HPF hpf(&rig.engine);
        hpf.setInputValue("frq", c.f);
        // Let the glide arrive, then measure the steady state.
        const Signal y = filter(rig, hpf, sine(c.hz, 10000 + 88200));
        const double a = test::toneAmplitude(y, c.hz, 44100, 10000 + 44100);
        EXPECT_GE(a, c.low) << c.f << " at " << c.hz << " Hz";
        EXPECT_LE(a, c.high) << c.f << " at " << c.hz << " Hz";
    }
}

TEST(HPF, ParametersGlideByOneTenThousandthPerSample) {
    Rig rig;
    HPF hpf(&rig.engine);
    rig.engine.runBlock(10);
    hpf.setInputValue("frq", 0.5);
    int samples = 0, coefficientChanges = 0;
    while (hpf.frequency() != 0.5 && samples < 20000) {
        const double before = hpf.b0;
        rig.engine.runBlock(1);
        ++samples;
        coefficientChanges += hpf.b0 != before;
    }
    EXPECT_NEAR(samples, 5000, 1);
    EXPECT_EQ(coefficientChanges, samples);
    const double settled = hpf.b0;
    rig.engine.runBlock(10);
    EXPECT_EQ(hpf.b0, settled);  // no recomputation while nothing moves
    hpf.setInputValue("frq", 0.50005);
    rig.engine.runBlock(1);
    EXPECT_EQ(hpf.frequency(), 0.50005);
    hpf.setInputValue("Q", 1.0);
    rig.engine.runBlock(100);
    EXPECT_NEAR(hpf.resonance(), 0.01, 1e-12);
}

TEST(HPF, FollowsASampleRateChangeAndIgnoresUnusableValues) {
    Rig rig;
    HPF hpf(&rig.engine);
    hpf.setInputValue("frq", 1.0);
    rig.engine.runBlock(10001);
    rig.engine.setSampleRate(88200);
    const Signal y = filter(rig, hpf, sine(2560, 88200, 1.0, 88200));
    // Cut-off stays 2560 Hz: -6 dB there at the new rate too.
    EXPECT_NEAR(test::toneAmplitude(y, 2560, 88200, 44100), 0.5, 0.05);

    for (double bad : {std::nan(""), HUGE_VAL, 200.0}) {
        hpf.setInputValue("frq", bad);
        hpf.setInputValue("Q", -0.005);  // 1 + 200 q = 0
        EXPECT_TRUE(test::allFinite(render(rig.engine, hpf.getOutput("sig"), 200))) << bad;
        EXPECT_TRUE(std::isfinite(hpf.b0) && std::isfinite(hpf.a1) && std::isfinite(hpf.a2)) << bad;
    }
}

struct LowPassRig {
    Rig rig;
    ResonantLowPass vcf{&rig.engine};
    LowPassRig(double cutoff, double resonance) {
        vcf.setInputValue("cutoff", cutoff);
        vcf.setInputValue("resonance", resonance);
        vcf.setInputValue("gain", 0.1);
    }
};

TEST(ResonantLowPass, ConstantInputSettlesAtOneOverOnePlusR) {
    struct Case {
        double resonance, expected;
    } cases[] = {{0.0, 0.2}, {0.1, 0.2 / (1 + 3.06227)}};
    for (const Case& c : cases) {
        LowPassRig lp(0.05, c.resonance);
        lp.vcf.setInputValue("sig", 0.2);
        const Signal y = render(lp.rig.engine, lp.vcf.getOutput("sig"), 20000);
        EXPECT_NEAR(y.back(), c.expected, 1e-3) << c.resonance;
    }
}

TEST(ResonantLowPass, HighResonanceOscillatesAtAboutPointThreeEight) {
    LowPassRig lp(0.05, 0.25);
    lp.vcf.setInputValue("sig", 0.1);
    lp.rig.engine.runBlock(1);
    lp.vcf.setInputValue("sig", 0.0);
    const Signal y = render(lp.rig.engine, lp.vcf.getOutput("sig"), 40000);
    EXPECT_NEAR(test::maximum(y, 20000), 0.38, 0.01);
    EXPECT_NEAR(test::minimum(y, 20000), -0.37, 0.02);
    // Two passes per sample: the loop rings at about 760 Hz (one pass per
    // sample would ring an octave lower).
    EXPECT_NEAR(test::zeroCrossingFrequency(y, 44100, 20000), 762.0, 15.0);
}

// The smoothed, blended feedback keeps the loop like its four stages at
// every cutoff: it rings by itself from a loop gain R near 4 (an ideal
// four-stage loop needs exactly 4), at a pitch near the stages' corner
// frequency ln(1 / (1 - B)) * 2 * 44100 / 2 pi (two passes per sample),
// within 15 % (the bare loop rings 50 % above it at B 0.5).
TEST(ResonantLowPass, SelfOscillatesFromLoopGainNearFourAtItsCornerAtEveryCutoff) {
    constexpr double kResonanceScale = 30.6227;  // R per unit of "resonance"
    for (double b : {0.05, 0.2, 0.5}) {
        const double corner = std::log(1.0 / (1.0 - b)) * 2.0 * 44100.0 / (2.0 * kPi);
        for (double loopGain : {3.4, 4.1}) {
            SCOPED_TRACE(testing::Message() << "B " << b << ", R " << loopGain);
            LowPassRig lp(b, loopGain / kResonanceScale);
            lp.vcf.setInputValue("sig", 0.1);
            lp.rig.engine.runBlock(1);
            lp.vcf.setInputValue("sig", 0.0);
            const Signal y = render(lp.rig.engine, lp.vcf.getOutput("sig"), 40000);
            if (loopGain < 4.0) {
                EXPECT_LT(test::peak(y, 30000), 1e-6);
            } else {
                EXPECT_GT(test::peak(y, 30000), 0.1);
                EXPECT_NEAR(test::zeroCrossingFrequency(y, 44100, 20000), corner, 0.15 * corner);
            }
        }
    }
}

TEST(ResonantLowPass, FirstStageClipsHugeInputs) {
    for (double x : {1e6, -1e6, 1e300}) {
        LowPassRig lp(0.5, 0.25);
        lp.vcf.setInputValue("sig", x);
        double worstStage = 0.0;
        const Signal y = render(lp.rig.engine, lp.vcf.getOutput("sig"), 3000, [&](int) {
            worstStage = std::max(worstStage, std::fabs(lp.vcf.firstStage()));
        });
        EXPECT_LE(worstStage, 1.0) << x;
        EXPECT_LE(test::peak(y), 1.0) << x;
        EXPECT_TRUE(test::allFinite(y)) << x;
    }
}

TEST(ResonantLowPass, GainInputDoesNotChangeTheOutput) {
    LowPassRig a(0.1, 0.05), b(0.1, 0.05);
    b.vcf.setInputValue("gain", 5.0);
    a.vcf.setInputValue("sig", 0.3);
    b.vcf.setInputValue("sig", 0.3);
    EXPECT_EQ(render(a.rig.engine, a.vcf.getOutput("sig"), 500),
              render(b.rig.engine, b.vcf.getOutput("sig"), 500));
}

}  // namespace
}  // namespace kavo
