// The instrument's one LFO, shared by all voices: a triangle from an embedded
// wavetable oscillator, its rate set by "lfo_rate", its amplitude faded in
// over "lfo_delay" whenever it is triggered, by the first key after all keys
// were up or by the panel's LFO button. It sits on the control list only
// while a fade-in runs.
#pragma once

#include <memory>

#include "engine/GoObject.h"
#include "modules/Oscillator.h"
#include "modules/Wavetable.h"

namespace kavo {

class KavoLfo : public QorlObject {
public:
    // Listens to the hub's "lfo_rate", "lfo_delay", "lfo_mode",
    // "lfo_trigger" and the key gates "voice<i>_gate", i < voiceCount (at
    // most 32). The engine's sample rate must be set before.
    KavoLfo(ConnectionManager* connections, GoEngine* engine, QorlObject* control, int voiceCount);
    ~KavoLfo() override;

    // One fade-in step per control period.
    void controlGo() override;
    // Rate in Hz and fade-in time in seconds are kept at the new rate.
    void sampleRateChanged() override;
    const char* className() const override { return "KavoLfo"; }

    // The oscillator's frequency, normalised to the Nyquist frequency.
    double rate() const { return frequency; }
    // Amplitude added per control period during a fade-in; 1 / fadeStep
    // periods make the whole fade.
    double fadeStep() const { return step; }
    // The oscillator's current amplitude, 0..1.
    double amplitude() const;
    bool manualMode() const { return manual; }
    // The triangle oscillator, which the engine runs every sample.
    Oscillator* oscillator() const { return osc.get(); }

private:
    static void onRate(QorlObject* owner, int userArg, double value);
    static void onDelay(QorlObject* owner, int userArg, double value);
    static void onMode(QorlObject* owner, int userArg, double value);
    static void onTrigger(QorlObject* owner, int userArg, double value);
    static void onGate(QorlObject* owner, int userArg, double value);
    void updateTrigger();
    void setAmplitude(double amp);

    std::unique_ptr<Wavetable> triangle;
    std::unique_ptr<Oscillator> osc;
    int oscFrq = -1;
    int oscAmp = -1;
    double frequency = 0.0;
    double rateValue = 0.0, delayValue = 0.0;  // "lfo_rate", "lfo_delay" in 0..1
    double step = 1.0;
    bool manual = false;
    bool triggerHeld = false;
    unsigned int gateMask = 0;  // bit i: gate of voice i is up
    bool active = false;
    double fadeLevel = 0.0;
};

}  // namespace kavo
