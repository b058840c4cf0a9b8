// Measurements a listener or a scope would make on rendered audio: frequency
// from rising zero crossings, power at one frequency, RMS level.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace kavo::test {

// Frequency in Hz from the rising zero crossings in x[from ...], measured
// between the first and the last crossing (interpolated within the sample).
// 0 when fewer than two crossings are found.
inline double zeroCrossingFrequency(const std::vector<float>& x, double sampleRate, size_t from = 0) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < x.size(); ++i) {
        if (!(x[i - 1] < 0.0f && x[i] >= 0.0f)) continue;
        const double t = (i - 1) + x[i - 1] / (static_cast<double>(x[i - 1]) - x[i]);
        if (first < 0.0) first = t;
        last = t;
        ++crossings;
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
}

// Power of x[from ...] at frequency hz under a Hann window (Goertzel),
// normalised so that a full-scale sine gives about 0.25 (amplitude^2 / 4).
inline double powerAt(const std::vector<float>& x, double hz, double sampleRate, size_t from = 0) {
    const size_t n = x.size() - from;
    const double w = 2.0 * M_PI * hz / sampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1));
        const double s = x[from + i] * hann + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return power / (0.25 * n * n);
}

inline double rms(const std::vector<float>& x, size_t from = 0, size_t to = 0) {
    if (to == 0 || to > x.size()) to = x.size();
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / (to - from)) : 0.0;
}

}  // namespace kavo::test
