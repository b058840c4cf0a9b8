/*
 * Makes a plug-in for the host, or returns null when it cannot.
 */
#include "host/PluginEntry.h"

#include <new>

#include "host/KavoSynth.h"

namespace kavo {

vst::AEffect* createPlugin(vst::HostCallback host) {
    if (host == nullptr || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    // The host calls through a C interface, which no exception may cross.
    try {
        KavoSynth* synth = new KavoSynth(host);
        return synth->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace kavo
