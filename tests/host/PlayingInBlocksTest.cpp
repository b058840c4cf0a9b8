// The instrument as a sequencer plays it: MIDI events placed anywhere in a
// host block, blocks of any size, plucked programs under the arpeggiator,
// chorus tails at the end of a phrase. Everything through the built plug-in
// and real VstEvents lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/PluginHost.h"
#include "support/Signal.h"
#include "tools/ParameterNames.h"
#include "tools/Sequence.h"

namespace kavo {
namespace {

using test::PluginHost;

constexpr int kRate = 44100;
// Parameter indexes (the host's and the control hub's).
constexpr int kVolume = 5;
constexpr int kArpeggioSwitch = 10;
constexpr int kArpeggioRate = 13;
constexpr int kDcoPwm = 18;
constexpr int kHpfFrq = 25;
constexpr int kVcfFrq = 26;

// A MIDI message at a frame counted from the start of the performance.
struct Timed {
    int64_t frame;
    uint8_t status, data1, data2;
};

// What was played, per channel.
struct Take {
    std::vector<float> left, right;
};

// Renders frames in host blocks of block frames; each event goes to the block
// that holds its frame, with deltaFrames its place in that block. before(),
// when given, runs before each block with the block's first frame.
Take perform(PluginHost& host, std::vector<Timed> events, int64_t frames, int block,
             const std::function<void(int64_t)>& before = {}) {
    std::stable_sort(events.begin(), events.end(),
                     [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
    Take take;
    size_t next = 0;
    for (int64_t start = 0; start < frames; start += block) {
        const int n = static_cast<int>(std::min<int64_t>(block, frames - start));
        if (before) before(start);
        std::vector<test::MidiMessage> list;
        for (; next < events.size() && events[next].frame < start + n; ++next)
            list.push_back({events[next].status, events[next].data1, events[next].data2,
                            static_cast<int32_t>(events[next].frame - start)});
        if (!list.empty()) host.sendMidi(list);
        host.render(n);
        take.left.insert(take.left.end(), host.left.begin(), host.left.end());
        take.right.insert(take.right.end(), host.right.begin(), host.right.end());
    }
    return take;
}

// A started instance on a program, with the given parameters set after it.
// A rate other than 44100 Hz is set last, as a host does that changes the
// rate of a session: every module must follow it from what it holds.
void begin(PluginHost& host, int program, const std::vector<std::pair<int, float>>& parameters = {},
           float rate = kRate) {
    ASSERT_TRUE(host.open()) << host.error();
    host.start(kRate, 512);
    host.dispatch(vst::effSetProgram, 0, program);
    for (const auto& [index, value] : parameters) host.setParameter(index, value);
    if (rate == kRate) return;
    host.dispatch(vst::effMainsChanged, 0, 0);
    host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
    host.dispatch(vst::effMainsChanged, 0, 1);
}

double peakOf(const std::vector<float>& x, size_t from, size_t to) {
    double p = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i) p = std::max(p, std::fabs(static_cast<double>(x[i])));
    return p;
}

double largestStep(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < x.size(); ++i)
        s = std::max(s, std::fabs(static_cast<double>(x[i]) - x[i - 1]));
    return s;
}

double largestDifference(const Take& a, const Take& b, size_t from = 0) {
    double d = a.left.size() == b.left.size() ? 0.0 : std::numeric_limits<double>::infinity();
    for (size_t i = from; i < a.left.size() && i < b.left.size(); ++i) {
        d = std::max(d, std::fabs(static_cast<double>(a.left[i]) - b.left[i]));
        d = std::max(d, std::fabs(static_cast<double>(a.right[i]) - b.right[i]));
    }
    return d;
}

TEST(PlayingInBlocks, ArpeggioKeepsSteppingOnAProgramWithoutSustain) {
    // Program 13 with its shortest decay: each step falls silent long before
    // the next, and the arpeggiator's clock must go on through the silence.
    PluginHost host;
    begin(host, 13, {{kArpeggioSwitch, 1.0f}, {kArpeggioRate, 0.0f}, {34, 0.0f}});
    // Rate 0: 0.001 of a step per control period, a step every 1000 periods
    // (0.73 s), far longer than the decay (42 ms) and the chorus tail after it.
    const int step = 1000 * 32;
    const int64_t frames = 8 * kRate;
    const Take take =
        perform(host, {{0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x90, 67, 100}}, frames, 512);
    const double loudest = peakOf(take.left, 0, take.left.size());
    ASSERT_GT(loudest, 0.01);
    for (int64_t at = 0; at + step <= frames; at += step)
        ASSERT_GT(peakOf(take.left, at, at + step), 0.1 * loudest) << "silent step from frame " << at;
}

TEST(PlayingInBlocks, ArpeggioPlaysEveryFactoryProgramWithoutSustainAtItsOwnRate) {
    for (int program : {13, 17, 18, 22, 28, 29, 31, 37, 38, 43,  44,  45,
                        46, 49, 58, 61, 68, 70, 75, 82, 89, 113, 118, 126}) {
        PluginHost host;
        begin(host, program, {{kArpeggioSwitch, 1.0f}});
        // The stored rate's increment per control period, and the periods
        // it takes to reach a step.
        const double increment = 0.01 * host.getParameter(kArpeggioRate) + 0.001;
        const auto step = static_cast<int64_t>(std::ceil(1.0 / increment)) * 32;
        const int64_t frames = 8 * kRate;
        const Take take =
            perform(host, {{0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x90, 67, 100}}, frames, 512);
        const double loudest = peakOf(take.left, 0, take.left.size());
        ASSERT_GT(loudest, 0.001) << program;
        for (int64_t at = 0; at + step <= frames; at += step)
            ASSERT_GT(peakOf(take.left, at, at + step), 0.01 * loudest)
                << "program " << program << ": silent step from frame " << at;
    }
}

TEST(PlayingInBlocks, ChorusTailFadesOutAndTheNextNoteStartsClean) {
    // Program 14 uses chorus I; without pulse-width modulation, noise or LFO
    // depth and with the high-pass filter at its rest, a used instrument and
    // a fresh one must play a new note alike once the tail has gone.
    // The shortest release (42 ms) ends while the lines still hold the note.
    const std::vector<std::pair<int, float>> settings = {{kDcoPwm, 0.0f}, {kHpfFrq, 0.0f}, {36, 0.0f}};
    PluginHost used;
    begin(used, 14, settings);
    const int64_t release = kRate / 2;
    const int64_t second = 2756 * 32;  // on the grid, two seconds in: long after the tail
    const int64_t frames = second + kRate / 4;
    const Take take =
        perform(used, {{0, 0x90, 60, 100}, {release, 0x80, 60, 0}, {second, 0x90, 60, 100}}, frames, 512);

    const double normalStep = largestStep(take.left, kRate / 10, release);
    ASSERT_GT(normalStep, 0.0);
    std::printf("largest step after the release %g, while the note sounds %g\n",
                largestStep(take.left, release, second), normalStep);
    EXPECT_LE(largestStep(take.left, release, second), normalStep);
    EXPECT_LE(largestStep(take.right, release, second), largestStep(take.right, kRate / 10, release));
    // The tail dies away and the engine stops: exact zeros before the note.
    EXPECT_EQ(peakOf(take.left, second - kRate / 2, second), 0.0);

    // The reference's first voice plays one inaudible sample, so that, as in
    // the used instrument, the note wakes a voice that has been asleep.
    PluginHost fresh;
    begin(fresh, 14, settings);
    const Take clean =
        perform(fresh, {{0, 0x90, 60, 1}, {1, 0x80, 60, 0}, {second, 0x90, 60, 100}}, frames, 512);
    ASSERT_EQ(peakOf(clean.left, second - kRate / 2, second), 0.0);
    double worst = 0.0;
    for (size_t i = second; i < clean.left.size(); ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>(take.left[i]) - clean.left[i]));
        worst = std::max(worst, std::fabs(static_cast<double>(take.right[i]) - clean.right[i]));
    }
    EXPECT_LT(worst, 1e-6) << "a stale tail under the next note";
}

TEST(PlayingInBlocks, AKeyHeldAtSustainZeroSoundsAgainWhenTheSustainIsRaised) {
    PluginHost host;
    begin(host, 13);  // sustain 0: the note decays to silence under the key
    const Take held = perform(host, {{0, 0x90, 60, 100}}, 3 * kRate, 512);
    ASSERT_EQ(peakOf(held.left, 2 * kRate, 3 * kRate), 0.0);
    host.setParameter(35, 1.0f);  // "env_sustain"
    const Take raised = perform(host, {}, kRate, 512);
    EXPECT_GT(peakOf(raised.left, kRate / 2, kRate), 0.01);
}

TEST(PlayingInBlocks, ASilentInstrumentWakesAtTheGridStepAfterWhatWakesIt) {
    // A silent instrument keeps asking, at every step of its grid, whether
    // anything sounds or the arpeggiator plays; what wakes it between two
    // steps is heard from the next one, whatever the host's blocks. Blocks of
    // 100 and 700 frames mostly start between steps, so a stretch of silence
    // taken for granted beyond what was asked would start these late.
    constexpr int kEnvSustain = 35;
    struct Case {
        const char* what;
        int program;
        std::vector<std::pair<int, float>> settings;
        std::vector<Timed> events;
        int64_t wake;  // from this frame the instrument is heard again
        // A host write before the block that starts at wake, or index -1.
        int index;
        float value;
    };
    // Program 13 holds no sustain: a chord decays to silence under the keys
    // and the instrument stops. 1010 lies 18 frames into a period, 44100 4.
    const std::vector<Timed> heldChord = {{0, 0x90, 60, 100}, {0, 0x90, 64, 100}};
    const Case cases[] = {
        {"a chord for the arpeggiator",
         0,
         {{kArpeggioSwitch, 1.0f}},
         {{1010, 0x90, 60, 100}, {1010, 0x90, 64, 100}},
         1010,
         -1,
         0.0f},
        {"the arpeggiator switched on under a silent chord", 13, {}, heldChord, kRate, kArpeggioSwitch, 1.0f},
        {"the sustain raised under a silent chord", 13, {}, heldChord, kRate, kEnvSustain, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Take> takes;
        for (int block : {1, 100, 700}) {
            PluginHost host;
            begin(host, c.program, c.settings);
            takes.push_back(perform(host, c.events, c.wake + kRate / 10, block, [&](int64_t start) {
                if (c.index >= 0 && start == c.wake) host.setParameter(c.index, c.value);
            }));
        }
        const Take& take = takes.front();
        ASSERT_EQ(peakOf(take.left, c.wake - 1000, c.wake), 0.0) << "silent before";
        size_t heard = c.wake;
        while (heard < take.left.size() && take.left[heard] == 0.0f) ++heard;
        EXPECT_LT(heard, static_cast<size_t>(c.wake + 64)) << "heard from frame " << heard;
        EXPECT_GT(peakOf(take.left, c.wake, take.left.size()), 0.01);
        for (size_t t = 1; t < takes.size(); ++t)
            EXPECT_EQ(largestDifference(takes[t], take), 0.0) << "blocks " << (t == 1 ? 100 : 700);
    }
}

TEST(PlayingInBlocks, ANoteStartsOnItsFrame) {
    PluginHost inBlock, atStart;
    begin(inBlock, 0);
    begin(atStart, 0);
    // Frame 400 of the first 512-frame block, and the start of a block that
    // begins at frame 400.
    const Take a = perform(inBlock, {{400, 0x90, 60, 100}}, 2048, 512);
    atStart.render(400);
    const Take b = perform(atStart, {{0, 0x90, 60, 100}}, 2048 - 400, 512);
    EXPECT_EQ(peakOf(a.left, 0, 400), 0.0);
    EXPECT_GT(peakOf(a.left, 400, 408), 0.0) << "400 lies inside a control period: the voice starts at once";
    for (size_t i = 0; i < b.left.size(); ++i) {
        ASSERT_EQ(a.left[400 + i], b.left[i]) << i;
        ASSERT_EQ(a.right[400 + i], b.right[i]) << i;
    }
}

TEST(PlayingInBlocks, TheDemoPhraseSoundsTheSameAtEveryBlockSize) {
    Phrase phrase;
    std::string error;
    ASSERT_TRUE(parsePhrase(builtInPhraseText("demo"), phrase, error)) << error;
    const Sequence sequence = sequenceFromPhrase(phrase, "demo");
    std::vector<Timed> events;
    for (const SequenceEvent& e : sequence.events)
        events.push_back(
            {static_cast<int64_t>(std::llround(e.seconds * kRate)), e.bytes[0], e.bytes[1], e.bytes[2]});
    const int64_t frames = static_cast<int64_t>((sequence.endSeconds + 3.0) * kRate);
    auto play = [&](int block) {
        PluginHost host;
        begin(host, 0);
        for (const ParameterSetting& s : sequence.settings)
            host.setParameter(findParameterByName(s.name), s.value);
        return perform(host, events, frames, block);
    };
    const Take reference = play(512);
    ASSERT_GT(peakOf(reference.left, 0, reference.left.size()), 0.01);
    for (int block : {1, 64, 4096}) {
        const double d = largestDifference(play(block), reference);
        std::printf("demo phrase, block %d against block 512: largest difference %g\n", block, d);
        EXPECT_EQ(d, 0.0) << "block " << block;
    }
}

TEST(PlayingInBlocks, EventFramesOutsideTheBlockAreClampedAndOrderIsStable) {
    // Each list, in one 512-frame block, must play as its well-formed twin.
    const struct {
        const char* what;
        std::vector<test::MidiMessage> given, meant;
    } cases[] = {
        {"negative frame", {{0x90, 60, 100, -50}}, {{0x90, 60, 100, 0}}},
        {"frame beyond the block", {{0x90, 60, 100, 9999}}, {{0x90, 60, 100, 511}}},
        {"out of order",
         {{0x90, 64, 100, 300}, {0x90, 60, 100, 100}},
         {{0x90, 60, 100, 100}, {0x90, 64, 100, 300}}},
        // Equal frames keep list order: the note-off comes after its note-on.
        {"equal frames",
         {{0x90, 60, 100, 200}, {0x80, 60, 0, 200}, {0x90, 64, 100, 200}},
         {{0x90, 64, 100, 200}}},
    };
    for (const auto& c : cases) {
        PluginHost given, meant;
        begin(given, 14);
        begin(meant, 14);
        given.sendMidi(c.given);
        meant.sendMidi(c.meant);
        const Take a = perform(given, {}, 8192, 512);
        const Take b = perform(meant, {}, 8192, 512);
        ASSERT_GT(peakOf(b.left, 0, b.left.size()), 0.01) << c.what;
        EXPECT_EQ(largestDifference(a, b), 0.0) << c.what;
    }
}

TEST(PlayingInBlocks, AFloodOfEventsActsAtTheBlockStartInListOrder) {
    // More events than the instrument keeps for one block: all of them act
    // at the block's start, in order, so the last note-on survives its
    // predecessors' note-offs and no note-off overtakes its note-on.
    PluginHost host;
    begin(host, 14);
    std::vector<test::MidiMessage> flood;
    for (int round = 0; round < 300; ++round)
        for (uint8_t n = 40; n < 44; ++n) {
            flood.push_back({0x90, n, 100, 500});
            flood.push_back({0x80, n, 0, 10});
        }
    flood.push_back({0x90, 72, 100, 500});
    host.sendMidi(flood);
    const Take take = perform(host, {}, kRate, 512);
    EXPECT_GT(peakOf(take.left, 0, 256), 0.0) << "applied at the block's start";
    EXPECT_GT(peakOf(take.left, kRate / 2, kRate), 0.01) << "the last note is held";
}

TEST(PlayingInBlocks, RefusedSampleRatesChangeNothing) {
    PluginHost reference;
    begin(reference, 14);
    const Take expected = perform(reference, {{0, 0x90, 60, 100}}, kRate / 2, 512);
    for (float rate :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f, 5e6f}) {
        PluginHost host;
        begin(host, 14);
        host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
        EXPECT_EQ(largestDifference(perform(host, {{0, 0x90, 60, 100}}, kRate / 2, 512), expected), 0.0)
            << rate;
    }
}

// The time, in seconds, at which the RMS level of x over ten periods of
// 220 Hz first reaches fraction of its level at 1 s.
double timeToReach(const std::vector<float>& x, double rate, double fraction) {
    const test::Signal s(x.begin(), x.end());
    const auto window = static_cast<size_t>(std::lround(rate * 10 / 220));
    const auto second = static_cast<size_t>(rate);
    const double plateau = test::rms(s, second, second + window);
    for (size_t at = 0; at + window <= s.size(); ++at)
        if (test::rms(s, at, at + window) >= fraction * plateau) return (at + window / 2.0) / rate;
    return -1.0;
}

// Average time between the onsets from the second to the last, in seconds:
// an onset is a 5 ms window whose peak reaches 30 % of the loudest after one
// that fell below 10 %.
double stepTime(const std::vector<float>& x, double rate) {
    const size_t window = static_cast<size_t>(rate / 200);
    const double loudest = peakOf(x, 0, x.size());
    std::vector<double> onsets;
    bool armed = true;
    for (size_t at = 0; at + window <= x.size(); at += window) {
        const double p = peakOf(x, at, at + window);
        if (armed && p >= 0.3 * loudest) {
            onsets.push_back(static_cast<double>(at) / rate);
            armed = false;
        } else if (p < 0.1 * loudest) {
            armed = true;
        }
    }
    if (onsets.size() < 3) return -1.0;
    return (onsets.back() - onsets[1]) / static_cast<double>(onsets.size() - 2);
}

struct RateFigures {
    double attack;     // s to half level
    double step;       // s between arpeggio steps
    double harmonic1;  // level of the 9th harmonic of 110 Hz (990 Hz) against the fundamental
    double harmonic2;  // the 27th (2970 Hz), well above the cutoff
};

RateFigures measureAt(float rate) {
    RateFigures f{};
    const auto frames = static_cast<int64_t>(1.2 * rate);
    {
        // A slow attack (0.7: 0.54 s full scale) on an open filter, saw only, A3.
        PluginHost host;
        begin(host, 14,
              {{20, 0.0f},
               {21, 1.0f},
               {kVcfFrq, 1.0f},
               {29, 0.0f},
               {32, 0.0f},
               {33, 0.7f},
               {35, 1.0f},
               {38, 0.0f}},
              rate);
        f.attack = timeToReach(perform(host, {{0, 0x90, 57, 100}}, frames, 512).left, rate, 0.5);
    }
    {
        PluginHost host;
        // The shortest decay to silence (42 ms) marks every step.
        begin(host, 13, {{kArpeggioSwitch, 1.0f}, {kArpeggioRate, 0.5f}, {34, 0.0f}}, rate);
        f.step = stepTime(perform(host, {{0, 0x90, 60, 100}}, 2 * frames, 512).left, rate);
    }
    {
        // A2 saw through a closed filter without envelope or keyboard.
        PluginHost host;
        begin(host, 14,
              {{20, 0.0f}, {21, 1.0f}, {kVcfFrq, 0.5f}, {27, 0.0f}, {29, 0.0f}, {31, 0.0f}, {38, 0.0f}},
              rate);
        const Take take = perform(host, {{0, 0x90, 45, 100}}, frames, 512);
        test::Signal x(take.left.begin(), take.left.end());
        const auto from = static_cast<size_t>(0.5 * rate);
        const double fundamental = test::toneAmplitude(x, 110.0, rate, from);
        f.harmonic1 = test::toneAmplitude(x, 990.0, rate, from) / fundamental;
        f.harmonic2 = test::toneAmplitude(x, 2970.0, rate, from) / fundamental;
    }
    return f;
}

TEST(PlayingInBlocks, TimesAndFrequenciesKeepTheirValueAtEverySampleRate) {
    const RateFigures reference = measureAt(kRate);
    ASSERT_GT(reference.attack, 0.1);
    ASSERT_GT(reference.step, 0.1);
    ASSERT_GT(reference.harmonic2, 0.0);
    for (float rate : {48000.0f, 96000.0f}) {
        const RateFigures f = measureAt(rate);
        // Four stages fall with the fourth power of frequency above the
        // cutoff: the level there moves the cutoff by its fourth root.
        const double cutoff = std::pow(f.harmonic2 / reference.harmonic2, 0.25);
        std::printf(
            "at %.0f Hz against 44100 Hz: attack %.4f, arpeggio step %.4f, 990 Hz level %.4f, "
            "cutoff from 2970 Hz level %.4f\n",
            rate, f.attack / reference.attack, f.step / reference.step, f.harmonic1 / reference.harmonic1,
            cutoff);
        EXPECT_NEAR(f.attack / reference.attack, 1.0, 0.02) << rate;
        EXPECT_NEAR(f.step / reference.step, 1.0, 0.02) << rate;
        EXPECT_NEAR(f.harmonic1 / reference.harmonic1, 1.0, 0.02) << rate;
        EXPECT_NEAR(cutoff, 1.0, 0.02) << rate;
    }
}

// A held C3 saw whose cutoff sweeps from 0.25 to 0.75 from frame start for
// length frames, the host writing the sweep's value before every block of
// block frames.
std::vector<float> sweep(int64_t start, int64_t length, int block) {
    PluginHost host;
    begin(host, 14, {{20, 0.0f}, {21, 1.0f}, {29, 0.0f}, {38, 0.0f}, {kVcfFrq, 0.25f}});
    return perform(host, {{0, 0x90, 48, 100}}, start + length + kRate / 4, block,
                   [&](int64_t frame) {
                       const double done = std::clamp(static_cast<double>(frame - start) / length, 0.0, 1.0);
                       host.setParameter(kVcfFrq, static_cast<float>(0.25 + 0.5 * done));
                   })
        .left;
}

// The difference between coarse and fine, at the delay of coarse behind fine
// (0 to 1024 frames) that matches best, in dB of coarse's level.
double differenceDb(const std::vector<float>& coarse, const std::vector<float>& fine, size_t from) {
    double level = 0.0;
    for (size_t i = from; i < coarse.size(); ++i) level += static_cast<double>(coarse[i]) * coarse[i];
    double best = std::numeric_limits<double>::infinity();
    for (size_t lag = 0; lag <= 1024; ++lag) {
        double e = 0.0;
        for (size_t i = from; i < coarse.size(); ++i) {
            const double d = static_cast<double>(coarse[i]) - fine[i - lag];
            e += d * d;
        }
        best = std::min(best, e);
    }
    return 10.0 * std::log10(best / level);
}

TEST(PlayingInBlocks, ACutoffWrittenOncePerBlockSweepsWithoutZipper) {
    // Without ramps every case lies between -33 dB and -44 dB. A sweep whose
    // ends fall inside a block leaves the coarse host's line a corner that it
    // cannot know; on block boundaries both hosts give the same points.
    const struct {
        int64_t start, length;
        double limitDb;
    } cases[] = {
        {22 * 512, 172 * 512, -60.0},   // 2 s, on blocks
        {22 * 512, 689 * 512, -60.0},   // 8 s, on blocks
        {kRate / 4, 2 * kRate, -45.0},  // 2 s, inside blocks
        {kRate / 4, 8 * kRate, -60.0},  // 8 s, inside blocks
    };
    for (const auto& c : cases) {
        const double db = differenceDb(sweep(c.start, c.length, 512), sweep(c.start, c.length, 8), kRate / 4);
        std::printf(
            "cutoff sweep from frame %lld over %.2f s, written every 512 against every 8 frames: %.1f dB\n",
            static_cast<long long>(c.start), static_cast<double>(c.length) / kRate, db);
        EXPECT_LT(db, c.limitDb) << c.start << " " << c.length;
    }
}

}  // namespace
}  // namespace kavo
