// The editor's window frame: owns the views and the picture they draw into,
// draws them over its background in the order they were added, gives a
// left-button press to the last-added view under the pointer and keeps
// sending it the moves until the release, and shows the result through the
// platform window (none for a frame that only draws, as in tests).
//
// Over the views it may show an overlay (drawn last, never takes input: the
// value readout) and a modal view (drawn last of all, takes every press and
// move while shown: a popup menu, which ends itself by turning invisible).
// It tells its editor which view the pointer is over, and of right-button
// presses where no view lies.
#pragma once

#include <memory>
#include <vector>

#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"
#include "gui/CView.h"
#include "gui/PlatformWindow.h"

namespace kavo {

class AEffGUIEditor;

class CFrame final : private PlatformWindowListener {
public:
    // size: the window rectangle (its width and height are the picture's).
    CFrame(const CRect& size, AEffGUIEditor* editor);
    // Ends a press in progress (the tracked view sees a release), then
    // deletes every view and the window.
    ~CFrame();
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;

    // Makes the child window inside parent with factory, draws everything
    // and shows it. A null factory makes a frame without a window (the
    // picture is still drawn). False when the window could not be made.
    bool open(void* parent, PlatformWindowFactory factory);
    bool hasWindow() const { return window != nullptr; }
    PlatformWindow* platformWindow() const { return window.get(); }

    void setBackground(std::shared_ptr<CBitmap> bitmap);
    const std::shared_ptr<CBitmap>& getBackground() const { return background; }
    // Takes ownership; null is ignored. Views are drawn in this order.
    void addView(CView* view);
    int viewCount() const { return static_cast<int>(views.size()); }
    CView* viewAt(int index) const;
    // The last-added view whose hit test holds at where, or null.
    CView* findViewAt(CPoint where) const;

    AEffGUIEditor* getEditor() const { return editor; }
    CDrawContext* getContext() { return &context; }
    const CDrawContext& picture() const { return context; }
    CRect getViewSize() const { return context.bounds(); }

    // Input: takes the window's pending events, then redraws and shows the
    // views that became dirty.
    void idle();
    void redrawDirtyViews();
    // Draws the area anew (background, then every view touching it, in
    // order) and shows it.
    void redrawArea(const CRect& area);
    void redrawView(CView& view);
    void redrawAll() { redrawArea(context.bounds()); }

    // The mouse, in window pixels, as the platform delivers it; tests call
    // these directly. Only the left button tracks. A wheel step goes to the
    // view under the pointer unless a press is being tracked.
    void mouseDown(CPoint where, int buttons);
    void mouseMoved(CPoint where, int buttons);
    void mouseUp(CPoint where, int buttons);
    void mouseWheel(CPoint where, int notches, int buttons);
    void mouseExited();
    CView* trackedView() const { return tracked; }
    // The view under the pointer as last seen (null: none, or outside).
    CView* hoveredView() const { return hovered; }

    // Takes ownership (null removes it); drawn over every view when visible.
    void setOverlay(CView* view);
    CView* getOverlay() const { return overlay.get(); }
    // Shows view (owned) over everything until it turns invisible or
    // another is shown; null closes the one shown.
    void showModal(CView* view);
    CView* getModal() const { return modal.get(); }

private:
    void platformMouseDown(CPoint where, int buttons) override { mouseDown(where, buttons); }
    void platformMouseMoved(CPoint where, int buttons) override { mouseMoved(where, buttons); }
    void platformMouseUp(CPoint where, int buttons) override { mouseUp(where, buttons); }
    void platformWheel(CPoint where, int notches, int buttons) override {
        mouseWheel(where, notches, buttons);
    }
    void platformMouseExited() override { mouseExited(); }
    void drawArea(const CRect& area);
    void setHovered(CView* view);
    // Deletes a modal view that ended itself, redrawing where it was.
    void dropEndedModal();

    AEffGUIEditor* editor;
    CDrawContext context;
    std::shared_ptr<CBitmap> background;
    std::vector<std::unique_ptr<CView>> views;
    std::unique_ptr<PlatformWindow> window;
    std::unique_ptr<CView> overlay;
    std::unique_ptr<CView> modal;
    CView* tracked = nullptr;
    CView* hovered = nullptr;
};

}  // namespace kavo
