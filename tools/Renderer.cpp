#include "tools/Renderer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace kavo {

namespace {

// The MIDI messages handed to the plug-in before one block.
class EventBatch {
public:
    void clear() {
        bytes.clear();
        sizes.clear();
    }
    void add(const uint8_t* message, uint8_t size) {
        bytes.insert(bytes.end(), message, message + 3);
        sizes.push_back(size);
    }
    // Sends the batch, if there is anything in it; returns the messages sent.
    int send(PluginHost& host) const {
        if (sizes.empty()) return 0;
        host.sendMidi(reinterpret_cast<const uint8_t(*)[3]>(bytes.data()), sizes.data(),
                      static_cast<int>(sizes.size()));
        return static_cast<int>(sizes.size());
    }

private:
    std::vector<uint8_t> bytes;  // three per message
    std::vector<uint8_t> sizes;
};

// The notes the sequence has left on, by channel and key.
class HeldNotes {
public:
    void track(const SequenceEvent& event) {
        const int key = (event.bytes[0] & 0x0F) * 128 + (event.bytes[1] & 0x7F);
        if (isNoteOn(event.bytes, event.size)) {
            ++held[key];
        } else if (isNoteOff(event.bytes, event.size)) {
            auto it = held.find(key);
            if (it != held.end() && --it->second <= 0) held.erase(it);
        }
    }

    // A file that leaves notes on would never fall silent: "all notes off"
    // on each channel concerned releases them, as a host does at stop.
    // Returns the number of notes that were on.
    int releaseInto(EventBatch& batch) const {
        int notes = 0;
        std::vector<int> channels;
        for (const auto& entry : held) {
            notes += entry.second;
            const int channel = entry.first / 128;
            if (std::find(channels.begin(), channels.end(), channel) == channels.end())
                channels.push_back(channel);
        }
        for (int channel : channels) {
            const uint8_t allNotesOff[3] = {static_cast<uint8_t>(0xB0 | channel), 123, 0};
            batch.add(allNotesOff, 3);
        }
        return notes;
    }

private:
    std::map<int, int> held;  // channel * 128 + note -> notes on
};

// Peak and clipping of a rendered block, and the silence after the
// sequence's end that stops the render.
class LevelWatch {
public:
    LevelWatch(const RenderOptions& options, int64_t endFrame)
        : endFrame(endFrame),
          threshold(static_cast<float>(options.silenceThreshold)),
          holdFrames(std::max<int64_t>(1, std::llround(options.silenceHold * options.sampleRate))) {}

    // The block of n frames that starts at frame `pos`: the frames to keep,
    // all of them unless the silence ends the render inside the block.
    int measure(const float* left, const float* right, int n, int64_t pos, RenderStats& stats) {
        for (int i = 0; i < n; ++i) {
            const float a = std::fabs(left[i]), b = std::fabs(right[i]);
            stats.peak = std::max(stats.peak, std::max(a, b));
            stats.clipped += (a > 1.0f) + (b > 1.0f);
            if (pos + i < endFrame) continue;
            quietRun = (a < threshold && b < threshold) ? quietRun + 1 : 0;
            if (quietRun >= holdFrames) {
                stats.endedBySilence = true;
                return i + 1;
            }
        }
        return n;
    }

private:
    int64_t endFrame;
    float threshold;
    int64_t holdFrames;
    int64_t quietRun = 0;
};

}  // namespace

bool renderSequence(PluginHost& host, const Sequence& sequence, const RenderOptions& options,
                    const AudioSink& sink, const RenderProgress& progress, RenderStats& stats,
                    std::string& error) {
    stats = RenderStats();
    const double rate = options.sampleRate;
    if (sequence.endSeconds > options.maxSeconds) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the sequence lasts %.1f s, longer than the limit of %.0f s (--max-length)",
                      sequence.endSeconds, options.maxSeconds);
        error = text;
        return false;
    }

    // Frames of the events, rounded to the nearest sample.
    const size_t eventCount = sequence.events.size();
    std::vector<int64_t> frames(eventCount);
    int64_t endFrame = std::llround(sequence.endSeconds * rate);
    for (size_t i = 0; i < eventCount; ++i) {
        frames[i] = std::max<int64_t>(0, std::llround(sequence.events[i].seconds * rate));
        endFrame = std::max(endFrame, frames[i]);
    }
    const int64_t tailEnd = endFrame + std::llround(std::max(0.0, options.tailLimit) * rate);
    const int block = std::max(1, options.blockSize);

    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    EventBatch batch;
    HeldNotes held;
    LevelWatch level(options, endFrame);
    size_t next = 0;
    int64_t pos = 0;
    bool releasedHangingNotes = false;

    while (true) {
        // Every event due at this frame goes out before the block that starts here.
        batch.clear();
        for (; next < eventCount && frames[next] <= pos; ++next) {
            batch.add(sequence.events[next].bytes, sequence.events[next].size);
            held.track(sequence.events[next]);
        }
        const bool sequenceDone = next == eventCount && pos >= endFrame;
        if (sequenceDone && !releasedHangingNotes) {
            releasedHangingNotes = true;
            stats.notesHeldAtEnd = held.releaseInto(batch);
        }
        stats.eventsSent += batch.send(host);
        if (sequenceDone && pos >= tailEnd) break;

        // Up to the next event, the sequence's end or the tail's end.
        int64_t length = block;
        if (next < eventCount) length = std::min(length, frames[next] - pos);
        if (pos < endFrame) length = std::min(length, endFrame - pos);
        if (sequenceDone) length = std::min(length, tailEnd - pos);
        const int n = static_cast<int>(length);
        host.process(left.data(), right.data(), n);
        host.idle();

        const int keep = level.measure(left.data(), right.data(), n, pos, stats);
        if (!sink(left.data(), right.data(), keep)) {
            error = "stopped while writing the audio";
            return false;
        }
        pos += keep;
        stats.frames = pos;
        if (progress) progress(double(pos) / rate, double(endFrame) / rate, pos > endFrame);
        if (stats.endedBySilence) break;
        if (options.cancel != nullptr && *options.cancel != 0) {
            error = "interrupted";
            return false;
        }
    }
    return true;
}

}  // namespace kavo
