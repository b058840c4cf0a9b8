// Running root-mean-square level: a one-pole low-pass on the squared signal
// with its half-power point at 10 Hz (time constant about 15.9 ms).
#pragma once

#include "engine/GoObject.h"

namespace kavo {

class Rms : public QorlObject {
public:
    // Input "sig", output "pow". The coefficients come from the engine's
    // sample rate now (44100 Hz when the engine has none yet) and are kept.
    explicit Rms(GoEngine* engine);

    void sampleGo() override;
    // The corner stays at 10 Hz.
    void sampleRateChanged() override;
    const char* className() const override { return "Rms"; }

    double meanSquare() const { return m; }

private:
    double a = 0.0, b = 0.0;
    double m = 0.0;
    const double* sigSource = nullptr;
    Output* powOut = nullptr;
};

}  // namespace kavo
