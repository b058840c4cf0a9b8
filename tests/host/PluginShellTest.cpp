// The plug-in as a host meets it: loaded by path, created through main,
// queried and driven through the dispatcher and the process functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/NamedParameters.h"
#include "support/PluginHost.h"

namespace kavo::test {
namespace {

// Drives the built plug-in from outside, through its effect record and its raw entry points.
// PluginHost loads the library, creates an instance in open() and plays the host's part towards
// it. Tests on the fixture get an open host from SetUp, where a failed open keeps the test body
// from running. The PluginEntry tests build their own hosts, because they need one that is
// refused, an entry called by hand, or two instances at once. The tests that look at samples call
// start() before render() or process(), then read host.left and host.right.
class PluginShell : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.open()) << host.error(); }
    PluginHost host;
};

TEST_F(PluginShell, RecordDescribesASynthWithTwoOutputs) {
    const vst::AEffect* e = host.effect();
    EXPECT_EQ(e->magic, vst::fourCharCode('V', 's', 't', 'P'));
    EXPECT_EQ(e->numPrograms, 128);
    EXPECT_EQ(e->numParams, 43);
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->uniqueID, 0x4B617636);  // 'Kav6', first character most significant
    EXPECT_NE(e->flags & vst::effFlagsCanReplacing, 0);
    EXPECT_NE(e->flags & vst::effFlagsIsSynth, 0);
    EXPECT_EQ(e->flags & vst::effFlagsHasVu, 0);
    EXPECT_EQ(e->flags & vst::effFlagsHasClip, 0);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_NE(e->process, nullptr);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->setParameter, nullptr);
    EXPECT_NE(e->getParameter, nullptr);
    // Creation asks for the host's version exactly once; the count already stands at one after
    // open().
    EXPECT_EQ(host.versionQueries(), 1);
    EXPECT_EQ(host.dispatch(vst::effGetPlugCategory), vst::kPlugCategSynth);
}

TEST(PluginEntry, NoRecordForAHostWithoutVersion) {
    PluginHost silent(0);
    // Checked apart from open(), which would also fail if the library could not be loaded: the
    // refusal below must come from the plug-in itself.
    ASSERT_TRUE(silent.libraryLoaded()) << silent.error();
    EXPECT_FALSE(silent.open());
    EXPECT_EQ(silent.versionQueries(), 1);

    // The entry is called directly here, to hand it a null callback. It has to answer null without
    // calling through that pointer.
    auto* entry = reinterpret_cast<vst::AEffect* (*)(vst::HostCallback)>(silent.symbol("main"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(nullptr), nullptr);
}

TEST(PluginEntry, BothEntryNamesCreateAnInstance) {
    PluginHost host;
    ASSERT_TRUE(host.libraryLoaded()) << host.error();
    auto* entry = reinterpret_cast<vst::AEffect* (*)(vst::HostCallback)>(host.symbol("VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    // The lambda captures nothing, so it converts to the plain function pointer the entry takes.
    // It answers 0 to everything but the version, which must be enough to get an instance.
    auto answerVersion = [](vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t {
        return opcode == vst::audioMasterVersion ? 2400 : 0;
    };
    vst::AEffect* effect = entry(answerVersion);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->numParams, 43);
    // This instance was made without open(), so the test closes it by hand. The record must not be
    // used after effClose.
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

TEST(PluginEntry, InstancesAreIndependentAndTheLibraryReloads) {
    {
        // The inner block ends the life of both hosts before the RTLD_NOLOAD check further down,
        // which yields a handle only while the library is still resident.
        PluginHost first;
        ASSERT_TRUE(first.open()) << first.error();
        PluginHost second;
        ASSERT_TRUE(second.open()) << second.error();
        // Read before the first instance is changed, so that a value shared between the two would
        // show as a difference afterwards.
        const float before = getParameter(second, "VCF Frequency");
        setParameter(first, "VCF Frequency", 0.7f);
        EXPECT_FLOAT_EQ(getParameter(first, "VCF Frequency"), 0.7f);
        EXPECT_EQ(getParameter(second, "VCF Frequency"), before);
        first.close();
        second.render(64);  // still alive after the other instance closed
    }
    // Both handles are closed: the library is unloaded and loads afresh.
    EXPECT_EQ(dlopen(KAVO_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the plug-in stays loaded after dlclose (a unique or nodelete symbol?)";
    PluginHost again;
    ASSERT_TRUE(again.open()) << again.error();
    // Static data that outlived the unload would bring back the 0.7 set above. The check relies on
    // the starting value being something other than 0.7.
    EXPECT_NE(getParameter(again, "VCF Frequency"), 0.7f);
    again.render(64);
    EXPECT_EQ(again.text(vst::effGetProductString), "Kavo 60");
}

TEST_F(PluginShell, CanDoMatchesWholeStringsExactly) {
    struct Case {
        const char* question;
        // By the VST convention 1 means yes and -1 means no, while 0 would mean that the plug-in
        // does not know.
        intptr_t answer;
    } cases[] = {
        {"receiveVstEvents", 1},
        {"receiveVstMidiEvent", 1},
        {"midiProgramNames", 1},
        {"receiveVstEvent", -1},
        {"ReceiveVstEvents", -1},
        {"receiveVstEventsX", -1},
        {"", -1},
        {"sendVstEvents", -1},
        {"receiveVstMidiEvents", -1},
    };
    // The refused strings are near misses: one letter short, one letter long, a different case.
    // Comparing just a prefix would let "receiveVstEventsX" through, or "receiveVstEvent" if the
    // shorter length decided.
    for (const Case& c : cases) EXPECT_EQ(host.canDo(c.question), c.answer) << '"' << c.question << '"';
}

TEST_F(PluginShell, NamesAndVersion) {
    intptr_t answer = 0;
    EXPECT_EQ(host.text(vst::effGetEffectName, 0, 0, &answer), "VstKavo6");
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(host.text(vst::effGetProductString, 0, 0, &answer), "Kavo 60");
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(host.text(vst::effGetVendorString, 0, 0, &answer), "Velmora");
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(host.dispatch(vst::effGetVendorVersion), 1000);
    EXPECT_EQ(host.dispatch(vst::effGetVstVersion), 2400);
    EXPECT_EQ(host.dispatch(vst::effCopyProgram, 3), 0);
    // No chunks: the host saves the parameters.
    void* chunk = nullptr;
    // A valid place for the pointer is passed, so the 0 is a refusal of chunks and not a reaction
    // to a null argument.
    EXPECT_EQ(host.dispatch(vst::effGetChunk, 0, 0, &chunk), 0);
    // The flag has to agree with the answer above, since hosts read it to choose between saving a
    // chunk and saving single parameters.
    EXPECT_EQ(host.effect()->flags & vst::effFlagsProgramChunks, 0);
}

TEST_F(PluginShell, ResumeAsksTheHostForMidi) {
    // Value 0 switches the plug-in off and 1 switches it on. Switching off must not ask for MIDI.
    host.dispatch(vst::effMainsChanged, 0, 0);
    EXPECT_FALSE(host.wantMidiRequested());
    host.dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_EQ(host.wantMidiValues(), std::vector<intptr_t>{1});
    // A second resume with no suspend between asks again, so the request does not depend on a
    // change of state.
    host.dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_EQ(host.wantMidiValues().size(), 2u);
}

TEST_F(PluginShell, SampleRateAndBlockSizeAreAccepted) {
    // The rate has a fraction, so set-up must cope with more than whole numbers of hertz.
    host.start(48000.7f, 128);
    host.render(128);
    for (float s : host.left) ASSERT_EQ(s, 0.0f);
}

// Both process calls overwrite the buffers: zeros while no voice sounds.
TEST_F(PluginShell, SilentBlocksAreZerosFromBothCalls) {
    host.start();
    for (bool replacing : {true, false}) {
        // The odd lengths 1 and 31 stand beside 256 and 4096, so silence cannot depend on a round
        // block size.
        for (int32_t frames : {1, 31, 256, 4096}) {
            if (replacing)
                host.render(frames);
            else
                host.process(frames);
            // Has to stop the test on failure, because the loop below indexes the buffers up to
            // frames.
            ASSERT_EQ(host.left.size(), static_cast<size_t>(frames));
            for (int32_t i = 0; i < frames; ++i) {
                ASSERT_EQ(host.left[i], 0.0f)
                    << (replacing ? "processReplacing" : "process") << " frame " << i;
                ASSERT_EQ(host.right[i], 0.0f)
                    << (replacing ? "processReplacing" : "process") << " frame " << i;
            }
        }
    }
}

TEST_F(PluginShell, ZeroOrNegativeFramesWriteNothing) {
    host.start();
    for (int32_t frames : {0, -1, -4096}) {
        // The mark is not zero: a silent plug-in writes zeros, and a stray write would go unseen
        // among them.
        host.left.assign(16, PluginHost::kUnwritten);
        host.right.assign(16, PluginHost::kUnwritten);
        host.render(frames);
        host.process(frames);
        for (size_t i = 0; i < 16; ++i) {
            ASSERT_EQ(host.left[i], PluginHost::kUnwritten) << frames;
            ASSERT_EQ(host.right[i], PluginHost::kUnwritten) << frames;
        }
    }
}

TEST_F(PluginShell, MidiEventsAreTakenAndAnswered) {
    host.start();
    // The note goes on and off within one list, before any block is rendered. The wheel message
    // carries low byte 0 and high byte 64, which is 64 * 128 = 8192, the centre position.
    EXPECT_EQ(host.sendMidi({{0x90, 60, 100}, {0x80, 60, 0}, {0xB3, 7, 90}, {0xE0, 0, 64}}), 1);
    // A list without events is answered like a full one.
    EXPECT_EQ(host.sendMidi({}), 1);
    host.render(256);
    for (size_t i = 0; i < host.left.size(); ++i)
        ASSERT_TRUE(std::isfinite(host.left[i]) && std::isfinite(host.right[i]));
}

// Every status byte with data bytes at and beyond the MIDI range (a host
// may pass any byte): the instrument keeps to its tables and stays finite.
TEST_F(PluginShell, AnyMidiBytesAreSafe) {
    host.start();
    // The values sit on both sides of the 7-bit limit, 127 and 128. Where char is signed, 200
    // reads back as -56 and 255 as -1, which would index in front of a table if used unmasked.
    const uint8_t data[] = {0, 1, 63, 127, 128, 200, 255};
    // Starts at 0, so bytes below 0x80, which are no status bytes at all, are sent too. The
    // instance is not reset between rounds, and the effects of earlier messages pile up.
    for (int status = 0; status < 256; ++status) {
        std::vector<MidiMessage> messages;
        // Seven values for both data bytes give 49 messages per status in one list.
        for (uint8_t d1 : data)
            for (uint8_t d2 : data) messages.push_back({static_cast<uint8_t>(status), d1, d2});
        EXPECT_EQ(host.sendMidi(messages), 1);
        host.render(32);
        for (int32_t i = 0; i < 32; ++i)
            ASSERT_TRUE(std::isfinite(host.left[i]) && std::isfinite(host.right[i])) << "status " << status;
    }
    // Parameters are read back as well, since a broken value could sit in one without reaching the
    // output.
    for (int32_t i = 0; i < 43; ++i) EXPECT_TRUE(std::isfinite(host.getParameter(i))) << i;
}

// Bad host input is ignored: nothing crashes, nothing is written where the
// host gave no room.
TEST_F(PluginShell, NullPointersAndBrokenEventListsAreIgnored) {
    host.start();
    EXPECT_EQ(host.dispatch(vst::effProcessEvents, 0, 0, nullptr), 1);

    // A list that claims no events, a negative count, a null entry and an
    // event that is not MIDI.
    vst::VstEvent sysex{};
    sysex.type = vst::kVstSysExType;
    sysex.byteSize = sizeof sysex;
    vst::VstEvents list{};
    // Taken as unsigned, -5 would become a huge count, and the loop over the events would run far
    // past the list.
    list.numEvents = -5;
    EXPECT_EQ(host.dispatch(vst::effProcessEvents, 0, 0, &list), 1);
    // The null entry comes first, so the plug-in must step over it to reach the second event.
    list.numEvents = 2;
    list.events[0] = nullptr;
    list.events[1] = &sysex;
    EXPECT_EQ(host.dispatch(vst::effProcessEvents, 0, 0, &list), 1);

    // Every opcode that takes a buffer, with none.
    const int32_t textOpcodes[] = {vst::effSetProgramName,
                                   vst::effGetProgramName,
                                   vst::effGetParamLabel,
                                   vst::effGetParamDisplay,
                                   vst::effGetParamName,
                                   vst::effEditGetRect,
                                   vst::effGetChunk,
                                   vst::effSetChunk,
                                   vst::effGetProgramNameIndexed,
                                   vst::effGetEffectName,
                                   vst::effGetVendorString,
                                   vst::effGetProductString,
                                   vst::effCanDo,
                                   vst::effString2Parameter,
                                   vst::effGetParameterProperties,
                                   vst::effEditOpen,
                                   vst::effGetMidiProgramName,
                                   vst::effGetCurrentMidiProgram,
                                   vst::effGetMidiProgramCategory};
    // Answers are not compared, because surviving the call is the point. Indices 0 and 42 are the
    // first and last of the 43 parameters.
    for (int32_t opcode : textOpcodes) {
        host.dispatch(opcode, 0, 0, nullptr);
        host.dispatch(opcode, 42, 0, nullptr);
    }
    EXPECT_EQ(host.canDo("receiveVstEvents"), 1);  // still answering

    // Null output buffers, as a whole and per channel.
    vst::AEffect* e = host.effect();
    // The inputs are null too, which suits an instrument with no inputs.
    e->processReplacing(e, nullptr, nullptr, 64);
    e->process(e, nullptr, nullptr, 64);
    std::vector<float> one(64, PluginHost::kUnwritten);
    // Each process function gets a different channel missing, and both share the one marked
    // buffer, so a single check afterwards covers the two calls.
    float* halfNull[2] = {one.data(), nullptr};
    e->processReplacing(e, nullptr, halfNull, 64);
    float* otherHalfNull[2] = {nullptr, one.data()};
    e->process(e, nullptr, otherHalfNull, 64);
    // A block with a channel missing is skipped whole.
    for (float s : one) ASSERT_EQ(s, PluginHost::kUnwritten);
    // An ordinary block must still work after all the refused ones; no note was played, so it is
    // exactly zero.
    host.render(64);
    EXPECT_EQ(host.left[0], 0.0f);
}

}  // namespace
}  // namespace kavo::test
