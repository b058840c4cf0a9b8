// Smooths the continuous parameters that shape a sounding note: cutoff,
// resonance, envelope and LFO amounts, pulse width, volume and panning. It
// sits between the control hub and the modules that read them, with an input
// and an output of each name. Each value written is due on the output 12 ms
// (a whole number of control periods) later, and the output moves in a
// straight line, one step per control period, from one due value to the
// next: a host that writes once per block and one that writes every few
// samples draw the same line, only the host with the coarser writes knows
// fewer of its points. While nothing sounds (immediate), and for every
// program load, values pass at once.
#pragma once

#include <cstdint>

#include "engine/GoObject.h"

namespace kavo {

class ParameterRamps : public QorlObject {
public:
    static constexpr int kCount = 8;
    static const char* const kNames[kCount];  // "vcf_frq", ... "panning"
    static constexpr double kRampSeconds = 0.012;
    // Points a ramp keeps; also the longest ramp in control periods.
    static constexpr int kPoints = 256;

    // Connects control's outputs of the names above and its "patch_change".
    ParameterRamps(GoEngine* engine, ConnectionManager* connections, QorlObject* control);

    // One step of every running ramp.
    void controlGo() override;
    // The ramp keeps its time in seconds.
    void sampleRateChanged() override;
    const char* className() const override { return "ParameterRamps"; }

    // True: every value passes at once. Going to true ends every ramp at the
    // value last written.
    void setImmediate(bool on);
    bool isImmediate() const { return immediate; }
    int rampPeriods() const { return periods; }

private:
    struct Point {
        int64_t tick;  // control pass at which the value is due
        double value;
    };
    struct Ramp {
        double current = 0.0;
        Point from{0, 0.0};  // the point the line leaves from
        Point due[kPoints];  // the points still to come, oldest first (a ring)
        int first = 0;
        int count = 0;
        Output* output = nullptr;
    };

    static void onValue(QorlObject* owner, int index, double value);
    static void onProgram(QorlObject* owner, int userArg, double value);
    void settle();

    Ramp ramps[kCount];
    bool immediate = true;
    int periods = 1;
};

}  // namespace kavo
