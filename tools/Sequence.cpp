/*
 * Builds the timed MIDI messages the renderer plays, from a loaded MIDI file or from the text
 * notation of a phrase. A phrase takes two steps: parsePhrase checks the text and fills a Phrase
 * measured in beats, then sequenceFromPhrase turns that into seconds, or midiFileFromPhrase into
 * the bytes of a file. Both take their notes from boundaries(), which splits each note into a
 * start and an end and sorts them, so direct playback and the exported file follow one ordering
 * rule. No state is kept between calls.
 */
#include "tools/Sequence.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace kavo {

extern const char* const kDemoPhraseText;  // generated from examples/demo.phrase

// Events keep the order of file.messages, which matters because renderSequence walks them once
// from front to back. settings stays empty, so prepareInstrument has nothing to add for a file.
Sequence sequenceFromMidi(const MidiFile& file, const std::string& name) {
    Sequence sequence;
    sequence.name = name;
    sequence.events.reserve(file.messages.size());
    for (const MidiMessage& message : file.messages) {
        SequenceEvent event;
        event.seconds = file.secondsAt(message.tick);
        std::copy(message.bytes, message.bytes + 3, event.bytes);
        event.size = message.size;
        sequence.events.push_back(event);
    }
    // The end of the track may lie after the last message. The renderer starts counting silence
    // only from this point, so a written pause at the end is kept.
    sequence.endSeconds = file.secondsAt(file.endTick);
    return sequence;
}

double Phrase::endBeat() const {
    double end = 0.0;
    // The note listed last need not end last: one at beat 0 lasting 8 outlasts one at beat 3
    // lasting 1, so the result is 8, not 4. Without notes it is 0.
    for (const PhraseNote& note : notes) end = std::max(end, note.beat + note.length);
    return end;
}

namespace {

// Takes the whole word or nothing: strtod stops at the x of "12x", so `end` falls short and the
// word is refused. The finiteness test drops "inf", "nan" and numbers that overflow. `value` may
// have changed even when the result is false.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

bool parseInteger(const std::string& text, int& value) {
    double number = 0.0;
    // The limit of a million keeps the cast below within int. As the word is read as a double,
    // "60.0" counts as 60 while "60.5" is refused.
    if (!parseNumber(text, number) || number != std::floor(number) || std::fabs(number) > 1.0e6) return false;
    value = static_cast<int>(number);
    return true;
}

std::string trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

int parseNoteName(const std::string& text) {
    int number = 0;
    if (parseInteger(text, number)) return number >= 0 && number <= 127 ? number : -1;
    if (text.size() < 2) return -1;
    // Semitones above C. Octave numbers change at C, so A and B are the highest of their octave,
    // with 9 and 11.
    static const int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G') return -1;
    int pitch = semitones[letter - 'A'];
    size_t pos = 1;
    if (text[pos] == '#') {
        ++pitch;
        ++pos;
    } else if (text[pos] == 'b') {
        --pitch;
        ++pos;
    }
    int octave = 0;
    if (!parseInteger(text.substr(pos), octave) || octave < -1 || octave > 9) return -1;
    // Bb3 gives 4 * 12 + 10 = 58. The range is tested only now because an accidental can carry a
    // name over an octave's edge or out of range: Cb4 is 59, but G#9 would be 128.
    const int note = (octave + 1) * 12 + pitch;  // C4 = 60, C-1 = 0
    return note >= 0 && note <= 127 ? note : -1;
}

bool parsePhrase(const std::string& text, Phrase& phrase, std::string& error) {
    // A reused Phrase keeps nothing from before. After a failure it holds what was read up to that
    // point.
    phrase = Phrase();
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    bool tempoGiven = false;
    // Reads lineNumber by reference, so the message names the line being parsed at the time of the
    // call.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        std::istringstream words(line);
        std::vector<std::string> word;
        for (std::string w; words >> w;) word.push_back(w);
        const std::string& keyword = word[0];
        if (keyword == "tempo") {
            double bpm = 0.0;
            if (word.size() != 2 || !parseNumber(word[1], bpm) || bpm < 20.0 || bpm > 400.0)
                return fail("tempo takes one number of beats per minute, 20 to 400");
            if (tempoGiven) return fail("the tempo is given twice");
            phrase.tempo = bpm;
            tempoGiven = true;
        } else if (keyword == "track") {
            // Cuts the five letters of the keyword off the trimmed line instead of taking word[1],
            // so a name may contain spaces.
            const std::string name = trim(line.substr(5));
            if (name.empty()) return fail("track needs a name");
            phrase.tracks.push_back(name);
        } else if (keyword == "set") {
            double value = 0.0;
            if (word.size() != 3 || !parseNumber(word[2], value) || value < 0.0 || value > 1.0)
                return fail("set takes a parameter name and a value from 0 to 1");
            phrase.settings.push_back({word[1], static_cast<float>(value)});
        } else {
            double beat = 0.0, length = 0.0;
            int velocity = 0;
            // Whatever is not a keyword must begin with a beat, so a misspelt keyword ends up
            // here.
            if (!parseNumber(word[0], beat)) return fail("unknown statement \"" + keyword + "\"");
            if (word.size() < 4) return fail("a note line is: beat length velocity note [note...]");
            if (beat < 0.0 || beat > 100000.0) return fail("the beat must lie from 0 to 100000");
            if (!parseNumber(word[1], length) || length <= 0.0 || length > 100000.0)
                return fail("the length must be a number of beats above 0");
            if (!parseInteger(word[2], velocity) || velocity < 1 || velocity > 127)
                return fail("the velocity must be a whole number from 1 to 127");
            // Notes ahead of the first track line need a part to belong to. They become part 0,
            // and the first track line then opens part 1.
            if (phrase.tracks.empty()) phrase.tracks.push_back("main");
            for (size_t i = 3; i < word.size(); ++i) {
                const int note = parseNoteName(word[i]);
                if (note < 0)
                    return fail("\"" + word[i] + "\" is not a note from 0 to 127 or a name like C4");
                phrase.notes.push_back({beat, length, velocity, note, int(phrase.tracks.size()) - 1});
            }
        }
    }
    if (phrase.notes.empty()) {
        lineNumber = std::max(lineNumber, 1);
        return fail("the phrase has no notes");
    }
    return true;
}

namespace {

// A note starting or ending, in beats.
struct Boundary {
    double beat;
    bool on;
    size_t order;
    // Points into the phrase's own notes, so the phrase must stay alive and unchanged while the
    // list is in use.
    const PhraseNote* note;
};

// A negative `track` takes every part, for direct playback; the file writer asks for one part at a
// time.
std::vector<Boundary> boundaries(const Phrase& phrase, int track) {
    std::vector<Boundary> list;
    for (const PhraseNote& note : phrase.notes) {
        if (track >= 0 && note.track != track) continue;
        list.push_back({note.beat, true, list.size(), &note});
        list.push_back({note.beat + note.length, false, list.size(), &note});
    }
    // The order a MIDI file of the phrase plays in: by time, then by part
    // (tracks merge in track order), then offs before ons.
    std::stable_sort(list.begin(), list.end(), [](const Boundary& a, const Boundary& b) {
        // If a part plays C4 over beats 0 to 1 and again over 1 to 2, the off at beat 1 sorts
        // ahead of the on. The other way round, the off would cut the new note short.
        if (a.beat != b.beat) return a.beat < b.beat;
        if (a.note->track != b.note->track) return a.note->track < b.note->track;
        return !a.on && b.on;
    });
    return list;
}

}  // namespace

Sequence sequenceFromPhrase(const Phrase& phrase, const std::string& name) {
    Sequence sequence;
    sequence.name = name;
    sequence.settings = phrase.settings;
    // At tempo 120 a beat lasts 0.5 s, so beat 3 falls at 1.5 s.
    const double secondsPerBeat = 60.0 / phrase.tempo;
    for (const Boundary& b : boundaries(phrase, -1)) {
        SequenceEvent event;
        event.seconds = b.beat * secondsPerBeat;
        // The status byte has four bits for the channel, so part 16 shares channel 0 with part 0.
        event.bytes[0] = static_cast<uint8_t>((b.on ? 0x90 : 0x80) | (b.note->track & 0x0F));
        event.bytes[1] = static_cast<uint8_t>(b.note->note);
        event.bytes[2] = static_cast<uint8_t>(b.on ? b.note->velocity : 64);
        event.size = 3;
        sequence.events.push_back(event);
    }
    sequence.endSeconds = phrase.endBeat() * secondsPerBeat;
    return sequence;
}

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Seven bits a byte, highest group first, with the top bit set on all but the last: 480 is 3 * 128
// + 96 and becomes 83 60 in hex. Five groups are enough for any 32-bit value.
void putLength(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

void putMetaText(std::vector<uint8_t>& track, uint8_t type, const std::string& text) {
    // The delta time that every event in a track starts with.
    track.push_back(0);
    track.push_back(0xFF);
    track.push_back(type);
    putLength(track, static_cast<uint32_t>(text.size()));
    track.insert(track.end(), text.begin(), text.end());
}

void putChunk(std::vector<uint8_t>& out, const std::vector<uint8_t>& track) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    // The size comes ahead of the data, which is why each track is first built in a vector of its
    // own.
    put32(out, static_cast<uint32_t>(track.size()));
    out.insert(out.end(), track.begin(), track.end());
}

}  // namespace

std::vector<uint8_t> midiFileFromPhrase(const Phrase& phrase, int ticksPerQuarter) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    const size_t trackCount = 1 + phrase.tracks.size();
    out.push_back(static_cast<uint8_t>(trackCount >> 8));
    out.push_back(static_cast<uint8_t>(trackCount));
    out.push_back(static_cast<uint8_t>(ticksPerQuarter >> 8));
    out.push_back(static_cast<uint8_t>(ticksPerQuarter));

    // Tempo track: name, tempo, 4/4 time, end.
    std::vector<uint8_t> tempoTrack;
    putMetaText(tempoTrack, 0x03, "Kavo 60");
    // Microseconds per beat, 500000 for tempo 120. The file has three bytes for it, enough for the
    // slowest tempo parsePhrase accepts: 20 gives 3000000.
    const uint32_t micros = static_cast<uint32_t>(std::lround(60.0e6 / phrase.tempo));
    tempoTrack.insert(tempoTrack.end(),
                      {0, 0xFF, 0x51, 3, uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)});
    tempoTrack.insert(tempoTrack.end(), {0, 0xFF, 0x58, 4, 4, 2, 24, 8});
    tempoTrack.insert(tempoTrack.end(), {0, 0xFF, 0x2F, 0});
    putChunk(out, tempoTrack);

    for (size_t t = 0; t < phrase.tracks.size(); ++t) {
        std::vector<uint8_t> track;
        putMetaText(track, 0x03, phrase.tracks[t]);
        long long lastTick = 0;
        uint8_t running = 0;
        for (const Boundary& b : boundaries(phrase, static_cast<int>(t))) {
            // Rounds the absolute time and then takes the difference, so rounding errors do not
            // add up along the track. The sorted list keeps the difference from going negative.
            const long long tick = std::llround(b.beat * ticksPerQuarter);
            putLength(track, static_cast<uint32_t>(tick - lastTick));
            lastTick = tick;
            // Note-offs as note-ons of velocity 0, so running status carries.
            const uint8_t status = static_cast<uint8_t>(0x90 | (t & 0x0F));
            // `running` starts at 0, which is no status, so the first note writes the byte; the
            // rest of the track has the same one and leaves it out.
            if (status != running) track.push_back(status);
            running = status;
            track.push_back(static_cast<uint8_t>(b.note->note));
            track.push_back(static_cast<uint8_t>(b.on ? b.note->velocity : 0));
        }
        track.insert(track.end(), {0, 0xFF, 0x2F, 0});
        putChunk(out, track);
    }
    return out;
}

const char* builtInPhraseText(const std::string& name) {
    if (name == "demo") return kDemoPhraseText;
    if (name == "chord")
        return "# A held chord: C major seventh over a low C, four seconds.\n"
               "tempo 60\n"
               "track chord\n"
               "0 4 100 C2 C3 G3 B3 E4\n";
    if (name == "arpeggio")
        return "# The arpeggiator on, up and down over two octaves, playing a held\n"
               "# A minor chord for eight seconds.\n"
               "tempo 60\n"
               "set arpeggio_switch 1\n"
               "set arpeggio_mode 0.5   # the middle position: up and down\n"
               "set arpeggio_range 0.5  # the middle position: two octaves\n"
               "set arpeggio_rate 0.6\n"
               "track arpeggio\n"
               "0 8 100 A3 C4 E4\n";
    // The last note ends at beat 3 + 1 = 4, which at tempo 120 gives the two seconds.
    if (name == "audition")
        return "# What every program plays for --all-programs: a low note, a chord,\n"
               "# a high note; two seconds.\n"
               "tempo 120\n"
               "track audition\n"
               "0 1 100 C2\n"
               "1 2 100 C3 E3 G3 C4\n"
               "3 1 100 G4\n";
    return "";
}

}  // namespace kavo
