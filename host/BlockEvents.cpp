#include "host/BlockEvents.h"

namespace kavo {

bool BlockEvents::add(int32_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
    if (count == kCapacity) return false;
    messages[count++] = Message{frame, status, data1, data2};
    return true;
}

void BlockEvents::prepare(int32_t frames) {
    const int32_t last = frames > 0 ? frames - 1 : 0;
    for (int i = 0; i < count; ++i) {
        int32_t& f = messages[i].frame;
        if (f < 0) f = 0;
        if (f > last) f = last;
    }
    // Insertion sort: stable, no allocation, and linear for the usual list
    // that a host already sends in order.
    for (int i = 1; i < count; ++i) {
        const Message m = messages[i];
        int j = i;
        for (; j > 0 && messages[j - 1].frame > m.frame; --j) messages[j] = messages[j - 1];
        messages[j] = m;
    }
}

}  // namespace kavo
