#include "modules/KavoChorus.h"

#include "engine/GoEngine.h"
#include "engine/Units.h"

namespace kavo {

namespace {
// Line rates of the modes, in Hz.
constexpr double kRateI = 0.55;
constexpr double kRateII = 1.5;
constexpr double kRateBoth = 10.0;
// Read positions as fractions of the 30 ms line: centres 15 ms and 13.5 ms,
// depth +-0.75 ms.
constexpr double kDepth = 0.025;
constexpr double kCentreA = 0.5;
constexpr double kCentreB = 0.45;
}  // namespace

KavoChorus::KavoChorus(QorlObject* source, const char* outputName, int channel)
    : QorlObject(source->engine(), source->connectionManager()),
      chorusA(source->connectionManager(), source->engine()),
      chorusB(source->connectionManager(), source->engine()),
      sum(source->connectionManager(), source->engine(), 3) {
    standInForParts();
    addInput("off", &KavoChorus::onOff, 0, 1);
    addInput("I", &KavoChorus::onI, 0, 1);
    addInput("II", &KavoChorus::onII, 0, 1);
    lendOutput(sum.getOutputAt(0));
    ConnectionManager::connect(source, outputName, &chorusA, "sig");
    ConnectionManager::connect(source, outputName, &chorusB, "sig");
    ConnectionManager::connect(source, outputName, &sum, "sig0");
    ConnectionManager::connect(&chorusA, "sig", &sum, "sig1");
    ConnectionManager::connect(&chorusB, "sig", &sum, "sig2");
    const double depth = channel == 0 ? kDepth : -kDepth;
    chorusA.setInputValue("amp", depth);
    chorusA.setInputValue("zro", kCentreA);
    chorusA.setInputValue("mix", 1.0);
    chorusB.setInputValue("amp", depth);
    chorusB.setInputValue("zro", kCentreB);
    chorusB.setInputValue("mix", 1.0);
    sum.setInputValue("amp0", 1.0);
    onOff(this, 0, 0.0);
}

// The five parts were each put at the front of the sample list as they were
// made: line A's delay, its sweep, line B's delay, its sweep, the sum. They
// now stand together at its head, in the reverse of that order, and none of
// them ever leaves the list or joins it again, while everything scheduled
// later goes in front of them: they would stay together and in that order
// for the life of the section. The section takes their place on the list and
// runs them itself, in that same order, as direct calls the compiler can
// inline instead of five passes through the engine. Should the parts not
// stand so (something put in between), they are left to run on their own.
void KavoChorus::standInForParts() {
    GoEngine* e = engine();
    GoObject* const parts[] = {&sum, chorusB.modulator(), chorusB.delayLine(), chorusA.modulator(),
                               chorusA.delayLine()};
    if (!e->sampleListHolds(0, parts, 5)) return;
    for (GoObject* part : parts) e->unscheduleSample(part);
    e->scheduleSample(this);
    standing = true;
}

bool KavoChorus::standInFor(KavoChorus& other) {
    GoEngine* e = engine();
    if (&other == this || other.engine() != e || !standing || !other.standing || partner != nullptr ||
        leader != nullptr || other.partner != nullptr || other.leader != nullptr)
        return false;
    GoObject* const pair[] = {this, &other};
    if (!e->sampleListHolds(0, pair, 2)) return false;
    e->unscheduleSample(&other);
    partner = &other;
    other.leader = this;
    return true;
}

inline void KavoChorus::runParts() {
    sum.mix<3>();
    chorusB.modulator()->run();
    chorusB.delayLine()->run();
    chorusA.modulator()->run();
    chorusA.delayLine()->run();
}

// With a partner: this channel's parts, then the other's, as the engine ran
// the two sections one after the other.
void KavoChorus::sampleGo() {
    runParts();
    if (partner != nullptr) partner->runParts();
}

KavoChorus::~KavoChorus() {
    if (partner != nullptr) partner->leader = nullptr;
    if (leader != nullptr) leader->partner = nullptr;
    withdrawOutput(sum.getOutputAt(0));
}

void KavoChorus::sampleRateChanged() {
    if (rateHz > 0.0) setRate(rateHz);
}

void KavoChorus::clear() {
    chorusA.clear();
    chorusB.clear();
    sum.getOutputAt(0)->value = 0.0;
}

void KavoChorus::setRate(double hz) {
    rateHz = hz;
    const double frq = hzToNyquistFraction(hz, engine()->nyquist);
    chorusA.setInputValue("frq", frq);
    chorusB.setInputValue("frq", frq);
}

void KavoChorus::setWet(double level) {
    sum.setInputValue("amp1", level);
    sum.setInputValue("amp2", level);
}

void KavoChorus::onOff(QorlObject* owner, int, double) {
    auto* self = static_cast<KavoChorus*>(owner);
    self->flagI = false;
    self->flagII = false;
    self->setWet(0.0);
}

// I and II each switch one rate; together they give the fast 10 Hz sweep.
// Both switches act alike: own is the switch that moved, other the one that
// did not, ownRate and otherRate the rates each gives on its own.
void KavoChorus::switchLine(bool on, bool& own, bool other, double ownRate, double otherRate) {
    own = on;
    if (on) {
        if (other) {
            setRate(kRateBoth);
        } else {
            setRate(ownRate);
            setWet(1.0);
        }
    } else if (other) {
        setRate(otherRate);
    } else {
        setWet(0.0);
    }
}

void KavoChorus::onI(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoChorus*>(owner);
    self->switchLine(value > 0, self->flagI, self->flagII, kRateI, kRateII);
}

void KavoChorus::onII(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoChorus*>(owner);
    self->switchLine(value > 0, self->flagII, self->flagI, kRateII, kRateI);
}

}  // namespace kavo
