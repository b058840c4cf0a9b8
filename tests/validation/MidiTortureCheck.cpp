// MIDI as real keyboards, sequencers and broken cables deliver it: all 16
// channels, note-ons and note-offs without partners, duplicates, velocity 0,
// sustain pedal storms, every program change, bend extremes, and random
// bytes at random deltaFrames (negative, past the block). After each load,
// all notes off brings silence, and a clean note plays.
#include <climits>
#include <cmath>
#include <random>
#include <sstream>

#include "validation/Session.h"
#include "validation/Validation.h"

namespace kavo::validation {
namespace {

// Frames in every render of this check, and the base of the range for random offsets: those reach
// from -768 to 768, well beyond the 0 to 255 that lie inside a block.
constexpr int32_t kBlock = 256;

using Storm = std::vector<MidiMessage> (*)(std::mt19937& random, int block);

// At block 12 the note-on goes to channel 12 and the note-off to channel (12 + 5) % 16 = 1. The
// two keys are drawn separately, so a release seldom meets a held note and notes pile up from
// block to block.
std::vector<MidiMessage> allChannels(std::mt19937& random, int block) {
    std::uniform_int_distribution<int> key(24, 108);
    std::vector<MidiMessage> m;
    const uint8_t channel = static_cast<uint8_t>(block % 16);
    m.push_back({static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key(random)), 100});
    m.push_back({static_cast<uint8_t>(0x80 | ((channel + 5) % 16)), static_cast<uint8_t>(key(random)), 64});
    return m;
}

std::vector<MidiMessage> unmatched(std::mt19937& random, int block) {
    std::uniform_int_distribution<int> key(0, 127);
    // Even blocks: note-ons never released; odd: note-offs never pressed.
    const uint8_t status = block % 2 == 0 ? 0x90 : 0x80;
    return {{status, static_cast<uint8_t>(key(random)), 90}, {status, static_cast<uint8_t>(key(random)), 90}};
}

// Only five keys are in play, so later blocks strike the same ones again. The closing note-on at
// 127 is left unreleased, which lets the next block hit a key that is still down. 0x91 presses the
// same key on a second channel.
std::vector<MidiMessage> duplicates(std::mt19937& random, int) {
    std::uniform_int_distribution<int> key(48, 52);
    const uint8_t k = static_cast<uint8_t>(key(random));
    return {{0x90, k, 100}, {0x90, k, 100}, {0x91, k, 80}, {0x80, k, 0}, {0x90, k, 0}, {0x90, k, 127}};
}

// By the MIDI standard a note-on with velocity 0 is a release. The second message therefore ends k
// at frame 100, while the third releases k + 1, which this block has not pressed.
std::vector<MidiMessage> velocityZero(std::mt19937& random, int) {
    std::uniform_int_distribution<int> key(36, 96);
    const uint8_t k = static_cast<uint8_t>(key(random));
    return {{0x90, k, 100}, {0x90, k, 0, 100}, {0x90, static_cast<uint8_t>(k + 1), 0}};
}

// Pedal moves fall on frames 0, 30 and so on to 210, each followed by a note message 5 frames
// later. In even blocks the note-ons meet a pressed pedal and the note-offs a lifted one; in odd
// blocks it is the other way round, so releases are held back by the pedal.
std::vector<MidiMessage> pedalStorm(std::mt19937& random, int block) {
    std::uniform_int_distribution<int> key(36, 96);
    std::vector<MidiMessage> m;
    for (int i = 0; i < 8; ++i) {
        m.push_back({0xB0, 64, static_cast<uint8_t>((block + i) % 2 == 0 ? 127 : 0), i * 30});
        m.push_back({static_cast<uint8_t>(i % 2 == 0 ? 0x90 : 0x80), static_cast<uint8_t>(key(random)), 100,
                     i * 30 + 5});
    }
    m.push_back({0xB0, 64, 200});  // above 127
    return m;
}

// Block 130 selects program 2 on channel 2. The note after it is sent on channel 0 whatever the
// block, so a new voice starts right beside each change.
std::vector<MidiMessage> programChanges(std::mt19937& random, int block) {
    std::uniform_int_distribution<int> key(36, 96);
    return {{static_cast<uint8_t>(0xC0 | (block % 16)), static_cast<uint8_t>(block % 128), 0},
            {0x90, static_cast<uint8_t>(key(random)), 100}};
}

// A bend is 14 bits, lsb + 128 * msb: the first three pairs give 0, 16383 and the centre, 8192.
// The last two hold data bytes above 127, which no valid message has. The final message bends
// channel 3 fully up while the note is on channel 0.
std::vector<MidiMessage> bendExtremes(std::mt19937& random, int block) {
    std::uniform_int_distribution<int> key(36, 96);
    static const uint8_t lsb[] = {0, 127, 0, 255, 64};
    static const uint8_t msb[] = {0, 127, 64, 255, 200};
    const int i = block % 5;
    return {{0xE0, lsb[i], msb[i]}, {0x90, static_cast<uint8_t>(key(random)), 100}, {0xE3, 127, 127, 200}};
}

std::vector<MidiMessage> randomBytes(std::mt19937& random, int) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> count(0, 40);
    std::uniform_int_distribution<int32_t> delta(-3 * kBlock, 3 * kBlock);
    // The count may be 0, in which case the storm hands over an empty list.
    std::vector<MidiMessage> m(static_cast<std::size_t>(count(random)));
    for (MidiMessage& e : m) {
        e = {static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)),
             static_cast<uint8_t>(byte(random)), delta(random)};
        // About one event in 32 (8 of 256 values) gets an offset at the very edge of int32_t,
        // where adding to it or negating it could overflow.
        if (byte(random) < 8) e.deltaFrames = byte(random) < 128 ? INT32_MIN : INT32_MAX;
    }
    return m;
}

struct Torture {
    const char* name;
    Storm storm;
};

const Torture tortures[] = {
    {"all 16 channels", allChannels},    {"unmatched note-ons and note-offs", unmatched},
    {"duplicate notes", duplicates},     {"velocity 0", velocityZero},
    {"sustain pedal storm", pedalStorm}, {"program changes 0 to 127 on every channel", programChanges},
    {"bend extremes", bendExtremes},     {"random bytes at random deltaFrames", randomBytes},
};

void midiTorture(const Options& options, Report& report) {
    // At 44100 Hz, 1000 blocks of 256 frames are about 5.8 s of audio for each storm, and 20000
    // are about 116 s.
    const int blocks = options.full ? 20000 : 1000;
    const float rate = 44100.0f;
    double slowest = 0.0;
    for (const Torture& t : tortures) {
        // Each storm gets its own instance, so stuck notes or a changed program cannot carry over
        // and blur which storm did the damage.
        auto host = openInstance(rate, kBlock);
        if (!host) return;
        // The fixed seed makes a failing storm repeatable, and seeding anew for each one keeps its
        // bytes independent of the storms before it.
        std::mt19937 random(77);
        long nonFinite = 0;
        double peak = 0.0;
        for (int b = 0; b < blocks; ++b) {
            host->sendMidi(t.storm(random, b));
            host->render(kBlock);
            for (int32_t i = 0; i < kBlock; ++i)
                for (float s : {host->left[i], host->right[i]}) {
                    // Non-finite samples are counted apart, so that one infinity does not swamp
                    // the peak.
                    if (!std::isfinite(s))
                        ++nonFinite;
                    else
                        peak = std::max(peak, static_cast<double>(std::fabs(s)));
                }
        }
        const std::string name = t.name;
        if (nonFinite > 0) report.fail(name + ": " + std::to_string(nonFinite) + " samples not finite");
        if (peak > kLoudest) report.fail(name + ": above +12 dBFS (" + std::to_string(peak) + ")");
        // All notes off: silence (below -120 dBFS for a tenth of a second)
        // once the releases and the chorus have played out, within 20 s.
        releaseEverything(*host);
        // Stays negative if silence never comes, which the failure test further down relies on.
        double silentAfter = -1.0;
        long quietFrames = 0;
        for (long frame = 0; frame < static_cast<long>(rate * 20.0f); frame += kBlock) {
            host->render(kBlock);
            const bool quiet = std::max(peakOf(host->left), peakOf(host->right)) <= 1.0e-6;
            // A single loud block starts the count again, so a short gap in a fading tail does not
            // pass for silence.
            quietFrames = quiet ? quietFrames + kBlock : 0;
            if (quietFrames >= static_cast<long>(rate / 10.0f)) {
                // Dates silence from the start of the quiet run, not its end. A tenth of a second
                // is 4410 frames, reached after 18 blocks (4608 frames). With ten loud blocks
                // first, the loop stops at frame 6912, and 6912 + 256 - 4608 = 2560 frames, or
                // about 0.06 s.
                silentAfter = static_cast<double>(frame + kBlock - quietFrames) / rate;
                break;
            }
        }
        std::ostringstream line;
        line << name << ": peak " << dbfs(peak) << " dBFS, silent " << silentAfter
             << " s after all notes off";
        report.note(line.str());
        if (silentAfter < 0.0) report.fail(name + ": still sounding 20 s after all notes off");
        // The -1 of a storm that never fell silent cannot raise the maximum, so the final figure
        // covers only those that did.
        slowest = std::max(slowest, silentAfter);
        const std::string problem = cleanNoteProblem(*host, rate);
        if (!problem.empty()) report.fail(name + ": " + problem);
    }
    report.figure("longest time to silence after all notes off", slowest, "s", 2);
}

const Registration registration(8, "midi",
                                "MIDI torture: channels, orphans, duplicates, pedal, programs, bend, noise",
                                midiTorture);

}  // namespace
}  // namespace kavo::validation
