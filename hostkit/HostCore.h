// The host's side of the VST 2 callback, shared by every host here: the
// renderer, the standalone program, the benchmarks, the test hosts and the
// Windows checks. One object answers one plug-in instance (or several, when
// a caller creates them all through it) and counts what it was asked.
//
// Every host answers the version (2400 unless told otherwise), automation
// and MIDI requests, the sample rate and block size given to setAudio(), the
// vendor ("Velmora") and product texts, and canDo for sending events. The
// rest is chosen per host:
//   - answerLikeASequencer(): the transport (playing at 120 beats per minute
//     from sample 0, moved on by advanceTransport), idle, begin and end of an
//     edit, and the canDo questions a sequencer says yes to;
//   - window sizing: a fixed answer to audioMasterSizeWindow (0 by default),
//     or keepWindowSizes(), which accepts sensible sizes and keeps the last
//     one for takeWindowSize();
//   - keepRecords(): every call in order, automations, MIDI requests and
//     edits kept in lists under a lock, for tests that check what the
//     plug-in asked. Without records the callback takes no lock and
//     allocates nothing, so it may be called from an audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/Lock.h"
#include "hostkit/Library.h"
#include "vst/AEffect.h"
#include "vst/VstTimeInfo.h"

namespace kavo::hostkit {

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

class HostCore {
public:
    HostCore() = default;
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    // Calls `entry` with this core's callback and, when it returns a record,
    // points the record's user field here. Calls the plug-in makes from
    // inside its entry point, before its record exists, are answered by
    // this core too.
    vst::AEffect* create(EntryPoint entry);
    // The callback handed to entry points. Finds its core through the
    // record's user field; with none, answers the version only.
    static intptr_t KAVO_VSTCALL callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                          void* ptr, float opt);

    // --- What the callback answers. Set before the plug-in asks.
    void setVersionAnswer(intptr_t answer) { version = answer; }
    // audioMasterGetProductString; the text must outlive the core.
    void setProduct(const char* name) { product = name; }
    // Sample rate in Hz and the largest block; also the transport's rate.
    void setAudio(double sampleRate, int32_t maxBlock);
    // See the opening comment; the transport starts at sample 0, playing.
    void answerLikeASequencer();
    bool answersLikeASequencer() const { return sequencer; }
    // What audioMasterSizeWindow answers when sizes are not kept.
    void setSizeWindowAnswer(intptr_t answer) { sizeWindowAnswer = answer; }
    // Sizes from 1 to 16384 pixels a side are accepted (answer 1) and the
    // last one waits for takeWindowSize (false when nothing new was asked).
    void keepWindowSizes(bool keep) { keepSizes = keep; }
    bool takeWindowSize(int& width, int& height);
    void keepRecords(bool keep) { records = keep; }

    // The transport audioMasterGetTime hands out (sequencer only). A caller
    // may move or stop it; advanceTransport moves it on by rendered frames
    // while it plays, from the thread that renders.
    vst::VstTimeInfo& transport() { return timeInfo; }
    void advanceTransport(int32_t frames);

    // --- What the plug-in asked so far. Counts are always kept.
    int versionQueries() const { return versionCount; }
    long automateCalls() const { return automateCount; }
    bool midiWanted() const { return wantMidiCount > 0; }
    int idleRequests() const { return idleCount; }
    int timeQueries() const { return timeCount; }
    // Lists, only with keepRecords. Every call but the version queries and,
    // for a sequencer, the questions it answers itself (transport, idle,
    // edits, audio settings, texts, canDo) goes into hostCalls.
    std::vector<intptr_t> wantMidiValues() const;
    std::vector<Automation> automations() const;
    std::vector<int32_t> beginEdits() const;
    std::vector<int32_t> endEdits() const;
    std::vector<HostCall> hostCalls() const;
    void clearRecords();

private:
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    // The sequencer's own answers; false when the opcode is not one of them.
    bool answerAsSequencer(int32_t opcode, int32_t index, void* ptr, intptr_t& result);
    intptr_t answerCommon(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    template <class T>
    std::vector<T> copied(const std::vector<T>& list) const;  // under the lock

    std::atomic<intptr_t> version{2400};
    const char* product = "";
    std::atomic<double> rate{44100.0};
    std::atomic<int32_t> blockSize{512};
    std::atomic<bool> sequencer{false};
    std::atomic<intptr_t> sizeWindowAnswer{0};
    std::atomic<bool> keepSizes{false};
    std::atomic<int64_t> windowSize{-1};  // width << 32 | height, -1 when nothing is asked
    std::atomic<bool> records{false};
    vst::VstTimeInfo timeInfo{};

    std::atomic<int> versionCount{0};
    std::atomic<long> automateCount{0};
    std::atomic<int> wantMidiCount{0};
    std::atomic<int> idleCount{0};
    std::atomic<int> timeCount{0};

    // Guards the lists below; the engine's lock, since mingw's win32 thread
    // model has no std::mutex.
    mutable RecursiveLock recordsLock;
    std::vector<intptr_t> wantMidi;
    std::vector<Automation> automated;
    std::vector<int32_t> beginEdit;
    std::vector<int32_t> endEdit;
    std::vector<HostCall> calls;
};

}  // namespace kavo::hostkit
