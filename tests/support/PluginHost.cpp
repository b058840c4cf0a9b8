#include "support/PluginHost.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace kavo::test {

namespace {

// The host being opened: during main the record does not exist yet (the
// version query passes a null effect), so calls then are answered by it.
std::mutex openingLock;
std::atomic<PluginHost*> opening{nullptr};

}  // namespace

PluginHost::PluginHost(intptr_t version, const char* libraryPath) : versionAnswer(version) {
    dlerror();
    library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* message = dlerror();
        errorText = message ? message : "dlopen failed";
        return;
    }
    entry = reinterpret_cast<vst::AEffect* (*)(vst::HostCallback)>(symbol("main"));
    if (entry == nullptr) errorText = "the library has no symbol main";
}

PluginHost::~PluginHost() {
    close();
    if (library != nullptr) dlclose(library);
}

void* PluginHost::symbol(const char* name) const {
    return library != nullptr ? dlsym(library, name) : nullptr;
}

bool PluginHost::open() {
    close();
    if (entry == nullptr) return false;
    {
        std::lock_guard<std::mutex> guard(openingLock);
        opening = this;
        aeffect = entry(&PluginHost::callback);
        opening = nullptr;
    }
    if (aeffect != nullptr) aeffect->user = this;
    return aeffect != nullptr;
}

void PluginHost::close() {
    if (aeffect == nullptr) return;
    aeffect->dispatcher(aeffect, vst::effClose, 0, 0, nullptr, 0.0f);
    aeffect = nullptr;
}

void PluginHost::start(float sampleRate, int32_t blockSize) {
    hostSampleRate = sampleRate;
    hostBlockSize = blockSize;
    timeInfo.sampleRate = sampleRate;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(vst::effSetBlockSize, 0, blockSize);
    dispatch(vst::effMainsChanged, 0, 1);
}

intptr_t PluginHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (aeffect == nullptr) return 0;
    return aeffect->dispatcher(aeffect, opcode, index, value, ptr, opt);
}

std::string PluginHost::text(int32_t opcode, int32_t index, intptr_t value, intptr_t* answer) {
    char buffer[256] = {};
    const intptr_t result = dispatch(opcode, index, value, buffer);
    if (answer != nullptr) *answer = result;
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

intptr_t PluginHost::canDo(const char* question) {
    std::string copy = question;  // the opcode takes a char*
    return dispatch(vst::effCanDo, 0, 0, copy.data());
}

void PluginHost::setParameter(int32_t index, float value) {
    if (aeffect != nullptr) aeffect->setParameter(aeffect, index, value);
}

float PluginHost::getParameter(int32_t index) {
    return aeffect != nullptr ? aeffect->getParameter(aeffect, index) : 0.0f;
}

intptr_t PluginHost::sendMidi(std::initializer_list<MidiMessage> messages) {
    return sendMidi(std::vector<MidiMessage>(messages));
}

intptr_t PluginHost::sendMidi(const std::vector<MidiMessage>& messages) {
    std::vector<vst::VstMidiEvent> events(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        vst::VstMidiEvent& e = events[i];
        std::memset(&e, 0, sizeof e);
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof(vst::VstMidiEvent);
        e.deltaFrames = messages[i].deltaFrames;
        e.midiData[0] = static_cast<char>(messages[i].status);
        e.midiData[1] = static_cast<char>(messages[i].data1);
        e.midiData[2] = static_cast<char>(messages[i].data2);
    }
    // VstEvents ends in a two-entry pointer array that hosts over-allocate to
    // numEvents entries; pointer-sized storage keeps it aligned.
    const size_t pointers = messages.size() > 2 ? messages.size() : 2;
    const size_t bytes = offsetof(vst::VstEvents, events) + pointers * sizeof(vst::VstEvent*);
    std::vector<intptr_t> storage((bytes + sizeof(intptr_t) - 1) / sizeof(intptr_t), 0);
    auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
    list->numEvents = static_cast<int32_t>(messages.size());
    for (size_t i = 0; i < messages.size(); ++i)
        list->events[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
    return dispatch(vst::effProcessEvents, 0, 0, list);
}

void PluginHost::runProcess(vst::ProcessProc function, int32_t frames) {
    if (aeffect == nullptr || function == nullptr) return;
    if (frames > 0) {
        left.assign(static_cast<size_t>(frames), kUnwritten);
        right.assign(static_cast<size_t>(frames), kUnwritten);
    }
    float* outputs[2] = {left.data(), right.data()};
    function(aeffect, nullptr, outputs, frames);
    advanceTransport(frames);
}

void PluginHost::renderInto(float* leftOut, float* rightOut, int32_t frames, bool replacing) {
    if (aeffect == nullptr) return;
    vst::ProcessProc function = replacing ? aeffect->processReplacing : aeffect->process;
    if (function == nullptr) return;
    float* outputs[2] = {leftOut, rightOut};
    function(aeffect, nullptr, outputs, frames);
    advanceTransport(frames);
}

void PluginHost::answerLikeARealHost() {
    std::lock_guard<std::mutex> guard(recordsLock);
    realHost = true;
    // Room enough that recording an automation or an edit on the audio
    // thread does not allocate in the middle of a check.
    automated.reserve(4096);
    beginEdit.reserve(4096);
    endEdit.reserve(4096);
    timeInfo = vst::VstTimeInfo{};
    timeInfo.sampleRate = hostSampleRate;
    timeInfo.tempo = 120.0;
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
    timeInfo.flags = vst::kVstTransportPlaying | vst::kVstTransportChanged | vst::kVstPpqPosValid |
                     vst::kVstTempoValid | vst::kVstBarsValid | vst::kVstTimeSigValid;
}

// The transport moves on by the frames just rendered (the host's audio
// thread is the only writer).
void PluginHost::advanceTransport(int32_t frames) {
    if (!realHost || frames <= 0 || (timeInfo.flags & vst::kVstTransportPlaying) == 0) return;
    timeInfo.flags &= ~vst::kVstTransportChanged;
    timeInfo.samplePos += frames;
    if (timeInfo.sampleRate > 0.0) {
        timeInfo.ppqPos = timeInfo.samplePos / timeInfo.sampleRate * timeInfo.tempo / 60.0;
        const double quartersPerBar = timeInfo.timeSigNumerator * 4.0 / timeInfo.timeSigDenominator;
        timeInfo.barStartPos =
            static_cast<double>(static_cast<long long>(timeInfo.ppqPos / quartersPerBar)) * quartersPerBar;
    }
}

void PluginHost::render(int32_t frames) {
    if (aeffect != nullptr) runProcess(aeffect->processReplacing, frames);
}

void PluginHost::process(int32_t frames) {
    if (aeffect != nullptr) runProcess(aeffect->process, frames);
}

int PluginHost::versionQueries() const {
    std::lock_guard<std::mutex> guard(recordsLock);
    return versionCount;
}

std::vector<intptr_t> PluginHost::wantMidiValues() const {
    std::lock_guard<std::mutex> guard(recordsLock);
    return wantMidi;
}

std::vector<Automation> PluginHost::automations() const {
    std::lock_guard<std::mutex> guard(recordsLock);
    return automated;
}

int PluginHost::idleRequests() const {
    std::lock_guard<std::mutex> guard(recordsLock);
    return idleCount;
}

int PluginHost::timeQueries() const {
    std::lock_guard<std::mutex> guard(recordsLock);
    return timeCount;
}

std::vector<int32_t> PluginHost::beginEdits() const {
    std::lock_guard<std::mutex> guard(recordsLock);
    return beginEdit;
}

std::vector<int32_t> PluginHost::endEdits() const {
    std::lock_guard<std::mutex> guard(recordsLock);
    return endEdit;
}

void PluginHost::clearRecords() {
    std::lock_guard<std::mutex> guard(recordsLock);
    versionCount = 0;
    wantMidi.clear();
    automated.clear();
    idleCount = 0;
    timeCount = 0;
    beginEdit.clear();
    endEdit.clear();
    calls.clear();
}

intptr_t PluginHost::answerAsRealHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    {
        std::lock_guard<std::mutex> guard(recordsLock);
        switch (opcode) {
            case vst::audioMasterGetTime:
                ++timeCount;
                return reinterpret_cast<intptr_t>(&timeInfo);
            case vst::audioMasterIdle:
                ++idleCount;
                return 1;
            case vst::audioMasterBeginEdit:
                beginEdit.push_back(index);
                return 1;
            case vst::audioMasterEndEdit:
                endEdit.push_back(index);
                return 1;
            case vst::audioMasterGetSampleRate:
                return static_cast<intptr_t>(hostSampleRate);
            case vst::audioMasterGetBlockSize:
                return hostBlockSize;
            case vst::audioMasterGetVendorString:
                if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "Velmora");
                return ptr != nullptr ? 1 : 0;
            case vst::audioMasterGetProductString:
                if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "Kavo 60 validation host");
                return ptr != nullptr ? 1 : 0;
            case vst::audioMasterCanDo: {
                if (ptr == nullptr) return 0;
                static const char* const yes[] = {"sendVstEvents",    "sendVstMidiEvent", "sendVstTimeInfo",
                                                  "receiveVstEvents", "sizeWindow",       "supplyIdle"};
                for (const char* question : yes)
                    if (std::strcmp(static_cast<const char*>(ptr), question) == 0) return 1;
                return 0;
            }
            default:
                break;
        }
    }
    return answer(opcode, index, value, opt);
}

std::vector<HostCall> PluginHost::hostCalls() const {
    std::lock_guard<std::mutex> guard(recordsLock);
    return calls;
}

void PluginHost::setSizeWindowAnswer(intptr_t answer) {
    std::lock_guard<std::mutex> guard(recordsLock);
    sizeWindowAnswer = answer;
}

intptr_t PluginHost::answer(int32_t opcode, int32_t index, intptr_t value, float opt) {
    std::lock_guard<std::mutex> guard(recordsLock);
    if (opcode != vst::audioMasterVersion) calls.push_back({opcode, index, value, opt});
    switch (opcode) {
        case vst::audioMasterSizeWindow:
            return sizeWindowAnswer;
        case vst::audioMasterVersion:
            ++versionCount;
            return versionAnswer;
        case vst::audioMasterWantMidi:
            wantMidi.push_back(value);
            return 1;
        case vst::audioMasterAutomate:
            automated.push_back({index, opt});
            return 0;
        default:
            return 0;
    }
}

intptr_t KAVO_VSTCALL PluginHost::callback(vst::AEffect* effect, int32_t opcode, int32_t index,
                                           intptr_t value, void* ptr, float opt) {
    PluginHost* host = effect != nullptr && effect->user != nullptr ? static_cast<PluginHost*>(effect->user)
                                                                    : opening.load();
    if (host == nullptr) return opcode == vst::audioMasterVersion ? 2400 : 0;
    if (host->realHost) return host->answerAsRealHost(opcode, index, value, ptr, opt);
    return host->answer(opcode, index, value, opt);
}

}  // namespace kavo::test
