#include "modules/Rms.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void Rms::catchUpPair(const Rms& first, const Rms& second) {
#if defined(__SSE2__)
    const int64_t firstNow = first.clockNow(), secondNow = second.clockNow();
    int64_t n = first.isResting && second.isResting ? firstNow - first.restMark : 0;
    if (n > 0 && secondNow - second.restMark == n) {
        first.restMark = firstNow;
        second.restMark = secondNow;
        // As catchUp replays, lane by lane. A lane that has settled on its
        // end value stays there while the other goes on, so the replay
        // stops once eight samples leave both as they are.
        const double firstDrive = first.lanes->a[first.lane] * first.restInput * first.restInput;
        const double secondDrive = second.lanes->a[second.lane] * second.restInput * second.restInput;
        const __m128d drive = _mm_set_pd(secondDrive, firstDrive);
        const __m128d b = _mm_set_pd(second.lanes->b[second.lane], first.lanes->b[first.lane]);
        __m128d level = _mm_set_pd(second.lanes->m[second.lane], first.lanes->m[first.lane]);
        for (; n >= 8; n -= 8) {
            const __m128d start = level;
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) level = _mm_add_pd(drive, _mm_mul_pd(b, level));
            const __m128d moved = _mm_or_pd(_mm_cmplt_pd(level, start), _mm_cmpgt_pd(level, start));
            if (_mm_movemask_pd(moved) == 0) {
                n = 0;
                break;
            }
        }
        for (; n > 0; --n) level = _mm_add_pd(drive, _mm_mul_pd(b, level));
        _mm_store_sd(&first.lanes->m[first.lane], level);
        _mm_storeh_pd(&second.lanes->m[second.lane], level);
        const __m128d root = _mm_sqrt_pd(level);
        _mm_store_sd(&first.pow.value, root);
        _mm_storeh_pd(&second.pow.value, root);
        return;
    }
#endif
    first.catchUp();
    second.catchUp();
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
