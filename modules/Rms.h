// Running root-mean-square level: a one-pole low-pass on the squared signal
// with its half-power point at 10 Hz (time constant about 15.9 ms).
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/GoObject.h"
#include "modules/SampleOps.h"

namespace kavo {

// The numbers of two followers side by side, lane 0 and lane 1, so that one
// packed instruction steps both: the coefficients a and b of each and its
// level m (the mean square). A follower keeps its numbers in a lane of its
// own record, or of one that its owner shares between two followers.
struct RmsLanes {
    double a[2] = {0.0, 0.0};
    double b[2] = {0.0, 0.0};
    double m[2] = {0.0, 0.0};
};

// A sample clock for followers that something other than the engine runs:
// a runner that passes over its resting followers advances it once a pass
// instead of visiting each of them, and a follower on the clock counts the
// samples it spends at rest from it. It counts down: now() is base - left,
// and a runner that brings left to 0 adds its start value to both (and
// takes the moment for its own periodic work). The followers raise
// planStale whenever the runner's plan of whom to run may no longer hold:
// one of them rests or wakes, or the connections of one's output change.
struct RmsClock {
    int64_t base = 0;
    int64_t left = 0;
    bool planStale = true;

    int64_t now() const { return base - left; }
};

class Rms final : public QorlObject {
public:
    // Input "sig", output "pow". The coefficients come from the engine's
    // sample rate now (44100 Hz when the engine has none yet) and are kept.
    explicit Rms(GoEngine* engine);
    ~Rms() override;

    void sampleGo() override;
    // The corner stays at 10 Hz.
    void sampleRateChanged() override;
    const char* className() const override { return "Rms"; }

    // A follower whose level nobody reads for a while and whose input keeps
    // its value meanwhile (a resting voice's, whose modules are off the
    // sample list) only counts its samples: rest() starts that, and
    // catchUp() (also run by wake(), by meanSquare(), by a rate change and
    // before a connection of its ports changes) replays the counted samples
    // one by one, so the level comes out to the bit as if every sample had
    // run. The caller of rest() makes sure that nothing else writes the
    // input's source meanwhile. A follower whose output has a connection
    // never rests: its value is read by someone. Levels read straight from
    // the "pow" output are up to date only after wake() or catchUp().
    void rest();
    void wake() {
        // Only a resting follower has counted samples.
        if (!isResting) return;
        catchUp();
        isResting = false;
        if (clock != nullptr) clock->planStale = true;
    }
    void catchUp() const;
    // Both followers' catchUp(), side by side in one packed replay where
    // both rest and have counted the same number of samples (as a voice's
    // two followers that rested together have).
    static void catchUpPair(const Rms& first, const Rms& second);
    bool resting() const { return isResting; }
    // Whether the "pow" output has a connection (then the follower never
    // rests, and publishing its level may call handlers).
    bool levelConnected() const { return pow.connections != nullptr; }
    // The "pow" output, which lives in the follower itself: an owner of
    // followers reaches its value at a fixed place.
    Output& levelOutput() { return pow; }
    const Output& levelOutput() const { return pow; }

    double meanSquare() const {
        catchUp();
        return lanes->m[lane];
    }

    // Moves the follower's numbers into lane (0 or 1) of record, which must
    // outlive it; for the owner of two followers that steps them together.
    void shareLanes(RmsLanes* record, int lane);
    // Puts the follower on clock (null: none, it counts its resting samples
    // itself as sampleGo visits it), which must outlive it or be replaced.
    // Its counted samples carry over. Raises the new clock's planStale.
    void useClock(RmsClock* clock);

    void connectFrom(Connection* connection) override;
    void disconnectFrom(Connection* connection) override;
    void connectTo(Connection* connection) override;
    void disconnectTo(Connection* connection) override;

private:
    // Samples counted at rest between catch-ups: a bound on the work one
    // catch-up does.
    static constexpr int64_t kCatchUpSpan = 4096;

    int64_t clockNow() const { return clock != nullptr ? clock->now() : 0; }
    // A resting sample that sampleGo visits: counted, with a catch-up once
    // kCatchUpSpan are counted.
    void restingSample() {
        if (clockNow() - --restMark >= kCatchUpSpan) catchUp();
    }

    RmsLanes ownLanes;
    RmsLanes* lanes = &ownLanes;
    int lane = 0;
    RmsClock* clock = nullptr;
    // While resting, the samples counted and not yet replayed are
    // clockNow() - restMark (kept up to date by catchUp, which const
    // readers call, as is the level).
    mutable int64_t restMark = 0;
    double restInput = 0.0;  // the input value the counted samples saw
    bool isResting = false;
    const double* sigSource = nullptr;
    // Lent to the follower's own output table (a record the table does not
    // own, so it is not freed there; the destructor takes it out first).
    // Its value is kept up to date by catchUp too.
    mutable Output pow;
};

// Inline, so that the bank of the voices' followers (one entry on the
// sample list for all of them) runs them without a call each.
inline void Rms::sampleGo() {
    if (isResting) {
        restingSample();
        return;
    }
    const double x = *sigSource;
    double& m = lanes->m[lane];
    m = lanes->a[lane] * x * x + lanes->b[lane] * m;
    pow.value = squareRoot(m);
    if (pow.notify) notifyConnections(&pow);
}

}  // namespace kavo
