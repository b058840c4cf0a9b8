#include "tools/Renderer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace kavo {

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
    std::vector<int64_t> frames(sequence.events.size());
    int64_t endFrame = std::llround(sequence.endSeconds * rate);
    for (size_t i = 0; i < sequence.events.size(); ++i) {
        frames[i] = std::max<int64_t>(0, std::llround(sequence.events[i].seconds * rate));
        endFrame = std::max(endFrame, frames[i]);
    }
    const int64_t tailEnd = endFrame + std::llround(std::max(0.0, options.tailLimit) * rate);
    const int64_t holdFrames = std::max<int64_t>(1, std::llround(options.silenceHold * rate));
    const float threshold = static_cast<float>(options.silenceThreshold);
    const int block = std::max(1, options.blockSize);

    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    std::vector<uint8_t> batchBytes;
    std::vector<uint8_t> batchSizes;
    std::map<int, int> held;  // channel * 128 + note -> notes on
    size_t next = 0;
    int64_t pos = 0;
    int64_t quietRun = 0;
    bool releasedHangingNotes = false;

    while (true) {
        // Every event due at this frame goes out before the block that starts here.
        batchBytes.clear();
        batchSizes.clear();
        while (next < sequence.events.size() && frames[next] <= pos) {
            const SequenceEvent& event = sequence.events[next++];
            batchBytes.insert(batchBytes.end(), event.bytes, event.bytes + 3);
            batchSizes.push_back(event.size);
            const int key = (event.bytes[0] & 0x0F) * 128 + (event.bytes[1] & 0x7F);
            if (isNoteOn(event.bytes, event.size)) {
                ++held[key];
            } else if (isNoteOff(event.bytes, event.size)) {
                auto it = held.find(key);
                if (it != held.end() && --it->second <= 0) held.erase(it);
            }
        }
        const bool sequenceDone = next == sequence.events.size() && pos >= endFrame;
        if (sequenceDone && !releasedHangingNotes) {
            // A file that leaves notes on would never fall silent: release them
            // with "all notes off" on each channel concerned, as a host does at stop.
            releasedHangingNotes = true;
            std::vector<int> channels;
            for (const auto& entry : held) {
                stats.notesHeldAtEnd += entry.second;
                const int channel = entry.first / 128;
                if (std::find(channels.begin(), channels.end(), channel) == channels.end())
                    channels.push_back(channel);
            }
            for (int channel : channels) {
                batchBytes.insert(batchBytes.end(), {static_cast<uint8_t>(0xB0 | channel), 123, 0});
                batchSizes.push_back(3);
            }
        }
        if (!batchSizes.empty()) {
            host.sendMidi(reinterpret_cast<const uint8_t(*)[3]>(batchBytes.data()), batchSizes.data(),
                          static_cast<int>(batchSizes.size()));
            stats.eventsSent += static_cast<int>(batchSizes.size());
        }
        if (sequenceDone && pos >= tailEnd) break;

        int64_t length = block;
        if (next < sequence.events.size()) length = std::min(length, frames[next] - pos);
        if (pos < endFrame) length = std::min(length, endFrame - pos);
        if (sequenceDone) length = std::min(length, tailEnd - pos);
        const int n = static_cast<int>(length);
        host.process(left.data(), right.data(), n);
        host.idle();

        int keep = n;
        for (int i = 0; i < n; ++i) {
            const float a = std::fabs(left[i]), b = std::fabs(right[i]);
            stats.peak = std::max(stats.peak, std::max(a, b));
            stats.clipped += (a > 1.0f) + (b > 1.0f);
            if (pos + i < endFrame) continue;
            quietRun = (a < threshold && b < threshold) ? quietRun + 1 : 0;
            if (quietRun >= holdFrames) {
                keep = i + 1;
                stats.endedBySilence = true;
                break;
            }
        }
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
