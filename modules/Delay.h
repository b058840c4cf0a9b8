// Circular delay line with a fractional, linearly interpolated read position
// ("time" as a fraction of the buffer), dry/wet mix and feedback. The chorus
// lines are built on it.
#pragma once

#include <vector>

#include "engine/GoObject.h"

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

    int size() const { return static_cast<int>(buffer.size()); }
    // True once everything the line holds and passes on lies below
    // kSilence (-120 dB of full scale): for at least its length only such
    // values were written, and the last input was one.
    bool holdsSilence() const { return quietRun >= static_cast<int>(buffer.size()); }
    // Empties the line: zeros, the write position at the start, output 0.
    void clear();
    // A new length in samples (negative counts as 0), emptied as by clear().
    // Allocates: not for the audio thread.
    void resize(int size);
    static constexpr double kSilence = 1e-6;
    const std::vector<double>& memory() const { return buffer; }

private:
    static void onFeedback(QorlObject* owner, int userArg, double value);
    static void onMix(QorlObject* owner, int userArg, double value);

    std::vector<double> buffer;
    int writeIndex = 0;
    int quietRun = 0;  // samples since a value at or above kSilence was written
    double feedback = 0.0;
    double mix = 0.0;
    const double* sigSource = nullptr;
    const double* timeSource = nullptr;
    Output* sigOut = nullptr;
};

}  // namespace kavo
