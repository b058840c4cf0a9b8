// Circular delay line with a fractional, linearly interpolated read position
// ("time" as a fraction of the buffer), dry/wet mix and feedback. The chorus
// lines are built on it.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/GoObject.h"
#include "modules/SampleOps.h"

namespace kavo {

class Delay : public QorlObject {
public:
    enum { kSig = 0, kTime = 1, kFeedback = 2, kMix = 3 };

    // size N samples (negative counts as 0: the line then passes the dry
    // part only). Schedules itself for sample-rate work.
    Delay(GoEngine* engine, int size);

    // "time" t is clamped to [0, 1] and NaN counts as 0, so the read never
    // leaves the buffer; t = 0 and t = 1 both delay by N samples (the read
    // comes before the write).
    void sampleGo() override;
    const char* className() const override { return "Delay"; }
    // One sample, as sampleGo, for a composite that runs its own lines in
    // place of the engine.
    inline void run();

    int size() const { return static_cast<int>(length); }
    // True once everything the line holds and passes on lies below
    // kSilence (-120 dB of full scale): for at least its length only such
    // values were written, and the last input was one. Looks through the
    // line (up to N values) rather than counting on every sample: it is
    // asked only while the instrument falls silent.
    bool holdsSilence() const;
    // Empties the line: zeros, the write position at the start, output 0.
    void clear();
    // A new length in samples (negative counts as 0), emptied as by clear().
    // Allocates: not for the audio thread.
    void resize(int size);
    static constexpr double kSilence = 1e-6;
    // The N values the line holds, oldest write position first.
    std::vector<double> memory() const { return {buffer.begin(), buffer.begin() + length}; }

private:
    static void onFeedback(QorlObject* owner, int userArg, double value);
    static void onMix(QorlObject* owner, int userArg, double value);

    // N values and, after them, a copy of the first: the interpolation
    // reads the value after any slot without a wrap.
    std::vector<double> buffer;
    // The line's length N, as an index and as a double (kept with it);
    // indexes are pointer-sized, so addressing the line takes no widening.
    std::ptrdiff_t length = 0;
    double lengthValue = 0.0;
    std::ptrdiff_t writeIndex = 0;
    // The line has been written all through since it was made (or it was
    // emptied): from then on it holds exactly its last N writes.
    bool filled = false;
    double feedback = 0.0;
    double mix = 0.0;
    double dry = 1.0;  // 1 - mix, made when mix changes
    const double* sigSource = nullptr;
    const double* timeSource = nullptr;
    Output* sigOut = nullptr;
};

inline void Delay::run() {
    const double x = *sigSource;
    const std::ptrdiff_t n = length;
    // Clamped (NaN counts as 0): the read position then always lies in the
    // buffer.
    const double t = pickLess(pickGreater(*timeSource, 0.0), 1.0);
    double pos = writeIndex - lengthValue * t;
    if (pos < 0.0) pos += lengthValue;
    const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(pos);
    double* const line = buffer.data();
    double d;
    if (mostly(i < n)) {
        const double* const at = line + i;
        d = at[0] + (at[1] - at[0]) * (pos - i);
    } else {
        // A line without a buffer (read position 0, index 0, and nothing
        // read yet) passes the dry part only.
        if (n == 0) {
            sigOut->value = dry * x;
            return;
        }
        // w - D can be a hair below zero; adding N then rounds to N itself:
        // the read is slot 0's, exactly.
        d = line[0] + (line[1] - line[0]) * 0.0;
    }
    // Stored without notifying: nothing downstream has a handler on audio.
    sigOut->value = dry * x + mix * d;
    const double written = x + feedback * d;
    line[writeIndex] = written;
    if (writeIndex == 0) line[n] = written;
    if (++writeIndex == n) {
        writeIndex = 0;
        filled = true;
    }
}

}  // namespace kavo
