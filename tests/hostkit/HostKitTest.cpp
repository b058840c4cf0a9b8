// The shared host library as a plug-in sees it: event lists handed over
// again and again from storage made once, and the callback's answers.
#include <gtest/gtest.h>

#include <cstring>

#include "hostkit/EventList.h"
#include "hostkit/HostCore.h"

namespace kavo::hostkit {
namespace {

// A list reused block after block: a full list refuses more, and a shorter
// message written where a longer one was leaves none of the old bytes.
TEST(EventList, RefusesPastItsCapacityAndRewritesEveryRecordItReuses) {
    EventList events(3);
    ASSERT_TRUE(events.add(0x90, 60, 100, 7));
    ASSERT_TRUE(events.add(0x90, 64, 100, 8));
    ASSERT_TRUE(events.add(0x90, 67, 100, 9));
    EXPECT_FALSE(events.add(0x80, 60, 0)) << "a fourth event in a list of three";
    EXPECT_EQ(events.list()->numEvents, 3);

    events.event(0).noteLength = 99;  // as a plug-in might leave a record
    events.clear();
    const uint8_t programChange[2] = {0xC5, 12};
    ASSERT_TRUE(events.add(programChange, 2, 31));
    vst::VstEvents* list = events.list();
    ASSERT_EQ(list->numEvents, 1);
    const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(list->events[0]);
    EXPECT_EQ(midi->type, vst::kVstMidiType);
    EXPECT_EQ(midi->byteSize, int32_t(sizeof(vst::VstMidiEvent)));
    EXPECT_EQ(midi->deltaFrames, 31);
    EXPECT_EQ(midi->noteLength, 0);
    EXPECT_EQ(static_cast<uint8_t>(midi->midiData[0]), 0xC5);
    EXPECT_EQ(midi->midiData[1], 12);
    EXPECT_EQ(midi->midiData[2], 0) << "the old note's velocity is still there";
    EXPECT_EQ(midi->midiData[3], 0);
}

// A stand-in for the plug-in's record: the core finds itself through the
// user field, as it does for a record its create() made.
struct Caller {
    HostCore core;
    vst::AEffect effect{};
    Caller() { effect.user = &core; }
    intptr_t ask(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) {
        return HostCore::callback(&effect, opcode, index, value, ptr, 0.0f);
    }
};

TEST(HostCore, KeepsOnlySensibleWindowSizesAndOnlyWhenAsked) {
    Caller host;
    host.core.setSizeWindowAnswer(1);
    EXPECT_EQ(host.ask(vst::audioMasterSizeWindow, 1880, 448), 1) << "the fixed answer";
    int width = 0, height = 0;
    EXPECT_FALSE(host.core.takeWindowSize(width, height)) << "kept without keepWindowSizes";

    host.core.keepWindowSizes(true);
    struct Case {
        int32_t width;
        intptr_t height;
        intptr_t answer;
    };
    for (const Case& c : {Case{1880, 448, 1}, Case{0, 448, 0}, Case{940, -1, 0}, Case{16385, 224, 0},
                          Case{16384, 16384, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(host.ask(vst::audioMasterSizeWindow, c.width, c.height), c.answer);
        const bool kept = host.core.takeWindowSize(width, height);
        EXPECT_EQ(kept, c.answer == 1);
        if (kept) {
            EXPECT_EQ(std::make_pair(width, height), std::make_pair(int(c.width), int(c.height)));
        }
    }
    char question[] = "sizeWindow";
    EXPECT_EQ(host.ask(vst::audioMasterCanDo, 0, 0, question), 1);
}

// Records keep every call in order but the version queries; a sequencer
// answers the transport, idle and edits itself and keeps the edits apart.
TEST(HostCore, RecordsWhatThePluginAskedAndAnswersLikeASequencerOnlyWhenTold) {
    Caller host;
    host.core.keepRecords(true);
    host.core.setAudio(48000.0, 256);
    EXPECT_EQ(host.ask(vst::audioMasterVersion), 2400);
    EXPECT_EQ(host.ask(vst::audioMasterGetTime), 0) << "no transport without a sequencer";
    EXPECT_EQ(host.ask(vst::audioMasterBeginEdit, 7), 0);
    EXPECT_EQ(host.ask(vst::audioMasterGetSampleRate), 48000);
    HostCore::callback(&host.effect, vst::audioMasterAutomate, 7, 0, nullptr, 0.25f);
    const std::vector<HostCall> calls = host.core.hostCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].opcode, vst::audioMasterGetTime);
    EXPECT_EQ(calls[1].opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(calls[3].opcode, vst::audioMasterAutomate);
    ASSERT_EQ(host.core.automations().size(), 1u);
    EXPECT_EQ(host.core.automations()[0].value, 0.25f);
    EXPECT_EQ(host.core.versionQueries(), 1);

    host.core.clearRecords();
    host.core.answerLikeASequencer();
    const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(host.ask(vst::audioMasterGetTime));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->sampleRate, 48000.0);
    EXPECT_EQ(time->tempo, 120.0);
    host.core.advanceTransport(24000);
    EXPECT_DOUBLE_EQ(time->ppqPos, 1.0) << "half a second at 120 beats per minute";
    EXPECT_EQ(host.ask(vst::audioMasterBeginEdit, 7), 1);
    EXPECT_EQ(host.core.beginEdits(), std::vector<int32_t>{7});
    EXPECT_TRUE(host.core.hostCalls().empty());
    EXPECT_EQ(host.core.timeQueries(), 1);
}

TEST(HostCore, AnswersOnlyTheVersionForARecordWithNoHost) {
    vst::AEffect stranger{};
    EXPECT_EQ(HostCore::callback(&stranger, vst::audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    EXPECT_EQ(HostCore::callback(&stranger, vst::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 0);
}

}  // namespace
}  // namespace kavo::hostkit
