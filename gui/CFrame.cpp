/*
 * Routes the mouse to views and composes them into one picture. Input arrives from the platform
 * window during idle, goes to the modal view, the tracked view or the topmost view under the
 * pointer, and may leave views dirty. The same idle then redraws their areas, from the background
 * up to the overlay and the modal view, and presents them. The tracked and hovered pointers do not
 * own their views, which must outlive them.
 */
#include "gui/CFrame.h"

#include "gui/AEffGUIEditor.h"

namespace kavo {

CFrame::CFrame(const CRect& size, AEffGUIEditor* owner)
    : editor(owner), context(size.width(), size.height()) {}

CFrame::~CFrame() {
    // A key held down while the window closes must still hear its release.
    if (tracked != nullptr) mouseUp({-1, -1}, kLButton);
    // The window goes first because it reports to this frame and was made with its picture.
    // hovered is cleared directly, so the editor hears nothing of it.
    window.reset();
    hovered = nullptr;
    modal.reset();
    overlay.reset();
    views.clear();
}

bool CFrame::open(void* parent, PlatformWindowFactory factory) {
    window.reset();
    // Drawn while there is no window, so the factory receives a finished picture and a frame
    // without a window has one too.
    redrawAll();
    if (factory == nullptr) return true;
    window = factory(parent, context, *this);
    if (!window) return false;
    window->present(context.bounds());
    return true;
}

void CFrame::setBackground(std::shared_ptr<CBitmap> bitmap) {
    background = std::move(bitmap);
    redrawAll();
}

void CFrame::addView(CView* view) {
    if (view == nullptr) return;
    view->setFrame(this);
    views.emplace_back(view);
    view->setDirty();
}

CView* CFrame::viewAt(int index) const {
    return index >= 0 && index < viewCount() ? views[static_cast<size_t>(index)].get() : nullptr;
}

CView* CFrame::findViewAt(CPoint where) const {
    // Searches backwards because later views are drawn over earlier ones, so the topmost match
    // wins.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if ((*it)->hitTest(where)) return it->get();
    return nullptr;
}

void CFrame::idle() {
    // Events come before the redraw, so what they change shows in the same idle.
    if (window) window->processEvents();
    redrawDirtyViews();
}

void CFrame::redrawDirtyViews() {
    // Collect first: a view drawn as part of another's area is drawn again
    // in its own, which is harmless, and one that turns dirty meanwhile
    // waits for the next idle.
    std::vector<CRect> areas;
    for (const auto& view : views)
        if (view->takeDirty()) areas.push_back(view->getViewSize());
    for (CView* top : {overlay.get(), modal.get()})
        if (top != nullptr && top->takeDirty()) areas.push_back(top->getViewSize());
    for (const CRect& area : areas) redrawArea(area);
}

void CFrame::drawArea(const CRect& area) {
    // Views and background draw at full size and the clip cuts them to the area. It is reset at
    // the end so that it does not limit later drawing.
    context.setClip(area);
    const CRect r = context.clip();
    if (!r.isEmpty()) {
        if (background)
            context.drawBitmap(*background, context.bounds(), {0, 0}, false);
        else
            context.fillRect(r, kBlack);
        for (const auto& view : views) {
            const CRect& viewArea = view->getViewSize();
            if (!viewArea.intersects(r)) continue;
            // Drawn whole here, so no longer waiting for a redraw of its own;
            // the flag goes before the value is read.
            if (viewArea.intersection(r) == viewArea) view->takeDirty();
            if (view->isVisible()) view->draw(context);
        }
        for (CView* top : {overlay.get(), modal.get()})
            if (top != nullptr && top->isVisible() && top->getViewSize().intersects(r)) {
                top->takeDirty();
                top->draw(context);
            }
    }
    context.resetClip();
}

void CFrame::redrawArea(const CRect& area) {
    const CRect r = area.intersection(context.bounds());
    if (r.isEmpty()) return;
    drawArea(r);
    if (window) window->present(r);
}

void CFrame::redrawView(CView& view) {
    view.takeDirty();
    redrawArea(view.getViewSize());
}

void CFrame::setOverlay(CView* view) {
    // The old rectangle is copied before reset deletes the view that holds it. Redrawing it
    // afterwards uncovers what lay beneath.
    const CRect old = overlay ? overlay->getViewSize() : CRect{};
    overlay.reset(view);
    if (view != nullptr) view->setFrame(this);
    redrawArea(old);
    if (view != nullptr) redrawArea(view->getViewSize());
}

void CFrame::showModal(CView* view) {
    const CRect old = modal ? modal->getViewSize() : CRect{};
    modal.reset(view);
    if (view != nullptr) view->setFrame(this);
    redrawArea(old);
    if (view != nullptr) {
        // The views below get no hover while a modal view takes the moves, so the editor is told
        // that the pointer left them.
        setHovered(nullptr);
        redrawArea(view->getViewSize());
    }
}

void CFrame::dropEndedModal() {
    // Called after the modal view's handler has returned, so the view is not deleted while its own
    // code runs.
    if (modal && !modal->isVisible()) showModal(nullptr);
}

void CFrame::setHovered(CView* view) {
    if (view == hovered) return;
    hovered = view;
    if (editor != nullptr) editor->onHover(view);
}

void CFrame::mouseDown(CPoint where, int buttons) {
    if (modal) {
        // A modal view may appear while a press is still tracked. Until that press is released,
        // further presses are dropped here.
        if (tracked == nullptr) modal->onMouseDown(where, buttons);
        dropEndedModal();
        return;
    }
    // One press at a time: a second button cannot move the tracking to another view.
    if (tracked != nullptr) return;
    if ((buttons & kLButton) == 0) {
        if ((buttons & kRButton) != 0 && findViewAt(where) == nullptr && editor != nullptr)
            editor->onBackgroundRightClick(where);
        return;
    }
    tracked = findViewAt(where);
    if (tracked != nullptr) tracked->onMouseDown(where, buttons);
}

void CFrame::mouseMoved(CPoint where, int buttons) {
    if (modal && tracked == nullptr) {
        modal->onMouseMoved(where, buttons);
        dropEndedModal();
        return;
    }
    // The tracked view gets the move even when the pointer is outside it, while the hover follows
    // whatever lies under the pointer.
    if (tracked != nullptr) tracked->onMouseMoved(where, buttons);
    setHovered(findViewAt(where));
}

void CFrame::mouseWheel(CPoint where, int notches, int buttons) {
    if (modal || tracked != nullptr || notches == 0) return;
    if (CView* view = findViewAt(where)) view->onWheel(where, notches, buttons);
    // Looked up again because the wheel handler may have changed which view lies there.
    setHovered(findViewAt(where));
}

void CFrame::mouseExited() {
    if (modal) return;
    setHovered(nullptr);
}

void CFrame::mouseUp(CPoint where, int buttons) {
    if ((buttons & kLButton) == 0 || tracked == nullptr) return;
    CView* view = tracked;
    // Cleared before the handler runs, so the frame no longer counts a press as held if the
    // handler calls back into it.
    tracked = nullptr;
    view->onMouseUp(where, buttons);
}

}  // namespace kavo
