/*
 * Connects the host's calls to one instrument. Each audio call hands its buffers to the
 * instrument's render; MIDI events go into the instrument's queue, and parameter writes go to the
 * editor and the instrument under one hold of the instrument lock. Log lines pile up during
 * audio-side calls and are written out from the dispatcher's listed opcodes and from close. The
 * MIDI program queries build their answers from the instrument's program bank, while
 * midiNamesChanged remembers which channels have yet to hear of a rename.
 */
#include "host/KavoSynth.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/Log.h"
#include "synth/ParameterTable.h"
#include "vst/AEffEditor.h"

namespace kavo {

// A null destination is skipped. No length is passed, so the caller's buffer must have room for
// the text and its terminator.
static void copyText(char* destination, const char* text) {
    if (destination != nullptr) std::strcpy(destination, text);
}

KavoSynth::KavoSynth(vst::HostCallback host) : AudioEffectX(host, kProgramCount, kParameterCount) {
    // The instrument is built as a member; the editor (host/KavoSynthEditor.cpp)
    // comes once every hub output exists, and has-editor follows it.
    createEditor();
    // Program 0 once every listener of the hub, the editor's included, is
    // connected, then every hub value to the editor.
    if (instrument.control() != nullptr) {
        // The same three steps as setProgram, in the same order: the push reads the hub values
        // that selectProgram has just set.
        curProgram = 0;
        instrument.selectProgram(0);
        pushValuesToEditor();
    }

    // What the host reads from the record.
    if (host != nullptr) {
        // With a null host this block is skipped and the record keeps what the base class put
        // there.
        canProcessReplacing(true);
        isSynth(true);
        hasVu(false);
        hasClip(false);
        setNumInputs(0);
        setNumOutputs(2);
        setUniqueID(kUniqueId);
    }
}

// The instrument member goes after this body, and the editor with the base
// class after it, as they always have.
KavoSynth::~KavoSynth() = default;

void KavoSynth::process(float** inputs, float** outputs, int32_t sampleFrames) {
    (void)inputs;
    // Guards the indexing below; the two channel pointers are handed on without being read here.
    if (outputs == nullptr) return;
    instrument.render(outputs[0], outputs[1], sampleFrames);
}

// Same body as process, so a host gets the same result from either entry point.
void KavoSynth::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    (void)inputs;
    if (outputs == nullptr) return;
    instrument.render(outputs[0], outputs[1], sampleFrames);
}

int32_t KavoSynth::processEvents(vst::VstEvents* events) {
    if (events == nullptr) return 1;
    // Declared before the guard, so it is destroyed after it and still covers the release of the
    // lock.
    AudioThreadScope audioThread;
    // Held across the whole list, so no other holder of the lock can come between two events of
    // one block.
    LockGuard guard(instrument.instrumentLock());
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const vst::VstEvent* event = events->events[i];
        // The type is read through the common event header first; the cast below is valid for MIDI
        // records alone.
        if (event == nullptr || event->type != vst::kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        // midiData holds plain char, which is signed on many platforms: a note-on status of 0x90
        // would read as -112 there, and the cast turns it back into 144.
        instrument.queueMidi(midi->deltaFrames, static_cast<uint8_t>(midi->midiData[0]),
                             static_cast<uint8_t>(midi->midiData[1]),
                             static_cast<uint8_t>(midi->midiData[2]));
    }
    return 1;
}

void KavoSynth::setSampleRate(float rate) {
    LockGuard guard(instrument.instrumentLock());
    // The base class learns the rate only after the instrument has accepted it, so a refused rate
    // leaves both on the previous one.
    if (instrument.setSampleRate(rate)) AudioEffectX::setSampleRate(rate);
}

intptr_t KavoSynth::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        // effClose is not in this list because close() drains the log itself.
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
            // Runs before the base class acts, so lines queued earlier come out ahead of what this
            // request may log.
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

// Asks the host for MIDI again at each resume, since some VST 2 hosts send no events to a plug-in
// that has not asked.
void KavoSynth::resume() {
    wantEvents(1);
}

// In VST 2, 1 means yes, -1 no and 0 unknown. A question outside the list gets a firm no, as does
// a null one, and the match is exact, including case.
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

// Turns down any destination; false tells the host that nothing was copied.
bool KavoSynth::copyProgram(int32_t destination) {
    (void)destination;
    return false;
}

static bool isParameterIndex(int32_t index) {
    return KavoInstrument::isParameterIndex(index);
}

void KavoSynth::setParameter(int32_t index, float value) {
    // A non-finite value would give the editor a control position it
    // cannot draw; the instrument ignores it too.
    if (!std::isfinite(value)) return;
    AudioThreadScope audioThread;
    // Covers both the editor and the instrument, so two threads writing the same parameter leave
    // them agreeing on which value came last.
    LockGuard guard(instrument.instrumentLock());
    if (!isParameterIndex(index)) {
        // Outside the table there is no range to convert by, so the editor gets the value as it
        // came and the instrument is not called.
        if (editor != nullptr) editor->setParameter(index, value);
        return;
    }
    // The BEND lever works in -1..1, so host 0 becomes -1 and host 1 becomes 1. The other controls
    // take the host's own figure.
    if (editor != nullptr)
        editor->setParameter(
            index, index == kBenderParameter ? static_cast<float>(parameterFromHost(index, value)) : value);
    instrument.setParameter(index, value);
}

float KavoSynth::getParameter(int32_t index) {
    return instrument.getParameter(index);
}

// Counterpart of the conversion in setParameter, starting from the hub: pushValuesToEditor uses it
// to refresh the controls after a program is loaded.
float KavoSynth::editorValue(int index) const {
    KavoControl* hub = instrument.control();
    // The push walks all hub outputs, so one outside the parameter table would be shown as 0.
    if (hub == nullptr || !isParameterIndex(index)) return 0.0f;
    const double v = hub->getOutputAt(index)->value;
    // The hub already keeps the bender in the lever's -1..1; converting it to the host's range
    // would squeeze it into 0..1.
    return index == kBenderParameter ? static_cast<float>(v) : parameterToHost(index, v);
}

void KavoSynth::getParameterName(int32_t index, char* text) {
    if (text == nullptr) return;
    // Emptied first, so that the early return and an output without a label both leave a valid
    // empty string.
    text[0] = '\0';
    KavoControl* hub = instrument.control();
    if (hub == nullptr || !isParameterIndex(index)) return;
    const Output* output = hub->getOutputAt(index);
    if (output->label != nullptr) std::strcpy(text, output->label);
}

void KavoSynth::getParameterDisplay(int32_t index, char* text) {
    if (text == nullptr) return;
    text[0] = '\0';
    LockGuard guard(instrument.instrumentLock());
    KavoControl* hub = instrument.control();
    if (hub == nullptr || !isParameterIndex(index)) return;
    // The formatter works from the hub's own value, not from the 0..1 figure that the host sees.
    formatParameterValue(index, hub->getOutputAt(index)->value, text);
}

void KavoSynth::getParameterLabel(int32_t index, char* label) {
    if (label == nullptr) return;
    // An index outside the table still writes an empty string, so the host does not read stale
    // text.
    copyText(label, isParameterIndex(index) ? parameterUnitLabel(index) : "");
}

bool KavoSynth::getParameterProperties(int32_t index, vst::ParameterProperties* properties) {
    if (properties == nullptr || !isParameterIndex(index)) return false;
    // Clears the fields that neither branch fills; the flags set below tell the host which ones
    // count.
    std::memset(properties, 0, sizeof *properties);
    // A name longer than the field is cut short and still terminated.
    std::snprintf(properties->label, sizeof properties->label, "%s", parameterTable[index].displayName);
    // 0 stands for a continuous control, described by float steps; other counts are described as
    // integers.
    const int steps = parameterSteps(index);
    if (steps == 0) {
        properties->flags = vst::kParameterUsesFloatStep;
        properties->stepFloat = 0.01f;
        properties->smallStepFloat = 0.001f;
        properties->largeStepFloat = 0.1f;
        return true;
    }
    properties->flags = vst::kParameterUsesIntegerMinMax | vst::kParameterUsesIntStep;
    // Two positions give the range 0..1 and the switch flag as well; three give 0..2 without it.
    if (steps == 2) properties->flags |= vst::kParameterIsSwitch;
    properties->minInteger = 0;
    properties->maxInteger = steps - 1;
    properties->stepInteger = 1;
    // The coarse step is one position too, so no position is jumped over.
    properties->largeStepInteger = 1;
    return true;
}

static bool isMidiChannel(int32_t channel) {
    return channel >= 0 && channel < 16;
}

void KavoSynth::describeMidiProgram(int program, vst::MidiProgramName* name) const {
    name->thisProgramIndex = program;
    std::memset(name->name, 0, sizeof name->name);
    const char* field = instrument.programs()[program].name;  // always terminated within its 40 bytes
    // Copies at most 39 bytes and leaves the terminator to the memset above. A name of 12
    // characters copies 12 bytes, and the rest of the field stays zero.
    std::memcpy(name->name, field, strnlen(field, sizeof(ProgramRecord::name) - 1));
    // Callers have checked 0..127, which fits a char whether or not it is signed.
    name->midiProgram = static_cast<char>(program);
    // -1 in both bank fields means that no bank select goes with the program.
    name->midiBankMsb = -1;
    name->midiBankLsb = -1;
    name->reserved = 0;
    // Points at the single category that getMidiProgramCategory describes.
    name->parentCategoryIndex = 0;
    name->flags = 0;
}

int32_t KavoSynth::getMidiProgramName(int32_t channel, vst::MidiProgramName* name) {
    if (name == nullptr || !isMidiChannel(channel)) return 0;
    // The record carries the question as well as the answer: the host puts the wanted index in it
    // before calling.
    const int32_t program = name->thisProgramIndex;
    if (program < 0 || program >= kProgramCount) return 0;
    LockGuard guard(instrument.instrumentLock());
    if (instrument.programs() == nullptr) return 0;
    describeMidiProgram(program, name);
    // The number of programs, not the index, so 0 can stand for failure.
    return kProgramCount;
}

int32_t KavoSynth::getCurrentMidiProgram(int32_t channel, vst::MidiProgramName* current) {
    if (current == nullptr || !isMidiChannel(channel)) return 0;
    LockGuard guard(instrument.instrumentLock());
    if (instrument.programs() == nullptr) return 0;
    const int32_t program = instrument.currentMidiProgram();
    if (program < 0 || program >= kProgramCount) return 0;
    describeMidiProgram(program, current);
    // The index itself, so program 0 also returns 0; the filled record is what shows success.
    return program;
}

int32_t KavoSynth::getMidiProgramCategory(int32_t channel, vst::MidiProgramCategory* category) {
    if (category == nullptr || !isMidiChannel(channel) || category->thisCategoryIndex != 0) return 0;
    // -1 marks a category without a parent.
    category->parentCategoryIndex = -1;
    category->flags = 0;
    std::memset(category->name, 0, sizeof category->name);
    std::snprintf(category->name, sizeof category->name, "%s", "Factory");
    return 1;
}

bool KavoSynth::hasMidiProgramsChanged(int32_t channel) {
    if (!isMidiChannel(channel)) return false;
    LockGuard guard(instrument.instrumentLock());
    // Reads and clears the channel's bit under one lock. After a rename sets 0xFFFF, channel 3 has
    // bit 0x8: its first query returns true and leaves 0xFFF7, its second returns false, and the
    // other channels still have their news waiting.
    const uint32_t bit = 1u << channel;
    const bool changed = (midiNamesChanged & bit) != 0;
    midiNamesChanged &= ~bit;
    return changed;
}

}  // namespace kavo
