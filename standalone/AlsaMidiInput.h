// kavo60's ALSA sequencer input: on a plain JACK server a USB keyboard is
// only an ALSA sequencer port, so the program also offers one of its own. A
// thread of its own (not the audio thread) reads the sequencer and hands
// every channel message to the audio thread through a lock-free ring; when
// the ring is full it waits for room rather than drop anything.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "standalone/MidiRing.h"

namespace kavo {

// The channel message an ALSA sequencer event stands for. False for events
// of other kinds (clock, SysEx, port announcements...) and for values out
// of MIDI's range.
bool messageFromSequencerEvent(const snd_seq_event_t& event, MidiMessage& message);

class AlsaMidiInput {
public:
    // A sequencer client named `clientName` with one writable port
    // "midi_in", subscribed to every hardware MIDI output of the sequencer
    // when `subscribe` holds, and the reader thread; the names of the ports
    // subscribed ("client:port") go to `subscribed`. Null with `error` set
    // when there is no sequencer (no /dev/snd/seq, as in many containers).
    static std::unique_ptr<AlsaMidiInput> open(const std::string& clientName, MidiRing& ring, bool subscribe,
                                               std::vector<std::string>& subscribed, std::string& error);
    ~AlsaMidiInput();  // stops the thread and closes the client
    AlsaMidiInput(const AlsaMidiInput&) = delete;
    AlsaMidiInput& operator=(const AlsaMidiInput&) = delete;

    // Events the sequencer dropped before they were read (its input queue
    // overflowed), and events that were not channel messages.
    uint64_t overruns() const { return overrunCount.load(); }
    uint64_t ignored() const { return ignoredCount.load(); }

private:
    AlsaMidiInput(snd_seq_t* seq, int port, MidiRing& ring);
    // Before the reader thread starts: a sequencer handle is not for two
    // threads at once.
    std::vector<std::string> subscribeHardware();
    void run();

    snd_seq_t* seq;
    int port;
    MidiRing& ring;
    int stopPipe[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> overrunCount{0};
    std::atomic<uint64_t> ignoredCount{0};
    std::thread reader;
};

}  // namespace kavo
