// Rendering through a plug-in: events land on their own sample whatever the
// host block, the render ends when the release has died away or at the tail
// limit, notes left on are released, and with the instrument itself a
// note's onset falls on the sample its tick and the tempo map give.
#include <gtest/gtest.h>

#include <cmath>

#include "ToolTestSupport.h"
#include "tools/MidiFile.h"
#include "tools/Sequence.h"

namespace kavo {
namespace {

constexpr double kRate = 48000.0;

SequenceEvent event(int64_t frame, uint8_t status, uint8_t note, uint8_t velocity) {
    SequenceEvent e;
    e.seconds = double(frame) / kRate;
    e.bytes[0] = status, e.bytes[1] = note, e.bytes[2] = velocity;
    e.size = 3;
    return e;
}

RenderOptions options(int block) {
    RenderOptions o;
    o.sampleRate = kRate;
    o.blockSize = block;
    o.tailLimit = 5.0;
    o.silenceHold = 0.01;  // 480 frames
    return o;
}

// The stand-in marks the first frame of the block after each note-on with
// 1.0, so the marks show where the events took effect.
TEST(Renderer, AppliesEachEventAtItsOwnFrameWhateverTheBlockSize) {
    const int64_t onsets[] = {1000, 1501, 4097, 4098};
    Sequence sequence;
    for (int64_t frame : onsets) {
        sequence.events.push_back(event(frame, 0x90, 60, 100));
        sequence.events.push_back(event(frame, 0x80, 60, 0));  // same frame: the next block still starts here
    }
    sequence.endSeconds = 4098 / kRate;
    for (int block : {1, 100, 512, 4096}) {
        SCOPED_TRACE("block " + std::to_string(block));
        const Captured c = renderWith(KAVO_FAKE_CLICK_PATH, sequence, options(block));
        ASSERT_TRUE(c.ok) << c.error;
        std::vector<int64_t> marks;
        for (size_t i = 0; i < c.left.size(); ++i)
            if (c.left[i] == 1.0f) marks.push_back(int64_t(i));
        EXPECT_EQ(marks, std::vector<int64_t>(std::begin(onsets), std::end(onsets)));
        EXPECT_EQ(c.stats.eventsSent, 8);
    }
}

TEST(Renderer, EndsWhenTheReleaseHasDiedAway) {
    // Key down at 0, up at 2000; the stand-in then sounds 0.5 for 1000 frames.
    Sequence sequence;
    sequence.events = {event(0, 0x90, 60, 100), event(2000, 0x90, 60, 0)};
    sequence.endSeconds = 2000 / kRate;
    for (int block : {64, 4096}) {
        SCOPED_TRACE("block " + std::to_string(block));
        const Captured c = renderWith(KAVO_FAKE_CLICK_PATH, sequence, options(block));
        ASSERT_TRUE(c.ok) << c.error;
        EXPECT_TRUE(c.stats.endedBySilence);
        ASSERT_EQ(c.stats.frames, 3000 + 480);
        ASSERT_EQ(c.left.size(), size_t(3480));
        EXPECT_EQ(c.left[1999], 0.25f);
        EXPECT_EQ(c.left[2000], 0.5f);
        EXPECT_EQ(c.left[2999], 0.5f);
        EXPECT_EQ(c.left[3000], 0.0f);
        EXPECT_EQ(c.stats.notesHeldAtEnd, 0);
        EXPECT_EQ(c.stats.peak, 1.0f);
    }
}

TEST(Renderer, ReleasesNotesLeftOnAndStopsAtTheTailLimit) {
    Sequence sequence;
    sequence.events = {event(0, 0x93, 60, 100), event(10, 0x93, 64, 100)};
    sequence.endSeconds = 4800 / kRate;  // the file's end marker, long after the notes
    Captured c = renderWith(KAVO_FAKE_CLICK_PATH, sequence, options(512));
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.stats.notesHeldAtEnd, 2);
    EXPECT_EQ(c.left[4799], 0.25f);  // held until the end of the sequence
    EXPECT_EQ(c.left[4800], 0.5f);   // released by all-notes-off there
    EXPECT_TRUE(c.stats.endedBySilence);
    EXPECT_EQ(c.stats.frames, 4800 + 1000 + 480);

    // A tail limit shorter than the release cuts it off.
    RenderOptions shortTail = options(512);
    shortTail.tailLimit = 0.005;  // 240 frames
    c = renderWith(KAVO_FAKE_CLICK_PATH, sequence, shortTail);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_FALSE(c.stats.endedBySilence);
    EXPECT_EQ(c.stats.frames, 4800 + 240);
}

TEST(Renderer, RefusesASequenceLongerThanTheLimitBeforeRendering) {
    Sequence sequence;
    sequence.events = {event(0, 0x90, 60, 100)};
    sequence.endSeconds = 100.0;
    RenderOptions limited = options(512);
    limited.maxSeconds = 10.0;
    const Captured c = renderWith(KAVO_FAKE_CLICK_PATH, sequence, limited);
    EXPECT_FALSE(c.ok);
    EXPECT_NE(c.error.find("--max-length"), std::string::npos) << c.error;
    EXPECT_TRUE(c.left.empty());
}

// The instrument itself: a format 1 file, 96 ticks a quarter, 0.6 s a quarter
// for the first 96 ticks and 0.4 s after; the note at tick 150 starts at
// 0.6 + 54 / 96 x 0.4 = 0.825 s, frame 39600 at 48 kHz. Host blocks of 4096
// would put it at 36864 without the split.
TEST(Renderer, InstrumentNoteStartsOnTheSampleOfItsTick) {
    const std::vector<uint8_t> file = {
        'M',
        'T',
        'h',
        'd',
        0,
        0,
        0,
        6,
        0,
        1,
        0,
        2,
        0,
        96,
        'M',
        'T',
        'r',
        'k',
        0,
        0,
        0,
        18,
        0x00,
        0xFF,
        0x51,
        0x03,
        0x09,
        0x27,
        0xC0,  // 600000 us a
               // quarter
        0x60,
        0xFF,
        0x51,
        0x03,
        0x06,
        0x1A,
        0x80,  // tick 96: 400000 us
        0x00,
        0xFF,
        0x2F,
        0x00,
        'M',
        'T',
        'r',
        'k',
        0,
        0,
        0,
        13,
        0x81,
        0x16,
        0x90,
        0x3C,
        0x64,  // tick 150: note on
        0x81,
        0x16,
        0x3C,
        0x00,  // tick 300: off, in running status
        0x00,
        0xFF,
        0x2F,
        0x00,
    };
    MidiFile midi;
    std::string error;
    ASSERT_TRUE(parseMidiFile(file.data(), file.size(), midi, error)) << error;
    const Sequence sequence = sequenceFromMidi(midi, "onset");
    ASSERT_EQ(sequence.events.size(), 2u);
    ASSERT_NEAR(sequence.events[0].seconds, 0.825, 1e-12);

    RenderOptions o = options(4096);
    o.silenceHold = 0.1;
    // Chorus off (parameters 38 and 39): the dry voice, with no delay line in the way.
    const Captured c = renderWith(KAVO_PLUGIN_PATH, sequence, o, {{38, 0.0f}, {39, 0.0f}});
    ASSERT_TRUE(c.ok) << c.error;
    constexpr size_t kOnset = 39600;
    ASSERT_GT(c.left.size(), kOnset + 48);
    for (size_t i = 0; i < kOnset; ++i) {
        ASSERT_EQ(c.left[i], 0.0f) << "sound before the note, at frame " << i;
        ASSERT_EQ(c.right[i], 0.0f) << "sound before the note, at frame " << i;
    }
    size_t first = 0;
    for (size_t i = kOnset; i < c.left.size() && first == 0; ++i)
        if (std::fabs(c.left[i]) > 1e-7f || std::fabs(c.right[i]) > 1e-7f) first = i;
    ASSERT_NE(first, 0u) << "the note never sounded";
    EXPECT_LE(first, kOnset + 48) << "the note started " << first - kOnset << " frames late";
}

}  // namespace
}  // namespace kavo
