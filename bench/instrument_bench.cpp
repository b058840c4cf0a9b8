// Whole-instrument cost: the plug-in made through its entry point, rendering
// 512-sample blocks at 44100 Hz. The "realtime" counter is seconds of audio
// per second of CPU: above 1 the instrument keeps up, 100 leaves 99 % free.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "host/PluginEntry.h"
#include "hostkit/EventList.h"

namespace {

// One block is 512 / 44100 s, about 11.6 ms of audio. The constructor announces both values to the
// plug-in and runBlocks() computes audio time from them, so change them only here.
constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;

// Answers the version query with 2400, meaning VST 2.4, and every other request with 0, so the
// instrument runs without time or transport information.
intptr_t KAVO_VSTCALL hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

class Instrument {
public:
    // The rate and block size go in before effMainsChanged switches processing on, so the plug-in
    // starts with its final format. The chorus flag sets parameters 37 and 38 to opposite values:
    // true gives 0 and 1, false gives 1 and 0.
    explicit Instrument(bool chorus) : effect(kavo::createPlugin(hostCallback)) {
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, kRate);
        dispatch(vst::effSetBlockSize, 0, kBlock);
        dispatch(vst::effMainsChanged, 0, 1);
        // Every oscillator, noise, a resonant enveloped filter and a gate VCA,
        // so a held note keeps its whole chain running.
        const std::pair<int, float> patch[] = {{20, 1},
                                               {21, 1},
                                               {22, 1},
                                               {23, 0.6f},
                                               {24, 0.2f},
                                               {26, 0.6f},
                                               {27, 0.3f},
                                               {29, 0.5f},
                                               {32, 1},
                                               {10, 0},
                                               {42, 0},
                                               {37, chorus ? 0.0f : 1.0f},
                                               {38, chorus ? 1.0f : 0.0f},
                                               {39, 0},
                                               {5, 0.8f}};
        for (const auto& [index, value] : patch) effect->setParameter(effect, index, value);
        // Sized once here, so render() allocates nothing while it is timed and lastSample() has an
        // element to read.
        left.resize(kBlock);
        right.resize(kBlock);
    }
    // effClose makes a VST 2 plug-in free itself, so effect must not be used after this.
    ~Instrument() { dispatch(vst::effClose); }

    // Sends the keys as note-ons on the first channel at velocity 100, in one list. No note-off
    // ever follows, so the keys stay held through the warm-up and the timed loop.
    void notes(std::initializer_list<unsigned char> keys) {
        kavo::hostkit::EventList events(static_cast<int>(keys.size()));
        for (unsigned char key : keys) events.add(0x90, key, 100);
        dispatch(vst::effProcessEvents, 0, 0, events.list());
    }
    void render() {
        float* outputs[2] = {left.data(), right.data()};
        effect->processReplacing(effect, nullptr, outputs, kBlock);
    }
    float lastSample() const { return left.back(); }

private:
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    vst::AEffect* effect;
    std::vector<float> left, right;
};

// The 20 untimed blocks are 10240 samples, about 0.23 s. The library may call a benchmark function
// several times while it looks for an iteration count, and each call builds and warms a fresh
// plug-in.
void runBlocks(benchmark::State& state, Instrument& instrument) {
    for (int b = 0; b < 20; ++b) instrument.render();  // past the attacks
    for (auto _ : state) {
        instrument.render();
        benchmark::DoNotOptimize(instrument.lastSample());
    }
    // kIsRate divides by the measured time: 1000 blocks are 11.6 s of audio, which in 0.1 s of CPU
    // gives about 116.
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                    benchmark::Counter::kIsRate);
}

void sixVoicesChorus(benchmark::State& state) {
    Instrument instrument(true);
    instrument.notes({48, 55, 60, 64, 67, 72});
    runBlocks(state, instrument);
}

void oneVoiceChorus(benchmark::State& state) {
    Instrument instrument(true);
    instrument.notes({60});
    runBlocks(state, instrument);
}

// The same patch with no key held: the floor to subtract from the other two results.
void silence(benchmark::State& state) {
    Instrument instrument(true);
    runBlocks(state, instrument);
}

}  // namespace

// The shared prefix lets a benchmark filter pick out the whole-instrument runs.
BENCHMARK(sixVoicesChorus)->Name("instrument/six_voices_chorus");
BENCHMARK(oneVoiceChorus)->Name("instrument/one_voice_chorus");
BENCHMARK(silence)->Name("instrument/silence");

BENCHMARK_MAIN();
