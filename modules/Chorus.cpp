#include "modules/Chorus.h"

#include "engine/GoEngine.h"

namespace kavo {

namespace {
constexpr double kLineSeconds = 0.03;

}  // namespace

int Chorus::lineLength() const {
    return static_cast<int>(engine()->sampleRate * kLineSeconds);
}

Chorus::Chorus(ConnectionManager* connections, GoEngine* engine)
    : QorlObject(engine, connections),
      delay(engine, lineLength()),
      triangle(buildTriangleTable(delay.size())),
      oscillator(engine, triangle.get()) {
    lendInput(delay.getInputAt(Delay::kSig));
    lendInput(delay.getInputAt(Delay::kMix));
    lendInput(oscillator.getInputAt(Oscillator::kFrq));
    lendInput(oscillator.getInputAt(Oscillator::kAmp));
    lendInput(oscillator.getInputAt(Oscillator::kZro));
    lendOutput(delay.getOutputAt(0));
    // The triangle, scaled by "amp" and offset by "zro", is the read position.
    ConnectionManager::connect(&oscillator, "sig", &delay, "time");
}

void Chorus::sampleRateChanged() {
    const int length = lineLength();
    if (length == delay.size()) return;
    delay.resize(length);
    // The sweep reads the new triangle from its start; its increment is made
    // again for the new table length from the normalised rate it has.
    std::unique_ptr<Wavetable> table = buildTriangleTable(length);
    oscillator.setTable(table.get());
    triangle = std::move(table);
    Input* frq = oscillator.getInputAt(Oscillator::kFrq);
    oscillator.setInputValueAt(Oscillator::kFrq, *frq->valueSource);
    oscillator.restart();
}

void Chorus::clear() {
    delay.clear();
    oscillator.restart();
}

// The lent ports go back to their owners, which free them as they go (the
// sweep first, then its table, then the delay).
Chorus::~Chorus() {
    for (int i = inputCount() - 1; i >= 0; --i) withdrawInput(getInputAt(i));
    withdrawOutput(getOutputAt(0));
}

void Chorus::connectTo(Connection* connection) {
    QorlObject* owner = connection->input->owner;
    if (owner != nullptr && owner != this)
        owner->connectTo(connection);
    else
        QorlObject::connectTo(connection);
}

void Chorus::disconnectTo(Connection* connection) {
    QorlObject* owner = connection->input->owner;
    if (owner != nullptr && owner != this)
        owner->disconnectTo(connection);
    else
        QorlObject::disconnectTo(connection);
}

}  // namespace kavo
