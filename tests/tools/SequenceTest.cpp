// The phrase notation and the built-in phrases: note names, errors with
// their line, release-before-retrigger ordering, and the example MIDI file
// in examples/ being exactly the demo phrase.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tools/MidiFile.h"
#include "tools/Sequence.h"

namespace kavo {
namespace {

// Octaves count from C-1 at 0, so C4 is (4 + 1) * 12 = 60, and the accidental is applied after the
// octave: Cb4 is 60 - 1 = 59, the same key as B3. G9 is the top key at 127; G#9 would be 128 and
// is refused. Plain numbers are taken from 0 to 127, and -1 is the answer for anything else, the
// empty text included.
TEST(PhraseNotation, NoteNamesAndNumbers) {
    const struct {
        const char* text;
        int note;
    } table[] = {{"C4", 60},  {"A4", 69}, {"c4", 60},  {"C#4", 61}, {"Db4", 61},  {"B3", 59},
                 {"Cb4", 59}, {"C-1", 0}, {"G9", 127}, {"G#9", -1}, {"0", 0},     {"127", 127},
                 {"128", -1}, {"H2", -1}, {"C", -1},   {"C10", -1}, {"60.5", -1}, {"", -1}};
    for (const auto& row : table) EXPECT_EQ(parseNoteName(row.text), row.note) << row.text;
}

TEST(PhraseNotation, RefusesBadLinesNamingTheLine) {
    // Each `error` is only a part of the expected message, looked up with find, so the wording
    // after it may change freely while the line number and the named fault may not. The first row
    // has two good lines before the bad one, which shows that the count moves on. The last row has
    // no line number because the fault lies in the phrase as a whole.
    const struct {
        const char* text;
        const char* error;
    } table[] = {
        {"tempo 100\n0 1 100 C4\nflute 3\n", "line 3: unknown statement"},
        {"tempo 10\n0 1 100 C4\n", "line 1: tempo"},
        {"tempo 100\ntempo 90\n", "line 2: the tempo is given twice"},
        {"0 1 100\n", "line 1: a note line"},
        {"0 0 100 C4\n", "line 1: the length"},
        {"-1 1 100 C4\n", "line 1: the beat"},
        {"0 1 128 C4\n", "line 1: the velocity"},
        {"0 1 100 C4 X9\n", "line 1: \"X9\" is not a note"},
        {"set volume 2\n0 1 100 C4\n", "line 1: set"},
        {"track\n", "line 1: track needs a name"},
        {"# only a comment\n", "the phrase has no notes"},
    };
    for (const auto& row : table) {
        // Fresh for each row, so neither notes nor a message from an earlier row can make this one
        // pass.
        Phrase phrase;
        std::string error;
        EXPECT_FALSE(parsePhrase(row.text, phrase, error)) << row.text;
        EXPECT_NE(error.find(row.error), std::string::npos) << row.text << " gave: " << error;
    }
}

TEST(PhraseNotation, ReleasesARepeatedNoteBeforeItSoundsAgain) {
    Phrase phrase;
    std::string error;
    // A note line gives beat, length, velocity and then one or more notes. The later beat is
    // written first on purpose: the events must come out in order of time, not of text. The first
    // C4 lasts from beat 0 to beat 1, just where the second one starts.
    ASSERT_TRUE(parsePhrase("tempo 120\ntrack a\n1 1 90 C4\n0 1 80 C4 E4  # two notes\n", phrase, error))
        << error;
    const Sequence sequence = sequenceFromPhrase(phrase, "t");
    // 120 bpm: half a second a beat.
    const struct {
        // At 0.5 s both releases come before the new C4. The other way round, the release of the
        // old C4 would end the new one at once, since both carry the same key. Releases have
        // velocity 64.
        double seconds;
        uint8_t status, note, velocity;
    } expected[] = {{0.0, 0x90, 60, 80}, {0.0, 0x90, 64, 80}, {0.5, 0x80, 60, 64},
                    {0.5, 0x80, 64, 64}, {0.5, 0x90, 60, 90}, {1.0, 0x80, 60, 64}};
    // This has to stop the test on a mismatch, because the loop below indexes `expected` by the
    // number of events.
    ASSERT_EQ(sequence.events.size(), std::size(expected));
    for (size_t i = 0; i < sequence.events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(sequence.events[i].seconds, expected[i].seconds);
        EXPECT_EQ(sequence.events[i].bytes[0], expected[i].status);
        EXPECT_EQ(sequence.events[i].bytes[1], expected[i].note);
        EXPECT_EQ(sequence.events[i].bytes[2], expected[i].velocity);
    }
    // The last release sets the end: beat 1 plus a length of 1 is 2 beats, or 1.0 s.
    EXPECT_DOUBLE_EQ(sequence.endSeconds, 1.0);
}

TEST(BuiltInPhrases, ParseAndFitTheirPurpose) {
    for (const char* name : {"demo", "chord", "arpeggio", "audition"}) {
        SCOPED_TRACE(name);
        Phrase phrase;
        std::string error;
        ASSERT_TRUE(parsePhrase(builtInPhraseText(name), phrase, error)) << error;
        const Sequence sequence = sequenceFromPhrase(phrase, name);
        // Never more keys down than the instrument has voices, or notes would drop.
        int down = 0, most = 0;
        // Whatever is not a note-on counts as a release, so the tally holds only while these
        // phrases yield nothing but note events. A controller event among them would pull the
        // count down.
        for (const SequenceEvent& e : sequence.events) {
            down += isNoteOn(e.bytes, e.size) ? 1 : -1;
            most = std::max(most, down);
        }
        // Zero at the end means that there are as many releases as note-ons, so no key is left
        // hanging.
        EXPECT_EQ(down, 0);
        EXPECT_LE(most, 6);
    }
    Phrase demo;
    std::string error;
    ASSERT_TRUE(parsePhrase(builtInPhraseText("demo"), demo, error));
    EXPECT_GE(demo.tracks.size(), 3u);
    // Beats to seconds: 32 beats at tempo 120, for example, would last 32 * 60 / 120 = 16 s.
    const double seconds = demo.endBeat() * 60.0 / demo.tempo;
    EXPECT_GE(seconds, 15.0);
    EXPECT_LE(seconds, 20.0);
    Phrase arpeggio;
    ASSERT_TRUE(parsePhrase(builtInPhraseText("arpeggio"), arpeggio, error));
    ASSERT_FALSE(arpeggio.settings.empty());
    EXPECT_EQ(arpeggio.settings[0].name, "arpeggio_switch");
    EXPECT_EQ(arpeggio.settings[0].value, 1.0f);
}

TEST(BuiltInPhrases, ExampleMidiFileIsTheDemoPhrase) {
    std::ifstream in(KAVO_EXAMPLES_DIR "/demo.mid", std::ios::binary);
    ASSERT_TRUE(in) << "examples/demo.mid is missing";
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration. Stream buffer iterators also keep whitespace bytes, which formatted reading
    // would skip.
    const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    Phrase phrase;
    std::string error;
    ASSERT_TRUE(parsePhrase(builtInPhraseText("demo"), phrase, error));
    EXPECT_EQ(committed, midiFileFromPhrase(phrase))
        << "examples/demo.mid is out of date: kavo60-render --demo --write-midi examples/demo.mid";

    // Read back, the file plays what the phrase plays (note-offs spelt as
    // velocity 0, the tempo rounded to whole microseconds).
    MidiFile file;
    ASSERT_TRUE(parseMidiFile(committed.data(), committed.size(), file, error)) << error;
    EXPECT_EQ(file.format, 1);
    EXPECT_EQ(file.trackCount, int(phrase.tracks.size()) + 1);
    const Sequence fromFile = sequenceFromMidi(file, "demo");
    const Sequence fromPhrase = sequenceFromPhrase(phrase, "demo");
    ASSERT_EQ(fromFile.events.size(), fromPhrase.events.size());
    for (size_t i = 0; i < fromFile.events.size(); ++i) {
        SCOPED_TRACE(i);
        const SequenceEvent& a = fromFile.events[i];
        const SequenceEvent& b = fromPhrase.events[i];
        EXPECT_NEAR(a.seconds, b.seconds, 0.5 / 44100.0);  // the same sample at 44.1 kHz
        // Status bytes can't be compared whole, as a release may be 0x80 on one side and 0x90 with
        // velocity 0 on the other. The kind of event and the channel in the low four bits are
        // compared separately instead.
        EXPECT_EQ(isNoteOn(a.bytes, a.size), isNoteOn(b.bytes, b.size));
        EXPECT_EQ(a.bytes[0] & 0x0F, b.bytes[0] & 0x0F);
        EXPECT_EQ(a.bytes[1], b.bytes[1]);
        // Release velocities differ by design, 0 from the file against 64 from the phrase, so only
        // note-ons are compared.
        if (isNoteOn(a.bytes, a.size)) {
            EXPECT_EQ(a.bytes[2], b.bytes[2]);
        }
    }
}

}  // namespace
}  // namespace kavo
