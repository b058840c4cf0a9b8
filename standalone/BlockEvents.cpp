#include "standalone/BlockEvents.h"

#include <cstring>

namespace kavo {

BlockEvents::BlockEvents()
    : queue(new Pending[kPendingCapacity]),
      records(new vst::VstMidiEvent[kListCapacity]),
      listStorage(new unsigned char[sizeof(vst::VstEvents) + sizeof(vst::VstEvent*) * kListCapacity]()) {
    list = reinterpret_cast<vst::VstEvents*>(listStorage.get());
    for (int i = 0; i < kListCapacity; ++i) {
        std::memset(&records[i], 0, sizeof(vst::VstMidiEvent));
        records[i].type = vst::kVstMidiType;
        records[i].byteSize = sizeof(vst::VstMidiEvent);
        list->events[i] = reinterpret_cast<vst::VstEvent*>(&records[i]);
    }
}

bool BlockEvents::add(int frame, const MidiMessage& message) {
    if (count == kPendingCapacity) {
        ++lostCount;
        return false;
    }
    if (frame < 0) frame = 0;
    if (count > 0 && frame < queue[count - 1].frame) frame = queue[count - 1].frame;
    queue[count++] = {frame, message};
    return true;
}

vst::VstEvents* BlockEvents::fill(int from, int n, int offset, int length) {
    for (int i = 0; i < n; ++i) {
        const Pending& p = queue[from + i];
        vst::VstMidiEvent& record = records[i];
        // A message sharing its frame with the next list's first lies at
        // the end of this stretch.
        int delta = p.frame - offset;
        if (delta < 0) delta = 0;
        if (delta > length - 1) delta = length - 1;
        record.deltaFrames = delta;
        for (int b = 0; b < 3; ++b) record.midiData[b] = char(b < p.message.size ? p.message.bytes[b] : 0);
        record.midiData[3] = 0;
    }
    list->numEvents = n;
    list->reserved = 0;
    return list;
}

void BlockEvents::keepFrom(int from) {
    int kept = 0;
    for (int i = from; i < count; ++i) queue[kept++] = {0, queue[i].message};
    count = kept;
}

}  // namespace kavo
