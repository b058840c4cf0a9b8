/*
 * Plays the host's side of the VST 2 interface. create runs a plug-in's entry point and stores
 * this core in the effect's user field, where callback finds it again; until then a thread-local
 * pointer stands in. Requests pass through answer, which tries answerAsSequencer first if that
 * role is on and otherwise ends in answerCommon. With records on, this happens under recordsLock,
 * which the copying getters and clearRecords take too.
 */
#include "hostkit/HostCore.h"

#include <cstring>

namespace kavo::hostkit {

namespace {

// The core whose plug-in is inside its entry point on this thread: the
// record does not exist yet, so its calls carry no user field.
thread_local HostCore* creating = nullptr;

// A null question matches nothing. The result reaches the plug-in as 1 or 0.
bool isOneOf(const void* question, std::initializer_list<const char*> answers) {
    if (question == nullptr) return false;
    for (const char* answer : answers)
        if (std::strcmp(static_cast<const char*>(question), answer) == 0) return true;
    return false;
}

intptr_t putText(void* ptr, const char* text) {
    if (ptr == nullptr) return 0;
    std::strcpy(static_cast<char*>(ptr), text);
    return 1;
}

}  // namespace

vst::AEffect* HostCore::create(EntryPoint entry) {
    if (entry == nullptr) return nullptr;
    // Saved and put back, so a create nested inside another on the same thread does not lose the
    // outer core.
    HostCore* outer = creating;
    creating = this;
    vst::AEffect* effect = entry(&HostCore::callback);
    creating = outer;
    // The magic number is checked before the record is written to. From here on callbacks find
    // this core on any thread, not just the creating one.
    if (effect != nullptr && effect->magic == vst::kEffectMagic) effect->user = this;
    return effect;
}

intptr_t KAVO_VSTCALL HostCore::callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                         void* ptr, float opt) {
    // An effect whose user field is still null is one under construction, so it falls back on the
    // creating core.
    HostCore* core =
        effect != nullptr && effect->user != nullptr ? static_cast<HostCore*>(effect->user) : creating;
    // With no core to ask, the version is still answered: a plug-in may refuse to load on 0, as
    // createPlugin does.
    if (core == nullptr) return opcode == vst::audioMasterVersion ? 2400 : 0;
    // Without records no list grows, so the call goes through without waiting for the lock.
    if (!core->records) return core->answer(opcode, index, value, ptr, opt);
    LockGuard guard(core->recordsLock);
    return core->answer(opcode, index, value, ptr, opt);
}

void HostCore::setAudio(double sampleRate, int32_t maxBlock) {
    rate = sampleRate;
    blockSize = maxBlock;
    // The transport keeps its own copy of the rate, which advanceTransport divides by.
    timeInfo.sampleRate = sampleRate;
}

void HostCore::answerLikeASequencer() {
    LockGuard guard(recordsLock);
    sequencer = true;
    // Room enough that recording an automation or an edit on the audio
    // thread does not allocate in the middle of a check.
    automated.reserve(4096);
    beginEdit.reserve(4096);
    endEdit.reserve(4096);
    // Starts again from sample 0, which also wipes the rate, so it is copied back in next.
    timeInfo = vst::VstTimeInfo{};
    timeInfo.sampleRate = rate;
    timeInfo.tempo = 120.0;
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
    timeInfo.flags = vst::kVstTransportPlaying | vst::kVstTransportChanged | vst::kVstPpqPosValid |
                     vst::kVstTempoValid | vst::kVstBarsValid | vst::kVstTimeSigValid;
}

void HostCore::advanceTransport(int32_t frames) {
    if (!sequencer || frames <= 0 || (timeInfo.flags & vst::kVstTransportPlaying) == 0) return;
    // The changed flag marks the start of playback; the first advance drops it and the transport
    // then counts as running steadily.
    timeInfo.flags &= ~vst::kVstTransportChanged;
    timeInfo.samplePos += frames;
    // Without a rate the sample position still moves, but the musical position stays put instead
    // of dividing by zero.
    if (timeInfo.sampleRate > 0.0) {
        // 44100 frames at 44100 Hz and tempo 120 make 1 * 120 / 60 = 2 quarter notes.
        timeInfo.ppqPos = timeInfo.samplePos / timeInfo.sampleRate * timeInfo.tempo / 60.0;
        const double quartersPerBar = timeInfo.timeSigNumerator * 4.0 / timeInfo.timeSigDenominator;
        // The cast drops the fraction, leaving whole bars: at quarter 9 in 4/4, 9 / 4 = 2.25
        // becomes 2, and the bar began at quarter 8.
        timeInfo.barStartPos =
            static_cast<double>(static_cast<long long>(timeInfo.ppqPos / quartersPerBar)) * quartersPerBar;
    }
}

bool HostCore::takeWindowSize(int& width, int& height) {
    // Takes the size and marks it as taken in one atomic step, so a request is reported once and
    // one arriving meanwhile is not lost.
    const int64_t size = windowSize.exchange(-1);
    if (size < 0) return false;
    width = int(size >> 32);
    height = int(size & 0xFFFFFFFF);
    return true;
}

intptr_t HostCore::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    intptr_t result = 0;
    if (sequencer && answerAsSequencer(opcode, index, ptr, result)) return result;
    // Requests settled by the sequencer role have returned already and do not appear in this list;
    // version queries are merely counted.
    if (records && opcode != vst::audioMasterVersion) calls.push_back({opcode, index, value, opt});
    return answerCommon(opcode, index, value, ptr, opt);
}

// The return value says whether the request was handled, and the answer travels in result, because
// 0 is a real answer to a can-do question.
bool HostCore::answerAsSequencer(int32_t opcode, int32_t index, void* ptr, intptr_t& result) {
    switch (opcode) {
        case vst::audioMasterGetTime:
            ++timeCount;
            // The plug-in gets the address of the live record, which the next advanceTransport
            // changes in place.
            result = reinterpret_cast<intptr_t>(&timeInfo);
            return true;
        case vst::audioMasterIdle:
            ++idleCount;
            result = 1;
            return true;
        case vst::audioMasterBeginEdit:
        case vst::audioMasterEndEdit:
            if (records) (opcode == vst::audioMasterBeginEdit ? beginEdit : endEdit).push_back(index);
            result = 1;
            return true;
        case vst::audioMasterCanDo:
            result = isOneOf(ptr, {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                                   "sizeWindow", "supplyIdle"});
            return true;
        case vst::audioMasterGetSampleRate:
        case vst::audioMasterGetBlockSize:
        case vst::audioMasterGetVendorString:
        case vst::audioMasterGetProductString:
            // Same answer as without the role, but handled from here it stays out of the list of
            // calls.
            result = answerCommon(opcode, index, 0, ptr, 0.0f);
            return true;
        default:
            return false;
    }
}

intptr_t HostCore::answerCommon(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case vst::audioMasterVersion:
            ++versionCount;
            return version;
        case vst::audioMasterAutomate:
            ++automateCount;
            if (records) automated.push_back({index, opt});
            return 0;
        case vst::audioMasterWantMidi:
            ++wantMidiCount;
            if (records) wantMidi.push_back(value);
            return 1;
        case vst::audioMasterGetSampleRate:
            // Passed back as an integer, so a fractional rate loses its fraction.
            return static_cast<intptr_t>(rate.load());
        case vst::audioMasterGetBlockSize:
            return blockSize;
        case vst::audioMasterGetVendorString:
            return putText(ptr, "Velmora");
        case vst::audioMasterGetProductString:
            return putText(ptr, product);
        case vst::audioMasterSizeWindow:
            // When sizes are not kept, the preset answer goes back and nothing is stored.
            if (!keepSizes) return sizeWindowAnswer;
            if (index <= 0 || value <= 0 || index > 16384 || value > 16384) return 0;
            // Width goes in the upper 32 bits and height in the lower. The limits above keep the
            // packed number positive, so it cannot be mistaken for the -1 that means no size.
            windowSize.store((int64_t(index) << 32) | int64_t(value));
            return 1;
        case vst::audioMasterCanDo:
            if (isOneOf(ptr, {"sizeWindow"})) return keepSizes ? 1 : 0;
            return isOneOf(ptr, {"sendVstEvents", "sendVstMidiEvent"});
        default:
            return 0;  // no transport, no idle, no edits
    }
}

template <class T>
std::vector<T> HostCore::copied(const std::vector<T>& list) const {
    // The returned copy is made before the guard is released, so the caller owns a snapshot that
    // later callbacks cannot alter.
    LockGuard guard(recordsLock);
    return list;
}

std::vector<intptr_t> HostCore::wantMidiValues() const {
    return copied(wantMidi);
}
std::vector<Automation> HostCore::automations() const {
    return copied(automated);
}
std::vector<int32_t> HostCore::beginEdits() const {
    return copied(beginEdit);
}
std::vector<int32_t> HostCore::endEdits() const {
    return copied(endEdit);
}
std::vector<HostCall> HostCore::hostCalls() const {
    return copied(calls);
}

void HostCore::clearRecords() {
    LockGuard guard(recordsLock);
    versionCount = 0;
    automateCount = 0;
    wantMidiCount = 0;
    idleCount = 0;
    timeCount = 0;
    // Clearing a vector keeps its capacity, so the room reserved by answerLikeASequencer survives.
    wantMidi.clear();
    automated.clear();
    beginEdit.clear();
    endEdit.clear();
    calls.clear();
}

}  // namespace kavo::hostkit
