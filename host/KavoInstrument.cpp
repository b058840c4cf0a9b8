#include "host/KavoInstrument.h"

#include <cmath>
#include <cstring>

#include "engine/Log.h"
#include "host/DenormalGuard.h"
#include "host/FactoryBank.h"
#include "modules/HPF.h"
#include "modules/KavoChorus.h"
#include "synth/KavoArpeggio.h"
#include "synth/KavoVoice.h"
#include "synth/ParameterRamps.h"

namespace kavo {

namespace {

constexpr size_t kNameField = sizeof(ProgramRecord::name);  // 40 bytes, always terminated

}  // namespace

KavoInstrument::KavoInstrument() {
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
}

KavoInstrument::~KavoInstrument() {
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

bool KavoInstrument::anyVoiceSounds() {
    // Every voice is asked: the test also puts its modules on the sample list
    // or takes them off.
    bool sounding = false;
    for (KavoVoice* v : voices)
        if (v != nullptr && v->isSounding()) sounding = true;
    return sounding;
}

bool KavoInstrument::arpeggioPlays() const {
    // The clock is on the control list exactly while the arpeggiator has
    // notes; it only plays them while switched on.
    return graph->arpeggio && graph->arpeggio->isControlScheduled() && arpeggioSwitch != nullptr &&
           arpeggioSwitch->value != 0.0;
}

void KavoInstrument::gridStep() {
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

void KavoInstrument::wakeVoices() {
    if (anyVoiceSounds()) setRunning(true);
}

void KavoInstrument::setRunning(bool running) {
    engineRunning = running;
    // While nothing sounds a parameter takes its value at once.
    graph->ramps->setImmediate(!running);
}

void KavoInstrument::applyMidi(uint8_t status, uint8_t data1, uint8_t data2) {
    midiInput->handleMidi(status & 0xF0, data1, data2, status & 0x0F);
}

void KavoInstrument::render(float* left, float* right, int32_t sampleFrames) {
    if (left == nullptr || right == nullptr || sampleFrames <= 0) return;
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
            outputModule->setWritePositions(left + done, right + done);
            goEngine->runSamplePasses(n);
        } else {
            std::memset(left + done, 0, sizeof(float) * static_cast<size_t>(n));
            std::memset(right + done, 0, sizeof(float) * static_cast<size_t>(n));
        }
        done = end;
        renderedFrames += n;
    }
    pendingEvents.clear();
    eventsOverflowed = false;
}

void KavoInstrument::queueMidi(int32_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
    AudioThreadScope audioThread;
    LockGuard guard(lock);
    if (!eventsOverflowed && pendingEvents.add(frame, status, data1, data2)) return;
    // More than the table holds: what it holds and everything after it
    // acts now, before the block, in the order it was queued, so nothing
    // is lost and no note-off overtakes its note-on.
    if (!eventsOverflowed) {
        for (int k = 0; k < pendingEvents.size(); ++k)
            applyMidi(pendingEvents[k].status, pendingEvents[k].data1, pendingEvents[k].data2);
        pendingEvents.clear();
        eventsOverflowed = true;
    }
    applyMidi(status, data1, data2);
}

bool KavoInstrument::setSampleRate(float rate) {
    if (!std::isfinite(rate) || rate < 1.0f || rate > 4.0e6f) return false;
    LockGuard guard(lock);
    // Every module hears of a new rate from the engine and makes its steps
    // again from what it holds, switch states included: nothing is
    // republished, so a chorus switched off stays off.
    goEngine->setSampleRate(static_cast<int>(rate));
    return true;
}

void KavoInstrument::setParameter(int32_t index, float value) {
    // A non-finite value would reach every handler and poison the voices.
    if (!std::isfinite(value) || !isParameterIndex(index)) return;
    LockGuard guard(lock);
    const double v = parameterFromHost(index, value);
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

float KavoInstrument::getParameter(int32_t index) {
    LockGuard guard(lock);
    if (!hub || !isParameterIndex(index)) return 0.0f;
    return parameterToHost(index, hub->getOutputAt(index)->value);
}

bool KavoInstrument::selectProgram(int32_t number) {
    LockGuard guard(lock);
    if (!hub || number < 0 || number >= kProgramCount) return false;
    program = number;
    setOutputValue(hub->getOutputAt(KavoControl::kPatchChange), static_cast<double>(number));
    return true;
}

int32_t KavoInstrument::currentMidiProgram() {
    LockGuard guard(lock);
    // Host selections and MIDI program changes both load through
    // "patch_change", which keeps the number of the last one.
    int32_t number = program;
    const Output* patch = hub ? hub->getOutputAt(KavoControl::kPatchChange) : nullptr;
    if (patch != nullptr && patch->value >= 0.0 && patch->value < kProgramCount)
        number = static_cast<int32_t>(patch->value);
    return number;
}

bool KavoInstrument::setProgramName(const char* name) {
    if (name == nullptr) return false;
    LockGuard guard(lock);
    if (!programBank || program < 0 || program >= kProgramCount) return false;
    char* field = programBank[program].name;
    // At most 39 characters, so the field always ends in a terminator; a
    // name without one is read no further than that.
    const size_t length = strnlen(name, kNameField - 1);
    std::memcpy(field, name, length);
    std::memset(field + length, 0, kNameField - length);
    return true;
}

bool KavoInstrument::programName(int32_t index, char* text) {
    if (text == nullptr || index < 0 || index >= kProgramCount) return false;
    LockGuard guard(lock);
    if (!programBank) return false;
    // A record's name with its terminator; never read past the field.
    const char* field = programBank[index].name;
    const size_t length = strnlen(field, kNameField - 1);
    std::memcpy(text, field, length);
    text[length] = '\0';
    return true;
}

}  // namespace kavo
