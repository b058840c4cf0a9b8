// General wavetable oscillator: reads a borrowed Wavetable without
// interpolation. It drives the LFO and the chorus modulation; its "sync"
// output marks each wrap of the table.
#pragma once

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
    // The rare part of a sample: lowering the sync raised on the sample
    // before, and the wraps of the phase past either end of the table.
    void wrapPhase();

    const double* tableValues = nullptr;
    unsigned lastIndex = 0;  // N - 1
    double period = 0.0;     // N - 1 as a double: one turn of the phase
    double currentPhase = 0.0;
    double stepIncrement = 0.0;
    double scale = 0.0;
    bool syncRaised = false;
    const double* ampSource = nullptr;
    const double* zroSource = nullptr;
    Output* sigOut = nullptr;
    Output* syncOut = nullptr;
};

inline void Oscillator::run() {
    // The outputs are made in the constructor and never null.
    if (tableValues == nullptr) {
        sigOut->value = *zroSource;
        if (sigOut->notify) notifyConnections(sigOut);
        return;
    }
    currentPhase += stepIncrement;
    if (syncRaised || currentPhase >= period || currentPhase < 0.0) wrapPhase();
    unsigned index = static_cast<unsigned>(currentPhase);
    // Rounding in the wrap can land exactly on N - 1; that element exists but
    // is one past the period.
    if (index >= lastIndex) index = lastIndex - 1;
    sigOut->value = tableValues[index] * *ampSource + *zroSource;
    if (sigOut->notify) notifyConnections(sigOut);
}

}  // namespace kavo
