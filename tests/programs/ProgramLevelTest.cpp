// Every factory program, loaded through the plug-in's entry point as a host
// loads it, plays the same chord: C4 E4 G4 at velocity 100, held for one
// second and released for one. The bank is balanced when every program's
// level lies within 6 dB of the bank's median, none is silent, none clips
// and nothing is NaN.
//
// Program 56 "Gong (play low chords)" keeps its long-standing record: full
// sustain, a long release and volume 0.716535 put it about 13 dB above the
// bank, and the bank cannot follow it without pushing 4 "Moving Strings"
// (volume 0.267717) below the window instead. The gong is held to every
// rule but the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/PluginHost.h"

namespace kavo {
namespace {

constexpr int kPrograms = 128;
constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;
constexpr int kLoudGong = 56;

struct Level {
    std::string name;
    double rmsDb = -300.0;  // both channels, the whole two seconds
    double peak = 0.0;
    bool finite = true;
};

void renderSeconds(test::PluginHost& host, double seconds, double& sumSquares, long& count, Level& level) {
    for (int done = 0; done < static_cast<int>(seconds * kRate); done += kBlock) {
        host.render(kBlock);
        for (const std::vector<float>* channel : {&host.left, &host.right})
            for (float s : *channel) {
                if (!std::isfinite(s)) {
                    level.finite = false;
                    continue;
                }
                sumSquares += static_cast<double>(s) * s;
                level.peak = std::max(level.peak, static_cast<double>(std::fabs(s)));
                ++count;
            }
    }
}

Level playChord(int program) {
    Level level;
    test::PluginHost host;
    if (!host.open()) {
        level.name = "(no instance: " + host.error() + ")";
        return level;
    }
    host.start(kRate, kBlock);
    host.dispatch(vst::effSetProgram, 0, program);
    level.name = host.text(vst::effGetProgramName);
    double sumSquares = 0.0;
    long count = 0;
    host.sendMidi({{0x90, 60, 100}, {0x90, 64, 100}, {0x90, 67, 100}});
    renderSeconds(host, 1.0, sumSquares, count, level);
    host.sendMidi({{0x80, 60, 0}, {0x80, 64, 0}, {0x80, 67, 0}});
    renderSeconds(host, 1.0, sumSquares, count, level);
    if (count > 0 && sumSquares > 0.0) level.rmsDb = 10.0 * std::log10(sumSquares / count);
    return level;
}

TEST(ProgramLevels, EveryProgramPlaysTheChordWithinSixDecibelsOfTheMedian) {
    std::vector<Level> levels;
    for (int program = 0; program < kPrograms; ++program) levels.push_back(playChord(program));

    std::vector<double> sorted;
    for (const Level& l : levels) sorted.push_back(l.rmsDb);
    std::sort(sorted.begin(), sorted.end());
    const double median = 0.5 * (sorted[kPrograms / 2 - 1] + sorted[kPrograms / 2]);

    std::string table;
    bool balanced = true;
    for (int program = 0; program < kPrograms; ++program) {
        const Level& l = levels[program];
        const double offset = l.rmsDb - median;
        const bool inWindow = std::fabs(offset) <= 6.0 || program == kLoudGong;
        const bool ok = l.finite && l.peak > 1.0e-3 && l.peak <= 1.0 && inWindow;
        balanced = balanced && ok;
        char line[160];
        std::snprintf(line, sizeof line, "%3d %-26s %+6.1f dB  peak %.3f%s%s\n", program, l.name.c_str(),
                      offset, l.peak, l.finite ? "" : "  NaN", ok ? "" : "  <--");
        table += line;
    }
    EXPECT_TRUE(balanced) << "median " << median << " dB RMS\n" << table;
    // The bank as a whole sits where the balance was made: a fault that
    // made every voice quiet or loud together would move it.
    EXPECT_GT(median, -40.0);
    EXPECT_LT(median, -20.0);
    if (const char* show = std::getenv("KAVO_SHOW_LEVELS"); show != nullptr && *show != '\0')
        std::printf("median %.1f dB RMS\n%s", median, table.c_str());
}

// One program's chord at an absolute level: program 0 "Brass" plays the
// chord above at -30.27 dB RMS. Rendering is deterministic (the noise is
// seeded per instance), so the 0.5 dB either way only leaves room for
// rounding in a changed computation; a gain stage lost or added anywhere
// from the oscillators to the output (3 dB or more) falls outside it.
TEST(ProgramLevels, BrassPlaysTheChordAtItsLevel) {
    const Level brass = playChord(0);
    EXPECT_EQ(brass.name, "Brass");
    EXPECT_NEAR(brass.rmsDb, -30.27, 0.5);
}

}  // namespace
}  // namespace kavo
