// The MIDI input: turns note, controller, program and bend messages into
// voice activity. It owns the voice-assignment table (round-robin, or all
// voices at once in unison), publishes each voice's key pitch and gate on the
// control hub, and implements hold. It is never scheduled: everything happens
// when a message arrives or one of its two switches changes.
#pragma once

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
    // commands and controllers are ignored without a message.
    void handleMidi(int command, int data1, int data2, int channel);

    // note 0..127 (others are ignored); velocity 1..127 (above is taken as
    // 127, 0 or below is a note-off). Publishes the key pitch (Hz / Nyquist)
    // and then the gate (velocity / 127) of the voice or voices it takes.
    void noteOn(int note, int velocity);
    // Releases every voice playing note (or all of them in unison); with hold
    // on the voices keep sounding until hold goes off.
    void noteOff(int note);
    void allNotesOff();

    // Equal-tempered frequency in Hz, note 69 = 440 Hz: the rounded table for
    // 0..127, 440 * 2^((n - 69) / 12) outside it (the unison detune reads the
    // neighbours -1 and 128).
    static double noteFrequency(int note);

    int voiceNote(int voice) const { return voices[voice].note; }
    bool keyHeld(int voice) const { return keyDown[voice] != 0; }
    bool holdOn() const { return hold; }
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

    static void onHoldSwitch(QorlObject* owner, int userArg, double value);
    static void onUnison(QorlObject* owner, int userArg, double value);
    void releaseVoice(int voice);
    // 2, 1 or 0.5 from the transpose switch and the octave transpose lever,
    // read at the moment of the note.
    double transposeFactor() const;

    int voiceCount;
    QorlObject* control;
    bool unison = false;
    int lastVoice = -1;
    bool hold = false;
    bool isEnabled = false;
    std::vector<VoiceSlot> voices;
    std::vector<int> keyDown;
    Output* bend = nullptr;
    Output* volume = nullptr;
    Output* panning = nullptr;
    Output* patchChange = nullptr;
    Output* transposeSwitch = nullptr;
    Output* octaveTranspose = nullptr;
};

}  // namespace kavo
