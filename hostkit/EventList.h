// A VstEvents list of MIDI events laid out as hosts hand it over: the
// header, then one pointer per event, each to a VstMidiEvent record. The
// storage for `capacity` events is made once, by the constructor; filling,
// clearing and handing the list over never allocate, so a list made at
// start-up serves an audio thread.
#pragma once

#include <cstdint>
#include <memory>

#include "vst/AEffect.h"

namespace kavo::hostkit {

class EventList {
public:
    explicit EventList(int capacity);
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    int capacity() const { return room; }
    int size() const { return count; }
    bool full() const { return count == room; }
    void clear() { count = 0; }

    // Appends a MIDI message: its first `size` bytes (at most three; the
    // rest of the record is zero) at `deltaFrames` into the block. False,
    // and nothing added, when the list is full.
    bool add(const uint8_t* bytes, int size, int32_t deltaFrames = 0);
    bool add(uint8_t status, uint8_t data1, uint8_t data2, int32_t deltaFrames = 0) {
        const uint8_t bytes[3] = {status, data1, data2};
        return add(bytes, 3, deltaFrames);
    }
    // The record of event `i` (0 <= i < size()), for a caller that moves it.
    vst::VstMidiEvent& event(int i) { return records[i]; }

    // The list holding the events added since the last clear(), ready for
    // effProcessEvents; valid until the next add or clear.
    vst::VstEvents* list();

private:
    int room;
    int count = 0;
    std::unique_ptr<vst::VstMidiEvent[]> records;
    // VstEvents ends in a two-entry pointer array that hosts extend to the
    // number of events; pointer-sized words keep it aligned.
    std::unique_ptr<intptr_t[]> storage;
};

}  // namespace kavo::hostkit
