// The MIDI file reader against small files built byte by byte: what it
// delivers (time in seconds through the tempo map, message bytes, merge
// order) and how it refuses what is not a complete MIDI file.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/MidiFile.h"
#include "tools/Sequence.h"

namespace kavo {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the pieces in the order given; an empty piece adds nothing. The case table needs it
// because a file or track body is part helper result, part literal bytes, for example a tempo
// event, then notes, then kEnd.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Builds the 14-byte header chunk: the mark, a body length of 6, then three 16-bit fields with the
// high byte first. The format's high byte is fixed at 0, so only formats up to 255 can be
// expressed. The division is written as raw bits: 96 becomes 00 60 and means ticks per quarter
// note, while 0xE728 becomes E7 28, where E7 is -25 as a signed byte and selects SMPTE time with
// 40 ticks a frame.
Bytes header(int format, int tracks, int division) {
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            0,
            uint8_t(format),
            uint8_t(tracks >> 8),
            uint8_t(tracks),
            uint8_t(division >> 8),
            uint8_t(division)};
}

// The id must have at least four characters, since four are read without a check. The length field
// is taken from the body, so chunks made here state their true size; a case that needs a false
// length has to spell its chunk out by hand, as the one claiming 100 bytes does.
Bytes chunk(const char* id, const Bytes& body) {
    const uint32_t n = uint32_t(body.size());
    Bytes out = {uint8_t(id[0]),   uint8_t(id[1]),   uint8_t(id[2]),  uint8_t(id[3]),
                 uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
Bytes track(const Bytes& body) {
    return chunk("MTrk", body);
}

// Delta time 0 followed by the end-of-track meta event. Cases that need the marker later, or a
// track that breaks off early, leave this out and write their own bytes.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};
// A set-tempo event at delta time 0, so it takes effect on the tick already reached. The value is
// microseconds a quarter note in three bytes, which limits it to 16777215; higher bits would be
// dropped. 1000000 gives 0F 42 40, one second a quarter.
Bytes tempo(uint32_t micros) {
    return {0x00, 0xFF, 0x51, 0x03, uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)};
}

// One message as the sequence should hold it. The time counts from the start of the file, not from
// the previous event, and the bytes include the status even where the file left it out through
// running status.
struct Expected {
    double seconds;
    Bytes bytes;
};

// The error field decides how a case is judged: nullptr means the file must be accepted and its
// events compared, anything else is text that the refusal message must contain.
struct Case {
    const char* name;
    Bytes file;
    std::vector<Expected> events;  // empty with `error` set for a refused file
    const char* error;
    // Lets a case tell the end marker from the last message: in the first case the note-off is at
    // tick 96, 0.5 s, and the marker at tick 192, 1.0 s.
    double endSeconds = -1.0;  // checked when >= 0
};

// 96 ticks per quarter note; at the default 120 bpm a quarter is 0.5 s.
std::vector<Case> cases() {
    // Delta times are variable-length, seven bits a byte: 0x60 is 96 ticks, and 0x83 0x74 is 3 x
    // 128 + 116 = 500, which at 25 x 40 = 1000 ticks a second gives 0.5 s. In the skipping case
    // the length 0x81 0x00 is 128 and matches the 128 filler bytes; these are 0x90, so a reader
    // that did not skip them would take them for note-on statuses.
    return {
        {"format 0, a note on and off, end marker later",
         cat({header(0, 1, 96),
              track({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40, 0x60, 0xFF, 0x2F, 0x00})}),
         {{0.0, {0x90, 0x3C, 0x64}}, {0.5, {0x80, 0x3C, 0x40}}},
         nullptr,
         1.0},
        {"running status, note-offs as velocity 0",
         cat({header(0, 1, 96),
              track(cat(
                  {{0x00, 0x90, 0x3C, 0x64, 0x60, 0x3C, 0x00, 0x00, 0x3E, 0x64, 0x60, 0x3E, 0x00}, kEnd}))}),
         {{0.0, {0x90, 0x3C, 0x64}},
          {0.5, {0x90, 0x3C, 0x00}},
          {0.5, {0x90, 0x3E, 0x64}},
          {1.0, {0x90, 0x3E, 0x00}}},
         nullptr},
        {"one-data-byte messages in running status",
         cat({header(0, 1, 96), track(cat({{0x00, 0xC5, 0x07, 0x60, 0x09, 0x00, 0xD5, 0x40}, kEnd}))}),
         {{0.0, {0xC5, 0x07}}, {0.5, {0xC5, 0x09}}, {0.5, {0xD5, 0x40}}},
         nullptr},
        {"tempo changes inside a track",
         cat({header(0, 1, 96), track(cat({tempo(1000000),
                                           {0x00, 0x90, 0x3C, 0x64, 0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,
                                            0x00, 0x3E, 0x64, 0x60, 0x3E, 0x00},
                                           kEnd}))}),
         // 96 ticks at 1 s a quarter, then 96 at 0.25 s.
         {{0.0, {0x90, 0x3C, 0x64}}, {1.0, {0x90, 0x3E, 0x64}}, {1.25, {0x90, 0x3E, 0x00}}},
         nullptr},
        {"format 1: tempo track, two tracks merged by time, track order at equal ticks",
         cat({header(1, 3, 96),
              track(cat({tempo(1000000), {0x30, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, kEnd})),
              track(cat({{0x00, 0x91, 0x40, 0x50, 0x60, 0x81, 0x40, 0x00}, kEnd})),
              track(cat({{0x30, 0xB2, 0x07, 0x64, 0x18, 0x92, 0x43, 0x50, 0x18, 0x82, 0x43, 0x00}, kEnd}))}),
         // 48 ticks at 1 s a quarter reach 0.5 s; then 0.5 s a quarter.
         {{0.0, {0x91, 0x40, 0x50}},
          {0.5, {0xB2, 0x07, 0x64}},
          {0.625, {0x92, 0x43, 0x50}},
          {0.75, {0x81, 0x40, 0x00}},
          {0.75, {0x82, 0x43, 0x00}}},
         nullptr},
        {"an empty track chunk and a track of only its end marker",
         cat({header(1, 3, 96), track(kEnd), track({}), track(cat({{0x60, 0x90, 0x30, 0x7F}, kEnd}))}),
         {{0.5, {0x90, 0x30, 0x7F}}},
         nullptr},
        {"system exclusive, escaped and meta events skipped by their lengths",
         cat({header(0, 1, 96),
              track(cat({{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xFF, 0x03, 0x04, 'a',
                          'b',  'c',  'd',  0x00, 0xF7, 0x02, 0xF3, 0x01, 0x00, 0xFF, 0x7F, 0x81, 0x00},
                         Bytes(128, 0x90),
                         {0x60, 0x90, 0x40, 0x50},
                         kEnd}))}),
         {{0.5, {0x90, 0x40, 0x50}}},
         nullptr},
        {"running status carried across a meta event",
         cat({header(0, 1, 96),
              track(cat({{0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x01, 'x', 0x60, 0x3C, 0x00}, kEnd}))}),
         {{0.0, {0x90, 0x3C, 0x64}}, {0.5, {0x90, 0x3C, 0x00}}},
         nullptr},
        {"unknown chunks skipped, bytes after the end marker ignored",
         cat({header(0, 1, 96),
              chunk("XFIH", {1, 2, 3, 4}),
              track(cat({{0x00, 0x90, 0x3C, 0x64}, kEnd, {0x90, 0x90}})),
              {0xDE, 0xAD}}),
         {{0.0, {0x90, 0x3C, 0x64}}},
         nullptr},
        {"SMPTE time: 25 frames of 40 ticks",
         cat({header(0, 1, 0xE728), track(cat({{0x83, 0x74, 0x90, 0x3C, 0x64}, kEnd}))}),  // tick 500
         {{0.5, {0x90, 0x3C, 0x64}}},
         nullptr},

        {"empty file", {}, {}, "not a standard MIDI file"},
        {"garbage", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, {}, "not a standard MIDI file"},
        {"header cut short", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, {}, "truncated"},
        {"track chunk longer than the file",
         cat({header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0, 100, 0, 0x90}}),
         {},
         "truncated"},
        {"fewer tracks than announced", cat({header(1, 2, 96), track(kEnd)}), {}, "truncated"},
        {"event cut at the chunk end", cat({header(0, 1, 96), track({0x00, 0x90, 0x3C})}), {}, "truncated"},
        {"delta time cut at the chunk end", cat({header(0, 1, 96), track({0x81, 0x80})}), {}, "truncated"},
        {"meta event longer than its chunk",
         cat({header(0, 1, 96), track({0x00, 0xFF, 0x03, 0x10, 'a'})}),
         {},
         "truncated"},
        {"system exclusive longer than its chunk",
         cat({header(0, 1, 96), track({0x00, 0xF0, 0x81, 0x00, 0x01})}),
         {},
         "truncated"},
        {"delta time of five bytes",
         cat({header(0, 1, 96), track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x64})}),
         {},
         "longer than four bytes"},
        {"data byte before any status",
         cat({header(0, 1, 96), track({0x00, 0x3C, 0x40})}),
         {},
         "without a status"},
        {"data byte with its top bit set",
         cat({header(0, 1, 96), track({0x00, 0x90, 0x3C, 0x90})}),
         {},
         "top bit"},
        {"system common status in a track",
         cat({header(0, 1, 96), track({0x00, 0xF3, 0x01})}),
         {},
         "not allowed"},
        {"format 2", cat({header(2, 1, 96), track(kEnd)}), {}, "format 2"},
        {"format 0 with two tracks", cat({header(0, 2, 96), track(kEnd), track(kEnd)}), {}, "format 0"},
        {"no tracks", header(1, 0, 96), {}, "no tracks"},
        {"division of 0 ticks", cat({header(0, 1, 0), track(kEnd)}), {}, "time division"},
        {"SMPTE rate of 26 frames", cat({header(0, 1, 0xE628), track(kEnd)}), {}, "SMPTE"},
    };
}

TEST(MidiFileReader, DeliversTimedMessagesOrRefusesWithAReason) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Both are fresh for each case, so an error text or events from one file cannot satisfy
        // the checks of the next.
        MidiFile file;
        std::string error;
        // For the empty file the size is 0 and the pointer may be null, so the parser has to look
        // at the size before it reads.
        const bool ok = parseMidiFile(c.file.data(), c.file.size(), file, error);
        if (c.error != nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.error), std::string::npos) << "error: " << error;
            // A refused file ends here; its contents are not turned into a sequence.
            continue;
        }
        // A failed ASSERT leaves the whole test, so the cases after it do not run; a failed EXPECT
        // lets them go on.
        ASSERT_TRUE(ok) << error;
        const Sequence sequence = sequenceFromMidi(file, "case");
        // The loop below indexes both lists by the same counter, so their lengths must agree
        // first.
        ASSERT_EQ(sequence.events.size(), c.events.size());
        for (size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i));
            EXPECT_NEAR(sequence.events[i].seconds, c.events[i].seconds, 1e-9);
            // Only the first size bytes are taken, so a wrong length fails as well as a wrong
            // byte: a program change must come out as two bytes, C5 07, without a third.
            EXPECT_EQ(Bytes(sequence.events[i].bytes, sequence.events[i].bytes + sequence.events[i].size),
                      c.events[i].bytes);
        }
        if (c.endSeconds >= 0.0) {
            EXPECT_NEAR(sequence.endSeconds, c.endSeconds, 1e-9);
        }
    }
}

TEST(MidiFileReader, ReadsNoteOffsInBothSpellings) {
    // Status 0x93 carries a channel number in its low four bits, so the test also shows that the
    // kind of message is judged by the high four. Velocity 1 is the smallest that still counts as
    // a note-on; with 0 the same status is a note-off.
    const uint8_t on[3] = {0x93, 60, 1}, offByVelocity[3] = {0x93, 60, 0}, off[3] = {0x83, 60, 64};
    EXPECT_TRUE(isNoteOn(on, 3));
    EXPECT_FALSE(isNoteOff(on, 3));
    EXPECT_TRUE(isNoteOff(offByVelocity, 3));
    EXPECT_FALSE(isNoteOn(offByVelocity, 3));
    EXPECT_TRUE(isNoteOff(off, 3));
}

TEST(MidiFileReader, NamesThePathOfAFileItCannotRead) {
    MidiFile file;
    std::string error;
    // The path is relative, so the test relies on no such file under the folder it is run from.
    EXPECT_FALSE(loadMidiFile("no/such/file.mid", file, error));
    EXPECT_NE(error.find("no/such/file.mid"), std::string::npos) << error;
    // The system's own reason must follow through to the message along with the path.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
}  // namespace kavo
