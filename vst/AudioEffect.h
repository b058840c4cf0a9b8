// Plug-in side of the VST 2 interface: base classes that own the AEffect
// record, turn host opcodes into virtual calls, and keep program number,
// sample rate and block size. The instrument derives from AudioEffectX and
// overrides what it answers; everything else keeps the behaviour here.
#pragma once

#include <cstdint>

#include "vst/AEffect.h"

namespace vst {

class AEffEditor;

class AudioEffect {
public:
    // host may be null (no host present). The record's object field points
    // back at this object; the static callbacks recover it from there.
    AudioEffect(HostCallback host, int32_t programCount, int32_t parameterCount);
    // Deletes the registered editor.
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }

    // Routes an opcode to the operations below. Null pointers where an
    // opcode expects a buffer are answered with 0 and touch nothing.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    virtual void setProgram(int32_t program) { curProgram = program; }
    virtual int32_t getProgram() { return curProgram; }
    virtual void setProgramName(char* name) { (void)name; }
    virtual void getProgramName(char* name);  // empty

    virtual void setParameter(int32_t index, float value) { (void)index, (void)value; }
    virtual float getParameter(int32_t index) { return (void)index, 0.0f; }
    // setParameter, then tells the host (audioMasterAutomate, index, value).
    virtual void setParameterAutomated(int32_t index, float value);
    // The user starts and ends a gesture on parameter index (a drag, a
    // click, a wheel step): audioMasterBeginEdit / audioMasterEndEdit, so
    // the host can group the automation writes in between (touch
    // automation, one undo step).
    virtual void beginEdit(int32_t index);
    virtual void endEdit(int32_t index);
    virtual void getParameterLabel(int32_t index, char* label);   // empty
    virtual void getParameterDisplay(int32_t index, char* text);  // empty
    virtual void getParameterName(int32_t index, char* text);     // empty

    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t size) { blockSize = size; }
    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }

    // State saving: no chunks; the host saves the parameters.
    virtual int32_t getChunk(void** data, bool isPreset) { return (void)data, (void)isPreset, 0; }
    virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset) {
        return (void)data, (void)byteSize, (void)isPreset, 0;
    }

    // Accumulating and replacing audio calls; inputs may be null.
    virtual void process(float** inputs, float** outputs, int32_t sampleFrames);
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);

    // The editor is owned from here on and deleted with this object.
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    void setNumInputs(int32_t n) { cEffect.numInputs = n; }
    void setNumOutputs(int32_t n) { cEffect.numOutputs = n; }
    void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    void hasVu(bool state = true) { setFlag(effFlagsHasVu, state); }
    void hasClip(bool state = true) { setFlag(effFlagsHasClip, state); }
    void hasEditor(bool state = true) { setFlag(effFlagsHasEditor, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }

    // Calls the host, or answers 0 when there is none.
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    HostCallback getHostCallback() const { return audioMaster; }

    // Eight-character number text: 0.5 -> "0.500000", 1 -> "1.000000",
    // -1 -> "-1.00000"; magnitudes too large for eight characters give
    // "Huge!". text must hold at least 9 bytes.
    static void float2string(float value, char* text);

protected:
    HostCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t numPrograms;
    int32_t numParams;
    int32_t curProgram = 0;
    AEffect cEffect;

private:
    void setFlag(int32_t flag, bool state);
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(HostCallback host, int32_t programCount, int32_t parameterCount);

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    // Answers 1 when it took the events.
    virtual int32_t processEvents(VstEvents* events) { return (void)events, 0; }
    virtual bool getEffectName(char* name) { return (void)name, false; }
    virtual bool getVendorString(char* text) { return (void)text, false; }
    virtual bool getProductString(char* text) { return (void)text, false; }
    virtual int32_t getVendorVersion() { return 0; }
    // 1 yes, -1 no, 0 don't know.
    virtual int32_t canDo(char* text) { return (void)text, 0; }
    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text) {
        return (void)category, (void)index, (void)text, false;
    }
    virtual bool copyProgram(int32_t destination) { return (void)destination, false; }
    // True when it filled in properties for the parameter index.
    virtual bool getParameterProperties(int32_t index, ParameterProperties* properties) {
        return (void)index, (void)properties, false;
    }
    // MIDI program names for a channel: the number of programs (0: none),
    // the current program's number (its name filled in), the number of
    // categories, and whether the names changed since the host last asked.
    virtual int32_t getMidiProgramName(int32_t channel, MidiProgramName* name) {
        return (void)channel, (void)name, 0;
    }
    virtual int32_t getCurrentMidiProgram(int32_t channel, MidiProgramName* current) {
        return (void)channel, (void)current, -1;
    }
    virtual int32_t getMidiProgramCategory(int32_t channel, MidiProgramCategory* category) {
        return (void)channel, (void)category, 0;
    }
    virtual bool hasMidiProgramsChanged(int32_t channel) { return (void)channel, false; }
    virtual int32_t getPlugCategory();  // synth when the is-synth flag is set
    virtual int32_t getVstVersion() { return 2400; }

    // Asks the host for MIDI (audioMasterWantMidi with the filter, 1).
    void wantEvents(int32_t filter = 1);
    // Asks the host to resize the editor's window to width x height
    // (audioMasterSizeWindow); true when the host says it did.
    virtual bool sizeWindow(int32_t width, int32_t height);
};

}  // namespace vst
