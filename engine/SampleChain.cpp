#include "engine/SampleChain.h"

#include "engine/GoEngine.h"

namespace kavo {

// In a file of its own: where the engine's pass could see this body, the
// compiler would test every entry of the pass for it before the call.
SampleChain::SampleChain(GoEngine* engine, GoObject* const* list, int size)
    : GoObject(engine), cut(&engine->passCut) {
    asChain = this;
    bool usable = list != nullptr && size >= 2 && size <= kMaxMembers;
    for (int k = 0; usable && k < size; ++k) {
        GoObject* module = list[k];
        for (int j = 0; j < count; ++j) usable = usable && members[j] != module;
        usable = usable && module != nullptr && module->engine() == engine && module->asChain == nullptr;
        members[count++] = module;
    }
    if (!usable) {
        count = 0;
        return;
    }
    nextWithHead = members[0]->chains;
    members[0]->chains = this;
    engine->sampleOrderStale = true;
}

SampleChain::~SampleChain() {
    // An engine that went first has let go of its modules (their module
    // links are cleared): then there is nothing to tell it.
    if (count == 0 || moduleLink.next == nullptr) return;
    for (SampleChain** c = &members[0]->chains; *c != nullptr; c = &(*c)->nextWithHead)
        if (*c == this) {
            *c = nextWithHead;
            break;
        }
    engine()->sampleOrderStale = true;
}

void SampleChain::sampleGo() {
    for (int j = 0; j < count; ++j) {
        mark(j);
        members[j]->sampleGo();
        if (listChanged()) return;
    }
}

}  // namespace kavo
