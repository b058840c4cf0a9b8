// What a player does with the instrument in a sequencer, through the built
// plug-in: legato lines, program changes under held notes, hosts writing
// parameters again, the sustain pedal, and the controllers that silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "support/PluginHost.h"
#include "support/Signal.h"

namespace kavo {
namespace {

using test::PluginHost;

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;

// Parameter indexes used here.
enum : int32_t {
    kHold = 9,
    kArpeggio = 10,
    kArpeggioRate = 13,
    kEnvSustain = 35,
    kEnvRelease = 36,
    kUnison = 42
};

size_t frames(double seconds) {
    return static_cast<size_t>(seconds * kRate);
}

double noteHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Largest sample-to-sample step in [begin, end).
double largestStep(const test::Signal& x, size_t begin, size_t end) {
    double largest = 0.0;
    for (size_t n = std::max<size_t>(begin, 1); n < end && n < x.size(); ++n)
        largest = std::max(largest, std::fabs(x[n] - x[n - 1]));
    return largest;
}

uint8_t byte(int value) {
    return static_cast<uint8_t>(value);
}

// One instance on a factory program, and everything it played (left).
class Player {
public:
    explicit Player(int program) {
        opened = host.open();
        if (!opened) return;
        host.start(static_cast<float>(kRate), kBlock);
        host.dispatch(vst::effSetProgram, 0, program);
    }
    // At least seconds more, in whole host blocks.
    void play(double seconds) {
        for (size_t done = 0; done < frames(seconds); done += kBlock) {
            host.render(kBlock);
            recorded.insert(recorded.end(), host.left.begin(), host.left.end());
        }
    }
    void midi(std::initializer_list<test::MidiMessage> messages) { host.sendMidi(messages); }
    void keys(int status, std::initializer_list<int> notes) {
        for (int n : notes) host.sendMidi({{byte(status), byte(n), 100}});
    }
    size_t now() const { return recorded.size(); }
    double power(int note, size_t begin, size_t end) const {
        const double a = test::toneAmplitude(recorded, noteHz(note), kRate, begin, end);
        return a * a;
    }

    PluginHost host;
    bool opened = false;
    test::Signal recorded;
};

TEST(Legato, ALineHasNoStepLargerThanItsNotesOwn) {
    // Eight keys, each pressed before the previous one goes up. Played
    // polyphonically the seventh and eighth take voices 0 and 1 while their
    // long releases still sound; in unison every key moves all six voices.
    struct Case {
        const char* name;
        int program;
        float unison;
    };
    const Case cases[] = {
        {"polyphonic, Bass Clarinet", 24, 0},
        {"unison, Bass Clarinet", 24, 1},
        {"unison, Trumpet", 2, 1},
    };
    const int line[] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p(c.program);
        ASSERT_TRUE(p.opened);
        p.host.setParameter(kEnvRelease, 1.0f);
        p.host.setParameter(kUnison, c.unison);
        std::vector<size_t> onsets;
        for (size_t k = 0; k < std::size(line); ++k) {
            p.midi({{0x90, byte(line[k]), 100}});
            if (k > 0) p.midi({{0x80, byte(line[k - 1]), 0}});
            onsets.push_back(p.now());
            p.play(0.15);
        }
        onsets.push_back(p.now());
        double normal = 0.0;  // the notes' own steps, away from their starts
        for (size_t k = 0; k + 1 < onsets.size(); ++k)
            normal = std::max(normal, largestStep(p.recorded, onsets[k] + frames(0.05), onsets[k + 1]));
        ASSERT_GT(normal, 0.0);
        for (size_t k = 0; k + 1 < onsets.size(); ++k)
            EXPECT_LE(largestStep(p.recorded, onsets[k], onsets[k] + kBlock), normal) << "note " << k + 1;
    }
}

TEST(Legato, UnisonMovesToTheNewKeyAndBackToTheOneStillHeld) {
    constexpr int A = 57, B = 62;
    struct Case {
        const char* name;
        int releasedFirst;  // key going up after both are down
        int sounding;       // what sounds then
    };
    for (const Case c : {Case{"release the earlier key", A, B}, Case{"release the sounding key", B, A}}) {
        SCOPED_TRACE(c.name);
        Player p(33);  // Lead II
        ASSERT_TRUE(p.opened);
        p.host.setParameter(kUnison, 1.0f);
        p.midi({{0x90, A, 100}});
        p.play(0.3);
        p.midi({{0x90, B, 100}});
        p.play(0.3);
        const size_t both = p.now();
        p.midi({{0x80, byte(c.releasedFirst), 0}});
        p.play(0.5);
        const size_t from = both + frames(0.1);
        const int other = c.sounding == A ? B : A;
        EXPECT_GT(p.power(c.sounding, from, p.now()), 100 * p.power(other, from, p.now()));
        EXPECT_GT(test::rms(p.recorded, from), 0.01);
        // The last key up releases the voices.
        p.midi({{0x80, byte(c.sounding), 0}});
        p.play(1.5);
        EXPECT_EQ(test::peak(p.recorded, p.now() - kBlock), 0.0);
    }
}

TEST(ProgramChange, UnderAHeldChordKeepsItSounding) {
    struct Case {
        int from, to;
    };
    // The same program again writes all 36 of its values: nothing may change
    // at all. Another program's values take over the sounding chord without
    // a step beyond the two programs' own.
    for (const Case c : {Case{2, 2}, Case{24, 24}, Case{65, 65}, Case{5, 6}, Case{1, 26}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Player changed(c.from);
        Player kept(c.from);
        ASSERT_TRUE(changed.opened && kept.opened);
        for (Player* p : {&changed, &kept}) {
            p->keys(0x90, {57, 60, 64});
            p->play(1.0);
        }
        const size_t change = changed.now();
        changed.host.dispatch(vst::effSetProgram, 0, c.to);
        changed.play(1.0);
        kept.play(1.0);
        if (c.from == c.to) {
            ASSERT_EQ(changed.recorded.size(), kept.recorded.size());
            for (size_t n = 0; n < kept.recorded.size(); ++n)
                ASSERT_EQ(changed.recorded[n], kept.recorded[n]) << "sample " << n;
            continue;
        }
        const test::Signal& x = changed.recorded;
        const double own = std::max(largestStep(x, change - frames(0.5), change),
                                    largestStep(x, change + frames(0.5), x.size()));
        EXPECT_LE(largestStep(x, change, change + frames(0.1)), own);
        EXPECT_GT(test::rms(x, change, change + frames(0.1)),
                  0.3 * test::rms(x, change - frames(0.1), change));
    }
}

TEST(ProgramChange, WritingEveryParameterWithItsOwnValueChangesNothing) {
    struct Case {
        const char* name;
        int program;
        float arpeggio, hold, unison;
    };
    // Programs without noise, whose state belongs to the thread rather than
    // the instance, and without chorus.
    const Case cases[] = {
        {"chord", 2, 0, 0, 0},
        {"chord, another program", 65, 0, 0, 0},
        {"arpeggio with hold", 24, 1, 1, 0},
        {"unison", 33, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player written(c.program);
        Player reference(c.program);
        ASSERT_TRUE(written.opened && reference.opened);
        for (Player* p : {&written, &reference}) {
            p->host.setParameter(kArpeggio, c.arpeggio);
            p->host.setParameter(kArpeggioRate, 1.0f);
            p->host.setParameter(kHold, c.hold);
            p->host.setParameter(kUnison, c.unison);
            p->keys(0x90, {57, 60, 64});
            p->play(0.5);
        }
        // As a host does after loading a project, or on every automation
        // pass: the value read back is written again.
        for (int32_t i = 0; i < 43; ++i) written.host.setParameter(i, written.host.getParameter(i));
        written.play(1.0);
        reference.play(1.0);
        ASSERT_EQ(written.recorded.size(), reference.recorded.size());
        ASSERT_GT(test::rms(reference.recorded), 0.001);
        for (size_t n = 0; n < reference.recorded.size(); ++n)
            ASSERT_EQ(written.recorded[n], reference.recorded[n]) << "sample " << n;
    }
}

TEST(SustainPedal, KeepsReleasedKeysUntilItGoesUp) {
    Player p(2);  // Trumpet
    ASSERT_TRUE(p.opened);
    p.midi({{0x90, 60, 100}, {0xB0, 64, 127}});
    p.play(0.5);
    const double held = test::rms(p.recorded, p.now() - frames(0.1));
    p.midi({{0x80, 60, 0}});
    p.play(1.0);
    EXPECT_GT(test::rms(p.recorded, p.now() - frames(0.1)), 0.5 * held);
    EXPECT_EQ(p.host.getParameter(kHold), 0.0f);  // the pedal is not the HOLD switch
    p.midi({{0xB0, 64, 0}});
    p.play(1.5);
    EXPECT_EQ(test::peak(p.recorded, p.now() - kBlock), 0.0);
}

TEST(SustainPedal, EightKeysInTurnTakeTheVoicesReleasedLongestAgo) {
    Player p(2);
    ASSERT_TRUE(p.opened);
    p.host.setParameter(kEnvSustain, 1.0f);
    p.midi({{0xB0, 64, 127}});
    // Neighbouring semitones: no partial of one lies on another's fundamental.
    for (int n = 60; n < 68; ++n) {
        p.midi({{0x90, byte(n), 100}});
        p.play(0.1);
        p.midi({{0x80, byte(n), 0}});
    }
    p.play(0.5);
    const size_t from = p.now() - frames(0.4);
    const double reference = p.power(67, from, p.now());
    for (int n = 62; n < 68; ++n) EXPECT_GT(p.power(n, from, p.now()), 0.1 * reference) << n;
    for (int n : {60, 61}) EXPECT_LT(p.power(n, from, p.now()), 0.01 * reference) << n;
}

TEST(AllSoundOff, SilencesEverythingWithinTheBlock) {
    Player p(64);  // Strings, through the chorus
    ASSERT_TRUE(p.opened);
    p.host.setParameter(kHold, 1.0f);
    p.midi({{0xB0, 64, 127}});
    p.keys(0x90, {57, 60, 64});
    p.play(0.5);
    ASSERT_GT(test::rms(p.recorded, p.now() - frames(0.1)), 0.01);
    p.midi({{0xB0, 120, 0}});
    const size_t off = p.now();
    p.play(0.2);
    EXPECT_EQ(test::peak(p.recorded, off), 0.0);
    // The next note starts clean: the chorus lines hold nothing of the old
    // chord to play out over the new note's slow start (30 ms lines).
    Player fresh(64);
    ASSERT_TRUE(fresh.opened);
    for (Player* q : {&p, &fresh}) q->midi({{0x90, 69, 100}});
    const size_t again = p.now();
    p.play(0.03);
    fresh.play(0.03);
    EXPECT_LT(test::rms(p.recorded, again), 2.0 * test::rms(fresh.recorded));
}

TEST(ResetAllControllers, CentresTheBendAndLiftsThePedal) {
    Player p(2);
    ASSERT_TRUE(p.opened);
    const float centre = p.host.getParameter(1);  // the bender as the host reads it
    p.midi({{0xE0, 0, 0}, {0xB0, 64, 127}, {0x90, 60, 100}, {0x80, 60, 0}});
    p.play(0.2);
    EXPECT_LT(p.host.getParameter(1), centre);
    p.midi({{0xB0, 121, 0}});
    p.play(0.01);  // the controller acts in the block it belongs to
    EXPECT_EQ(p.host.getParameter(1), centre);
    p.play(1.5);
    EXPECT_EQ(test::peak(p.recorded, p.now() - kBlock), 0.0);
}

}  // namespace
}  // namespace kavo
