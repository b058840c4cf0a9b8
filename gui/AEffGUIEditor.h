// The editor base of the toolkit: the plug-in's editor as the host sees it
// (window rectangle, open inside the host's window, idle, close) with a
// frame that exists while the window is open.
//
// Threads: open, close and idle run on the window thread; postUpdate may be
// called from any thread.
#pragma once

#include <atomic>

#include "gui/CFrame.h"
#include "gui/PlatformWindow.h"
#include "vst/AEffEditor.h"

namespace kavo {

class AEffGUIEditor : public vst::AEffEditor {
public:
    explicit AEffGUIEditor(vst::AudioEffect* effect);
    // Deletes a frame that is still open.
    ~AEffGUIEditor() override;

    // Remembers the parent and asks for an update; a subclass builds its
    // frame after calling this. False for a null parent.
    bool open(void* parent) override;
    // Deletes the frame and forgets the parent.
    void close() override;
    // Lets the frame take its window's input and redraw what changed.
    // Nothing while closed; a call made from inside idle returns at once.
    void idle() override;

    // Asks the next idle to redraw the controls whose value changed.
    void postUpdate() { updateRequested.store(true); }
    bool updatePending() const { return updateRequested.load(); }

    CFrame* getFrame() const { return frame; }

    // From the frame, on the window thread: the pointer came over view
    // (null: over no view, or out of the window); a right-button press
    // where no view lies. Nothing in the base.
    virtual void onHover(CView* view) { (void)view; }
    virtual void onBackgroundRightClick(CPoint where) { (void)where; }

    // How the frame makes its window: the platform's back end unless
    // replaced (tests draw without a display with a factory of their own;
    // null draws without any window).
    void setWindowFactory(PlatformWindowFactory factory) { windowFactory = factory; }
    PlatformWindowFactory getWindowFactory() const { return windowFactory; }

protected:
    CFrame* frame = nullptr;  // owned

private:
    std::atomic<bool> updateRequested{false};
    PlatformWindowFactory windowFactory = createPlatformWindow;
    bool inIdle = false;
};

}  // namespace kavo
