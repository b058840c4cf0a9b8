/*
 * Measures recorded signals: level, extremes, zero crossings and the strength of a single
 * frequency. Apart from zeroCrossingFrequency(), which drops trim samples from the front, the
 * functions work on the samples from begin up to but not including end. An end past the signal is
 * cut to its length. No state is kept between calls.
 */
#include "support/Signal.h"

#include <algorithm>
#include <cmath>

namespace kavo::test {

namespace {
std::size_t clampEnd(const Signal& x, std::size_t end) {
    return std::min(end, x.size());
}
}  // namespace

std::vector<double> risingCrossings(const Signal& x, std::size_t begin, std::size_t end) {
    end = clampEnd(x, end);
    std::vector<double> crossings;
    for (std::size_t i = begin + 1; i < end; ++i) {
        const double a = x[i - 1], b = x[i];
        // A sample of exactly 0 counts once, as the end of a rise. The position is interpolated: a
        // = -1 at sample 4 and b = 3 at sample 5 cross at 4 + 1/4 = 4.25.
        if (a < 0.0 && b >= 0.0) crossings.push_back(static_cast<double>(i - 1) + (-a) / (b - a));
    }
    return crossings;
}

double zeroCrossingFrequency(const Signal& x, double sampleRate, std::size_t trim) {
    if (trim >= x.size()) return 0.0;
    // A signal riding on a constant offset might never cross zero, so the mean is taken out first.
    const double offset = mean(x, trim);
    Signal centred(x.begin() + static_cast<std::ptrdiff_t>(trim), x.end());
    for (double& v : centred) v -= offset;
    const std::vector<double> crossings = risingCrossings(centred);
    if (crossings.size() < 2) return 0.0;
    // The crossings enclose one period fewer than their count: 11 crossings from sample 10 to 1010
    // at 48000 Hz give 10 * 48000 / 1000 = 480 Hz.
    return (crossings.size() - 1) * sampleRate / (crossings.back() - crossings.front());
}

double mean(const Signal& x, std::size_t begin, std::size_t end) {
    end = clampEnd(x, end);
    if (begin >= end) return 0.0;
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) sum += x[i];
    return sum / static_cast<double>(end - begin);
}

double rms(const Signal& x, std::size_t begin, std::size_t end) {
    end = clampEnd(x, end);
    if (begin >= end) return 0.0;
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) sum += x[i] * x[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

double peak(const Signal& x, std::size_t begin, std::size_t end) {
    end = clampEnd(x, end);
    double p = 0.0;
    for (std::size_t i = begin; i < end; ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

double maximum(const Signal& x, std::size_t begin, std::size_t end) {
    end = clampEnd(x, end);
    // Starting below every finite value lets an all-negative signal report its true maximum; an
    // empty range returns this start value.
    double m = -HUGE_VAL;
    for (std::size_t i = begin; i < end; ++i) m = std::max(m, x[i]);
    return m;
}

double minimum(const Signal& x, std::size_t begin, std::size_t end) {
    end = clampEnd(x, end);
    double m = HUGE_VAL;
    for (std::size_t i = begin; i < end; ++i) m = std::min(m, x[i]);
    return m;
}

bool allFinite(const Signal& x, std::size_t begin, std::size_t end) {
    end = clampEnd(x, end);
    for (std::size_t i = begin; i < end; ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

// Runs the Goertzel recurrence, which yields one frequency in a single pass without a full
// transform. The Hann window limits leakage from other tones when the range does not hold whole
// cycles.
double toneAmplitude(const Signal& x, double frequencyHz, double sampleRate, std::size_t begin,
                     std::size_t end) {
    end = clampEnd(x, end);
    if (begin >= end) return 0.0;
    const std::size_t n = end - begin;
    const double w = 2.0 * M_PI * frequencyHz / sampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // A single sample gets weight 1, since n - 1 would divide by zero.
        const double window = n > 1 ? 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1)) : 1.0;
        windowSum += window;
        const double s = x[begin + i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double re = s1 - s2 * std::cos(w);
    const double im = s2 * std::sin(w);
    // A sine of amplitude A gives a magnitude near A * windowSum / 2, which this undoes: 0.5 with
    // a windowSum of 500 gives about 125, and 2 * 125 / 500 = 0.5.
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}

}  // namespace kavo::test
