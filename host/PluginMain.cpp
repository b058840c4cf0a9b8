// The library's entry point, as a VST 2 host calls it: asks the host for its
// version, creates the instrument and hands back its record. Where the
// library carries the AVX2/FMA build too, the entry point picks the build
// that runs.
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/Avx2Variant.h"
#include "host/KavoSynth.h"
#include "host/PluginEntry.h"

#if defined(KAVO_AVX2_VARIANT)
bool kavo::avx2BuildChosen() {
    static const bool chosen = [] {
        const char* baseline = std::getenv("KAVO60_BASELINE");
        return processorRunsAvx2Build() && !(baseline != nullptr && std::strcmp(baseline, "1") == 0);
    }();
    return chosen;
}
#endif

namespace {

vst::AEffect* createInstance(vst::HostCallback host) {
#if defined(KAVO_AVX2_VARIANT)
    if (kavo::avx2BuildChosen())
        return reinterpret_cast<vst::AEffect*>(
            kavo_avx2::createPlugin(reinterpret_cast<vst_avx2::HostCallback>(host)));
#endif
    return kavo::createPlugin(host);
}

}  // namespace

extern "C" KAVO_EXPORT vst::AEffect* KAVO_VSTCALL VSTPluginMain(vst::HostCallback host) {
    return createInstance(host);
}

#if !defined(_WIN32)
// Older hosts look for "main". A C++ function cannot be called main with
// this signature, so the symbol is given by an assembler label; on Windows
// the module definition file exports VSTPluginMain under that name.
extern "C" KAVO_EXPORT vst::AEffect* kavoLegacyMain(vst::HostCallback host) __asm__("main");
extern "C" vst::AEffect* kavoLegacyMain(vst::HostCallback host) {
    return createInstance(host);
}
#endif
