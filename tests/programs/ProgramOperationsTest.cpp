// The plug-in object's program operations: selecting, naming and listing
// programs, what a selection loads and leaves, MIDI program change and
// pitch bend, and the values pushed to an editor.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/FactoryBank.h"
#include "host/KavoSynth.h"
#include "hostkit/EventList.h"
#include "support/LogMask.h"
#include "support/ParameterIndex.h"
#include "vst/AEffEditor.h"

namespace kavo {
namespace {

using test::parameterIndex;

// Host callback for the plug-in under test. It answers the version query with 2400 and everything
// else with 0, so the tests run against a host that offers no further service.
intptr_t KAVO_VSTCALL answerVersion(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Records what the plug-in tells its editor.
class RecordingEditor : public vst::AEffEditor {
public:
    explicit RecordingEditor(vst::AudioEffect* effect) : AEffEditor(effect) {}
    // Keeps the calls in arrival order, so a test can check the sequence of a push as well as its
    // values.
    void setParameter(int32_t index, float value) override { calls.emplace_back(index, value); }
    std::vector<std::pair<int32_t, float>> calls;
};

// Each test builds its own plug-in through this wrapper, so renames and edits in one test cannot
// reach another.
struct Synth {
    KavoSynth synth{answerVersion};

    // The buffer is filled with 0x7f first so that a name written without its terminator is not
    // hidden by memory that happened to be zero. A refusal comes back as "(false)", which cannot
    // be mistaken for an empty name.
    std::string name(int32_t index) {
        char text[256];
        std::memset(text, 0x7f, sizeof text);
        return synth.getProgramNameIndexed(0, index, text) ? text : "(false)";
    }
    std::string currentName() {
        char text[256] = {};
        synth.getProgramName(text);
        return text;
    }
    // Takes the host's view of every parameter in index order. Comparing two of these vectors is
    // exact, so the slightest drift in one value counts as a change.
    std::vector<float> parameters() {
        std::vector<float> values;
        for (int i = 0; i < KavoSynth::kParameterCount; ++i) values.push_back(synth.getParameter(i));
        return values;
    }
    // Sends one message and then renders a single frame. Without that block the parameters would
    // still read as they did before the message.
    void midi(unsigned char status, unsigned char data1, unsigned char data2) {
        hostkit::EventList events(1);
        events.add(status, data1, data2);
        synth.processEvents(events.list());
        // Events act on their frame of the next block.
        float left = 0.0f, right = 0.0f;
        float* outputs[2] = {&left, &right};
        synth.processReplacing(nullptr, outputs, 1);
    }
};

TEST(Programs, ConstructionLoadsProgramZero) {
    Synth s;
    EXPECT_EQ(s.synth.getProgram(), 0);
    EXPECT_EQ(s.currentName(), "Brass");
    char display[64] = {};
    s.synth.getParameterDisplay(parameterIndex("octave_transpose"), display);
    // The same switch read in two ways: the text is "Up" while the host value is 0.0. The editor
    // test further down ties that 0.0 to a transpose of -1.
    EXPECT_STREQ(display, "Up");
    EXPECT_EQ(s.synth.getParameter(parameterIndex("octave_transpose")), 0.0f);
    EXPECT_EQ(s.synth.getParameter(parameterIndex("volume")), 0.850394f);
    // The seven parameters without a slot start at rest: bend and TUNE in
    // the middle, the output in stereo, the switches off.
    const struct {
        const char* name;
        float value;
    } rest[] = {{"midi_learn", 0.0f},       {"bender", 0.5f},      {"master_tune", 0.5f},
                {"transpose_switch", 0.0f}, {"hold_switch", 0.0f}, {"chorus_off_switch", 0.0f},
                {"stereo_switch", 1.0f}};
    for (const auto& r : rest) EXPECT_EQ(s.synth.getParameter(parameterIndex(r.name)), r.value) << r.name;
}

TEST(Programs, NamesByIndex) {
    Synth s;
    EXPECT_EQ(s.name(84), "Sorvel");
    EXPECT_EQ(s.name(127), "Owgan");
    EXPECT_EQ(s.name(0), "Brass");
    EXPECT_EQ(s.name(16), "Clock Chimes* (1 oct. up)");
    // 128 is the first index past the bank, since 127 above still has a name. The two extremes
    // catch arithmetic on the index done before the range check.
    for (int32_t outside : {128, -1, 1000, INT_MAX, INT_MIN}) {
        char text[8];
        std::memset(text, 'x', sizeof text);
        EXPECT_FALSE(s.synth.getProgramNameIndexed(0, outside, text)) << outside;
        for (char c : text) EXPECT_EQ(c, 'x') << "text touched for " << outside;
    }
    // Index 3 is valid, so the refusal here comes from the null buffer alone.
    EXPECT_FALSE(s.synth.getProgramNameIndexed(0, 3, nullptr));
}

TEST(Programs, SelectingLoadsTheRecordAndReselectingUndoesEdits) {
    Synth s;
    s.synth.setProgram(31);
    EXPECT_EQ(s.synth.getProgram(), 31);
    EXPECT_EQ(s.currentName(), "Synth Bass I (unison)");
    EXPECT_EQ(s.synth.getParameter(parameterIndex("unisono")), 1.0f);
    EXPECT_EQ(s.synth.getParameter(parameterIndex("octave_transpose")), 0.0f);

    s.synth.setProgram(4);
    EXPECT_EQ(s.synth.getParameter(parameterIndex("vcf_frq")), 0.606299f);
    // The edit changes the playing value and not the stored record, which is why selecting the
    // same number again brings 0.606299 back. setProgram must therefore not return early when the
    // number equals the current one.
    s.synth.setParameter(parameterIndex("vcf_frq"), 0.1f);
    EXPECT_EQ(s.synth.getParameter(parameterIndex("vcf_frq")), 0.1f);
    s.synth.setProgram(4);
    EXPECT_EQ(s.synth.getParameter(parameterIndex("vcf_frq")), 0.606299f);
}

TEST(Programs, ParametersWithoutASlotSurviveASelection) {
    Synth s;
    // Each value differs from the rest value checked at construction, so a selection that reset
    // one of these parameters would be noticed.
    const struct {
        const char* name;
        float value;
        float readBack;
    } kept[] = {{"midi_learn", 1.0f, 1.0f},       {"bender", 0.25f, 0.25f},    {"master_tune", 0.3f, 0.3f},
                {"transpose_switch", 1.0f, 1.0f}, {"hold_switch", 1.0f, 1.0f}, {"stereo_switch", 0.0f, 0.0f}};
    for (const auto& k : kept) s.synth.setParameter(parameterIndex(k.name), k.value);
    s.synth.setProgram(7);
    for (const auto& k : kept) EXPECT_EQ(s.synth.getParameter(parameterIndex(k.name)), k.readBack) << k.name;
}

TEST(Programs, NumbersOutsideTheBankChangeNothing) {
    Synth s;
    s.synth.setProgram(12);
    // The edit is there so that a reload of program 12 can be noticed, which comparing the program
    // number alone would miss.
    s.synth.setParameter(parameterIndex("vcf_frq"), 0.9f);
    const std::vector<float> before = s.parameters();
    for (int32_t outside : {128, -1, 200, INT_MAX, INT_MIN}) {
        test::ScopedLogMask everyLevel;
        testing::internal::CaptureStderr();
        s.synth.setProgram(outside);
        // Pending log messages have to be written out before the capture ends, or a late one would
        // escape the check that a refused number is silent.
        drainLog();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << outside;
        EXPECT_EQ(s.synth.getProgram(), 12) << outside;
        EXPECT_EQ(s.parameters(), before) << outside;
    }
}

// The "patch_change" output is a second way to load a program. Unlike setProgram it reports a
// number that is too high, and it never moves the current program.
TEST(Programs, PatchChangeValuesThatAreNoProgram) {
    Synth s;
    s.synth.setProgram(12);
    s.synth.setParameter(parameterIndex("vcf_frq"), 0.9f);
    const std::vector<float> before = s.parameters();
    Output* patch = s.synth.control()->getOutput("patch_change");
    // Finite values from 128 up print the message, while negatives, NaN and both infinities are
    // ignored in silence. 1.0e300 does not fit an int, and converting it would be undefined
    // behaviour, so the range has to be tested on the double.
    const struct {
        double value;
        const char* printed;
    } cases[] = {
        {128.0, "can't change. highest patch number is 128\n"},
        {200.0, "can't change. highest patch number is 128\n"},
        {1.0e300, "can't change. highest patch number is 128\n"},
        {-1.0, ""},
        {-1.0e300, ""},
        {std::nan(""), ""},
        {HUGE_VAL, ""},
        {-HUGE_VAL, ""},
    };
    for (const auto& c : cases) {
        test::ScopedLogMask everyLevel;
        testing::internal::CaptureStderr();
        setOutputValue(patch, c.value);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.value;
        EXPECT_EQ(s.parameters(), before) << c.value;
        EXPECT_EQ(s.synth.getProgram(), 12);
    }
    // The fraction is cut off, not rounded: 3.7 loads record 3, where rounding would load record
    // 4.
    setOutputValue(patch, 3.7);
    EXPECT_EQ(s.synth.getParameter(parameterIndex("volume")), factoryBank[3].slot(5));
    EXPECT_EQ(s.synth.getParameter(parameterIndex("vcf_frq")), factoryBank[3].slot(23));
    EXPECT_EQ(s.synth.getProgram(), 12) << "only setProgram moves the current program";
}

TEST(Programs, RenamingZeroFillsAndStopsAtThirtyNineCharacters) {
    Synth s;
    s.synth.setProgram(5);
    // setProgramName takes a non-const pointer, so the name needs a writable array instead of a
    // literal.
    char pad[] = "Pad";
    s.synth.setProgramName(pad);
    EXPECT_EQ(s.name(5), "Pad");
    EXPECT_EQ(s.currentName(), "Pad");
    // Points into the instance's own bank, so the checks after later renames see the new bytes
    // through the same pointer.
    const char* field = s.synth.programs()[5].name;
    // The factory name of this record, "Brass & Strings", has 15 characters. Writing just "Pad"
    // and a terminator would leave its old bytes 4 to 14 behind.
    for (int i = 3; i < 40; ++i) EXPECT_EQ(field[i], '\0') << i;
    EXPECT_EQ(s.name(6), "Choir") << "other records keep their names";

    std::string longName(60, 'L');
    // Of the 60 characters 39 are kept, and byte 39, the last of the field, stays the terminator.
    s.synth.setProgramName(longName.data());
    EXPECT_EQ(s.name(5), std::string(39, 'L'));
    EXPECT_EQ(field[39], '\0');

    // Exactly 40 bytes with no terminator, on the heap so that reading one
    // byte further is caught by the address sanitizer.
    auto unterminated = std::make_unique<char[]>(40);
    std::memset(unterminated.get(), 'U', 40);
    s.synth.setProgramName(unterminated.get());
    EXPECT_EQ(s.name(5), std::string(39, 'U'));

    // A null name is ignored and the previous one stays.
    s.synth.setProgramName(nullptr);
    EXPECT_EQ(s.name(5), std::string(39, 'U'));

    // The bank is this instance's own: a new one starts from the factory.
    Synth fresh;
    EXPECT_EQ(fresh.name(5), "Brass & Strings");
}

TEST(Programs, NoChunks) {
    Synth s;
    void* data = nullptr;
    EXPECT_EQ(s.synth.dispatcher(vst::effGetChunk, 0, 0, &data, 0.0f), 0);
    // The answer is no even for 3, a valid program number, so the refusal does not depend on the
    // range.
    EXPECT_FALSE(s.synth.copyProgram(3));
}

TEST(Programs, SelectionPushesEveryHubValueToTheEditor) {
    Synth s;
    // Handed over by setEditor and not deleted here, following the VST 2 convention that an effect
    // deletes its own editor.
    auto* editor = new RecordingEditor(&s.synth);
    s.synth.setEditor(editor);
    s.synth.setProgram(56);
    const int outputs = s.synth.control()->outputCount();
    // This has to stop the test: with fewer calls than outputs the unsigned subtraction below
    // would wrap and the loop would read far outside the vector.
    ASSERT_GE(editor->calls.size(), static_cast<size_t>(outputs));
    // The push is the last thing setProgram does: one call per output index.
    const size_t first = editor->calls.size() - outputs;
    // The BEND lever shows the bender's own -1..1, every other control the
    // host's value.
    for (int i = 0; i < outputs; ++i) {
        EXPECT_EQ(editor->calls[first + i].first, i);
        // With the bender at rest the editor is expected to get 0.0, although getParameter reports
        // 0.5 for the same position.
        const float shown = i == parameterIndex("bender")
                                ? static_cast<float>(s.synth.control()->getOutputAt(i)->value)
                                : s.synth.getParameter(i);
        EXPECT_EQ(editor->calls[first + i].second, shown) << i;
    }
    EXPECT_EQ(editor->calls[first + parameterIndex("octave_transpose")].second, 0.0f)
        << "the transpose -1 as the host reads it";
    EXPECT_EQ(editor->calls[first + parameterIndex("vcf_res")].second, 0.84252f);

    editor->calls.clear();
    // A refused number must not redraw anything, so the record stays empty after the clear.
    s.synth.setProgram(-1);
    EXPECT_TRUE(editor->calls.empty());
}

TEST(Programs, MidiProgramChangeLoadsButKeepsTheCurrentProgram) {
    Synth s;
    auto* editor = new RecordingEditor(&s.synth);
    s.synth.setEditor(editor);
    s.synth.setProgram(2);
    // setProgram(2) has just pushed its own values. They are dropped so that the final check sees
    // the MIDI message's effect alone.
    editor->calls.clear();
    // 0xC5 is a program change on the sixth channel, and its single data byte selects program 31,
    // the one with unisono on. The last argument carries nothing for this message.
    s.midi(0xC5, 31, 0);
    EXPECT_EQ(s.synth.getParameter(parameterIndex("unisono")), 1.0f);
    EXPECT_EQ(s.synth.getParameter(parameterIndex("volume")), 0.590551f);
    EXPECT_EQ(s.synth.getProgram(), 2);
    // The name follows the current program, so it still reads "Trumpet" while the sound is that of
    // program 31.
    EXPECT_EQ(s.currentName(), "Trumpet");
    EXPECT_TRUE(editor->calls.empty()) << "no editor push for a MIDI program change";
}

TEST(Programs, MidiPitchBendMovesTheBenderParameter) {
    Synth s;
    // The two data bytes form a 14-bit number, msb * 128 + lsb, and the host value is that number
    // over 16384. For 0x00, 0x20 this is 4096 / 16384 = 0.25. The top position gives 16383 /
    // 16384, just short of 1, which a float holds exactly, so the comparison can be exact.
    const struct {
        unsigned char lsb, msb;
        float bender;
    } cases[] = {
        {0x00, 0x40, 0.5f},  // the host reads the bender's -1..1 as 0..1
        {0x00, 0x00, 0.0f},
        {0x00, 0x20, 0.25f},
        {0x7F, 0x7F, static_cast<float>(16383.0 / 16384.0)},
    };
    for (const auto& c : cases) {
        s.midi(0xE0, c.lsb, c.msb);
        EXPECT_EQ(s.synth.getParameter(parameterIndex("bender")), c.bender)
            << int(c.lsb) << " " << int(c.msb);
    }
    // The loop left the bender at the top, so it is moved to a known place away from its rest
    // value before the selection.
    s.midi(0xE0, 0x00, 0x20);
    s.synth.setProgram(3);
    EXPECT_EQ(s.synth.getParameter(parameterIndex("bender")), 0.25f) << "programs leave the bender alone";
}

}  // namespace
}  // namespace kavo
