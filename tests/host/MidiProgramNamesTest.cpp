// The program names a host shows in its MIDI program-change menus: the same
// 128 names on every channel, the program loaded last as the current one,
// and records left alone when the host asks for something that is not there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/PluginHost.h"

namespace kavo::test {
namespace {

// GoogleTest builds a new fixture for each test, so a rename or program change made in one test
// does not reach the next.
class MidiProgramNames : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the host without
    // checking it again.
    void SetUp() override { ASSERT_TRUE(host.open()) << host.error(); }

    // A record filled with a pattern, so that any byte the plug-in writes
    // shows.
    static vst::MidiProgramName blank(int32_t program) {
        vst::MidiProgramName name;
        std::memset(&name, 0x5A, sizeof name);
        // The index is the request: the plug-in reads from it which program to describe, so it is
        // set after the fill.
        name.thisProgramIndex = program;
        return name;
    }

    intptr_t currentProgram(int32_t channel, vst::MidiProgramName& name) {
        // -7 is no program, so a correct index afterwards must have been written by the plug-in.
        name = blank(-7);
        return host.dispatch(vst::effGetCurrentMidiProgram, channel, 0, &name);
    }

    PluginHost host;
};

TEST_F(MidiProgramNames, EveryChannelNamesAllProgramsAsTheProgramList) {
    // The first and last of the sixteen channels stand for the rest.
    for (int32_t channel : {0, 15}) {
        for (int32_t program = 0; program < 128; ++program) {
            vst::MidiProgramName name = blank(program);
            // The answer is the number of programs on the channel, not a plain yes.
            ASSERT_EQ(host.dispatch(vst::effGetMidiProgramName, channel, 0, &name), 128) << channel;
            EXPECT_EQ(name.thisProgramIndex, program);
            EXPECT_EQ(std::string(name.name), host.text(vst::effGetProgramNameIndexed, program))
                << "channel " << channel << " program " << program;
            EXPECT_EQ(name.midiProgram, static_cast<char>(program));
            // The fill byte 0x5A reads as 90 in a char, so -1 here shows that the plug-in wrote
            // the field.
            EXPECT_EQ(name.midiBankMsb, -1);
            EXPECT_EQ(name.midiBankLsb, -1);
            EXPECT_EQ(name.parentCategoryIndex, 0);
        }
    }
    vst::MidiProgramName last = blank(127);
    host.dispatch(vst::effGetMidiProgramName, 15, 0, &last);
    EXPECT_STREQ(last.name, "Owgan");

    vst::MidiProgramCategory category;
    std::memset(&category, 0x5A, sizeof category);
    category.thisCategoryIndex = 0;
    EXPECT_EQ(host.dispatch(vst::effGetMidiProgramCategory, 15, 0, &category), 1);
    EXPECT_STRNE(category.name, "");
    // The programs point to category 0 as their parent; that category has none itself, hence -1.
    EXPECT_EQ(category.parentCategoryIndex, -1);
}

TEST_F(MidiProgramNames, TheCurrentProgramIsTheOneLoadedLast) {
    host.start();
    vst::MidiProgramName name{};
    EXPECT_EQ(currentProgram(0, name), 0);
    EXPECT_STREQ(name.name, "Brass");
    host.dispatch(vst::effSetProgram, 0, 84);
    EXPECT_EQ(currentProgram(0, name), 84);
    EXPECT_STREQ(name.name, "Sorvel");
    EXPECT_EQ(name.thisProgramIndex, 84);
    // The low nibble of 0xC7 is 7, which is channel 8 when counted from one. The loop below then
    // finds program 31 on channels 0, 7 and 15 alike: a program change on one channel moves them
    // all.
    host.sendMidi({{0xC7, 31, 0}});  // a program change on channel 8
    host.render(1);                  // events act in the block they belong to
    for (int32_t channel : {0, 7, 15}) {
        EXPECT_EQ(currentProgram(channel, name), 31) << channel;
        EXPECT_STREQ(name.name, "Synth Bass I (unison)");
    }
}

TEST_F(MidiProgramNames, ARenameCountsAsAChangeOnEveryChannelUntilItIsAsked) {
    EXPECT_EQ(host.dispatch(vst::effHasMidiProgramsChanged, 0), 0);
    // A writable array, since the dispatcher's pointer argument is not const.
    char pad[] = "Pad";
    host.dispatch(vst::effSetProgramName, 0, 0, pad);
    EXPECT_EQ(host.dispatch(vst::effHasMidiProgramsChanged, 0), 1);
    // Asking clears the mark for the channel asked about and no other: channel 0 answers 1 and
    // then 0, while channel 15 still answers 1 on the next line.
    EXPECT_EQ(host.dispatch(vst::effHasMidiProgramsChanged, 0), 0);
    EXPECT_EQ(host.dispatch(vst::effHasMidiProgramsChanged, 15), 1);
    vst::MidiProgramName name = blank(0);
    host.dispatch(vst::effGetMidiProgramName, 3, 0, &name);
    EXPECT_STREQ(name.name, "Pad");
}

TEST_F(MidiProgramNames, ChannelsAndProgramsOutsideTheRangeAnswerZeroAndTouchNothing) {
    struct Case {
        int32_t channel;
        int32_t program;
    } cases[] = {{16, 0}, {-1, 0}, {1000, 5}, {0, 128}, {0, -1}, {15, 1 << 30}};
    for (const Case& c : cases) {
        vst::MidiProgramName name = blank(c.program);
        // Snapshot taken after the index is set, so the comparison covers the request field as
        // well as the answer fields.
        const vst::MidiProgramName before = name;
        EXPECT_EQ(host.dispatch(vst::effGetMidiProgramName, c.channel, 0, &name), 0)
            << c.channel << " " << c.program;
        EXPECT_EQ(std::memcmp(&name, &before, sizeof name), 0) << c.channel << " " << c.program;
    }
    for (int32_t channel : {16, -1}) {
        vst::MidiProgramName name = blank(3);
        const vst::MidiProgramName before = name;
        EXPECT_EQ(host.dispatch(vst::effGetCurrentMidiProgram, channel, 0, &name), 0) << channel;
        EXPECT_EQ(std::memcmp(&name, &before, sizeof name), 0) << channel;
        vst::MidiProgramCategory category;
        std::memset(&category, 0x5A, sizeof category);
        // A valid category, so that the channel alone is the reason for the 0.
        category.thisCategoryIndex = 0;
        const vst::MidiProgramCategory untouched = category;
        EXPECT_EQ(host.dispatch(vst::effGetMidiProgramCategory, channel, 0, &category), 0) << channel;
        EXPECT_EQ(std::memcmp(&category, &untouched, sizeof category), 0) << channel;
        EXPECT_EQ(host.dispatch(vst::effHasMidiProgramsChanged, channel), 0) << channel;
    }
}

}  // namespace
}  // namespace kavo::test
