// The MIDI of one audio period on its way into the plug-in, without a
// single allocation on the audio thread: messages are collected with their
// frames into storage made at start-up, then handed over in VstEvents lists
// of at most kListCapacity events. A period with more events than one list
// holds is split: each list is followed by a stretch of at least one frame
// rendered with it, so every message is applied, in order, whatever the
// plug-in does with a second list before the next block. The split moves a
// message later only when more than one list's worth share a frame (by one
// frame a list); what does not fit before the period ends starts the next.
#pragma once

#include <cstdint>
#include <memory>

#include "hostkit/EventList.h"
#include "synth/MidiMessage.h"
#include "vst/AEffect.h"

namespace kavo {

class BlockEvents {
public:
    static constexpr int kListCapacity = 256;
    // Messages one period can hold, carried ones included. A JACK MIDI
    // buffer holds some 2700 messages at most, and the ALSA ring 1024.
    static constexpr int kPendingCapacity = 8192;

    BlockEvents();
    BlockEvents(const BlockEvents&) = delete;
    BlockEvents& operator=(const BlockEvents&) = delete;

    // Queues `message` at `frame` of the coming period (negative frames are
    // 0; a frame before the previous message's is moved up to it, so the
    // order of arrival holds). False when the storage is full: the message
    // is lost, and counted.
    bool add(int frame, const MidiMessage& message);

    // Plays a period of `frames` frames: deliver(VstEvents*) hands each list
    // to the plug-in, and render(offset, count) renders the stretch that
    // follows it; without events one render of the whole period. Messages
    // still queued at the end (more lists than frames) wait at frame 0 of
    // the next period.
    template <class Deliver, class Render>
    void play(int frames, Deliver&& deliver, Render&& render);

    int pending() const { return count; }
    uint64_t lost() const { return lostCount; }

private:
    // Fills the list with pending[from, from + n) placed in the stretch of
    // `length` frames from `offset`.
    vst::VstEvents* fill(int from, int n, int offset, int length);
    void keepFrom(int from);

    struct Pending {
        int frame;
        MidiMessage message;
    };
    std::unique_ptr<Pending[]> queue;
    int count = 0;
    uint64_t lostCount = 0;
    hostkit::EventList list{kListCapacity};
};

template <class Deliver, class Render>
void BlockEvents::play(int frames, Deliver&& deliver, Render&& render) {
    if (frames <= 0) return;
    int start = 0;
    int next = 0;  // first message not yet delivered
    while (start < frames) {
        if (next == count) {
            render(start, frames - start);
            start = frames;
            break;
        }
        const int n = count - next < kListCapacity ? count - next : kListCapacity;
        // The stretch ends where the next list's first message lies, past
        // this list's last message when the two share a frame, and lasts a
        // frame at least, so that every list is rendered.
        int end = frames;
        if (next + n < count) {
            end = queue[next + n].frame;
            if (queue[next + n - 1].frame >= end) end = queue[next + n - 1].frame + 1;
            if (end <= start) end = start + 1;
            if (end > frames) end = frames;
        }
        deliver(fill(next, n, start, end - start));
        render(start, end - start);
        next += n;
        start = end;
    }
    keepFrom(next);
}

}  // namespace kavo
