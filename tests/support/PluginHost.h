// A small test host that loads the built plug-in library exactly as a VST 2
// host does: dlopen the file, dlsym("main"), call it with a host callback and
// drive the returned record through its dispatcher and process functions.
// It never links the instrument, so it sees only what a real host sees.
//
// Typical use in a HOST test:
//
//     kavo::test::PluginHost host;          // dlopen KAVO_PLUGIN_PATH
//     ASSERT_TRUE(host.open()) << host.error();   // calls main
//     host.start(48000.0f, 256);            // sample rate, block size, mains on
//     host.sendMidi({{0x90, 60, 100}});     // note on, as one VstEvents list
//     host.render(256);                     // processReplacing into left/right
//     EXPECT_TRUE(host.wantMidiRequested());
//     // the destructor sends effClose and dlcloses the library
//
// The host callback is the shared one (hostkit/HostCore) with its records
// kept. It answers audioMasterVersion with versionAnswer (2400 by default; 0
// simulates "no host", for which main must return null), records every
// audioMasterWantMidi value and every audioMasterAutomate (index, value) pair
// and, in order, every call but the version queries; it answers
// audioMasterSizeWindow with 1 (or what setSizeWindowAnswer says), the
// sample rate and block size given to start(), the vendor and product texts,
// and 0 to the transport, idle and edit questions. Records are kept under a
// mutex, so a test may render on one thread and change parameters on
// another; everything else on one host object belongs to the caller.
//
// answerLikeARealHost() makes the callback answer as a sequencer does: the
// transport (audioMasterGetTime, playing at 120 beats per minute from
// sample 0, advanced by every render), idle, begin and end of an edit
// (recorded) and the usual canDo questions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "hostkit/HostCore.h"
#include "hostkit/Library.h"
#include "vst/AEffect.h"
#include "vst/VstTimeInfo.h"

namespace kavo::test {

// One MIDI message for sendMidi: status byte (command | channel), two data
// bytes, and the position in the next block.
struct MidiMessage {
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    int32_t deltaFrames = 0;
};

using Automation = hostkit::Automation;
using HostCall = hostkit::HostCall;
class PluginHost {
public:
    // What render() and process() write into the buffers before the call, so
    // that a sample the plug-in failed to write stands out.
    static constexpr float kUnwritten = -12345.0f;

    // dlopens the library; nothing is called in it yet. versionAnswer is what
    // the callback answers to audioMasterVersion.
    explicit PluginHost(intptr_t versionAnswer = 2400, const char* libraryPath = KAVO_PLUGIN_PATH);
    // close(), then dlclose.
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    bool libraryLoaded() const { return library.isOpen(); }
    // The dlerror text when loading or the symbol lookup failed.
    const std::string& error() const { return errorText; }
    // Looks a symbol up in the loaded library (null when absent).
    void* symbol(const char* name) const;

    // Calls the library's "main" with the test callback. True when it
    // returned a record; the record's user field then points back here.
    // Opening again closes the previous instance first.
    bool open();
    // effClose (the plug-in deletes itself); the record is gone afterwards.
    void close();
    vst::AEffect* effect() const { return aeffect; }

    // Sample rate, block size, then effMainsChanged 1 (the plug-in resumes).
    void start(float sampleRate = 44100.0f, int32_t blockSize = 512);

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    // A text opcode into a zero-filled 256-byte buffer; the text up to its
    // terminator. The opcode's answer goes to *answer when given.
    std::string text(int32_t opcode, int32_t index = 0, intptr_t value = 0, intptr_t* answer = nullptr);
    intptr_t canDo(const char* question);

    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);
    std::string parameterName(int32_t index) { return text(vst::effGetParamName, index); }
    std::string parameterDisplay(int32_t index) { return text(vst::effGetParamDisplay, index); }
    std::string parameterLabel(int32_t index) { return text(vst::effGetParamLabel, index); }

    // Builds a real VstEvents list of VstMidiEvent records and hands it to
    // effProcessEvents; answers what the plug-in answered.
    intptr_t sendMidi(std::initializer_list<MidiMessage> messages);
    intptr_t sendMidi(const std::vector<MidiMessage>& messages);

    // processReplacing (render) or process into left and right, resized to
    // frames and filled with kUnwritten first. frames <= 0 passes the value
    // through with the buffers left as they are.
    void render(int32_t frames);
    void process(int32_t frames);
    std::vector<float> left;
    std::vector<float> right;
    // processReplacing (replacing) or process straight into the caller's
    // buffers, which are left as they are before the call; for checks that
    // need guard samples around the block or no allocation around the call.
    void renderInto(float* leftOut, float* rightOut, int32_t frames, bool replacing = true);

    // See the opening comment. Sets the transport to sample 0, playing.
    void answerLikeARealHost() { core.answerLikeASequencer(); }
    // The transport the host reports; a test may move it or stop it.
    vst::VstTimeInfo& transport() { return core.transport(); }

    // What the plug-in asked of the host so far.
    int versionQueries() const { return core.versionQueries(); }
    std::vector<intptr_t> wantMidiValues() const { return core.wantMidiValues(); }
    bool wantMidiRequested() const { return core.midiWanted(); }
    std::vector<Automation> automations() const { return core.automations(); }
    // Recorded only by a host that answers like a real one.
    int idleRequests() const { return core.idleRequests(); }
    int timeQueries() const { return core.timeQueries(); }
    std::vector<int32_t> beginEdits() const { return core.beginEdits(); }
    std::vector<int32_t> endEdits() const { return core.endEdits(); }
    // Every callback call but the version queries (and, for a host that
    // answers like a real one, the questions it answers itself), oldest first.
    std::vector<HostCall> hostCalls() const { return core.hostCalls(); }
    void clearRecords() { core.clearRecords(); }
    // What audioMasterSizeWindow answers: 1 (resized, the default) or 0.
    void setSizeWindowAnswer(intptr_t answer) { core.setSizeWindowAnswer(answer); }

private:
    void runProcess(vst::ProcessProc function, int32_t frames);

    hostkit::HostCore core;
    hostkit::Library library;
    hostkit::EntryPoint entry = nullptr;
    vst::AEffect* aeffect = nullptr;
    std::string errorText;
};

}  // namespace kavo::test
