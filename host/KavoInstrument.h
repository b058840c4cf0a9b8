// The instrument without a plug-in format: the engine, the control hub, the
// MIDI input, the module graph with its six voices, the program bank and the
// patch section, and the work every format's glue needs from them: blocks
// split at their events and at the instrument's own grid, MIDI queued for the
// next block, parameter writes quantised and held in range, programs selected
// and named. It knows no host structure: MIDI arrives as frame, status and
// data bytes, audio leaves through two float buffers.
//
// Threads: a format's audio thread renders and queues MIDI; parameter and
// program operations, and an editor playing notes, come from others. One
// instrument-wide re-entrant lock serialises them: every call below that
// renders, queues MIDI or writes the hub takes it for the whole call, and a
// glue may hold it around several calls (it is re-entrant). render and
// queueMidi mark themselves as audio-thread calls for the trace log (their
// lines are queued); a glue that calls setParameter or selectProgram on its
// audio thread marks that itself with an AudioThreadScope.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "engine/Lock.h"
#include "host/BlockEvents.h"
#include "host/VSTOutput.h"
#include "synth/Graph.h"
#include "synth/KavoControl.h"
#include "synth/KavoKeyboard.h"
#include "synth/MidiInput.h"
#include "synth/ParameterTable.h"
#include "synth/ProgramRecord.h"

namespace kavo {

class KavoInstrument {
public:
    static constexpr int kVoiceCount = 6;
    static constexpr int32_t kProgramCount = 128;
    static constexpr int32_t kParameterCount = kavo::kParameterCount;

    // Builds everything but loads no program: a glue that shows the hub's
    // values (an editor) connects to the hub first, then calls
    // selectProgram(0), so that program 0 reaches every listener.
    KavoInstrument();
    ~KavoInstrument();
    KavoInstrument(const KavoInstrument&) = delete;
    KavoInstrument& operator=(const KavoInstrument&) = delete;

    // Overwrites the two buffers with the next sampleFrames samples. The
    // instrument keeps a grid of its own, one control period (32 samples) a
    // step, counted from its first rendered sample: at every step it asks
    // the voices whether they sound and runs the control list, so the
    // output is the same whatever blocks the host renders in. The engine
    // runs while anything can sound or advance (a voice, the arpeggiator
    // while on with notes, the chorus lines until they have played out);
    // otherwise the block is zeros and nothing runs. Frames <= 0 or null
    // buffers: nothing. Takes the lock.
    void render(float* left, float* right, int32_t sampleFrames);
    // One MIDI message for the next block, applied on its frame (clamped
    // into the block; in frame order, equal frames in the order queued);
    // messages queued before a block add up. When a block brings more than
    // BlockEvents::kCapacity, all of its messages are applied at once, in
    // the order queued, as they arrive. Takes the lock.
    void queueMidi(int32_t frame, uint8_t status, uint8_t data1, uint8_t data2);

    // Truncated toward zero for the engine; rates below 1 Hz, above 4 MHz or
    // not finite are ignored (returns false): no host runs there, and the
    // float must convert to an int without overflow. Takes the lock.
    bool setSampleRate(float rate);

    // Parameters 0..42, in 0..1 both ways: host values are held within
    // 0..1, switches quantised by kind, the bender spread over -1..1; other
    // indexes and values that are not finite change nothing, and read as 0.
    // Writing 1 to CHORUS OFF switches both chorus lines off, as the panel
    // button does; the button keeps no value of its own and always reads 0.
    // Both take the lock.
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);
    static bool isParameterIndex(int32_t index) { return index >= 0 && index < kParameterCount; }

    // Programs 0..127 of the private bank. selectProgram loads one through
    // the hub's "patch_change" and returns true; other numbers change
    // nothing and return false. The current program is the one selected
    // last; currentMidiProgram is the one loaded last, by a selection or a
    // MIDI program change. Names are at most 39 characters: setProgramName
    // renames the current program (returns false when there is none),
    // programName copies a name with its terminator into 40 bytes (false,
    // and nothing written, outside 0..127). All take the lock.
    bool selectProgram(int32_t program);
    int32_t currentProgram() const { return program; }
    int32_t currentMidiProgram();
    bool setProgramName(const char* name);
    bool programName(int32_t index, char* text);
    const ProgramRecord* programs() const { return programBank.get(); }

    RecursiveLock& instrumentLock() { return lock; }
    GoEngine* engine() { return goEngine.get(); }
    ConnectionManager* connectionManager() { return connections.get(); }
    KavoControl* control() const { return hub.get(); }
    MidiInput* midi() { return midiInput.get(); }
    VSTOutput* output() { return outputModule.get(); }
    KavoGraph* soundGraph() { return graph.get(); }
    // Voice 0..5 of the voices table, null outside.
    KavoVoice* voice(int index) { return index >= 0 && index < kVoiceCount ? voices[index] : nullptr; }

private:
    bool anyVoiceSounds();
    bool arpeggioPlays() const;
    // At a grid step: decide whether the engine runs this control period,
    // and if so run its control list. Stopping clears the chorus lines and
    // the high-pass filter.
    void gridStep();
    // After events inside a period: voices they woke start here.
    void wakeVoices();
    void setRunning(bool running);
    void applyMidi(uint8_t status, uint8_t data1, uint8_t data2);

    RecursiveLock lock;
    std::unique_ptr<GoEngine> goEngine;
    std::unique_ptr<ConnectionManager> connections;
    int voiceCount = kVoiceCount;
    std::unique_ptr<KavoControl> hub;
    // The MIDI input; the output module, then the graph built around it,
    // whose voices the table lists for the per-block sounding test.
    std::unique_ptr<MidiInput> midiInput;
    std::unique_ptr<VSTOutput> outputModule;
    std::unique_ptr<KavoGraph> graph;
    KavoVoice* voices[kVoiceCount] = {};
    // The private copy of the factory bank, and the patch section that
    // loads its records and carries the pitch bend.
    std::unique_ptr<ProgramRecord[]> programBank;
    std::unique_ptr<KavoKeyboard> patchSection;
    int32_t program = 0;

    // The next block's MIDI messages; overflowed once a block brought more
    // than the table holds (its later messages are then applied at once).
    BlockEvents pendingEvents;
    bool eventsOverflowed = false;
    // Samples rendered since construction: where the grid steps fall.
    int64_t renderedFrames = 0;
    const Output* arpeggioSwitch = nullptr;
    // Whether the engine runs in the current control period.
    bool engineRunning = false;
};

}  // namespace kavo
