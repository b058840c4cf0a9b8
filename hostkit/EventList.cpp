/*
 * Lays out the list once: the constructor ties each entry to its own record, add fills the next
 * record, and list writes the current count into the header.
 */
#include "hostkit/EventList.h"

#include <cstddef>

namespace kavo::hostkit {

// A negative capacity counts as 0; one record is still allocated, though add refuses to use it.
EventList::EventList(int capacity)
    : room(capacity > 0 ? capacity : 0), records(new vst::VstMidiEvent[room > 0 ? room : 1]()) {
    // The struct itself declares two pointers, so shorter lists still get storage for all of it.
    const size_t pointers = room > 2 ? size_t(room) : 2;
    const size_t bytes = offsetof(vst::VstEvents, events) + pointers * sizeof(vst::VstEvent*);
    storage.reset(new intptr_t[(bytes + sizeof(intptr_t) - 1) / sizeof(intptr_t)]());
    auto* events = reinterpret_cast<vst::VstEvents*>(storage.get());
    for (int i = 0; i < room; ++i) events->events[i] = reinterpret_cast<vst::VstEvent*>(&records[i]);
}

bool EventList::add(const uint8_t* bytes, int size, int32_t deltaFrames) {
    if (count == room) return false;
    vst::VstMidiEvent& record = records[count++];
    // Wipes what an event from before the last clear left behind.
    record = vst::VstMidiEvent{};
    record.type = vst::kVstMidiType;
    record.byteSize = sizeof(vst::VstMidiEvent);
    record.deltaFrames = deltaFrames;
    for (int b = 0; b < size && b < 3; ++b) record.midiData[b] = static_cast<char>(bytes[b]);
    return true;
}

vst::VstEvents* EventList::list() {
    auto* events = reinterpret_cast<vst::VstEvents*>(storage.get());
    events->numEvents = count;
    events->reserved = 0;
    return events;
}

}  // namespace kavo::hostkit
