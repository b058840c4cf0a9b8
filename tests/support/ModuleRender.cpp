// The module harness apart from the measurements, so that tests which load
// the plug-in and do not link the instrument can use the measurements alone.
#include "support/Signal.h"

namespace kavo::test {

Signal render(GoEngine& engine, const Output* output, int frames, const std::function<void(int)>& before) {
    Signal recorded;
    recorded.reserve(frames > 0 ? frames : 0);
    for (int i = 0; i < frames; ++i) {
        if (before) before(i);
        engine.runBlock(1);
        recorded.push_back(output != nullptr ? output->value : 0.0);
    }
    return recorded;
}

}  // namespace kavo::test
