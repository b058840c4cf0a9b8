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

void PluginHost::clearRecords() {
    std::lock_guard<std::mutex> guard(recordsLock);
    versionCount = 0;
    wantMidi.clear();
    automated.clear();
    calls.clear();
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
                                           intptr_t value, void*, float opt) {
    PluginHost* host = effect != nullptr && effect->user != nullptr ? static_cast<PluginHost*>(effect->user)
                                                                    : opening.load();
    if (host == nullptr) return opcode == vst::audioMasterVersion ? 2400 : 0;
    return host->answer(opcode, index, value, opt);
}

}  // namespace kavo::test
