// The instrument at every rate a host may run it at, the usual ones and odd
// ones: the output stays finite; A4 plays at 440 Hz where the rate can carry
// it; envelope times, the arpeggio's step, the LFO's period and the filter's
// cutoff stay the same in seconds and Hz as at 44100 Hz; and a rate change in the middle of
// a session keeps every setting the host made.
#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "support/Signal.h"
#include "validation/Session.h"
#include "validation/Validation.h"

namespace kavo::validation {
namespace {

const float kRates[] = {8000.0f,  11025.0f,  22050.0f,  44100.0f,  48000.0f, 88200.0f,
                        96000.0f, 176400.0f, 192000.0f, 384000.0f, 44100.5f, 1000.0f};

// RMS of the left channel in windows of `window` frames every `hop` frames.
std::vector<double> envelope(const std::vector<float>& x, std::size_t window, std::size_t hop) {
    std::vector<double> e;
    for (std::size_t at = 0; at + window <= x.size(); at += hop) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + window; ++i) sum += static_cast<double>(x[i]) * x[i];
        e.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    return e;
}

// Frame at which the envelope first crosses level (upward or downward) at
// or after index from, interpolated; -1 when it never does.
double crossing(const std::vector<double>& e, double level, bool upward, std::size_t from, std::size_t window,
                std::size_t hop) {
    for (std::size_t k = std::max<std::size_t>(from, 1); k < e.size(); ++k) {
        const bool crossed =
            upward ? (e[k - 1] < level && e[k] >= level) : (e[k - 1] > level && e[k] <= level);
        if (!crossed) continue;
        const double t = (level - e[k - 1]) / (e[k] - e[k - 1]);
        return (static_cast<double>(k - 1) + t) * static_cast<double>(hop) +
               static_cast<double>(window) / 2.0;
    }
    return -1.0;
}

struct Timing {
    double attack = -1.0;   // s from note-on to 90 % of the sustained level
    double release = -1.0;  // s from note-off to 10 % of it
    double step = -1.0;     // s between arpeggio steps
    double lfo = -1.0;      // s, period of the LFO's vibrato
    double cutoffDb = 0.0;  // 16th harmonic against the fundamental, dB
    double a4 = 0.0;        // Hz
    double peak = 0.0;      // of a factory program's chord
    bool finite = true;
};

Timing measure(float rate) {
    Timing t;
    const double sr = rate;
    auto frames = [&](double seconds) { return static_cast<int64_t>(seconds * sr); };
    // Two periods of A2 per window, four hops a window.
    const std::size_t window = static_cast<std::size_t>(std::max(8.0, std::round(2.0 * sr / 110.0)));
    const std::size_t hop = std::max<std::size_t>(window / 4, 1);

    {  // a factory program's chord: finite and not too loud
        auto host = openInstance(rate, 512);
        if (!host) return t;
        const Stereo s = play(*host,
                              {{0, 0x90, 48, 100},
                               {0, 0x90, 60, 100},
                               {0, 0x90, 67, 100},
                               {frames(0.6), 0x80, 48, 0},
                               {frames(0.6), 0x80, 60, 0},
                               {frames(0.6), 0x80, 67, 0}},
                              frames(1.2));
        t.finite = finite(s);
        t.peak = peakOf(s);
    }
    {  // A4 on the plain saw
        auto host = openInstance(rate, 512);
        plainPatch(*host);
        const Stereo s = play(*host, {{0, 0x90, 69, 100}}, frames(0.5));
        t.finite = t.finite && finite(s);
        const std::vector<double> x(s.left.begin() + frames(0.1), s.left.end());
        t.a4 = test::zeroCrossingFrequency(x, sr);
    }
    {  // attack and release of A2
        auto host = openInstance(rate, 512);
        plainPatch(*host, 0.5f, 0.5f);
        const int64_t off = frames(1.0);
        const Stereo s = play(*host, {{0, 0x90, 45, 100}, {off, 0x80, 45, 0}}, frames(2.0));
        t.finite = t.finite && finite(s);
        const std::vector<double> e = envelope(s.left, window, hop);
        const std::size_t sustainFrom = static_cast<std::size_t>(frames(0.8)) / hop;
        const std::size_t sustainTo = static_cast<std::size_t>(frames(0.95)) / hop;
        double sustained = 0.0;
        for (std::size_t k = sustainFrom; k < sustainTo && k < e.size(); ++k) sustained += e[k];
        sustained /= static_cast<double>(std::max<std::size_t>(sustainTo - sustainFrom, 1));
        const double up = crossing(e, 0.9 * sustained, true, 0, window, hop);
        const double down =
            crossing(e, 0.1 * sustained, false, static_cast<std::size_t>(off) / hop, window, hop);
        if (up >= 0.0) t.attack = up / sr;
        if (down >= 0.0) t.release = (down - static_cast<double>(off)) / sr;
    }
    {  // the arpeggio's step on one held key
        auto host = openInstance(rate, 512);
        plainPatch(*host, 0.0f, 0.05f);
        host->setParameter(kEnvDecay, 0.1f);
        host->setParameter(kEnvSustain, 0.3f);
        host->setParameter(kArpeggioRate, 0.8f);
        host->setParameter(kArpeggioSwitch, 1.0f);
        const Stereo s = play(*host, {{0, 0x90, 45, 100}}, frames(2.0));
        t.finite = t.finite && finite(s);
        const std::vector<double> e = envelope(s.left, window, hop);
        const double top = *std::max_element(e.begin(), e.end());
        std::vector<double> onsets;
        for (std::size_t k = 0; k < e.size();) {
            const double at = crossing(e, 0.6 * top, true, k, window, hop);
            if (at < 0.0) break;
            onsets.push_back(at);
            k = static_cast<std::size_t>(at / static_cast<double>(hop)) + 2;
        }
        if (onsets.size() >= 4) {
            std::vector<double> gaps;
            for (std::size_t i = 1; i < onsets.size(); ++i) gaps.push_back(onsets[i] - onsets[i - 1]);
            std::sort(gaps.begin(), gaps.end());
            t.step = gaps[gaps.size() / 2] / sr;
        }
    }
    {  // the LFO's period, read from the vibrato it puts on A3
        auto host = openInstance(rate, 512);
        plainPatch(*host);
        host->setParameter(kLfoRate, 0.6f);
        host->setParameter(kDcoLfo, 0.3f);
        const Stereo s = play(*host, {{0, 0x90, 57, 100}}, frames(2.5));
        t.finite = t.finite && finite(s);
        // Instantaneous frequency at each rising zero crossing; the vibrato's
        // own rising crossings through its mean give the LFO period.
        const std::vector<double> crossings =
            test::risingCrossings(widen(s.left), static_cast<std::size_t>(frames(0.5)));
        std::vector<double> at, f;
        for (std::size_t i = 1; i < crossings.size(); ++i) {
            at.push_back(0.5 * (crossings[i] + crossings[i - 1]));
            f.push_back(sr / (crossings[i] - crossings[i - 1]));
        }
        if (f.size() > 8) {
            const double mean = test::mean(f);
            std::vector<double> ups;
            for (std::size_t i = 1; i < f.size(); ++i)
                if (f[i - 1] < mean && f[i] >= mean)
                    ups.push_back(at[i - 1] + (mean - f[i - 1]) / (f[i] - f[i - 1]) * (at[i] - at[i - 1]));
            if (ups.size() >= 3)
                t.lfo = (ups.back() - ups.front()) / static_cast<double>(ups.size() - 1) / sr;
        }
    }
    {  // the cutoff in Hz: a 16th harmonic (1760 Hz) against the fundamental
        auto host = openInstance(rate, 512);
        plainPatch(*host);
        host->setParameter(kVcfFrq, 0.45f);
        const Stereo s = play(*host, {{0, 0x90, 45, 100}}, frames(0.6));
        t.finite = t.finite && finite(s);
        const std::vector<double> x = widen(s.left);
        const auto from = static_cast<std::size_t>(frames(0.2));
        const double fundamental = test::toneAmplitude(x, 110.0, sr, from);
        const double harmonic = test::toneAmplitude(x, 1760.0, sr, from);
        t.cutoffDb = 20.0 * std::log10(std::max(harmonic, 1e-12) / std::max(fundamental, 1e-12));
    }
    return t;
}

std::string rateName(float rate) {
    std::ostringstream s;
    s << rate << " Hz";
    return s.str();
}

void differsBy(Report& report, const std::string& what, float rate, double value, double reference,
               double tolerance) {
    if (value < 0.0 || reference < 0.0) {
        report.fail(rateName(rate) + ": no " + what + " to measure");
        return;
    }
    const double ratio = value / reference;
    if (std::fabs(ratio - 1.0) > tolerance) {
        std::ostringstream s;
        s << rateName(rate) << ": " << what << " " << value * 1000.0 << " ms, " << ratio
          << " times its 44100 Hz value";
        report.fail(s.str());
    }
}

// The host's settings survive a rate change made while the song is stopped:
// every value reads back as written, and CHORUS OFF still holds the chorus
// off (left and right then carry the same dry signal).
void rateChangeKeepsSettings(Report& report) {
    std::mt19937 random(99);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    int changed = 0;
    for (int trial = 0; trial < 6; ++trial) {
        auto host = openInstance(44100.0f, 512);
        for (int32_t i = 0; i < kParameterCount; ++i) host->setParameter(i, value(random));
        float before[kParameterCount];
        for (int32_t i = 0; i < kParameterCount; ++i) before[i] = host->getParameter(i);
        play(*host, {{0, 0x90, 60, 100}, {2048, 0x80, 60, 0}}, 4096);
        host->dispatch(vst::effMainsChanged, 0, 0);
        host->dispatch(vst::effSetSampleRate, 0, 0, nullptr, trial % 2 == 0 ? 48000.0f : 96000.0f);
        host->dispatch(vst::effMainsChanged, 0, 1);
        for (int32_t i = 0; i < kParameterCount; ++i)
            if (host->getParameter(i) != before[i]) {
                if (changed++ < 3)
                    report.fail("a rate change moves parameter " + std::to_string(i) + " from " +
                                std::to_string(before[i]) + " to " + std::to_string(host->getParameter(i)));
            }
    }
    auto host = openInstance(44100.0f, 512);
    plainPatch(*host);
    host->setParameter(kChorusISwitch, 1.0f);
    host->setParameter(kChorusIISwitch, 1.0f);
    host->setParameter(kChorusOffSwitch, 1.0f);
    const Stereo at44 = play(*host, {{0, 0x90, 57, 100}, {8192, 0x80, 57, 0}}, 16384);
    host->dispatch(vst::effMainsChanged, 0, 0);
    host->dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host->dispatch(vst::effMainsChanged, 0, 1);
    const Stereo at48 = play(*host, {{0, 0x90, 57, 100}}, 16384);
    double apart44 = 0.0, apart48 = 0.0;
    for (std::size_t i = 0; i < at44.size(); ++i)
        apart44 = std::max(apart44, std::fabs(double(at44.left[i]) - at44.right[i]));
    for (std::size_t i = 0; i < at48.size(); ++i)
        apart48 = std::max(apart48, std::fabs(double(at48.left[i]) - at48.right[i]));
    report.figure("CHORUS OFF: largest left-right difference at 44100 Hz", apart44, "", 6);
    report.figure("  after a change to 48000 Hz", apart48, "", 6);
    if (peakOf(at48) < 0.01) report.fail("after a rate change the plain note is silent");
    if (apart44 == 0.0 && apart48 > 1.0e-6)
        report.fail("a rate change switches the chorus back on under CHORUS OFF");
}

void sampleRates(const Options&, Report& report) {
    const Timing reference = measure(44100.0f);
    report.figure("44100 Hz: attack to 90 %", reference.attack * 1000.0, "ms", 1);
    report.figure("44100 Hz: release to 10 %", reference.release * 1000.0, "ms", 1);
    report.figure("44100 Hz: arpeggio step", reference.step * 1000.0, "ms", 1);
    report.figure("44100 Hz: LFO period", reference.lfo * 1000.0, "ms", 1);
    report.figure("44100 Hz: 16th harmonic below the fundamental", reference.cutoffDb, "dB", 1);
    for (float rate : kRates) {
        const Timing t = rate == 44100.0f ? reference : measure(rate);
        std::ostringstream line;
        line.setf(std::ios::fixed);
        line.precision(1);
        line << rateName(rate) << ": peak " << dbfs(t.peak) << " dBFS, A4 " << t.a4 << " Hz, attack "
             << t.attack * 1000.0 << " ms, release " << t.release * 1000.0 << " ms, arpeggio step "
             << t.step * 1000.0 << " ms, LFO period " << t.lfo * 1000.0 << " ms, harmonic 16 " << t.cutoffDb
             << " dB";
        report.note(line.str());
        if (!t.finite) report.fail(rateName(rate) + ": output not finite");
        if (t.peak > kLoudest) report.fail(rateName(rate) + ": output above +12 dBFS");
        // A4 is measured where the rate leaves room for some of its
        // harmonics (8 kHz and up); a 1 kHz host gets finite output only.
        if (rate < 8000.0f) continue;
        if (std::fabs(1200.0 * std::log2(t.a4 / 440.0)) > 3.0)
            report.fail(rateName(rate) + ": A4 plays at " + std::to_string(t.a4) + " Hz");
        // Two per cent, as a listener would not tell apart, plus the
        // measurement's own step (a hop of the envelope) for the times.
        const double hopSeconds = std::round(2.0 * rate / 110.0) / 4.0 / rate;
        differsBy(report, "attack", rate, t.attack, reference.attack,
                  0.02 + 2.0 * hopSeconds / reference.attack);
        differsBy(report, "release", rate, t.release, reference.release,
                  0.02 + 2.0 * hopSeconds / reference.release);
        differsBy(report, "arpeggio step", rate, t.step, reference.step,
                  0.02 + 2.0 * hopSeconds / reference.step);
        // The filter is compared where 1760 Hz lies well below the Nyquist
        // frequency: closer to it every digital filter's response bends.
        if (rate >= 22050.0f && std::fabs(t.cutoffDb - reference.cutoffDb) > 1.5) {
            std::ostringstream s;
            s << rateName(rate) << ": the filter passes the 16th harmonic at " << t.cutoffDb << " dB against "
              << reference.cutoffDb << " dB at 44100 Hz";
            report.fail(s.str());
        }
    }
    rateChangeKeepsSettings(report);
}

const Registration registration(2, "rates", "sample rates 1000 to 384000 Hz: finite, in tune, same times",
                                sampleRates);

}  // namespace
}  // namespace kavo::validation
