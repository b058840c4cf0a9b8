#include "modules/Attenuator.h"

#include "engine/GoEngine.h"

namespace kavo {

Attenuator::Attenuator(GoEngine* engine, double amp, double zro) : QorlObject(engine, nullptr) {
    addPorts({PortSpec::input("sig"), PortSpec::input("amp"), PortSpec::input("zro"),
              PortSpec::output("sig", true)});
    sigOut = getOutputAt(0);
    setInputValueAt(kAmp, amp);
    setInputValueAt(kZro, zro);
    refreshSources();
    engine->scheduleSample(this);
}

void Attenuator::refreshSources() {
    sigSource = getInputAt(kSig)->valueSource;
    ampSource = getInputAt(kAmp)->valueSource;
    zroSource = getInputAt(kZro)->valueSource;
}

void Attenuator::connectTo(Connection* connection) {
    QorlObject::connectTo(connection);
    refreshSources();
}

void Attenuator::disconnectTo(Connection* connection) {
    QorlObject::disconnectTo(connection);
    refreshSources();
}

void Attenuator::sampleGo() {
    setOutputValue(sigOut, *ampSource * *sigSource + *zroSource);
}

}  // namespace kavo
