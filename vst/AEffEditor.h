// Plug-in side of the editor window protocol: the host asks for the window
// size, opens the window inside its own parent window, idles it, closes it.
#pragma once

#include <cstdint>

#include "vst/AEffect.h"

namespace vst {

class AudioEffect;

class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect);
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    // Points *rect at the editor's rectangle; false when rect is null.
    virtual bool getRect(ERect** rectOut);
    // parent is the host's window (an X11 Window id or an HWND).
    virtual bool open(void* parent);
    virtual void close();
    virtual void idle() {}
    // A parameter (or, with the key tag, an on-screen key) changed; the
    // editor moves its control. Nothing in the base.
    virtual void setParameter(int32_t index, float value) { (void)index, (void)value; }
    bool isOpen() const { return systemWindow != nullptr; }
    AudioEffect* getEffect() const { return effect; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
    ERect rect{0, 0, 0, 0};
};

}  // namespace vst
