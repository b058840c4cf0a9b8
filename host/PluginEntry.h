#pragma once

#include "vst/AEffect.h"

#if defined(_WIN32)
#define KAVO_EXPORT
#else
#define KAVO_EXPORT __attribute__((visibility("default")))
#endif

namespace kavo {

// Null when the host reports no version or the instrument cannot be made.
vst::AEffect* createPlugin(vst::HostCallback host);

}  // namespace kavo
