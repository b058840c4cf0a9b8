/*
 * Turns channel messages into a pitch and a gate for each voice, written to outputs that are
 * looked up once on the control hub. handleMidi sorts the messages, and the note calls then split
 * on the unison flag. Polyphonic play keeps a slot for each voice: a note of -1 means free, and a
 * note with keyDown at 0 means kept by hold or the pedal. Unison keeps a list of keys instead, and
 * the last entry is the one that sounds. Both modes ask sustaining() before releasing anything,
 * and endSustain catches up once neither hold nor the pedal is on.
 */
#include "synth/MidiInput.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "engine/Log.h"
#include "engine/RefString.h"

namespace kavo {

namespace {

// Notes 0..127 in Hz, equal temperament with note 69 at 440 Hz, rounded to
// three decimals (two from note 124, where the values reach seven digits).
constexpr double kNoteFrequency[128] = {
    8.176,    8.662,    9.177,    9.723,    10.301,   10.913,   11.562,   12.25,    12.978,   13.75,
    14.568,   15.434,   16.352,   17.324,   18.354,   19.445,   20.602,   21.827,   23.125,   24.5,
    25.957,   27.5,     29.135,   30.868,   32.703,   34.648,   36.708,   38.891,   41.203,   43.654,
    46.249,   48.999,   51.913,   55.0,     58.27,    61.735,   65.406,   69.296,   73.416,   77.782,
    82.407,   87.307,   92.499,   97.999,   103.826,  110.0,    116.541,  123.471,  130.813,  138.591,
    146.832,  155.563,  164.814,  174.614,  184.997,  195.998,  207.652,  220.0,    233.082,  246.942,
    261.626,  277.183,  293.665,  311.127,  329.628,  349.228,  369.994,  391.995,  415.305,  440.0,
    466.164,  493.883,  523.251,  554.365,  587.33,   622.254,  659.255,  698.456,  739.989,  783.991,
    830.609,  880.0,    932.328,  987.767,  1046.502, 1108.731, 1174.659, 1244.508, 1318.51,  1396.913,
    1479.978, 1567.982, 1661.219, 1760.0,   1864.655, 1975.533, 2093.005, 2217.461, 2349.318, 2489.016,
    2637.02,  2793.826, 2959.955, 3135.963, 3322.438, 3520.0,   3729.31,  3951.066, 4186.009, 4434.922,
    4698.636, 4978.032, 5274.041, 5587.652, 5919.911, 6271.927, 6644.875, 7040.0,   7458.62,  7902.133,
    8372.018, 8869.844, 9397.273, 9956.063, 10548.08, 11175.3,  11839.82, 12543.85,
};

constexpr int kControllerCount = 128;

bool isDataByte(int value) {
    return value >= 0 && value <= 127;
}
int clampDataByte(int value) {
    return value < 0 ? 0 : (value > 127 ? 127 : value);
}

}  // namespace

double MidiInput::noteFrequency(int note) {
    if (note >= 0 && note < 128) return kNoteFrequency[note];
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// The parameter hides the member of the same name, so the vectors are sized from this->voiceCount,
// which is already raised to at least 0. This relies on voiceCount being declared before the
// vectors in the class, since members are initialised in that order.
MidiInput::MidiInput(GoEngine* engine, int voiceCount, QorlObject* control)
    : QorlObject(engine, nullptr),
      voiceCount(voiceCount > 0 ? voiceCount : 0),
      control(control),
      voices(static_cast<size_t>(this->voiceCount)),
      keyDown(static_cast<size_t>(this->voiceCount), 0),
      releasedAt(static_cast<size_t>(this->voiceCount), 0) {
    if (control != nullptr) {
        const RefString prefix("control");
        for (int n = 0; n < kControllerCount; ++n)
            control->addOutput((prefix + n + "_change").c_str(), nullptr, 0, false);
    }
    bend = addOutput("bend", nullptr, 0, false);
    const RefString voice("voice");
    for (int i = 0; i < this->voiceCount; ++i) {
        // Sixteen bytes are enough for three letters, the ten digits of the largest int and the
        // terminator.
        char name[16];
        std::snprintf(name, sizeof name, "sig%d", i);
        addOutput(name, nullptr, 0, false);
        std::snprintf(name, sizeof name, "amp%d", i);
        addOutput(name, nullptr, 0, false);
        // Without a hub the slot keeps its null outputs, but the sig and amp outputs of this
        // module exist all the same.
        if (control == nullptr) continue;
        voices[i].pitchOut = control->getOutput((voice + i + "_pitch").c_str());
        voices[i].gateOut = control->getOutput((voice + i + "_gate").c_str());
        setOutputValue(voices[i].pitchOut, 0.0);
        setOutputValue(voices[i].gateOut, 0.0);
    }
    if (control != nullptr) {
        volume = control->getOutput("volume");
        panning = control->getOutput("panning");
        patchChange = control->getOutput("patch_change");
        transposeSwitch = control->getOutput("transpose_switch");
        octaveTranspose = control->getOutput("octave_transpose");
    }
    addInput("hold_switch", onHoldSwitch, 0, 1);
    ConnectionManager::connect(control, "hold_switch", this, "hold_switch");
    addInput("unisono", onUnison, 0, 1);
    ConnectionManager::connect(control, "unisono", this, "unisono");
}

MidiInput::~MidiInput() {
    logMessage(kLogTrace, "destruct");
}

Output* MidiInput::getOutput(const char* name) {
    Output* output = QorlObject::getOutput(name);
    // A lookup can therefore add an output: "ctl7" is created on first request, while "ctl" alone
    // is too short and stays null.
    if (output == nullptr && name != nullptr && std::strlen(name) > 3 && std::strncmp(name, "ctl", 3) == 0)
        output = addOutput(name, nullptr, 0, false);
    return output;
}

int MidiInput::enable() {
    isEnabled = true;
    return 1;
}

void MidiInput::disable() {
    isEnabled = false;
}

void MidiInput::handleMidi(int command, int data1, int data2, int channel) {
    switch (command) {
        case 0x80:
            if (isDataByte(data1)) noteOff(data1);
            break;
        case 0x90:
            if (!isDataByte(data1)) break;
            // A note-on with velocity 0 is a note-off in MIDI, and many keyboards send it in that
            // form.
            if (data2 > 0)
                noteOn(data1, clampDataByte(data2));
            else
                noteOff(data1);
            break;
        case 0xA0:
            logMessage(kLogTrace, "KEY PRESSURE ch=%d note=%d amount=%d\n", channel, data1, data2);
            break;
        case 0xB0: {
            const double amount = clampDataByte(data2) / 127.0;
            if (data1 == 7)
                setOutputValue(volume, amount);
            else if (data1 == 10)
                setOutputValue(panning, amount);
            else if (data1 == 64)
                setSustainPedal(clampDataByte(data2) >= 64);
            else if (data1 == 120)
                allSoundOff();
            else if (data1 == 121) {
                // Only the bend and the pedal are reset. Notes kept by the pedal end here, unless
                // the hold switch is on and keeps them.
                setOutputValue(bend, 0.0);
                setSustainPedal(false);
            } else if (data1 == 123)
                allNotesOff();
            break;
        }
        // A program number out of range is dropped, because clamping it would select a program
        // nobody asked for.
        case 0xC0:
            if (isDataByte(data1)) setOutputValue(patchChange, data1);
            break;
        // data2 carries the upper seven bits and data1 the lower seven. The highest position is
        // 127 * 128 + 127 = 16383, which gives 0.99988, so the bend stops just short of +1.
        case 0xE0:
            // 14-bit position, 0x2000 is the centre: -1 at 0, 0 at 8192.
            setOutputValue(bend, (clampDataByte(data2) * 128 + clampDataByte(data1)) / 8192.0 - 1.0);
            break;
        default:
            break;
    }
}

double MidiInput::transposeFactor() const {
    // The factor is read when a pitch is published and sounding voices are not recalculated.
    // Moving the lever thus shows from the next started note, or when unison returns to an earlier
    // key.
    if (transposeSwitch == nullptr || transposeSwitch->value == 0.0 || octaveTranspose == nullptr) return 1.0;
    // The lever's top position (-1, legend UP) raises an octave, the bottom
    // (+1, DOWN) lowers one.
    if (octaveTranspose->value < 0.0) return 2.0;
    if (octaveTranspose->value > 0.0) return 0.5;
    return 1.0;
}

void MidiInput::noteOn(int note, int velocity) {
    if (!isDataByte(note)) return;
    if (velocity <= 0) {
        noteOff(note);
        return;
    }
    if (velocity > 127) velocity = 127;
    if (unison) {
        unisonNoteOn(note, velocity);
        return;
    }
    // Without this return the modulo below would divide by zero.
    if (voiceCount == 0) return;
    // The same key again while hold or the pedal keeps its voice: that voice
    // plays it once more, rather than a second voice sounding beside it.
    for (int j = 0; j < voiceCount; ++j) {
        // A voice whose key is still down does not match, so a second note-on without a note-off
        // between takes another voice. noteOff later releases both.
        if (voices[j].note != note || keyDown[j] != 0) continue;
        startVoice(j, note, velocity);
        lastVoice = j;
        return;
    }
    // The search starts after the voice used last, so a voice just freed is left to fade as long
    // as possible. lastVoice is -1 at first, which starts at voice 0; with six voices, 5 wraps to
    // 0 as well.
    const int start = (lastVoice + 1) % voiceCount;
    for (int k = 0; k < voiceCount; ++k) {
        const int j = (start + k) % voiceCount;
        if (voices[j].note != -1) continue;
        startVoice(j, note, velocity);
        lastVoice = j;
        return;
    }
    // No voice free: the one kept longest since its key went up. Its gate
    // closes first, so that everything following the gates (the arpeggiator,
    // the LFO's key trigger) sees one note end and another begin.
    int oldest = -1;
    // No voice is free at this point, so keyDown at 0 can only mean a kept voice, and its
    // releasedAt is up to date. With kept voices stamped 4, 9 and 7, the one stamped 4 is taken.
    for (int j = 0; j < voiceCount; ++j) {
        if (keyDown[j] != 0) continue;
        if (oldest == -1 || releasedAt[j] < releasedAt[oldest]) oldest = j;
    }
    // With all six keys down the note is dropped.
    if (oldest == -1) return;
    setOutputValue(voices[oldest].gateOut, 0.0);
    startVoice(oldest, note, velocity);
    lastVoice = oldest;
}

// The pitch goes out before the gate, so whatever reacts to the gate already finds the new pitch.
// Note 69 without transposition and with a Nyquist frequency of 22050 Hz publishes 440 / 22050 =
// 0.01995.
void MidiInput::startVoice(int voice, int note, int velocity) {
    voices[voice].note = note;
    setOutputValue(voices[voice].pitchOut, noteFrequency(note) * transposeFactor() / engine()->nyquist);
    setOutputValue(voices[voice].gateOut, velocity / 127.0);
    keyDown[voice] = 1;
}

// The pitch is left as it was, so the tail of the note does not jump while the envelopes close.
void MidiInput::releaseVoice(int voice) {
    voices[voice].note = -1;
    setOutputValue(voices[voice].gateOut, 0.0);
    keyDown[voice] = 0;
}

void MidiInput::noteOff(int note) {
    if (!isDataByte(note)) return;
    if (unison) {
        unisonNoteOff(note);
        return;
    }
    // The loop goes on after a match, because one note can occupy several voices.
    for (int i = 0; i < voiceCount; ++i) {
        if (voices[i].note != note) continue;
        if (!sustaining()) {
            releaseVoice(i);
        } else if (keyDown[i] != 0) {
            // The note and the gate stay as they are, so the voice sounds on. Since keyDown must
            // still be set to get here, a repeated note-off cannot renumber the voice and make it
            // look younger.
            keyDown[i] = 0;
            releasedAt[i] = ++releaseCount;
        }
    }
}

void MidiInput::allNotesOff() {
    // The list is emptied too, otherwise a later note-off could bring back a key that was already
    // silenced.
    unisonKeyCount = 0;
    for (int i = 0; i < voiceCount; ++i) releaseVoice(i);
}

void MidiInput::allSoundOff() {
    // The gates are closed first, so the action runs when no voice is marked as playing any more.
    allNotesOff();
    if (soundOffAction != nullptr) soundOffAction(soundOffContext);
}

void MidiInput::setSoundOffAction(SoundOffAction action, void* context) {
    soundOffAction = action;
    soundOffContext = context;
}

void MidiInput::setSustainPedal(bool down) {
    pedal = down;
    // If the hold switch is still on, raising the pedal releases nothing; onHoldSwitch does it
    // later.
    if (!sustaining()) endSustain();
}

void MidiInput::endSustain() {
    if (unison) {
        // The top note is compared before and after, so the voices are written again only if the
        // sounding key was removed. With 60 down and 64 and 67 kept, the voices move from 67 to
        // 60; with 60 kept and 64 down, nothing is rewritten.
        const int sounding = unisonKeyCount > 0 ? unisonKeys[unisonKeyCount - 1].note : -1;
        // Runs from the top down, because removeUnisonKey shifts the later entries and an upward
        // loop would skip one.
        for (int k = unisonKeyCount - 1; k >= 0; --k)
            if (!unisonKeys[k].down) removeUnisonKey(k);
        const int now = unisonKeyCount > 0 ? unisonKeys[unisonKeyCount - 1].note : -1;
        if (now != sounding) soundUnisonTop();
        return;
    }
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i].note != -1 && keyDown[i] == 0) releaseVoice(i);
}

void MidiInput::removeUnisonKey(int index) {
    // Closes the gap by shifting, as the order of the list decides which key sounds next. The
    // index must lie below unisonKeyCount.
    for (int k = index; k + 1 < unisonKeyCount; ++k) unisonKeys[k] = unisonKeys[k + 1];
    --unisonKeyCount;
}

void MidiInput::unisonNoteOn(int note, int velocity) {
    // Removing the old entry moves a repeated key to the top with its new velocity. It also keeps
    // each note in the list once, so the append below cannot run past the 128 entries.
    for (int k = 0; k < unisonKeyCount; ++k)
        if (unisonKeys[k].note == note) {
            removeUnisonKey(k);
            break;
        }
    unisonKeys[unisonKeyCount++] = UnisonKey{note, velocity, true};
    soundUnisonTop();
}

void MidiInput::unisonNoteOff(int note) {
    int k = 0;
    while (k < unisonKeyCount && unisonKeys[k].note != note) ++k;
    if (k == unisonKeyCount) return;  // not held: nothing changes
    // A kept key holds its place in the list and the sounding note does not change until
    // endSustain.
    if (sustaining()) {
        unisonKeys[k].down = false;
        return;
    }
    // Must be worked out before the removal, which lowers the count.
    const bool sounding = k == unisonKeyCount - 1;
    removeUnisonKey(k);
    if (sounding) soundUnisonTop();
}

void MidiInput::soundUnisonTop() {
    if (unisonKeyCount == 0) {
        for (int i = 0; i < voiceCount; ++i) releaseVoice(i);
        return;
    }
    const UnisonKey& key = unisonKeys[unisonKeyCount - 1];
    // Voices spread alternately below and above the note by steps of 1/72
    // of the distance between its neighbours (six voices): the widest sits
    // about a sixth of a semitone away. The envelopes climb from where they
    // are, so moving from key to key is legato.
    const double nyquist = engine()->nyquist;
    const double factor = transposeFactor();
    const double gate = key.velocity / 127.0;
    const double f = noteFrequency(key.note);
    // For note 69 and six voices the step is (466.164 - 415.305) / 72 = 0.706 Hz. Voice 0 then
    // plays 439.294 Hz and voice 5, the widest, 444.238 Hz.
    const double step = (noteFrequency(key.note + 1) - noteFrequency(key.note - 1)) / (12.0 * voiceCount);
    for (int i = 0; i < voiceCount; ++i) {
        const double offset = (i + 1) * step;
        const double hz = (i % 2 == 1) ? f + offset : f - offset;
        voices[i].note = key.note;
        setOutputValue(voices[i].pitchOut, hz * factor / nyquist);
        setOutputValue(voices[i].gateOut, gate);
        // In unison the down flags of the list tell which keys are held; keyDown merely stays 1
        // until releaseVoice clears it.
        keyDown[i] = 1;
    }
}

void MidiInput::onHoldSwitch(QorlObject* owner, int, double value) {
    auto* self = static_cast<MidiInput*>(owner);
    self->hold = value != 0.0;
    // Switching hold on releases nothing, and switching it off has no effect on the notes while
    // the pedal is down.
    if (!self->sustaining()) self->endSustain();
}

void MidiInput::onUnison(QorlObject* owner, int, double value) {
    auto* self = static_cast<MidiInput*>(owner);
    // Hosts and program loads write the value it already has: only a real
    // change of mode releases the notes (through their envelopes).
    const bool on = value > 0.0;
    if (on == self->unison) return;
    self->unison = on;
    // Clears the voice table and the key list together, so neither mode inherits notes from the
    // other. A key still held down stays silent until it is pressed again.
    self->allNotesOff();
}

}  // namespace kavo
