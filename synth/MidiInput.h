// The MIDI input: turns note, controller, program and bend messages into
// voice activity. It owns the voice-assignment table (round-robin, or all
// voices at once in unison, which plays like a monophonic instrument),
// publishes each voice's key pitch and gate on the control hub, and
// implements hold and the sustain pedal. It is never scheduled: everything
// happens when a message arrives or one of its two switches changes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/GoObject.h"

namespace kavo {

class MidiInput : public QorlObject {
public:
    // control: the hub. Adds the 128 "control<n>_change" outputs to it and
    // connects its "hold_switch" and "unisono" to this module's inputs.
    MidiInput(GoEngine* engine, int voiceCount, QorlObject* control);
    ~MidiInput() override;  // logs "destruct"

    const char* className() const override { return "MidiInput"; }
    // As the base; a missing name longer than three characters that begins
    // with "ctl" is then created as a new output of this module.
    Output* getOutput(const char* name) override;
    int enable() override;
    void disable() override;

    // command: status byte with the channel bits cleared (0x80 ... 0xE0);
    // data1, data2: the two data bytes; channel 0..15 (all treated alike).
    // Note and program messages whose note or program byte lies outside
    // 0..127 are ignored; other data bytes are clamped to 0..127. Unknown
    // commands and controllers are ignored without a message. Controllers:
    // 7 volume, 10 panning, 64 sustain pedal (64 and above is down), 120 all
    // sound off, 121 reset (bend to the centre, pedal up), 123 all notes off.
    void handleMidi(int command, int data1, int data2, int channel);

    // note 0..127 (others are ignored); velocity 1..127 (above is taken as
    // 127, 0 or below is a note-off). Publishes the key pitch (Hz / Nyquist)
    // and then the gate (velocity / 127) of the voice or voices it takes.
    // Polyphonic: a key pressed again while its voice is kept by hold or the
    // pedal retriggers that voice; otherwise the next free voice round-robin;
    // with none free, the voice kept longest since its key went up; with all
    // six keys down, the note is dropped. Unison: all voices move to the key.
    void noteOn(int note, int velocity);
    // Polyphonic: releases every voice playing note; with hold on or the
    // pedal down they keep sounding until both are off. Unison: releasing the
    // sounding key returns to the most recent key still held, releasing the
    // last one releases the voices, releasing any other changes nothing.
    void noteOff(int note);
    // Every voice released through its envelopes, hold and pedal regardless.
    void allNotesOff();
    // allNotesOff, then the sound-off action (voices and effect lines
    // silenced at once), if one is set.
    void allSoundOff();
    // Sustain pedal down or up; up releases what only the pedal kept.
    void setSustainPedal(bool down);

    // Run by allSoundOff with its context; set by whoever owns the voices.
    using SoundOffAction = void (*)(void* context);
    void setSoundOffAction(SoundOffAction action, void* context);

    // Equal-tempered frequency in Hz, note 69 = 440 Hz: the rounded table for
    // 0..127, 440 * 2^((n - 69) / 12) outside it (the unison detune reads the
    // neighbours -1 and 128).
    static double noteFrequency(int note);

    int voiceNote(int voice) const { return voices[voice].note; }
    bool keyHeld(int voice) const { return keyDown[voice] != 0; }
    bool holdOn() const { return hold; }
    bool sustainPedalDown() const { return pedal; }
    bool unisonOn() const { return unison; }
    int lastAssignedVoice() const { return lastVoice; }
    bool enabled() const { return isEnabled; }
    Output* bendOutput() const { return bend; }

private:
    struct VoiceSlot {
        int note = -1;  // -1 while free
        Output* pitchOut = nullptr;
        Output* gateOut = nullptr;
    };

    // A key of the unison key list: the keys held, oldest first; a key kept
    // by hold or the pedal after it went up stays in the list with down false.
    struct UnisonKey {
        int note;
        int velocity;
        bool down;
    };

    static void onHoldSwitch(QorlObject* owner, int userArg, double value);
    static void onUnison(QorlObject* owner, int userArg, double value);
    bool sustaining() const { return hold || pedal; }
    void startVoice(int voice, int note, int velocity);
    void releaseVoice(int voice);
    // What hold and the pedal kept after its key went up is released, once
    // neither keeps it any longer.
    void endSustain();
    void unisonNoteOn(int note, int velocity);
    void unisonNoteOff(int note);
    // All voices to the key on top of the unison list, or released if empty.
    void soundUnisonTop();
    void removeUnisonKey(int index);
    // 2, 1 or 0.5 from the transpose switch and the octave transpose lever,
    // read at the moment of the note.
    double transposeFactor() const;

    int voiceCount;
    QorlObject* control;
    bool unison = false;
    int lastVoice = -1;
    bool hold = false;
    bool pedal = false;
    bool isEnabled = false;
    std::vector<VoiceSlot> voices;
    std::vector<int> keyDown;
    // When the key of a voice kept by hold or the pedal went up, counted in
    // key releases: the lowest is the first to be taken by a new note.
    std::vector<uint64_t> releasedAt;
    uint64_t releaseCount = 0;
    // Each note at most once, so 128 entries always suffice.
    UnisonKey unisonKeys[128] = {};
    int unisonKeyCount = 0;
    SoundOffAction soundOffAction = nullptr;
    void* soundOffContext = nullptr;
    Output* bend = nullptr;
    Output* volume = nullptr;
    Output* panning = nullptr;
    Output* patchChange = nullptr;
    Output* transposeSwitch = nullptr;
    Output* octaveTranspose = nullptr;
};

}  // namespace kavo
