/*
 * Divides the signal by its own running level and multiplies by the reference's, both read from
 * the two followers. The followers' input ports serve as this stage's own, so a connection made
 * here feeds them directly. Resting and waking must move the stage and both followers together.
 */
#include "modules/Balance.h"

#include <cstring>

#include "engine/GoEngine.h"

namespace kavo {

Balance::Balance(GoEngine* engine) : QorlObject(engine, nullptr), reference(engine), signal(engine) {
    out.name = "sig";
    out.counting = true;
    lendOutput(&out);
    lendInput(reference.getInputAt(0));
    lendInput(signal.getInputAt(0));
    reference.shareLanes(&lanes, 0);
    signal.shareLanes(&lanes, 1);
    cacheSource(reference.getInputAt(0), &followerSource[0]);
    cacheSource(signal.getInputAt(0), &followerSource[1]);
    // Connections to "sig" land on the signal follower's input; the cache
    // registered there follows them.
    cacheSource(signal.getInputAt(0), &sigSource);
    engine->scheduleSample(this);
}

Balance::~Balance() {
    // The ports live in members, so they leave the tables before the base class is destroyed.
    withdrawOutput(&out);
    withdrawInput(reference.getInputAt(0));
    withdrawInput(signal.getInputAt(0));
}

Input* Balance::getInput(const char* name) {
    if (name == nullptr) return nullptr;
    if (std::strcmp(name, "pow") == 0) return reference.getInputAt(0);
    if (std::strcmp(name, "sig") == 0) return signal.getInputAt(0);
    return nullptr;
}

void Balance::rest() {
    engine()->unscheduleSample(this);
    reference.rest();
    signal.rest();
}

void Balance::wakeFollowers() {
    // One resting follower is enough to need this, and it comes before either is woken.
    if (reference.resting() || signal.resting()) catchUpFollowers();
    reference.wake();
    signal.wake();
    engine()->scheduleSample(this);
}

void Balance::connectTo(Connection* connection) {
    // Only the followers are woken here; wakeFollowers() is what puts a resting stage back on the
    // sample list.
    reference.wake();
    signal.wake();
    QorlObject::connectTo(connection);
}

void Balance::disconnectTo(Connection* connection) {
    reference.wake();
    signal.wake();
    QorlObject::disconnectTo(connection);
}

void Balance::sampleGo() {
    run();
}

}  // namespace kavo
