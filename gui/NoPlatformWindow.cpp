// The window back end of a build without a window system: every window
// request fails, so the editor reports that it cannot open.
#include "gui/PlatformWindow.h"

namespace kavo {

std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, const CDrawContext& pixels,
                                                     PlatformWindowListener& listener) {
    (void)parent, (void)pixels, (void)listener;
    return nullptr;
}

int platformDefaultZoom() {
    return 100;
}

}  // namespace kavo
