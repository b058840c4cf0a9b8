// The views of the editor toolkit: a rectangle of the window that draws
// itself into the frame's picture and may follow the mouse, and the control,
// a view with a value in 0..1, a tag and a listener that hears every change
// the user makes.
//
// Threads: setValue, getValue and the dirty flag may be used from any
// thread (the host and the audio thread move controls while the window
// thread draws); everything else belongs to the window thread.
#pragma once

#include <atomic>
#include <memory>

#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"
#include "gui/GuiTypes.h"

namespace kavo {

class CFrame;
class CControl;

class CView {
public:
    explicit CView(const CRect& size);
    virtual ~CView() = default;
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    const CRect& getViewSize() const { return size; }
    void setViewSize(const CRect& area) { size = area; }

    // Draws the whole view; the context's clip limits what is touched.
    virtual void draw(CDrawContext& context) = 0;
    // Whether a click at where (window pixels) belongs to this view.
    virtual bool hitTest(CPoint where) const { return visible && size.contains(where); }

    // Left-button tracking: a press inside the view, then every move and
    // the release wherever the pointer is, until the release.
    virtual void onMouseDown(CPoint where, int buttons) { (void)where, (void)buttons; }
    virtual void onMouseMoved(CPoint where, int buttons) { (void)where, (void)buttons; }
    virtual void onMouseUp(CPoint where, int buttons) { (void)where, (void)buttons; }
    // The wheel turned notches steps over the view (positive: away from the
    // user, "up"); buttons carries the modifiers. True when the view used it.
    virtual bool onWheel(CPoint where, int notches, int buttons) {
        return (void)where, (void)notches, (void)buttons, false;
    }

    // An invisible view is neither drawn nor found under the pointer.
    void setVisible(bool state) { visible = state; }
    bool isVisible() const { return visible; }

    // A transparent view lets the views below it (and the background) show
    // through the pixels of its bitmap's transparent colour.
    void setTransparency(bool state) { transparent = state; }
    bool getTransparency() const { return transparent; }

    // Set when what the view shows has changed; the frame redraws dirty
    // views at its next idle and clears the flag.
    void setDirty(bool state = true) { dirty.store(state); }
    bool isDirty() const { return dirty.load(); }
    bool takeDirty() { return dirty.exchange(false); }

    void setFrame(CFrame* owner) { frame = owner; }
    CFrame* getFrame() const { return frame; }
    // Redraws the view at once when it is dirty and inside a frame.
    void update(CDrawContext* context);

protected:
    CRect size;
    CFrame* frame = nullptr;
    bool transparent = false;
    bool visible = true;

private:
    std::atomic<bool> dirty{true};
};

class CControlListener {
public:
    // The user changed the control's value (called on the window thread
    // with the frame's picture as context).
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    // A gesture of the user on the control starts and ends: a drag from
    // press to release, a click, one wheel step. Every value the gesture
    // changes reaches valueChanged in between; begin and end always pair.
    virtual void controlBeginEdit(CControl* control) { (void)control; }
    virtual void controlEndEdit(CControl* control) { (void)control; }

protected:
    ~CControlListener() = default;
};

class CControl : public CView {
public:
    // background: the control's picture (may be null: nothing is drawn).
    CControl(const CRect& size, CControlListener* listener, int tag, std::shared_ptr<CBitmap> background);

    // Stores the value; a value that differs from the stored one marks the
    // control dirty. Values outside 0..1 are kept and drawn as the nearest
    // end; values that are not numbers are ignored.
    void setValue(float newValue);
    float getValue() const { return value.load(); }
    // The value applied by a left click with Control held (kinds that have one).
    void setDefaultValue(float v) { defaultValue = v; }
    float getDefaultValue() const { return defaultValue; }

    int getTag() const { return tag; }
    CControlListener* getListener() const { return listener; }
    const std::shared_ptr<CBitmap>& getBackground() const { return background; }

    // Where in the background picture the control's frames start.
    void setBackgroundOffset(CPoint offset) { backgroundOffset = offset; }

protected:
    // The value limited to 0..1, for drawing.
    float boundedValue() const;
    // Sets the value and tells the listener when it changed.
    void changeValue(float newValue);
    // A press with Control held, or the second press of a double-click,
    // takes the default value as a gesture of its own; true when it did.
    bool applyDefaultOnControlClick(int buttons);
    // The bounds of a gesture, told to the listener; a second begin or an
    // end without a begin does nothing.
    void beginEdit();
    void endEdit();
    bool isEditing() const { return editing; }
    // A turn of the wheel by `notches` steps of `step` (of the 0..1 range)
    // as one gesture; false, changing nothing, while a drag holds the control
    // or for no turn at all.
    bool stepByWheel(int notches, float step, bool dragging);
    // Draws frame number index (0 = top) of height frameHeight from the
    // background picture at the control's corner.
    void drawFrame(CDrawContext& context, int index, int frameHeight);

    CControlListener* listener;
    int tag;
    std::shared_ptr<CBitmap> background;
    CPoint backgroundOffset;
    float defaultValue = 0.5f;

private:
    std::atomic<float> value{0.0f};
    bool editing = false;
};

}  // namespace kavo
