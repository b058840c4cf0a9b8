// Measurements for signal tests, as a scope or a listener would take them,
// and a tiny harness to run one module standalone in an engine.
//
//     kavo::test::Rig rig;                            // engine at 44100 Hz
//     kavo::KavoPulse pulse(&rig.engine);
//     pulse.setInputValue("amp", 1.0);
//     pulse.setInputValue("frq", 440.0 / rig.engine.nyquist);
//     auto x = kavo::test::render(rig.engine, pulse.getOutput("sig"), 44100);
//     EXPECT_NEAR(kavo::test::zeroCrossingFrequency(x, 44100, 2000), 440, 0.5);
//
// The measurement functions take a signal and a range [begin, end) of sample
// indexes (end past the size means the size); they never read outside it.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "engine/GoObject.h"

namespace kavo::test {

using Signal = std::vector<double>;
constexpr std::size_t kToEnd = static_cast<std::size_t>(-1);

// Frequency in Hz from rising zero crossings of the signal less its mean
// over [trim, size): the first trim samples (an onset, a DC settling) are
// skipped; each crossing is placed between its two samples by linear
// interpolation; frequency = (crossings - 1) / (last - first crossing time).
// 0.0 when fewer than two crossings are found.
double zeroCrossingFrequency(const Signal& x, double sampleRate, std::size_t trim = 0);

// Rising zero crossings of x (no mean removed) in [begin, end) as
// interpolated sample positions.
std::vector<double> risingCrossings(const Signal& x, std::size_t begin = 0, std::size_t end = kToEnd);

double mean(const Signal& x, std::size_t begin = 0, std::size_t end = kToEnd);
// Root mean square; 0.0 for an empty range.
double rms(const Signal& x, std::size_t begin = 0, std::size_t end = kToEnd);
// Largest magnitude |x|; 0.0 for an empty range.
double peak(const Signal& x, std::size_t begin = 0, std::size_t end = kToEnd);
double maximum(const Signal& x, std::size_t begin = 0, std::size_t end = kToEnd);
double minimum(const Signal& x, std::size_t begin = 0, std::size_t end = kToEnd);
// True when every sample in the range is finite.
bool allFinite(const Signal& x, std::size_t begin = 0, std::size_t end = kToEnd);

// Amplitude of the sinusoid at frequencyHz in [begin, end), by the Goertzel
// recurrence over a Hann-windowed range: a sine of amplitude A within half a
// bin (sampleRate / length) of that frequency reads between 0.85 A and A; a
// tone two or more bins away leaks less than 3 % of its amplitude, and less
// the further away it is.
double toneAmplitude(const Signal& x, double frequencyHz, double sampleRate, std::size_t begin = 0,
                     std::size_t end = kToEnd);

// Runs the engine one sample at a time and records output's value after
// each sample, so the reading never lags, whatever the list order. before,
// when given, runs before each sample with the sample index (to drive
// inputs).
Signal render(GoEngine& engine, const Output* output, int frames,
              const std::function<void(int)>& before = {});

// An engine at a chosen rate (44100 Hz by default) and a connection manager.
struct Rig {
    explicit Rig(int sampleRate = 44100) { engine.setSampleRate(sampleRate); }
    GoEngine engine;
    ConnectionManager connections;
};

// Records its "sig" input every sample. Build it before the modules it
// watches (scheduling inserts at the front, so it then runs last in each
// sample and sees the current values), or use render() instead.
class Probe : public QorlObject {
public:
    explicit Probe(GoEngine* engine) : QorlObject(engine, nullptr) {
        addInput("sig", nullptr, 0, 0);
        engine->scheduleSample(this);
    }
    void sampleGo() override { recorded.push_back(*getInputAt(0)->valueSource); }
    const char* className() const override { return "Probe"; }
    const Signal& samples() const { return recorded; }
    void clear() { recorded.clear(); }

private:
    Signal recorded;
};

// A source with one output "sig" that publishes the next value of a signal
// each time it is advanced (it is not scheduled: the test advances it, e.g.
// from render()'s before). After the end it holds the last value.
class Player : public QorlObject {
public:
    explicit Player(GoEngine* engine, Signal values = {})
        : QorlObject(engine, nullptr), signal(std::move(values)) {
        out = addOutput("sig", nullptr, 0, true);
    }
    void play(Signal values) {
        signal = std::move(values);
        position = 0;
    }
    void advance() {
        if (position < signal.size()) setOutputValue(out, signal[position++]);
    }
    // Publishes a value now, outside the signal.
    void publish(double value) { setOutputValue(out, value); }
    const char* className() const override { return "Player"; }
    Output* output() const { return out; }

private:
    Signal signal;
    std::size_t position = 0;
    Output* out = nullptr;
};

}  // namespace kavo::test
