// Standard MIDI file reader for the command-line host: formats 0 and 1, any
// number of tracks merged in time order, the tempo map applied, meta and
// system-exclusive events skipped. Reads untrusted bytes: every length is
// checked against the data, and a bad file gives a message, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavo {

// One channel message as it goes to the instrument: status with channel,
// then one or two data bytes (size 2 or 3).
struct MidiMessage {
    uint64_t tick = 0;  // absolute, in the file's ticks
    int track = 0;      // index of the track chunk it came from
    uint8_t bytes[3] = {0, 0, 0};
    uint8_t size = 0;
};

struct TempoChange {
    uint64_t tick = 0;
    uint32_t microsPerQuarter = 500000;  // 120 beats per minute until the first change
    double seconds = 0.0;                // time of `tick`, filled in by the reader
};

struct MidiFile {
    int format = 0;      // 0 or 1
    int trackCount = 0;  // track chunks read
    // Metrical: ticks per quarter note. For SMPTE time, framesPerSecond is
    // 24, 25, 29.97 or 30 and ticksPerFrame the subdivision; tempo is then
    // irrelevant.
    int ticksPerQuarter = 0;
    double framesPerSecond = 0.0;
    int ticksPerFrame = 0;
    std::vector<MidiMessage> messages;  // by tick, then track, then file order
    std::vector<TempoChange> tempoMap;  // by tick; effective from its tick on
    uint64_t endTick = 0;               // last message or end-of-track marker

    // Time of a tick in seconds through the tempo map (SMPTE: fixed rate).
    double secondsAt(uint64_t tick) const;
};

// Files larger than this are refused before they are read into memory.
constexpr size_t kMaxMidiFileBytes = 64u << 20;

// Parses a whole file held in memory. On failure returns false and sets
// `error` to one line saying what is wrong and where (byte offset).
bool parseMidiFile(const uint8_t* data, size_t size, MidiFile& file, std::string& error);

// Reads and parses the file at `path`; the error names the path.
bool loadMidiFile(const std::string& path, MidiFile& file, std::string& error);

// A note-off in either spelling: 0x8n, or 0x9n with velocity 0.
inline bool isNoteOff(const uint8_t* bytes, size_t size) {
    const int command = bytes[0] & 0xF0;
    return command == 0x80 || (command == 0x90 && size == 3 && bytes[2] == 0);
}
inline bool isNoteOn(const uint8_t* bytes, size_t size) {
    return (bytes[0] & 0xF0) == 0x90 && size == 3 && bytes[2] != 0;
}

}  // namespace kavo
