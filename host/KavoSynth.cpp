#include "host/KavoSynth.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/Log.h"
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
    configureLogFromEnvironment();
    // The engine and the connection manager first: every module is built on them.
    goEngine = std::make_unique<GoEngine>();
    connections = std::make_unique<ConnectionManager>();
    // The control hub, before every module that connects to it.
    hub = std::make_unique<KavoControl>(goEngine.get(), voiceCount);
    // The MIDI input, which the patch section below drives.
    midiInput = std::make_unique<MidiInput>(goEngine.get(), voiceCount, hub.get());
    // The sound graph: the output module first (it sets the engine to
    // 44100 Hz and is the first module on the sample list), then the rest.
    outputModule = std::make_unique<VSTOutput>(connections.get(), goEngine.get(), hub.get());
    graph = std::make_unique<KavoGraph>();
    buildGraph(*graph, goEngine.get(), connections.get(), hub.get(), outputModule.get(), voiceCount);
    for (int i = 0; i < voiceCount && i < kVoiceCount; ++i) voices[i] = graph->voices[i].get();
    midiInput->setSoundOffAction([](void* g) { silence(*static_cast<KavoGraph*>(g)); }, graph.get());
    arpeggioSwitch = hub->getOutput("arpeggio_switch");
    // The private program bank, a copy of the factory bank, for the patch section.
    programBank = std::make_unique<ProgramRecord[]>(kProgramCount);
    std::memcpy(programBank.get(), factoryBank, sizeof(ProgramRecord) * kProgramCount);
    // The patch section: it needs the hub, the MIDI input and the bank.
    patchSection = std::make_unique<KavoKeyboard>(connections.get(), voiceCount, hub.get(), midiInput.get(),
                                                  programBank.get(), goEngine.get());
    // The editor (host/KavoSynthEditor.cpp), once every hub output exists; has-editor follows it.
    createEditor();
    // Program 0 once every listener of the hub is connected, then every hub value to the editor.
    if (hub) {
        curProgram = 0;
        setOutputValue(hub->getOutput("patch_change"), 0.0);
        pushValuesToEditor();
    }

    // What the host reads from the record.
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
    AudioThreadScope audioThread;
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
        // Still stopped after a step of the grid: until the next event
        // nothing runs or is written, so every step up to it would find the
        // same, and the stretch is silence.
        if (!engineRunning && intoPeriod == 0) end = sampleFrames;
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
    AudioThreadScope audioThread;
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

intptr_t KavoSynth::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case vst::effOpen:
        case vst::effGetProgramName:
        case vst::effGetParamLabel:
        case vst::effGetParamDisplay:
        case vst::effGetParamName:
        case vst::effSetSampleRate:
        case vst::effSetBlockSize:
        case vst::effMainsChanged:
        case vst::effEditGetRect:
        case vst::effEditOpen:
        case vst::effEditClose:
        case vst::effEditIdle:
        case vst::effGetProgramNameIndexed:
        case vst::effGetEffectName:
        case vst::effGetVendorString:
        case vst::effGetProductString:
        case vst::effIdle:
        case vst::effGetParameterProperties:
            drainLog();
            break;
        default:
            break;
    }
    return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
}

void KavoSynth::close() {
    drainLog();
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
    AudioThreadScope audioThread;
    LockGuard guard(lock);
    if (!isParameterIndex(index)) {
        if (editor != nullptr) editor->setParameter(index, value);
        return;
    }
    const double v = parameterFromHost(index, value);
    if (editor != nullptr)
        editor->setParameter(index, index == kBenderParameter ? static_cast<float>(v) : value);
    if (!hub) return;
    if (index == kChorusOffParameter) {
        // A push button: it turns both lines off and is itself never on, so
        // the saved chorus switches alone say what the chorus does.
        if (v != 0.0) {
            setOutputValue(hub->getOutputAt(kChorusIParameter), 0.0);
            setOutputValue(hub->getOutputAt(kChorusIIParameter), 0.0);
        }
        return;
    }
    setOutputValue(hub->getOutputAt(index), v);
}

float KavoSynth::getParameter(int32_t index) {
    LockGuard guard(lock);
    if (!hub || !isParameterIndex(index)) return 0.0f;
    return parameterToHost(index, hub->getOutputAt(index)->value);
}

float KavoSynth::editorValue(int index) const {
    if (!hub || !isParameterIndex(index)) return 0.0f;
    const double v = hub->getOutputAt(index)->value;
    return index == kBenderParameter ? static_cast<float>(v) : parameterToHost(index, v);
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
    formatParameterValue(index, hub->getOutputAt(index)->value, text);
}

void KavoSynth::getParameterLabel(int32_t index, char* label) {
    if (label == nullptr) return;
    copyText(label, isParameterIndex(index) ? parameterUnitLabel(index) : "");
}

bool KavoSynth::getParameterProperties(int32_t index, vst::ParameterProperties* properties) {
    if (properties == nullptr || !isParameterIndex(index)) return false;
    std::memset(properties, 0, sizeof *properties);
    std::snprintf(properties->label, sizeof properties->label, "%s", parameterTable[index].displayName);
    const int steps = parameterSteps(index);
    if (steps == 0) {
        properties->flags = vst::kParameterUsesFloatStep;
        properties->stepFloat = 0.01f;
        properties->smallStepFloat = 0.001f;
        properties->largeStepFloat = 0.1f;
        return true;
    }
    properties->flags = vst::kParameterUsesIntegerMinMax | vst::kParameterUsesIntStep;
    if (steps == 2) properties->flags |= vst::kParameterIsSwitch;
    properties->minInteger = 0;
    properties->maxInteger = steps - 1;
    properties->stepInteger = 1;
    properties->largeStepInteger = 1;
    return true;
}

static bool isMidiChannel(int32_t channel) {
    return channel >= 0 && channel < 16;
}

void KavoSynth::describeMidiProgram(int program, vst::MidiProgramName* name) const {
    name->thisProgramIndex = program;
    std::memset(name->name, 0, sizeof name->name);
    const char* field = programBank[program].name;  // always terminated within its 40 bytes
    std::memcpy(name->name, field, strnlen(field, sizeof(ProgramRecord::name) - 1));
    name->midiProgram = static_cast<char>(program);
    name->midiBankMsb = -1;
    name->midiBankLsb = -1;
    name->reserved = 0;
    name->parentCategoryIndex = 0;
    name->flags = 0;
}

int32_t KavoSynth::getMidiProgramName(int32_t channel, vst::MidiProgramName* name) {
    if (name == nullptr || !isMidiChannel(channel)) return 0;
    const int32_t program = name->thisProgramIndex;
    if (program < 0 || program >= kProgramCount) return 0;
    LockGuard guard(lock);
    if (!programBank) return 0;
    describeMidiProgram(program, name);
    return kProgramCount;
}

int32_t KavoSynth::getCurrentMidiProgram(int32_t channel, vst::MidiProgramName* current) {
    if (current == nullptr || !isMidiChannel(channel)) return 0;
    LockGuard guard(lock);
    if (!programBank) return 0;
    // Host selections and MIDI program changes both load through
    // "patch_change", which keeps the number of the last one.
    int32_t program = curProgram;
    const Output* patch = hub ? hub->getOutputAt(KavoControl::kPatchChange) : nullptr;
    if (patch != nullptr && patch->value >= 0.0 && patch->value < kProgramCount)
        program = static_cast<int32_t>(patch->value);
    if (program < 0 || program >= kProgramCount) return 0;
    describeMidiProgram(program, current);
    return program;
}

int32_t KavoSynth::getMidiProgramCategory(int32_t channel, vst::MidiProgramCategory* category) {
    if (category == nullptr || !isMidiChannel(channel) || category->thisCategoryIndex != 0) return 0;
    category->parentCategoryIndex = -1;
    category->flags = 0;
    std::memset(category->name, 0, sizeof category->name);
    std::snprintf(category->name, sizeof category->name, "%s", "Factory");
    return 1;
}

bool KavoSynth::hasMidiProgramsChanged(int32_t channel) {
    if (!isMidiChannel(channel)) return false;
    LockGuard guard(lock);
    const uint32_t bit = 1u << channel;
    const bool changed = (midiNamesChanged & bit) != 0;
    midiNamesChanged &= ~bit;
    return changed;
}

}  // namespace kavo
