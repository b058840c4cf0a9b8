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
// The host callback answers audioMasterVersion with versionAnswer (2400 by
// default; 0 simulates "no host", for which main must return null), records
// every audioMasterWantMidi value and every audioMasterAutomate (index,
// value) pair and, in order, every call but the version queries; it answers
// audioMasterSizeWindow with 1 (or what setSizeWindowAnswer says) and 0 to
// everything else. Records are kept under a
// mutex, so a test may render on one thread and change parameters on
// another; everything else on one host object belongs to the caller.
//
// answerLikeARealHost() makes the callback answer as a sequencer does: the
// transport (audioMasterGetTime, playing at 120 beats per minute from
// sample 0, advanced by every render), the sample rate and block size given
// to start(), idle, begin and end of an edit and window resizes (recorded),
// vendor and product texts and the usual canDo questions.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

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

struct Automation {
    int32_t index;
    float value;
};

// Any call of the plug-in into the host callback, in the order made.
struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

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

    bool libraryLoaded() const { return library != nullptr; }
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
    void answerLikeARealHost();
    // The transport the host reports; a test may move it or stop it.
    vst::VstTimeInfo& transport() { return timeInfo; }

    // What the plug-in asked of the host so far.
    int versionQueries() const;
    std::vector<intptr_t> wantMidiValues() const;
    bool wantMidiRequested() const { return !wantMidiValues().empty(); }
    std::vector<Automation> automations() const;
    // Recorded only by a host that answers like a real one.
    int idleRequests() const;
    int timeQueries() const;
    std::vector<int32_t> beginEdits() const;
    std::vector<int32_t> endEdits() const;
    // Every callback call but the version queries, oldest first.
    std::vector<HostCall> hostCalls() const;
    void clearRecords();
    // What audioMasterSizeWindow answers: 1 (resized, the default) or 0.
    void setSizeWindowAnswer(intptr_t answer);

private:
    static intptr_t KAVO_VSTCALL callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                          void* ptr, float opt);
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, float opt);
    intptr_t answerAsRealHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void advanceTransport(int32_t frames);
    void runProcess(vst::ProcessProc function, int32_t frames);

    void* library = nullptr;
    vst::AEffect* (*entry)(vst::HostCallback) = nullptr;
    vst::AEffect* aeffect = nullptr;
    std::string errorText;
    const intptr_t versionAnswer;

    mutable std::mutex recordsLock;
    int versionCount = 0;
    std::vector<intptr_t> wantMidi;
    std::vector<Automation> automated;

    std::atomic<bool> realHost{false};
    float hostSampleRate = 44100.0f;
    int32_t hostBlockSize = 512;
    vst::VstTimeInfo timeInfo{};
    int idleCount = 0;
    int timeCount = 0;
    std::vector<int32_t> beginEdit;
    std::vector<int32_t> endEdit;
    std::vector<HostCall> calls;
    intptr_t sizeWindowAnswer = 1;
};

}  // namespace kavo::test
