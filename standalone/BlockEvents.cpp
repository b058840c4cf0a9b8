/*
 * Collects a period's messages in a fixed array in frame order, copies runs of them into a
 * reusable event list with frames relative to the stretch being rendered, and carries the
 * undelivered rest over.
 */
#include "standalone/BlockEvents.h"

namespace kavo {

BlockEvents::BlockEvents() : queue(new Pending[kPendingCapacity]) {}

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
    list.clear();
    for (int i = 0; i < n; ++i) {
        const Pending& p = queue[from + i];
        // A message sharing its frame with the next list's first lies at
        // the end of this stretch.
        int delta = p.frame - offset;
        if (delta < 0) delta = 0;
        if (delta > length - 1) delta = length - 1;
        list.add(p.message.bytes, p.message.size, delta);
    }
    return list.list();
}

void BlockEvents::keepFrom(int from) {
    int kept = 0;
    // Copying forward in place works because kept never passes i. Frames become 0 since they
    // belonged to the period just ended.
    for (int i = from; i < count; ++i) queue[kept++] = {0, queue[i].message};
    count = kept;
}

}  // namespace kavo
