// What the command-line host plays: MIDI messages at times in seconds, the
// parameter settings a built-in sequence needs (the arpeggio turns the
// arpeggiator on), and the note phrases the tool carries with it, written in
// a small text notation of beats, lengths, velocities and note names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/MidiFile.h"

namespace kavo {

struct SequenceEvent {
    double seconds = 0.0;
    uint8_t bytes[3] = {0, 0, 0};
    uint8_t size = 0;
};

// A parameter by internal or display name, with the host's 0..1 value.
struct ParameterSetting {
    std::string name;
    float value = 0.0f;
};

struct Sequence {
    std::string name;                        // "demo", or the MIDI file's stem
    std::vector<SequenceEvent> events;       // in time order
    double endSeconds = 0.0;                 // last event, or the file's end-of-track
    std::vector<ParameterSetting> settings;  // applied after the program, before --set
};

// Every channel message of the file, on every channel, timed by its tempo map.
Sequence sequenceFromMidi(const MidiFile& file, const std::string& name);

// The phrase notation, one statement a line, '#' to the end of a line a comment:
//   tempo BPM                 beats per minute (20..400), once, before any note
//   track NAME                following notes belong to this part (a MIDI track)
//   set PARAMETER VALUE       a parameter the phrase needs, host value 0..1
//   BEAT LENGTH VELOCITY NOTE [NOTE...]
//                             notes starting at BEAT (from 0), lasting LENGTH
//                             beats, velocity 1..127; a note is a number 0..127
//                             or a name such as C4, F#2, Bb3 (C4 = 60)
struct PhraseNote {
    double beat = 0.0;
    double length = 0.0;
    int velocity = 0;
    int note = 0;
    int track = 0;
};

struct Phrase {
    double tempo = 120.0;
    std::vector<std::string> tracks;  // at least one ("main" when none is named)
    std::vector<PhraseNote> notes;
    std::vector<ParameterSetting> settings;
    double endBeat() const;
};

// False with "line N: ..." in `error` for text that is not a phrase.
bool parsePhrase(const std::string& text, Phrase& phrase, std::string& error);

// Events by time, then part; within a part note-offs come before note-ons
// at the same time, so a repeated note is released before it sounds again.
Sequence sequenceFromPhrase(const Phrase& phrase, const std::string& name);

// A format 1 file: a tempo track, then one track per part with its name;
// part k plays on MIDI channel k (mod 16); running status is used.
std::vector<uint8_t> midiFileFromPhrase(const Phrase& phrase, int ticksPerQuarter = 480);

// Note number from a name such as C4, F#2, Bb-1 or a plain number; -1 when
// it is neither or lies outside 0..127.
int parseNoteName(const std::string& text);

// The built-in phrases: "demo" (the demo phrase that examples/ holds), "chord",
// "arpeggio" and "audition" (the short phrase every program plays for
// --all-programs). Empty text for any other name.
const char* builtInPhraseText(const std::string& name);

}  // namespace kavo
