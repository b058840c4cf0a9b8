// Host automation while notes play, in the 32-frame pieces a host splits its
// blocks into at automation points: every parameter swept on its own from 0
// to 1 and back, then every parameter moved by a random step before every
// piece. The output stays finite and never goes above +12 dBFS, and the
// instance plays a clean note afterwards.
#include <algorithm>
#include <cmath>
#include <random>

#include "validation/Session.h"
#include "validation/Validation.h"

namespace kavo::validation {
namespace {

constexpr int32_t kPiece = 32;

struct Outcome {
    double peak = 0.0;
    long nonFinite = 0;
};

void renderPiece(PluginHost& host, Outcome& o) {
    host.render(kPiece);
    for (int32_t i = 0; i < kPiece; ++i)
        for (float s : {host.left[i], host.right[i]}) {
            if (!std::isfinite(s))
                ++o.nonFinite;
            else
                o.peak = std::max(o.peak, static_cast<double>(std::fabs(s)));
        }
}

void holdChord(PluginHost& host) {
    host.sendMidi({{0x90, 41, 110}, {0x90, 53, 100}, {0x90, 60, 90}, {0x90, 65, 100}, {0x90, 72, 120}});
}

void judge(Report& report, const std::string& name, const Outcome& o) {
    if (o.nonFinite > 0) report.fail(name + ": " + std::to_string(o.nonFinite) + " samples not finite");
    if (o.peak > kLoudest)
        report.fail(name + ": peak " + std::to_string(20.0 * std::log10(o.peak)) + " dBFS, above +12 dBFS");
}

void automation(const Options& options, Report& report) {
    const float rate = 44100.0f;
    double loudest = 0.0;
    {  // one parameter at a time, 0 to 1 and back over half a second
        auto host = openInstance(rate, 512);
        if (!host) return;
        const int pieces = static_cast<int>(rate * 0.5f) / kPiece;
        for (int32_t p = 0; p < kParameterCount; ++p) {
            host->dispatch(vst::effSetProgram, 0, p % kProgramCount);
            holdChord(*host);
            Outcome o;
            for (int n = 0; n < pieces; ++n) {
                const float x = static_cast<float>(n) / static_cast<float>(pieces - 1);
                host->setParameter(p, x < 0.5f ? 2.0f * x : 2.0f - 2.0f * x);
                renderPiece(*host, o);
            }
            releaseEverything(*host);
            judge(report, "sweep of parameter " + std::to_string(p) + " (" + host->parameterName(p) + ")", o);
            loudest = std::max(loudest, o.peak);
        }
        const std::string problem = cleanNoteProblem(*host, rate);
        if (!problem.empty()) report.fail("after the sweeps: " + problem);
    }
    report.figure("one parameter at a time: peak", dbfs(loudest), "dBFS", 1);

    // Every parameter moved before every piece, on several programs.
    const int programs = options.full ? kProgramCount : 8;
    std::mt19937 random(2024);
    double peak = 0.0;
    for (int n = 0; n < programs; ++n) {
        auto host = openInstance(rate, 512);
        const int program = options.full ? n : (n * 37) % kProgramCount;
        host->dispatch(vst::effSetProgram, 0, program);
        holdChord(*host);
        Outcome o;
        const int pieces = static_cast<int>(rate * 1.0f) / kPiece;
        std::uniform_int_distribution<int> key(36, 84);
        // Each lane walks from the program's value in random steps, as drawn
        // automation does; switches flip now and then when a lane crosses.
        std::normal_distribution<float> step(0.0f, 0.04f);
        float lane[kParameterCount];
        for (int32_t p = 0; p < kParameterCount; ++p) lane[p] = host->getParameter(p);
        uint8_t held[3] = {60, 64, 67};
        long sounding = 0;
        for (int piece = 0; piece < pieces; ++piece) {
            // A new chord every 16 pieces: a change of "unisono" releases
            // what is held, as it should.
            if (piece % 16 == 0) {
                std::vector<MidiMessage> chord;
                for (uint8_t& k : held) {
                    chord.push_back({0x80, k, 0});
                    k = static_cast<uint8_t>(key(random));
                    chord.push_back({0x90, k, 100});
                }
                host->sendMidi(chord);
            }
            for (int32_t p = 0; p < kParameterCount; ++p) {
                lane[p] = std::clamp(lane[p] + step(random), 0.0f, 1.0f);
                host->setParameter(p, lane[p]);
            }
            const double before = o.peak;
            o.peak = 0.0;
            renderPiece(*host, o);
            sounding += o.peak > 1.0e-4;
            o.peak = std::max(o.peak, before);
        }
        // Silence throughout would test nothing.
        if (sounding * 10 < pieces)
            report.fail("random automation on program " + std::to_string(program) + ": sound in only " +
                        std::to_string(sounding) + " of " + std::to_string(pieces) + " pieces");
        judge(report, "random automation on program " + std::to_string(program), o);
        peak = std::max(peak, o.peak);
        const std::string problem = cleanNoteProblem(*host, rate);
        if (!problem.empty())
            report.fail("after random automation on program " + std::to_string(program) + ": " + problem);
    }
    report.figure("every parameter moved every 32 frames: peak", dbfs(peak), "dBFS", 1);
}

const Registration registration(4, "automation", "every parameter automated between 32-frame pieces",
                                automation);

}  // namespace
}  // namespace kavo::validation
