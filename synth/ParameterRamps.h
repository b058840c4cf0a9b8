// Smooths the continuous parameters that shape a sounding note: cutoff,
// resonance, envelope and LFO amounts, pulse width, volume and panning. It
// sits between the control hub and the modules that read them, with an input
// and an output of each name; a new value reaches the output as a straight
// ramp of 12 ms, one step per control period, long enough to smooth a
// host that writes once per block and short enough to follow automation.
// While nothing sounds (immediate), and for every program load, values pass
// at once.
#pragma once

#include "engine/GoObject.h"

namespace kavo {

class ParameterRamps : public QorlObject {
public:
    static constexpr int kCount = 8;
    static const char* const kNames[kCount];  // "vcf_frq", ... "panning"
    static constexpr double kRampSeconds = 0.012;

    // Connects control's outputs of the names above and its "patch_change".
    ParameterRamps(GoEngine* engine, ConnectionManager* connections, QorlObject* control);

    // One step of every running ramp.
    void controlGo() override;
    void sampleRateChanged() override;
    const char* className() const override { return "ParameterRamps"; }

    // True: every value passes at once. Going to true ends every ramp at its
    // target.
    void setImmediate(bool on);
    bool isImmediate() const { return immediate; }
    int rampPeriods() const { return periods; }

private:
    struct Ramp {
        double current = 0.0;
        double target = 0.0;
        double step = 0.0;
        int left = 0;  // control periods to go
        Output* output = nullptr;
    };

    static void onValue(QorlObject* owner, int index, double value);
    static void onProgram(QorlObject* owner, int userArg, double value);
    void settle();

    Ramp ramps[kCount];
    bool immediate = true;
    int periods = 1;
    int programInput = -1;
};

}  // namespace kavo
