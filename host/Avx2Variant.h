// The second build of the instrument that the plug-in library carries on
// x86-64 (compiled with AVX2 and FMA, its namespaces renamed to kavo_avx2
// and vst_avx2; see cmake/Avx2Variant.cmake), and the choice between the
// two builds. Only the plug-in's own entry files include this: no library
// of the instrument knows there are two builds.
#pragma once

#if defined(KAVO_AVX2_VARIANT)

#include <cstdint>

#include "vst/AEffect.h"

// Declared by hand, since these names exist only under the rename. The
// variant's records have the layout of vst::AEffect: the same header made
// them.
namespace vst_avx2 {
struct AEffect;
using HostCallback = intptr_t(KAVO_VSTCALL*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                             void* ptr, float opt);
}  // namespace vst_avx2

namespace kavo_avx2 {
vst_avx2::AEffect* createPlugin(vst_avx2::HostCallback host);
#if defined(_WIN32)
void setEditorModuleHandle(void* module);
void releaseEditorWindowsOnUnload();
#endif
}  // namespace kavo_avx2

namespace kavo {

// The processor has AVX2 and FMA. Callable from anywhere, even before the
// library's constructors have run (the Windows load hook).
inline bool processorRunsAvx2Build() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// True when the instances of this library run the AVX2/FMA build: the
// processor can, and the environment variable KAVO60_BASELINE is not "1".
// Decided at the first call (the first instance) and kept while the library
// is loaded, so that one process never runs both builds side by side.
bool avx2BuildChosen();

}  // namespace kavo

#endif
