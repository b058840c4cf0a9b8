#include "host/KavoSynth.h"

#include <cmath>
#include <cstring>

#include "host/DenormalGuard.h"
#include "host/FactoryBank.h"
#include "modules/HPF.h"
#include "modules/KavoChorus.h"
#include "synth/KavoArpeggio.h"
#include "synth/KavoVoice.h"
#include "synth/ParameterRamps.h"
#include "synth/ParameterTable.h"
#include "vst/AEffEditor.h"

namespace kavo {

static void copyText(char* destination, const char* text) {
    if (destination != nullptr) std::strcpy(destination, text);
}

KavoSynth::KavoSynth(vst::HostCallback host) : AudioEffectX(host, kProgramCount, kParameterCount) {
    // 2-3: voices table (see the graph), engine, connection manager.
    goEngine = std::make_unique<GoEngine>();
    connections = std::make_unique<ConnectionManager>();
    // 4: the control hub, before every module that connects to it.
    hub = std::make_unique<KavoControl>(goEngine.get(), voiceCount);
    // 5: the MIDI input.
    midiInput = std::make_unique<MidiInput>(goEngine.get(), voiceCount, hub.get());
    // 6: the sound graph: the output module first (it sets the engine to
    // 44100 Hz and is the first module on the sample list), then the rest.
    outputModule = std::make_unique<VSTOutput>(connections.get(), goEngine.get(), hub.get());
    graph = std::make_unique<KavoGraph>();
    buildGraph(*graph, goEngine.get(), connections.get(), hub.get(), outputModule.get(), voiceCount);
    for (int i = 0; i < voiceCount && i < kVoiceCount; ++i) voices[i] = graph->voices[i].get();
    arpeggioSwitch = hub->getOutput("arpeggio_switch");
    // 7: the private program bank, a copy of the factory bank.
    programBank = std::make_unique<ProgramRecord[]>(kProgramCount);
    std::memcpy(programBank.get(), factoryBank, sizeof(ProgramRecord) * kProgramCount);
    // 8: the patch section.
    patchSection = std::make_unique<KavoKeyboard>(connections.get(), voiceCount, hub.get(), midiInput.get(),
                                                  programBank.get(), goEngine.get());
    // 9: the editor (host/KavoSynthEditor.cpp); has-editor follows it.
    createEditor();
    // 10: program 0, then every hub value pushed to the editor.
    if (hub) {
        curProgram = 0;
        setOutputValue(hub->getOutput("patch_change"), 0.0);
        pushValuesToEditor();
    }

    // 11: what the host reads from the record.
    if (host != nullptr) {
        canProcessReplacing(true);
        isSynth(true);
        hasVu(false);
        hasClip(false);
        setNumInputs(0);
        setNumOutputs(2);
        setUniqueID(kUniqueId);
    }
}

KavoSynth::~KavoSynth() {
    // Nothing runs during teardown, so no destructor walks a connection or a
    // list; the graph still goes first so that no module outlives the engine
    // it was built in. Then the engine, the connection manager, the hub and
    // the MIDI input.
    for (KavoVoice*& v : voices) v = nullptr;
    graph.reset();
    outputModule.reset();
    goEngine.reset();
    connections.reset();
    hub.reset();
    midiInput.reset();
}

bool KavoSynth::anyVoiceSounds() {
    // Every voice is asked: the test also puts its modules on the sample list
    // or takes them off.
    bool sounding = false;
    for (KavoVoice* v : voices)
        if (v != nullptr && v->isSounding()) sounding = true;
    return sounding;
}

bool KavoSynth::arpeggioPlays() const {
    // The clock is on the control list exactly while the arpeggiator has
    // notes; it only plays them while switched on.
    return graph->arpeggio && graph->arpeggio->isControlScheduled() && arpeggioSwitch != nullptr &&
           arpeggioSwitch->value != 0.0;
}

void KavoSynth::gridStep() {
    const bool sounding = anyVoiceSounds() || arpeggioPlays();
    if (sounding) {
        setRunning(true);
    } else if (engineRunning && graph->chorusLeft->holdsSilence() && graph->chorusRight->holdsSilence()) {
        // Nothing left to hear: the lines start the next note empty, and the
        // high-pass filter from rest, as in a fresh instrument.
        setRunning(false);
        graph->chorusLeft->clear();
        graph->chorusRight->clear();
        graph->highPass->clear();
    }
    if (!engineRunning) return;
    goEngine->runControlPass();
    // An arpeggio step may have woken a voice: it starts on this sample.
    anyVoiceSounds();
}

void KavoSynth::wakeVoices() {
    if (anyVoiceSounds()) setRunning(true);
}

void KavoSynth::setRunning(bool running) {
    engineRunning = running;
    // While nothing sounds a parameter takes its value at once.
    graph->ramps->setImmediate(!running);
}

void KavoSynth::applyMidi(uint8_t status, uint8_t data1, uint8_t data2) {
    midiInput->handleMidi(status & 0xF0, data1, data2, status & 0x0F);
}

void KavoSynth::renderBlock(float** outputs, int32_t sampleFrames) {
    if (outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr || sampleFrames <= 0) return;
    LockGuard guard(lock);
    DenormalGuard denormals;
    pendingEvents.prepare(sampleFrames);
    const int period = goEngine->controlPeriod;
    int next = 0;  // next pending event
    int32_t done = 0;
    while (done < sampleFrames) {
        // Events on this sample first, so that a note on a grid step is
        // already there when the step asks the voices.
        const bool applied = next < pendingEvents.size() && pendingEvents[next].frame == done;
        for (; next < pendingEvents.size() && pendingEvents[next].frame == done; ++next)
            applyMidi(pendingEvents[next].status, pendingEvents[next].data1, pendingEvents[next].data2);
        const int intoPeriod = static_cast<int>(renderedFrames % period);
        if (intoPeriod == 0)
            gridStep();
        else if (applied)
            wakeVoices();
        int32_t end = done + (period - intoPeriod);
        if (end > sampleFrames) end = sampleFrames;
        if (next < pendingEvents.size() && pendingEvents[next].frame < end) end = pendingEvents[next].frame;
        const int32_t n = end - done;
        if (engineRunning) {
            outputModule->setWritePositions(outputs[0] + done, outputs[1] + done);
            goEngine->runSamplePasses(n);
        } else {
            std::memset(outputs[0] + done, 0, sizeof(float) * static_cast<size_t>(n));
            std::memset(outputs[1] + done, 0, sizeof(float) * static_cast<size_t>(n));
        }
        done = end;
        renderedFrames += n;
    }
    pendingEvents.clear();
    eventsOverflowed = false;
}

void KavoSynth::process(float** inputs, float** outputs, int32_t sampleFrames) {
    (void)inputs;
    renderBlock(outputs, sampleFrames);
}

void KavoSynth::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    (void)inputs;
    renderBlock(outputs, sampleFrames);
}

int32_t KavoSynth::processEvents(vst::VstEvents* events) {
    if (events == nullptr) return 1;
    LockGuard guard(lock);
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const vst::VstEvent* event = events->events[i];
        if (event == nullptr || event->type != vst::kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        const auto status = static_cast<uint8_t>(midi->midiData[0]);
        const auto data1 = static_cast<uint8_t>(midi->midiData[1]);
        const auto data2 = static_cast<uint8_t>(midi->midiData[2]);
        if (!eventsOverflowed && pendingEvents.add(midi->deltaFrames, status, data1, data2)) continue;
        // More than the table holds: what it holds and everything after it
        // acts now, before the block, in the order the host listed it, so
        // nothing is lost and no note-off overtakes its note-on.
        if (!eventsOverflowed) {
            for (int k = 0; k < pendingEvents.size(); ++k)
                applyMidi(pendingEvents[k].status, pendingEvents[k].data1, pendingEvents[k].data2);
            pendingEvents.clear();
            eventsOverflowed = true;
        }
        applyMidi(status, data1, data2);
    }
    return 1;
}

void KavoSynth::setSampleRate(float rate) {
    if (!std::isfinite(rate) || rate < 1.0f || rate > 4.0e6f) return;
    LockGuard guard(lock);
    AudioEffectX::setSampleRate(rate);
    // Every module hears of a new rate from the engine and makes its steps
    // again from what it holds, switch states included: nothing is
    // republished, so a chorus switched off stays off.
    goEngine->setSampleRate(static_cast<int>(rate));
}

void KavoSynth::setBlockSize(int32_t size) {
    AudioEffectX::setBlockSize(size);
}

void KavoSynth::resume() {
    wantEvents(1);
}

int32_t KavoSynth::canDo(char* text) {
    if (text == nullptr) return -1;
    static const char* const yes[] = {"receiveVstEvents", "receiveVstMidiEvent", "midiProgramNames"};
    for (const char* answer : yes)
        if (std::strcmp(text, answer) == 0) return 1;
    return -1;
}

bool KavoSynth::getEffectName(char* name) {
    copyText(name, "VstKavo6");
    return true;
}

bool KavoSynth::getProductString(char* text) {
    copyText(text, "Kavo 60");
    return true;
}

bool KavoSynth::getVendorString(char* text) {
    copyText(text, "Velmora");
    return true;
}

bool KavoSynth::copyProgram(int32_t destination) {
    (void)destination;
    return false;
}

static bool isParameterIndex(int32_t index) {
    return index >= 0 && index < KavoSynth::kParameterCount;
}

void KavoSynth::setParameter(int32_t index, float value) {
    // A non-finite value would reach every handler and poison the voices,
    // and give the editor a control position it cannot draw.
    if (!std::isfinite(value)) return;
    LockGuard guard(lock);
    if (editor != nullptr) editor->setParameter(index, value);
    if (!hub || !isParameterIndex(index)) return;
    Output* output = hub->getOutputAt(index);
    const double v = value;  // compared as double: float 0.1 lies above 0.1
    double quantised = v;
    if (output->kind == TwoState)
        quantised = v > 0.1 ? 1.0 : 0.0;
    else if (output->kind == ThreeState)
        quantised = v < 0.4 ? -1.0 : (v > 0.6 ? 1.0 : 0.0);
    setOutputValue(output, quantised);
}

float KavoSynth::getParameter(int32_t index) {
    LockGuard guard(lock);
    if (!hub || !isParameterIndex(index)) return 0.0f;
    const Output* output = hub->getOutputAt(index);
    const float v = static_cast<float>(output->value);
    return output->kind == ThreeState ? (v + 1.0f) * 0.5f : v;
}

void KavoSynth::getParameterName(int32_t index, char* text) {
    if (text == nullptr) return;
    text[0] = '\0';
    if (!hub || !isParameterIndex(index)) return;
    const Output* output = hub->getOutputAt(index);
    if (output->label != nullptr) std::strcpy(text, output->label);
}

void KavoSynth::getParameterDisplay(int32_t index, char* text) {
    if (text == nullptr) return;
    text[0] = '\0';
    LockGuard guard(lock);
    if (!hub || !isParameterIndex(index)) return;
    float2string(static_cast<float>(hub->getOutputAt(index)->value), text);
}

void KavoSynth::getParameterLabel(int32_t index, char* label) {
    (void)index;
    copyText(label, "roentgen");
}

}  // namespace kavo
