// The plug-in's editor hook: the editor window is made with the plug-in and
// owned by its base class from then on.
#include <new>

#include "editor/KavoEditor.h"
#include "host/KavoSynth.h"

namespace kavo {

void KavoSynth::createEditor() {
    auto* window =
        new (std::nothrow) KavoEditor(this, instrument.engine(), instrument.connectionManager(),
                                      instrument.control(), instrument.midi(), &instrument.instrumentLock());
    setEditor(window);
    hasEditor(window != nullptr);
}

}  // namespace kavo
