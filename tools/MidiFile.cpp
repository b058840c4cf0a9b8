#include "tools/MidiFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kavo {

namespace {

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t bigEndian16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

std::string format(const char* fmt, unsigned long long a, unsigned long long b = 0,
                   unsigned long long c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

// Data bytes that follow a channel status: program change and channel
// pressure carry one, every other channel message two.
int dataLength(uint8_t status) {
    const int command = status & 0xF0;
    return (command == 0xC0 || command == 0xD0) ? 1 : 2;
}

class TrackReader {
public:
    TrackReader(const uint8_t* file, size_t begin, size_t end, int track, MidiFile& out,
                std::vector<TempoChange>& tempos)
        : file(file), pos(begin), end(end), track(track), out(out), tempos(tempos) {}

    bool read(std::string& error) {
        uint64_t tick = 0;
        uint8_t running = 0;  // last channel status, 0 while there is none
        while (pos < end) {
            uint32_t delta = 0;
            if (!readLength(delta, "delta time", error)) return false;
            tick += delta;
            if (pos >= end) return cutShort(error);
            uint8_t status = file[pos];
            if (status < 0x80) {
                if (running == 0) {
                    error = where("data byte 0x%02llx without a status byte", status);
                    return false;
                }
                status = running;
            } else {
                ++pos;
            }
            if (status < 0xF0) {
                running = status;
                MidiMessage message;
                message.tick = tick;
                message.track = track;
                message.bytes[0] = status;
                message.size = uint8_t(1 + dataLength(status));
                for (int i = 1; i < message.size; ++i) {
                    if (pos >= end) return cutShort(error);
                    if (file[pos] >= 0x80) {
                        error = where("data byte 0x%02llx has its top bit set", file[pos]);
                        return false;
                    }
                    message.bytes[i] = file[pos++];
                }
                out.messages.push_back(message);
                out.endTick = std::max(out.endTick, tick);
            } else if (status == 0xFF) {
                if (pos >= end) return cutShort(error);
                const uint8_t type = file[pos++];
                uint32_t length = 0;
                if (!readLength(length, "meta event length", error)) return false;
                if (length > end - pos) return cutShort(error);
                if (type == 0x51 && length == 3) {
                    // Microseconds per quarter note; 0 would stop time, so it is skipped.
                    const uint32_t micros =
                        (uint32_t(file[pos]) << 16) | (uint32_t(file[pos + 1]) << 8) | file[pos + 2];
                    if (micros > 0) tempos.push_back({tick, micros, 0.0});
                }
                pos += length;
                if (type == 0x2F) {
                    // End of track: whatever follows inside the chunk is not events.
                    out.endTick = std::max(out.endTick, tick);
                    return true;
                }
            } else if (status == 0xF0 || status == 0xF7) {
                uint32_t length = 0;
                if (!readLength(length, "system exclusive length", error)) return false;
                if (length > end - pos) return cutShort(error);
                pos += length;
            } else {
                error = where("status byte 0x%02llx is not allowed in a MIDI file", status);
                return false;
            }
        }
        out.endTick = std::max(out.endTick, tick);
        return true;
    }

private:
    // Variable-length quantity: at most four bytes, seven bits each.
    bool readLength(uint32_t& value, const char* what, std::string& error) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos >= end) return cutShort(error);
            const uint8_t byte = file[pos++];
            value = (value << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0) return true;
        }
        error = std::string(what) + " is longer than four bytes" + location();
        return false;
    }

    bool cutShort(std::string& error) {
        error = format("truncated: track %llu ends in the middle of an event (offset %llu)", track, end);
        return false;
    }

    std::string location() const { return format(" in track %llu at offset %llu", track, pos); }
    std::string where(const char* what, unsigned long long value) const {
        return format(what, value) + location();
    }

    const uint8_t* file;
    size_t pos;
    size_t end;
    int track;
    MidiFile& out;
    std::vector<TempoChange>& tempos;
};

}  // namespace

bool parseMidiFile(const uint8_t* data, size_t size, MidiFile& file, std::string& error) {
    file = MidiFile();
    if (size < 4 || std::memcmp(data, "MThd", 4) != 0) {
        error = "not a standard MIDI file (it does not begin with MThd)";
        return false;
    }
    if (size < 8) {
        error = "truncated: the file ends inside its header";
        return false;
    }
    const uint32_t headerLength = bigEndian32(data + 4);
    if (headerLength < 6) {
        error = format("bad header: length %llu, at least 6 expected", headerLength);
        return false;
    }
    if (headerLength > size - 8) {
        error = "truncated: the file ends inside its header";
        return false;
    }
    const int formatNumber = bigEndian16(data + 8);
    const int announcedTracks = bigEndian16(data + 10);
    const uint16_t division = bigEndian16(data + 12);
    if (formatNumber == 2) {
        error = "MIDI file format 2 (independent patterns) is not supported; formats 0 and 1 are";
        return false;
    }
    if (formatNumber > 2) {
        error = format("unknown MIDI file format %llu", formatNumber);
        return false;
    }
    if (announcedTracks == 0) {
        error = "the header announces no tracks";
        return false;
    }
    if (formatNumber == 0 && announcedTracks != 1) {
        error = format("a format 0 file has one track, this header announces %llu", announcedTracks);
        return false;
    }
    if (division & 0x8000) {
        const int frames = -int(int8_t(division >> 8));
        const int subframes = division & 0xFF;
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || subframes == 0) {
            error = format("bad SMPTE time division: %llu frames of %llu ticks", frames, subframes);
            return false;
        }
        file.framesPerSecond = frames == 29 ? 29.97 : frames;
        file.ticksPerFrame = subframes;
    } else {
        if (division == 0) {
            error = "bad time division: 0 ticks per quarter note";
            return false;
        }
        file.ticksPerQuarter = division;
    }
    file.format = formatNumber;

    std::vector<TempoChange> tempos;
    size_t pos = 8 + headerLength;
    while (file.trackCount < announcedTracks) {
        if (size - pos < 8) {
            error = format("truncated: the header announces %llu tracks, the file holds %llu",
                           announcedTracks, file.trackCount);
            return false;
        }
        const uint32_t length = bigEndian32(data + pos + 4);
        const bool isTrack = std::memcmp(data + pos, "MTrk", 4) == 0;
        if (length > size - pos - 8) {
            error = format("truncated: chunk at offset %llu is %llu bytes long, %llu remain", pos, length,
                           size - pos - 8);
            return false;
        }
        if (isTrack) {
            TrackReader reader(data, pos + 8, pos + 8 + length, file.trackCount, file, tempos);
            if (!reader.read(error)) return false;
            ++file.trackCount;
        }
        // Chunks of other types are skipped, as readers must.
        pos += 8 + size_t(length);
    }

    // Tracks were read one after another; merge them by time, keeping track
    // and file order among messages at the same tick.
    std::stable_sort(file.messages.begin(), file.messages.end(),
                     [](const MidiMessage& a, const MidiMessage& b) { return a.tick < b.tick; });
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    // Seconds at each change, so that converting a tick is a binary search.
    double seconds = 0.0;
    uint64_t lastTick = 0;
    double micros = 500000.0;
    for (TempoChange& change : tempos) {
        seconds += double(change.tick - lastTick) * micros / (1.0e6 * file.ticksPerQuarter);
        change.seconds = seconds;
        lastTick = change.tick;
        micros = change.microsPerQuarter;
    }
    file.tempoMap = std::move(tempos);
    return true;
}

double MidiFile::secondsAt(uint64_t tick) const {
    if (ticksPerQuarter == 0) {
        return framesPerSecond > 0.0 ? double(tick) / (framesPerSecond * ticksPerFrame) : 0.0;
    }
    // The last change at or before the tick; before the first, 120 bpm from 0.
    auto after = std::upper_bound(tempoMap.begin(), tempoMap.end(), tick,
                                  [](uint64_t t, const TempoChange& change) { return t < change.tick; });
    if (after == tempoMap.begin()) return double(tick) * 500000.0 / (1.0e6 * ticksPerQuarter);
    const TempoChange& change = *(after - 1);
    return change.seconds + double(tick - change.tick) * change.microsPerQuarter / (1.0e6 * ticksPerQuarter);
}

bool loadMidiFile(const std::string& path, MidiFile& file, std::string& error) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot read " + path + ": it is a directory";
        return false;
    }
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got = 0;
    bool tooLarge = false;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        if (bytes.size() + got > kMaxMidiFileBytes) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    const bool failed = std::ferror(stream) != 0;
    const int savedErrno = errno;
    std::fclose(stream);
    if (failed && !tooLarge) {
        error = "cannot read " + path + ": " + std::strerror(savedErrno);
        return false;
    }
    if (tooLarge) {
        error = path + ": too large for a MIDI file (more than " + std::to_string(kMaxMidiFileBytes >> 20) +
                " MiB)";
        return false;
    }
    std::string why;
    if (!parseMidiFile(bytes.data(), bytes.size(), file, why)) {
        error = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace kavo
