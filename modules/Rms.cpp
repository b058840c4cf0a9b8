#include "modules/Rms.h"

#include <cmath>

#include "engine/GoEngine.h"
#include "engine/Units.h"

namespace kavo {

namespace {
constexpr double kCornerHz = 10.0;
constexpr int kFallbackRate = 44100;  // the instrument's rate until the host sets one
}  // namespace

Rms::Rms(GoEngine* engine) : QorlObject(engine, nullptr) {
    addPorts({PortSpec::input("sig")});
    pow.name = "pow";
    pow.counting = true;
    lendOutput(&pow);
    sampleRateChanged();
    cacheSource(0, &sigSource);
    engine->scheduleSample(this);
}

Rms::~Rms() {
    withdrawOutput(&pow);
}

void Rms::sampleRateChanged() {
    // The counted samples ran at the old rate.
    catchUp();
    const int rate = engine()->sampleRate > 0 ? engine()->sampleRate : kFallbackRate;
    // One-pole low-pass with its half-power point at 10 Hz.
    const double c = 2.0 - std::cos(2.0 * kPi * kCornerHz / rate);
    const double b = c - std::sqrt(c * c - 1.0);
    lanes->b[lane] = b;
    lanes->a[lane] = 1.0 - b;
}

void Rms::shareLanes(RmsLanes* record, int index) {
    catchUp();
    record->a[index] = lanes->a[lane];
    record->b[index] = lanes->b[lane];
    record->m[index] = lanes->m[lane];
    lanes = record;
    lane = index;
}

void Rms::useClock(RmsClock* newClock) {
    const int64_t counted = clockNow() - restMark;
    clock = newClock;
    restMark = clockNow() - counted;
    if (clock != nullptr) clock->planStale = true;
}

void Rms::rest() {
    if (isResting || levelConnected()) return;
    restInput = *sigSource;
    restMark = clockNow();
    isResting = true;
    if (clock != nullptr) clock->planStale = true;
}

void Rms::catchUp() const {
    if (!isResting) return;
    const int64_t now = clockNow();
    int64_t n = now - restMark;
    if (n == 0) return;
    restMark = now;
    // Each counted sample as sampleGo runs it: m = a x x + b m, the first
    // product the same every time. The map is monotone, so the level moves
    // towards its end value from one side and stops there: a level that
    // eight samples leave as it is stays for good (and a NaN stays NaN).
    const double b = lanes->b[lane];
    const double drive = lanes->a[lane] * restInput * restInput;
    double level = lanes->m[lane];
    for (; n >= 8; n -= 8) {
        const double start = level;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) level = drive + b * level;
        if (!std::islessgreater(level, start)) {
            n = 0;
            break;
        }
    }
    for (; n > 0; --n) level = drive + b * level;
    lanes->m[lane] = level;
    pow.value = squareRoot(level);
}

void Rms::connectFrom(Connection* connection) {
    wake();
    QorlObject::connectFrom(connection);
    if (clock != nullptr) clock->planStale = true;
}

void Rms::disconnectFrom(Connection* connection) {
    QorlObject::disconnectFrom(connection);
    if (clock != nullptr) clock->planStale = true;
}

void Rms::connectTo(Connection* connection) {
    wake();
    QorlObject::connectTo(connection);
}

void Rms::disconnectTo(Connection* connection) {
    wake();
    QorlObject::disconnectTo(connection);
}

}  // namespace kavo
