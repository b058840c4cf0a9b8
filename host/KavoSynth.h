// The VST 2 plug-in object: thin glue around one KavoInstrument. It
// unwraps the host's MIDI events into the instrument's queue, owns the
// editor and keeps it in step with the hub, drains the trace log, and
// answers the host's questions about names, parameter properties and MIDI
// program names.
//
// Threads: the host calls the audio entry points on its audio thread and the
// parameter and program operations, and the editor plays notes, on others.
// The instrument's re-entrant lock serialises them: held by every audio
// entry point for the whole call and by every operation that writes the
// control hub or drives the MIDI input from outside the audio thread.
#pragma once

#include <cstdint>
#include <memory>

#include "host/KavoInstrument.h"
#include "vst/AudioEffect.h"

namespace kavo {

class KavoSynth : public vst::AudioEffectX {
public:
    static constexpr int kVoiceCount = KavoInstrument::kVoiceCount;
    static constexpr int32_t kProgramCount = KavoInstrument::kProgramCount;
    static constexpr int32_t kParameterCount = KavoInstrument::kParameterCount;
    static constexpr int32_t kUniqueId = vst::fourCharCode('K', 'a', 'v', '6');

    explicit KavoSynth(vst::HostCallback host);
    ~KavoSynth() override;

    // Audio: both calls overwrite the two output buffers through
    // KavoInstrument::render. Frames <= 0 or null buffers: nothing.
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    // The MIDI events go to KavoInstrument::queueMidi in list order, each on
    // its deltaFrames; other event types are skipped. Returns 1.
    int32_t processEvents(vst::VstEvents* events) override;

    // Truncated toward zero for the engine; rates below 1 Hz, above 4 MHz or
    // not finite are ignored: no host runs there, and the float must convert
    // to an int without overflow.
    void setSampleRate(float rate) override;
    // The trace log's drain points. The five calls a host may make on its
    // audio thread (process, processReplacing, processEvents, setParameter,
    // setProgram) only queue their log lines; these calls, which hosts make
    // from their user-interface or main thread, write the queued lines out
    // first: open, close, mains on/off, sample rate and block size, editor
    // rectangle, open, close and idle, the host's idle, the effect, vendor
    // and product names, and the parameter and program name, label, display
    // and properties requests. Calls a host may also make while it plays
    // (effGetProgram, effCanDo, ...) leave the queue alone.
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
    void close() override;
    void setBlockSize(int32_t size) override;
    void resume() override;
    int32_t canDo(char* text) override;
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    int32_t getVendorVersion() override { return 1000; }
    bool copyProgram(int32_t destination) override;

    // Parameters 0..42, in 0..1 both ways: host values are held within
    // 0..1, switches quantised by kind, the bender spread over -1..1; other
    // indexes change nothing and read as 0 / "". Writing 1 to CHORUS OFF
    // switches both chorus lines off, as the panel button does; the button
    // keeps no value of its own and always reads 0.
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void getParameterName(int32_t index, char* text) override;
    // A switch's legend, a panel figure 0.0 to 10.0, Hz or cents: at most
    // eight characters. The label is the unit ("Hz", "ct") or empty.
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterLabel(int32_t index, char* label) override;
    // Switches with their number of positions; continuous controls step
    // by 0.1 of the panel figure (0.01 fine, 1.0 coarse).
    bool getParameterProperties(int32_t index, vst::ParameterProperties* properties) override;

    // The 128 program names for every channel 0..15, in one category; the
    // current one is the program loaded last, by the host or a MIDI program
    // change. A channel outside 0..15 or a program index outside 0..127
    // answers 0 and leaves the record untouched. The names count as changed
    // for a channel after a rename until that channel is asked.
    int32_t getMidiProgramName(int32_t channel, vst::MidiProgramName* name) override;
    int32_t getCurrentMidiProgram(int32_t channel, vst::MidiProgramName* current) override;
    int32_t getMidiProgramCategory(int32_t channel, vst::MidiProgramCategory* category) override;
    bool hasMidiProgramsChanged(int32_t channel) override;

    // Programs 0..127 of the private bank. setProgram loads one through the
    // hub's "patch_change" and pushes every hub value to the editor; other
    // numbers change nothing. Names are at most 39 characters, zero-filled
    // to 40 bytes; getProgramNameIndexed is false outside 0..127. All take
    // the instrument lock.
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    const ProgramRecord* programs() const { return instrument.programs(); }

    KavoInstrument& core() { return instrument; }
    RecursiveLock& instrumentLock() { return instrument.instrumentLock(); }
    GoEngine* engine() { return instrument.engine(); }
    KavoControl* control() const { return instrument.control(); }
    MidiInput* midi() { return instrument.midi(); }
    VSTOutput* output() { return instrument.output(); }
    KavoGraph* soundGraph() { return instrument.soundGraph(); }
    // Voice 0..5 of the voices table, null outside.
    KavoVoice* voice(int index) { return instrument.voice(index); }

private:
    // Makes the editor, registers it with setEditor and sets the
    // has-editor flag to whether it exists.
    void createEditor();
    // Every hub output index, in order, to the editor's setParameter with
    // this object's getParameter of it. Callers hold the lock.
    void pushValuesToEditor();
    // What the editor's control of a hub output shows: the host value, but
    // the bender's own -1..1 for the BEND lever.
    float editorValue(int index) const;
    // Fills a MIDI program name record for program 0..127. Callers hold
    // the lock.
    void describeMidiProgram(int program, vst::MidiProgramName* name) const;

    // First member, so that it is built before the editor and outlives it.
    KavoInstrument instrument;
    // One bit per MIDI channel whose program names changed since it asked.
    uint32_t midiNamesChanged = 0;
};

}  // namespace kavo
