// The library's entry point, as a VST 2 host calls it: asks the host for its
// version, creates the instrument and hands back its record.
#include <new>

#include "host/KavoSynth.h"
#include "host/PluginEntry.h"

extern "C" KAVO_EXPORT vst::AEffect* KAVO_VSTCALL VSTPluginMain(vst::HostCallback host) {
    return kavo::createPlugin(host);
}

#if !defined(_WIN32)
// Older hosts look for "main". A C++ function cannot be called main with
// this signature, so the symbol is given by an assembler label; on Windows
// the module definition file exports VSTPluginMain under that name.
extern "C" KAVO_EXPORT vst::AEffect* kavoLegacyMain(vst::HostCallback host) __asm__("main");
extern "C" vst::AEffect* kavoLegacyMain(vst::HostCallback host) {
    return kavo::createPlugin(host);
}
#endif
