#include "modules/Oscillator.h"

#include <cmath>

#include "engine/GoEngine.h"
#include "engine/Log.h"
#include "engine/NoInline.h"

namespace kavo {

Oscillator::Oscillator(GoEngine* engine, Wavetable* table) : QorlObject(engine, nullptr) {
    addPorts({PortSpec::input("frq", &Oscillator::onFrq, 0, 1), PortSpec::input("amp"),
              PortSpec::input("zro"), PortSpec::input("sync", &Oscillator::onSync, 0, 1),
              PortSpec::output("sig", true), PortSpec::output("sync", false)});
    sigOut = getOutputAt(kSigOut);
    syncOut = getOutputAt(kSyncOut);
    cacheSource(kAmp, &ampSource);
    cacheSource(kZro, &zroSource);
    if (table != nullptr) setTable(table);
    engine->scheduleSample(this);
}

Oscillator::Oscillator(GoEngine* engine, Wavetable* table, double frq, double amp, double zro)
    : Oscillator(engine, table) {
    setInputValueAt(kFrq, frq);
    setInputValueAt(kAmp, amp);
    setInputValueAt(kZro, zro);
}

void Oscillator::setTable(Wavetable* table) {
    currentPhase = 0.0;
    // Fewer than two elements leave nothing to wrap over: such a table is
    // treated as no table at all.
    if (table == nullptr || table->count < 2 || static_cast<int>(table->values.size()) < table->count) {
        tableValues = nullptr;
        lastIndex = 0;
        period = 0.0;
        scale = 0.0;
        refreshPlainBound();
        return;
    }
    tableValues = table->values.data();
    lastIndex = static_cast<unsigned>(table->count - 1);
    period = lastIndex;
    const GoEngine* e = engine();
    // (N - 1) * nyquist / sampleRate is (N - 1) / 2 at every rate; an engine
    // without a rate yet gets that value directly.
    scale = e->sampleRate > 0 ? lastIndex * e->nyquist / e->sampleRate : lastIndex * 0.5;
    refreshPlainBound();
}

void Oscillator::refreshPlainBound() {
    plainBound = tableValues != nullptr && !syncRaised ? bitsOf(period) : 0;
}

void Oscillator::restart() {
    currentPhase = 0.0;
    syncRaised = false;
    refreshPlainBound();
    sigOut->value = 0.0;
    syncOut->value = 0.0;
}

void Oscillator::onFrq(QorlObject* owner, int, double value) {
    auto* self = static_cast<Oscillator*>(owner);
    const double increment = value * self->scale;
    // A non-finite increment would poison the phase and the table index.
    self->stepIncrement = std::isfinite(increment) ? increment : 0.0;
}

void Oscillator::onSync(QorlObject* owner, int, double value) {
    if (value > 0) static_cast<Oscillator*>(owner)->currentPhase = 0.0;
}

void Oscillator::connectTo(Connection* connection) {
    logMessage(kLogTrace, "Oscillator connectTo");
    QorlObject::connectTo(connection);
}

void Oscillator::disconnectTo(Connection* connection) {
    logMessage(kLogTrace, "Oscillator disconnectTo");
    QorlObject::disconnectTo(connection);
}

void Oscillator::sampleGo() {
    run();
}

// The step as a plain walk through every test makes it.
KAVO_NOINLINE void Oscillator::runRare() {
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

// A handler behind "sync" may move the phase: it is read again after each
// publication, in the order a plain walk through these tests would read it.
KAVO_NOINLINE void Oscillator::wrapPhase() {
    const double length = period;
    if (syncRaised) {
        syncRaised = false;
        refreshPlainBound();
        setOutputValue(syncOut, 0.0);
    }
    if (currentPhase >= length) {
        setOutputValue(syncOut, 1.0);
        syncRaised = true;
        refreshPlainBound();
        currentPhase -= length;
        // Increments of more than a whole table per sample wrap in one step.
        if (currentPhase >= length) currentPhase = std::fmod(currentPhase, length);
    }
    if (currentPhase < 0.0) {
        currentPhase += length;
        if (currentPhase < 0.0) currentPhase = std::fmod(currentPhase, length) + length;
    }
}

}  // namespace kavo
