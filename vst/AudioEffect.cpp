/*
 * Connects a host's C-style calls to a C++ object and back. The constructor fills the AEffect
 * record with static callbacks and a pointer to the object; a host call enters through one of
 * them, recovers the object and lands in a virtual method. Opcodes reach AudioEffectX::dispatcher
 * first when the object is of that class, and what it does not handle goes on to
 * AudioEffect::dispatcher. Calls in the other direction go through callHost. The record is a
 * member of the object, so both end together when the close opcode arrives.
 */
#include "vst/AudioEffect.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "vst/AEffEditor.h"

namespace vst {

namespace {

// Static callbacks: recover the object from the record and forward.
AudioEffect* objectOf(AEffect* effect) {
    // The cast from void* is valid because the constructor stores an AudioEffect*; storing a
    // pointer of a derived type instead could give a wrong address under multiple inheritance.
    return effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

intptr_t KAVO_VSTCALL dispatchEntry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt) {
    AudioEffect* object = objectOf(effect);
    if (object == nullptr) return 0;
    // Closing is handled here and not in dispatcher, since the object must not be running one of
    // its own methods when it is deleted. close() comes first, while the derived class is still
    // whole and its override can run. The record dies with the object, so the effect pointer is
    // invalid after this returns.
    if (opcode == effClose) {
        object->close();
        delete object;
        return 1;
    }
    return object->dispatcher(opcode, index, value, ptr, opt);
}

void KAVO_VSTCALL processEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    if (AudioEffect* object = objectOf(effect)) object->process(inputs, outputs, frames);
}

void KAVO_VSTCALL processReplacingEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    if (AudioEffect* object = objectOf(effect)) object->processReplacing(inputs, outputs, frames);
}

void KAVO_VSTCALL setParameterEntry(AEffect* effect, int32_t index, float value) {
    if (AudioEffect* object = objectOf(effect)) object->setParameter(index, value);
}

float KAVO_VSTCALL getParameterEntry(AEffect* effect, int32_t index) {
    AudioEffect* object = objectOf(effect);
    return object != nullptr ? object->getParameter(index) : 0.0f;
}

}  // namespace

AudioEffect::AudioEffect(HostCallback host, int32_t programCount, int32_t parameterCount)
    : audioMaster(host), numPrograms(programCount), numParams(parameterCount) {
    // Must precede the assignments below. It also leaves flags at zero, so abilities such as
    // replacing audio or having an editor stay unannounced until the matching setter is called.
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    // The counts are held twice: the host reads these, while the range checks in the dispatchers
    // use numPrograms and numParams. Code that changes one must change the other.
    cEffect.numPrograms = programCount;
    cEffect.numParams = parameterCount;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
}

AudioEffect::~AudioEffect() {
    // Runs after the derived destructors, so the editor's destructor must not use the derived part
    // of the effect.
    delete editor;
    editor = nullptr;
}

void AudioEffect::setFlag(int32_t flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
    // Registering the same editor again must do nothing; otherwise the delete below would free it
    // and the pointer kept would dangle. Passing null removes the current editor and clears the
    // editor flag.
    if (newEditor == editor) return;
    delete editor;
    editor = newEditor;
    hasEditor(editor != nullptr);
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return audioMaster != nullptr ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setParameterAutomated(int32_t index, float value) {
    // The new value is in place before the host hears of it, so a host that reads the parameter
    // back during the callback gets the current one.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::beginEdit(int32_t index) {
    callHost(audioMasterBeginEdit, index);
}

void AudioEffect::endEdit(int32_t index) {
    callHost(audioMasterEndEdit, index);
}

void AudioEffect::getProgramName(char* name) {
    if (name != nullptr) name[0] = '\0';
}

void AudioEffect::getParameterLabel(int32_t, char* label) {
    if (label != nullptr) label[0] = '\0';
}

void AudioEffect::getParameterDisplay(int32_t, char* text) {
    if (text != nullptr) text[0] = '\0';
}

void AudioEffect::getParameterName(int32_t, char* text) {
    if (text != nullptr) text[0] = '\0';
}

void AudioEffect::process(float**, float**, int32_t) {}
void AudioEffect::processReplacing(float**, float**, int32_t) {}

void AudioEffect::float2string(float value, char* text) {
    if (text == nullptr) return;
    // Tested first because comparisons with NaN are false, so it would slip past the magnitude
    // check below. Both infinities give "Huge!".
    if (!std::isfinite(value)) {
        std::strcpy(text, std::isnan(value) ? "NaN" : "Huge!");
        return;
    }
    // Eight characters in all, sign and decimal point included: as many
    // decimals as fit after the integer digits.
    const double v = value;
    const double magnitude = std::fabs(v);
    // Seven integer digits are the limit because a minus sign then fills the eighth place.
    // 12345678 is therefore "Huge!" too, although it would fit unsigned.
    if (magnitude >= 1.0e7) {
        std::strcpy(text, "Huge!");
        return;
    }
    int integerDigits = 1;
    // Values below 1 keep the count at 1 for the leading zero. 250 passes the limits 10 and 100,
    // giving 3 digits and 8 - 0 - 3 - 1 = 4 decimals: "250.0000".
    for (double limit = 10.0; magnitude >= limit && integerDigits < 8; limit *= 10.0) ++integerDigits;
    const int sign = v < 0.0 ? 1 : 0;
    int decimals = 8 - sign - integerDigits - 1;
    // Reached by negative numbers with seven integer digits: -1234567 gives 8 - 1 - 7 - 1 = -1,
    // and with no decimals no point is printed, so the text is exactly eight characters.
    if (decimals < 0) decimals = 0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    // Rounding can add an integer digit: -9.999999 with 5 decimals prints as "-10.00000", nine
    // characters, and one decimal less gives "-10.0000". Negative zero also comes here, as its
    // sign is printed but not counted above.
    if (std::strlen(buffer) > 8)
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals > 0 ? decimals - 1 : 0, v);
    size_t length = std::strlen(buffer);
    if (length > 8) length = 8;
    // The copy leaves out the terminator, which is added after it; at most 8 + 1 bytes are
    // written.
    std::memcpy(text, buffer, length);
    text[length] = '\0';
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effSetProgram:
            // Compared at full width before narrowing: where intptr_t has 64 bits, 4294967296
            // would otherwise shrink to program 0. With 8 programs, 0 to 7 pass and other values
            // leave the program unchanged.
            if (value >= 0 && value < numPrograms) setProgram(static_cast<int32_t>(value));
            return 0;
        case effGetProgram:
            return getProgram();
        case effSetProgramName:
            if (text != nullptr) setProgramName(text);
            return 0;
        case effGetProgramName:
            if (text != nullptr) getProgramName(text);
            return 0;
        case effGetParamLabel:
            if (text != nullptr) getParameterLabel(index, text);
            return 0;
        case effGetParamDisplay:
            if (text != nullptr) getParameterDisplay(index, text);
            return 0;
        case effGetParamName:
            if (text != nullptr) getParameterName(index, text);
            return 0;
        case effSetSampleRate:
            setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            setBlockSize(static_cast<int32_t>(value));
            return 0;
        case effMainsChanged:
            if (value != 0)
                resume();
            else
                suspend();
            return 0;
        case effEditGetRect:
            if (editor == nullptr || ptr == nullptr) return 0;
            // ptr is the address of a pointer, which getRect can set to a rectangle; for
            // effEditOpen below, ptr is handed on as it came.
            return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        case effEditOpen:
            if (editor == nullptr || ptr == nullptr) return 0;
            return editor->open(ptr) ? 1 : 0;
        case effEditClose:
            if (editor != nullptr) editor->close();
            return 0;
        case effEditIdle:
            if (editor != nullptr) editor->idle();
            return 0;
        case effIdentify:
            // A fixed answer, separate from the record's uniqueID, which setUniqueID can change.
            return fourCharCode('N', 'v', 'E', 'f');
        case effGetChunk:
            if (ptr == nullptr) return 0;
            // A nonzero index selects a single preset. The result is passed back to the host
            // unchanged; effSetChunk takes the byte count in value.
            return getChunk(static_cast<void**>(ptr), index != 0);
        case effSetChunk:
            if (ptr == nullptr) return 0;
            return setChunk(ptr, static_cast<int32_t>(value), index != 0);
        default:
            return 0;
    }
}

AudioEffectX::AudioEffectX(HostCallback host, int32_t programCount, int32_t parameterCount)
    : AudioEffect(host, programCount, parameterCount) {}

int32_t AudioEffectX::getPlugCategory() {
    // Derived from the flag on each call, so isSynth must have been set before the host asks.
    return (cEffect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

void AudioEffectX::wantEvents(int32_t filter) {
    callHost(audioMasterWantMidi, 0, filter, nullptr, 0.0f);
}

bool AudioEffectX::sizeWindow(int32_t width, int32_t height) {
    // Sizes of zero or less are refused without troubling the host. Otherwise width travels as
    // index and height as value; with no host, callHost gives 0 and the result is false.
    if (width <= 0 || height <= 0) return false;
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effProcessEvents:
            return processEvents(static_cast<VstEvents*>(ptr));
        case effCanBeAutomated:
            // With 10 parameters, indices 0 to 9 answer 1; the base class makes no such check on
            // parameter indices.
            return index >= 0 && index < numParams ? 1 : 0;
        case effGetProgramNameIndexed:
            if (text == nullptr) return 0;
            // The arguments swap places: the category arrives in value and the program number in
            // index.
            return getProgramNameIndexed(static_cast<int32_t>(value), index, text) ? 1 : 0;
        case effCopyProgram:
            return copyProgram(index) ? 1 : 0;
        case effGetParameterProperties:
            if (ptr == nullptr) return 0;
            return getParameterProperties(index, static_cast<ParameterProperties*>(ptr)) ? 1 : 0;
        case effGetMidiProgramName:
            if (ptr == nullptr) return 0;
            return getMidiProgramName(index, static_cast<MidiProgramName*>(ptr));
        case effGetCurrentMidiProgram:
            if (ptr == nullptr) return 0;
            return getCurrentMidiProgram(index, static_cast<MidiProgramName*>(ptr));
        case effGetMidiProgramCategory:
            if (ptr == nullptr) return 0;
            return getMidiProgramCategory(index, static_cast<MidiProgramCategory*>(ptr));
        case effHasMidiProgramsChanged:
            return hasMidiProgramsChanged(index) ? 1 : 0;
        case effGetPlugCategory:
            return getPlugCategory();
        case effGetEffectName:
            if (text == nullptr) return 0;
            return getEffectName(text) ? 1 : 0;
        case effGetVendorString:
            if (text == nullptr) return 0;
            return getVendorString(text) ? 1 : 0;
        case effGetProductString:
            if (text == nullptr) return 0;
            return getProductString(text) ? 1 : 0;
        case effGetVendorVersion:
            return getVendorVersion();
        case effCanDo:
            if (text == nullptr) return 0;
            return canDo(text);
        case effGetVstVersion:
            return getVstVersion();
        case effGetTailSize:
        case effIdle:
        case effStartProcess:
        case effStopProcess:
        case effSetBypass:
            // The same answer the base class default would give; no virtual method is called, so a
            // derived class that needs to react must override dispatcher.
            return 0;
        default:
            // A further override of dispatcher has to end the same way, or the base opcodes such
            // as program, editor and sample rate calls stop working.
            return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

}  // namespace vst
