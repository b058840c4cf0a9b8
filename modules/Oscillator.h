// General wavetable oscillator: reads a borrowed Wavetable without
// interpolation. It drives the LFO and the chorus modulation; its "sync"
// output marks each wrap of the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/GoObject.h"
#include "modules/Wavetable.h"

namespace kavo {

class Oscillator : public QorlObject {
public:
    // Port indexes.
    enum { kFrq = 0, kAmp = 1, kZro = 2, kSync = 3 };
    enum { kSigOut = 0, kSyncOut = 1 };

    // Schedules itself for sample-rate work. The table is borrowed: it must
    // outlive the oscillator. Without a table (or one of fewer than two
    // elements) the oscillator publishes "zro" alone.
    Oscillator(GoEngine* engine, Wavetable* table = nullptr);
    // As above, then sets "frq", "amp" and "zro" in that order (the "frq"
    // handler computes the increment).
    Oscillator(GoEngine* engine, Wavetable* table, double frq, double amp, double zro);

    // Phase 0, takes the array and N - 1; scale = (N - 1) * nyquist /
    // sampleRate, i.e. (N - 1) / 2. The increment is not recomputed: the
    // next "frq" value uses the new scale.
    void setTable(Wavetable* table);

    // Back to the start of the table, with both outputs at 0, as when new.
    void restart();

    void sampleGo() override;
    // One sample, as sampleGo, for a composite that runs its own
    // oscillators in place of the engine.
    inline void run();
    // Trace "Oscillator connectTo" / "Oscillator disconnectTo" to the log,
    // then do the base's work (which moves the cached sources).
    void connectTo(Connection* connection) override;
    void disconnectTo(Connection* connection) override;
    const char* className() const override { return "Oscillator"; }

    double phase() const { return currentPhase; }       // table steps, 0 <= phase < N - 1
    double increment() const { return stepIncrement; }  // table steps per sample

private:
    static void onFrq(QorlObject* owner, int userArg, double value);
    static void onSync(QorlObject* owner, int userArg, double value);
    // A whole sample where the plain step does not do: no table, a sync to
    // lower, or a phase leaving [0, N - 1).
    void runRare();
    // The rare part of a sample: lowering the sync raised on the sample
    // before, and the wraps of the phase past either end of the table.
    void wrapPhase();
    // Keeps plainBound in step with the table and the sync (after each
    // change to either).
    void refreshPlainBound();
    static inline uint64_t bitsOf(double x);

    const double* tableValues = nullptr;
    unsigned lastIndex = 0;  // N - 1
    double period = 0.0;     // N - 1 as a double: one turn of the phase
    double currentPhase = 0.0;
    double stepIncrement = 0.0;
    double scale = 0.0;
    bool syncRaised = false;
    // The bits of N - 1 with a table and no sync to lower, else 0. A phase
    // of 0 <= p < N - 1 has sign-bit clear bits below it, in the order of
    // the values; a negative phase, -0, NaN and any phase from N - 1 up do
    // not: one unsigned comparison tells the plain step from the rare one.
    uint64_t plainBound = 0;
    const double* ampSource = nullptr;
    const double* zroSource = nullptr;
    Output* sigOut = nullptr;
    Output* syncOut = nullptr;
};

inline uint64_t Oscillator::bitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline void Oscillator::run() {
    const double next = currentPhase + stepIncrement;
    if (bitsOf(next) >= plainBound) {
        runRare();
        return;
    }
    currentPhase = next;
    // next < N - 1, so the index is at most N - 2.
    sigOut->value = tableValues[static_cast<std::ptrdiff_t>(next)] * *ampSource + *zroSource;
    if (sigOut->notify) notifyConnections(sigOut);
}

}  // namespace kavo
