// The stock controls of the editor toolkit: push buttons with a lamp, the
// vertical fader, the turning knob, buttons that spring back and the lever
// switches. Each draws one frame of its picture for its value and turns the
// left button's press, drag and release into values in 0..1. Every press
// that may change a value is a gesture (begin edit at the press, end edit at
// the release); a click that toggles, a default-value click and a wheel step
// are gestures of their own.
//
// Precise control: with Shift held a drag moves a fader or the knob at a
// tenth of the speed (from wherever Shift was pressed or let go); one notch
// of the wheel moves them by kWheelStep and a lever by one position.
#pragma once

#include "gui/CView.h"

namespace kavo {

// One wheel notch on a fader or the knob: a 127th of the range, a MIDI
// controller's step.
constexpr float kWheelStep = 1.0f / 127.0f;
// How much slower a drag with Shift held moves a fader or the knob.
constexpr float kFineDragFactor = 0.1f;

// A click toggles between 0 and 1. Two frames of height H: frame 0 for 0,
// frame 1 for any other value.
class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, CControlListener* listener, int tag, std::shared_ptr<CBitmap> background);
    void draw(CDrawContext& context) override;
    void onMouseDown(CPoint where, int buttons) override;
};

// 1 while the button is held down with the pointer over it, 0 when the
// pointer leaves it or the button is released. Frame 0 released, frame 1
// pressed, each the control's height.
class CKickButton : public CControl {
public:
    CKickButton(const CRect& size, CControlListener* listener, int tag, std::shared_ptr<CBitmap> background,
                CPoint offset = {});
    void draw(CDrawContext& context) override;
    void onMouseDown(CPoint where, int buttons) override;
    void onMouseMoved(CPoint where, int buttons) override;
    void onMouseUp(CPoint where, int buttons) override;

private:
    bool tracking = false;
};

// A fader: the handle picture moves over the background picture between
// two handle positions. minPos and maxPos are the window y of the handle's
// top edge at the two ends of its travel.
class CVerticalSlider : public CControl {
public:
    enum Style { kBottom, kTop };  // where the value 0 lies

    CVerticalSlider(const CRect& size, CControlListener* listener, int tag, int minPos, int maxPos,
                    std::shared_ptr<CBitmap> handle, std::shared_ptr<CBitmap> background, CPoint offset = {},
                    Style style = kBottom);
    void draw(CDrawContext& context) override;
    void onMouseDown(CPoint where, int buttons) override;
    void onMouseMoved(CPoint where, int buttons) override;
    void onMouseUp(CPoint where, int buttons) override;
    bool onWheel(CPoint where, int notches, int buttons) override;

    // Where the handle is drawn relative to the control's left edge and
    // its travel.
    void setOffsetHandle(CPoint offset) { handleOffset = offset; }
    // Off: only a press on the handle moves it, by dragging. On: a press
    // anywhere puts the handle's centre under the pointer first.
    void setFreeClick(bool state) { freeClick = state; }
    // The handle's rectangle for the current value, in window pixels.
    CRect handleRect() const;

private:
    float valueAt(int handleTop) const;

    int minPos;
    int maxPos;
    std::shared_ptr<CBitmap> handle;
    Style style;
    CPoint handleOffset;
    bool freeClick = true;
    bool dragging = false;
    int grabY = 0;  // pointer y minus handle top at the press
    // A drag with Shift: the pointer y and the value where it began.
    bool fine = false;
    int anchorY = 0;
    float anchorValue = 0.0f;
};

// A knob drawn from a strip of frames, frame 0 at 0 and the last one at 1.
// Dragging up or to the right turns it up, kPixelsPerTurn pixels for the
// whole range.
class CAnimKnob : public CControl {
public:
    static constexpr int kPixelsPerTurn = 200;

    CAnimKnob(const CRect& size, CControlListener* listener, int tag, int subPixmaps, int heightOfOneImage,
              std::shared_ptr<CBitmap> background, CPoint offset = {});
    void draw(CDrawContext& context) override;
    void onMouseDown(CPoint where, int buttons) override;
    void onMouseMoved(CPoint where, int buttons) override;
    void onMouseUp(CPoint where, int buttons) override;
    bool onWheel(CPoint where, int notches, int buttons) override;

    // Shows the frames in reverse order (the last one at 0).
    void setInverseBitmap(bool state) { inverse = state; }
    int frameForValue() const;

private:
    int subPixmaps;
    int heightOfOneImage;
    bool inverse = false;
    bool dragging = false;
    bool fine = false;
    CPoint start;  // where the drag (or its last change of speed) began
    float startValue = 0.0f;
};

// A lever with maxPositions positions from top (0) to bottom (1), one frame
// each. A press or a drag picks the position whose equal share of the
// control's height lies under the pointer.
class CVerticalSwitch : public CControl {
public:
    CVerticalSwitch(const CRect& size, CControlListener* listener, int tag, int subPixmaps,
                    int heightOfOneImage, int maxPositions, std::shared_ptr<CBitmap> background,
                    CPoint offset = {});
    void draw(CDrawContext& context) override;
    void onMouseDown(CPoint where, int buttons) override;
    void onMouseMoved(CPoint where, int buttons) override;
    void onMouseUp(CPoint where, int buttons) override;
    // Up moves the lever up (towards position 0), one position a notch.
    bool onWheel(CPoint where, int notches, int buttons) override;

    int positionForValue() const;

private:
    void follow(CPoint where);

    int subPixmaps;
    int heightOfOneImage;
    int maxPositions;
    bool dragging = false;
};

}  // namespace kavo
