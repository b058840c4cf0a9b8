// Nanoseconds per sample of each signal module's sampleGo: every module runs
// alone in its own engine at 44100 Hz, in blocks of 256 samples, with its
// inputs at playing values. Items per second are samples per second; the
// "per_sample" counter is the time of one sample (engine pass included).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "host/VSTOutput.h"
#include "modules/ADSR.h"
#include "modules/Attenuator.h"
#include "modules/Balance.h"
#include "modules/Chorus.h"
#include "modules/Delay.h"
#include "modules/HPF.h"
#include "modules/IIR2.h"
#include "modules/KavoChorus.h"
#include "modules/KavoPulse.h"
#include "modules/KavoSaw.h"
#include "modules/Mixer.h"
#include "modules/Oscillator.h"
#include "modules/Rand.h"
#include "modules/ResonantLowPass.h"
#include "modules/Rms.h"
#include "modules/Wavetable.h"

namespace kavo {
namespace {

// Each timed iteration renders this many samples; the per-sample figures are divided by it.
constexpr int kBlock = 256;

// A source the benchmark drives itself (never scheduled): a square wave at
// the block rate keeps filters and followers away from denormal silence.
class Feed : public QorlObject {
public:
    // Keeps the output's pointer, so flip() needs no lookup by name inside the timed loop.
    explicit Feed(GoEngine* engine) : QorlObject(engine, nullptr) {
        out = addOutput("sig", nullptr, 0, true);
    }
    // A level lasts one block, so a full cycle takes two: 512 samples, about 86 Hz at 44100 Hz. A
    // value of 0 or below goes to 0.5.
    void flip() { setOutputValue(out, out->value > 0 ? -0.5 : 0.5); }
    const char* className() const override { return "Feed"; }

private:
    Output* out;
};

// Member order matters: feed is built with the engine's address, so engine must come first, and it
// is then destroyed last. The benchmarks declare their module after the Bed for the same reason,
// so that the module goes before the engine it points to.
struct Bed {
    GoEngine engine;
    ConnectionManager connections;
    Feed feed{&engine};
    // Set before a module exists, because the benchmarks turn Hz into input values by dividing by
    // engine.nyquist.
    Bed() { engine.setSampleRate(44100); }
    void feedInto(QorlObject* module, const char* input) {
        ConnectionManager::connect(&feed, "sig", module, input);
    }
};

// The shared timed loop. The feed flips before the block, so the module sees one constant level
// for all 256 samples; the flip itself is timed too, but only once per block.
void run(benchmark::State& state, Bed& bed) {
    for (auto _ : state) {
        bed.feed.flip();
        bed.engine.runBlock(kBlock);
    }
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // Rate and invert together give seconds per sample: 1,000,000 samples in 5 ms come out as 5
    // ns.
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Oscillator(benchmark::State& state) {
    Bed bed;
    // The oscillator gets a bare pointer to the table, so the table is declared first and outlives
    // it.
    auto table = buildTriangleTable(4096);
    Oscillator osc(&bed.engine, table.get(), 5.0 / bed.engine.nyquist, 1.0, 0.0);
    run(state, bed);
}

// The argument is the note in Hz: each period boundary recomputes the
// period's powers and restarts the phasors, so short periods cost more.
void BM_KavoSaw(benchmark::State& state) {
    Bed bed;
    KavoSaw saw(&bed.engine);
    saw.setInputValue("amp", 1.0);
    saw.setInputValue("frq", static_cast<double>(state.range(0)) / bed.engine.nyquist);
    run(state, bed);
}

void BM_KavoPulse(benchmark::State& state) {
    Bed bed;
    KavoPulse pulse(&bed.engine);
    pulse.setInputValue("amp", 1.0);
    pulse.setInputValue("width", 0.4);
    pulse.setInputValue("frq", 220.0 / bed.engine.nyquist);
    run(state, bed);
}

// The argument is the noise mode, passed to the constructor as an int.
void BM_Rand(benchmark::State& state) {
    Bed bed;
    Rand noise(&bed.engine, static_cast<int>(state.range(0)), 1.0);
    noise.setInputValue("frq", 0.01);
    run(state, bed);
}

void BM_ADSR(benchmark::State& state) {
    Bed bed;
    // Long segments and a slow sustain slew: always busy, never idle.
    ADSR env(&bed.engine, 1.0, 1.0, 0.5, 1.0, 1.0);
    // The trigger is raised once and never lowered, so the release is not part of the measurement.
    env.setInputValue("trig", 1.0);
    run(state, bed);
}

void BM_IIR2(benchmark::State& state) {
    Bed bed;
    IIR2 section(&bed.engine);
    // The coefficients are written straight to the fields. Whichever sign the section gives a1 and
    // a2, the poles lie inside the unit circle, so the output stays bounded over a run of any
    // length.
    section.b0 = 0.2;
    section.b1 = 0.4;
    section.b2 = 0.2;
    section.a1 = -0.5;
    section.a2 = 0.25;
    bed.feedInto(&section, "sig");
    run(state, bed);
}

void BM_HPF(benchmark::State& state) {
    Bed bed;
    HPF hpf(&bed.engine);
    hpf.setInputValue("frq", 0.3);
    // 4000 samples are about 91 ms. They run before the timed loop and before the feed is
    // connected.
    bed.engine.runBlock(4000);  // glide done: steady coefficients
    bed.feedInto(&hpf, "sig");
    run(state, bed);
}

void BM_ResonantLowPass(benchmark::State& state) {
    Bed bed;
    ResonantLowPass vcf(&bed.engine);
    vcf.setInputValue("cutoff", 0.1);
    vcf.setInputValue("resonance", 0.05);
    bed.feedInto(&vcf, "sig");
    run(state, bed);
}

void BM_Delay(benchmark::State& state) {
    Bed bed;
    Delay delay(&bed.engine, 1323);
    delay.setInputValue("time", 0.4837);
    delay.setInputValue("mix", 0.5);
    // A feedback below 1 lets the repeats die away instead of building up during a long run.
    delay.setInputValue("feedback", 0.3);
    bed.feedInto(&delay, "sig");
    run(state, bed);
}

void BM_Chorus(benchmark::State& state) {
    Bed bed;
    Chorus line(&bed.connections, &bed.engine);
    line.setInputValue("frq", 1.5 / bed.engine.nyquist);
    line.setInputValue("amp", 0.025);
    line.setInputValue("zro", 0.5);
    line.setInputValue("mix", 1.0);
    bed.feedInto(&line, "sig");
    run(state, bed);
}

void BM_KavoChorus(benchmark::State& state) {
    Bed bed;
    // This constructor takes the source object and its output name directly, so there is no
    // feedInto() call here.
    KavoChorus chorus(&bed.feed, "sig", 0);
    chorus.setInputValue("I", 1.0);
    run(state, bed);
}

void BM_Mixer(benchmark::State& state) {
    Bed bed;
    Mixer mixer(&bed.connections, &bed.engine, static_cast<int>(state.range(0)));
    // Asks the mixer for its channel count, so every channel it has is fed. The 16 bytes hold
    // "sig", the longest int of 11 characters and the terminator.
    for (int i = 0; i < mixer.channels(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "sig%d", i);
        bed.feedInto(&mixer, name);
    }
    run(state, bed);
}

void BM_Attenuator(benchmark::State& state) {
    Bed bed;
    Attenuator att(&bed.engine, 0.5, 0.5);
    bed.feedInto(&att, "sig");
    run(state, bed);
}

void BM_Rms(benchmark::State& state) {
    Bed bed;
    Rms rms(&bed.engine);
    bed.feedInto(&rms, "sig");
    run(state, bed);
}

void BM_Balance(benchmark::State& state) {
    Bed bed;
    Balance balance(&bed.engine);
    bed.feedInto(&balance, "sig");
    // Writes the input's localValue directly, where the other benchmarks go through
    // setInputValue().
    balance.getInput("pow")->localValue = 0.7;
    run(state, bed);
}

// Has its own loop instead of run(), because the write positions must be set before each block.
// The counters are computed as in run(), so the results compare directly.
void BM_VSTOutput(benchmark::State& state) {
    Bed bed;
    VSTOutput out(&bed.connections, &bed.engine, nullptr);
    bed.feedInto(&out, "sig0");
    bed.feedInto(&out, "sig1");
    out.setInputValue("amp0", 0.8);
    out.setInputValue("amp1", 0.8);
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        // The buffers hold exactly one block, so each iteration starts again at their beginning.
        out.setWritePositions(left.data(), right.data());
        bed.feed.flip();
        bed.engine.runBlock(kBlock);
        // Exposes the buffers to the optimizer as used, so the writes into them count as needed.
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Oscillator);
// The periods at 44100 Hz are about 200 samples for 220 Hz, 1470 for 30 Hz and 9 for 5000 Hz. At
// 30 Hz many blocks contain no period boundary; at 5000 Hz each block contains about 29.
BENCHMARK(BM_KavoSaw)->Arg(220)->Arg(30)->Arg(5000);
BENCHMARK(BM_KavoPulse);
// One run for each of these three modes, reported under the mode's number.
BENCHMARK(BM_Rand)->Arg(Rand::White)->Arg(Rand::SampleHold)->Arg(Rand::Interpolated);
BENCHMARK(BM_ADSR);
BENCHMARK(BM_IIR2);
BENCHMARK(BM_HPF);
BENCHMARK(BM_ResonantLowPass);
BENCHMARK(BM_Delay);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_KavoChorus);
// Two sizes separate fixed cost from channel cost: a third of the difference is the price of one
// more channel.
BENCHMARK(BM_Mixer)->Arg(3)->Arg(6);
BENCHMARK(BM_Attenuator);
BENCHMARK(BM_Rms);
BENCHMARK(BM_Balance);
BENCHMARK(BM_VSTOutput);

}  // namespace
}  // namespace kavo

BENCHMARK_MAIN();
