/*
 * Holds one plug-in library and at most one live effect, and turns the test's calls into calls on
 * the effect's record. The constructor finds the entry point, open() creates the effect through
 * it, and start() passes on the audio format before the render calls. Without an effect, these
 * calls do nothing or answer 0 or an empty text.
 */
#include "support/PluginHost.h"

#include "hostkit/EventList.h"
#include "hostkit/PluginCalls.h"

namespace kavo::test {

PluginHost::PluginHost(intptr_t versionAnswer, const char* libraryPath) {
    // The answers are set before open() runs the entry point, because a plug-in may question the
    // host from inside it.
    core.setVersionAnswer(versionAnswer);
    core.setProduct("Kavo 60 validation host");
    core.setSizeWindowAnswer(1);
    core.keepRecords(true);
    // On failure entry stays null, which makes open() return false.
    if (!library.open(libraryPath, errorText)) return;
    entry = reinterpret_cast<hostkit::EntryPoint>(symbol("main"));
    if (entry == nullptr) errorText = "the library has no symbol main";
}

PluginHost::~PluginHost() {
    // effClose runs code inside the library, so the effect must go before the library is unloaded.
    close();
    library.close();
}

void* PluginHost::symbol(const char* name) const {
    return library.symbol(name);
}

bool PluginHost::open() {
    close();
    if (entry == nullptr) return false;
    aeffect = core.create(entry);
    return aeffect != nullptr;
}

void PluginHost::close() {
    if (aeffect == nullptr) return;
    aeffect->dispatcher(aeffect, vst::effClose, 0, 0, nullptr, 0.0f);
    // Makes a second close(), such as the destructor's, return early instead of calling through a
    // record that is gone.
    aeffect = nullptr;
}

void PluginHost::start(float sampleRate, int32_t blockSize) {
    core.setAudio(sampleRate, blockSize);
    if (aeffect != nullptr) hostkit::start(aeffect, sampleRate, blockSize);
}

intptr_t PluginHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return aeffect != nullptr ? hostkit::dispatch(aeffect, opcode, index, value, ptr, opt) : 0;
}

std::string PluginHost::text(int32_t opcode, int32_t index, intptr_t value, intptr_t* answer) {
    if (aeffect != nullptr) return hostkit::text(aeffect, opcode, index, value, answer);
    if (answer != nullptr) *answer = 0;
    return "";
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
    // The explicit vector selects the other overload; passing messages on as it is would call this
    // one again without end.
    return sendMidi(std::vector<MidiMessage>(messages));
}

intptr_t PluginHost::sendMidi(const std::vector<MidiMessage>& messages) {
    // Sized for the whole batch and alive until dispatch() returns, so the messages arrive in one
    // call.
    hostkit::EventList events(static_cast<int>(messages.size()));
    for (const MidiMessage& m : messages) events.add(m.status, m.data1, m.data2, m.deltaFrames);
    return dispatch(vst::effProcessEvents, 0, 0, events.list());
}

void PluginHost::runProcess(vst::ProcessProc function, int32_t frames) {
    if (aeffect == nullptr || function == nullptr) return;
    // A negative count cast to size_t would become a huge length, so it must not reach assign().
    if (frames > 0) {
        left.assign(static_cast<size_t>(frames), kUnwritten);
        right.assign(static_cast<size_t>(frames), kUnwritten);
    }
    float* outputs[2] = {left.data(), right.data()};
    function(aeffect, nullptr, outputs, frames);
    // Moved only after the call, so that during a block the transport still shows the block's
    // start.
    core.advanceTransport(frames);
}

void PluginHost::renderInto(float* leftOut, float* rightOut, int32_t frames, bool replacing) {
    if (aeffect == nullptr) return;
    vst::ProcessProc function = replacing ? aeffect->processReplacing : aeffect->process;
    if (function == nullptr) return;
    float* outputs[2] = {leftOut, rightOut};
    function(aeffect, nullptr, outputs, frames);
    core.advanceTransport(frames);
}

void PluginHost::render(int32_t frames) {
    if (aeffect != nullptr) runProcess(aeffect->processReplacing, frames);
}

void PluginHost::process(int32_t frames) {
    if (aeffect != nullptr) runProcess(aeffect->process, frames);
}

}  // namespace kavo::test
