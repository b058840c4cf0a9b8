/*
 * The mouse handlers turn window coordinates into a value in 0..1 and pass it to changeValue; the
 * draw methods read the value back and pick a frame or a handle position from it. A press that
 * starts a drag calls beginEdit and sets a flag, tracking or dragging. Moves and releases do
 * nothing while that flag is clear, so a release without a press ends no edit. The knob and the
 * fader's slow drag compute each move from an anchor taken at the press, not from the previous
 * move, so rounding does not add up.
 */
#include "gui/Controls.h"

#include <algorithm>
#include <cmath>

namespace kavo {

static float clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// --- COnOffButton

COnOffButton::COnOffButton(const CRect& area, CControlListener* owner, int controlTag,
                           std::shared_ptr<CBitmap> picture)
    : CControl(area, owner, controlTag, std::move(picture)) {}

void COnOffButton::draw(CDrawContext& context) {
    drawFrame(context, getValue() != 0.0f ? 1 : 0, size.height());
}

void COnOffButton::onMouseDown(CPoint where, int buttons) {
    (void)where;
    if ((buttons & kLButton) == 0) return;
    beginEdit();
    // Any value but 0 counts as on, as in draw: 0.3 shows frame 1 and goes to 0 at the click.
    changeValue(getValue() != 0.0f ? 0.0f : 1.0f);
    endEdit();
}

// --- CKickButton

CKickButton::CKickButton(const CRect& area, CControlListener* owner, int controlTag,
                         std::shared_ptr<CBitmap> picture, CPoint offset)
    : CControl(area, owner, controlTag, std::move(picture)) {
    setBackgroundOffset(offset);
}

void CKickButton::draw(CDrawContext& context) {
    drawFrame(context, getValue() != 0.0f ? 1 : 0, size.height());
}

void CKickButton::onMouseDown(CPoint where, int buttons) {
    if ((buttons & kLButton) == 0) return;
    tracking = true;
    beginEdit();
    changeValue(hitTest(where) ? 1.0f : 0.0f);
}

void CKickButton::onMouseMoved(CPoint where, int buttons) {
    (void)buttons;
    // Leaving the button does not end the press: the value drops to 0 outside and returns to 1
    // when the pointer comes back, all within one edit.
    if (tracking) changeValue(hitTest(where) ? 1.0f : 0.0f);
}

void CKickButton::onMouseUp(CPoint where, int buttons) {
    (void)where, (void)buttons;
    if (!tracking) return;
    tracking = false;
    // The return to 0 comes before endEdit so that it still belongs to the gesture begun at the
    // press.
    changeValue(0.0f);
    endEdit();
}

// --- CVerticalSlider

CVerticalSlider::CVerticalSlider(const CRect& area, CControlListener* owner, int controlTag, int minPosition,
                                 int maxPosition, std::shared_ptr<CBitmap> handlePicture,
                                 std::shared_ptr<CBitmap> picture, CPoint offset, Style sliderStyle)
    : CControl(area, owner, controlTag, std::move(picture)),
      minPos(std::min(minPosition, maxPosition)),
      maxPos(std::max(minPosition, maxPosition)),
      handle(std::move(handlePicture)),
      style(sliderStyle) {
    setBackgroundOffset(offset);
}

// Maps the value to the handle's place. With minPos 10, maxPos 110, kBottom and the value 0.25,
// fromTop is 0.75 and the top lies at 10 + 75 = 85, before handleOffset is added.
CRect CVerticalSlider::handleRect() const {
    const int travel = maxPos - minPos;
    const float v = boundedValue();
    const float fromTop = style == kBottom ? 1.0f - v : v;
    const int top = minPos + static_cast<int>(std::lround(fromTop * static_cast<float>(travel)));
    // Without a handle picture the rectangle is empty and contains no point, so a press then
    // counts only with free click on.
    const int w = handle ? handle->width() : 0;
    const int h = handle ? handle->height() : 0;
    return CRect::fromSize(size.left + handleOffset.x, top + handleOffset.y, w, h);
}

// The inverse of handleRect: with travel 10..110 and kBottom, 85 gives 0.25 again. handleTop
// excludes handleOffset.y, which callers must subtract first. Tops beyond the travel are clamped
// to its ends.
float CVerticalSlider::valueAt(int handleTop) const {
    const int travel = maxPos - minPos;
    // Both ends may be the same position, and the division below would then be 0 / 0.
    if (travel <= 0) return 0.0f;
    const float fromTop = static_cast<float>(std::clamp(handleTop, minPos, maxPos) - minPos) / travel;
    return style == kBottom ? 1.0f - fromTop : fromTop;
}

void CVerticalSlider::draw(CDrawContext& context) {
    drawFrame(context, 0, size.height());
    if (handle) {
        const CRect r = handleRect();
        context.drawBitmap(*handle, r, {0, 0}, false);
    }
}

void CVerticalSlider::onMouseDown(CPoint where, int buttons) {
    if ((buttons & kLButton) == 0) return;
    // Handled before beginEdit and dragging, so a click that applies the default starts no drag
    // and its release is ignored.
    if (applyDefaultOnControlClick(buttons)) return;
    const CRect h = handleRect();
    if (!h.contains(where) && !freeClick) return;
    beginEdit();
    // Without free click only a press on the handle gets here; with it, the
    // handle jumps so that its centre lies under the pointer.
    if (!h.contains(where)) changeValue(valueAt(where.y - h.height() / 2 - handleOffset.y));
    dragging = true;
    // Asks for the rectangle again because the jump may have moved the handle; h still holds its
    // earlier place.
    grabY = where.y - handleRect().top;
    fine = (buttons & kShift) != 0;
    anchorY = where.y;
    anchorValue = boundedValue();
}

void CVerticalSlider::onMouseMoved(CPoint where, int buttons) {
    if (!dragging) return;
    const bool shift = (buttons & kShift) != 0;
    if (shift != fine) {
        // A change of speed starts afresh from here, so the handle never jumps.
        fine = shift;
        anchorY = where.y;
        anchorValue = boundedValue();
        // During a slow drag the pointer runs ahead of the handle, so the distance taken at the
        // press no longer fits and is measured anew.
        grabY = where.y - handleRect().top;
    }
    if (!fine) {
        // Pointer minus grabY is the top of the handle as drawn; taking off the handle offset
        // gives the position along the travel that valueAt expects.
        changeValue(valueAt(where.y - grabY - handleOffset.y));
        return;
    }
    const int travel = std::max(maxPos - minPos, 1);
    // y grows downwards, hence anchor minus pointer. With a travel of 100, 50 pixels up make 0.5
    // and a delta of 0.05: kBottom rises from 0.4 to 0.45, kTop falls to 0.35.
    const float upwards = static_cast<float>(anchorY - where.y) / static_cast<float>(travel);
    const float delta = (style == kBottom ? upwards : -upwards) * kFineDragFactor;
    // The anchor stays put when the pointer overshoots, so the value leaves its limit only after
    // the pointer has come back over the excess.
    changeValue(clamp01(anchorValue + delta));
}

void CVerticalSlider::onMouseUp(CPoint where, int buttons) {
    (void)where, (void)buttons;
    if (!dragging) return;
    dragging = false;
    endEdit();
}

bool CVerticalSlider::onWheel(CPoint where, int notches, int buttons) {
    (void)where, (void)buttons;
    return stepByWheel(notches, kWheelStep, dragging);
}

// --- CAnimKnob

CAnimKnob::CAnimKnob(const CRect& area, CControlListener* owner, int controlTag, int frames, int frameHeight,
                     std::shared_ptr<CBitmap> picture, CPoint offset)
    : CControl(area, owner, controlTag, std::move(picture)),
      subPixmaps(std::max(frames, 1)),
      heightOfOneImage(frameHeight) {
    setBackgroundOffset(offset);
}

// Rounds to the nearest frame: with 5 frames, 0.3 gives 1.2 and so frame 1, or frame 3 when
// inverse is set. A single frame is always frame 0.
int CAnimKnob::frameForValue() const {
    const int frame = static_cast<int>(std::lround(boundedValue() * static_cast<float>(subPixmaps - 1)));
    return inverse ? subPixmaps - 1 - frame : frame;
}

void CAnimKnob::draw(CDrawContext& context) {
    drawFrame(context, frameForValue(), heightOfOneImage);
}

void CAnimKnob::onMouseDown(CPoint where, int buttons) {
    if ((buttons & kLButton) == 0) return;
    if (applyDefaultOnControlClick(buttons)) return;
    beginEdit();
    dragging = true;
    fine = (buttons & kShift) != 0;
    start = where;
    startValue = boundedValue();
}

void CAnimKnob::onMouseMoved(CPoint where, int buttons) {
    if (!dragging) return;
    const bool shift = (buttons & kShift) != 0;
    if (shift != fine) {
        // Without a new anchor the whole distance so far would be rescaled: 100 pixels, worth 0.5
        // at full speed, would shrink to 0.05 when Shift goes down.
        fine = shift;
        start = where;
        startValue = boundedValue();
    }
    // Both directions add up: 30 pixels up and 10 to the left make 20, which is 0.1 of the range,
    // or 0.01 with Shift.
    const int travel = (start.y - where.y) + (where.x - start.x);
    const float speed = fine ? kFineDragFactor : 1.0f;
    changeValue(clamp01(startValue + speed * static_cast<float>(travel) / kPixelsPerTurn));
}

void CAnimKnob::onMouseUp(CPoint where, int buttons) {
    (void)where, (void)buttons;
    if (!dragging) return;
    dragging = false;
    endEdit();
}

bool CAnimKnob::onWheel(CPoint where, int notches, int buttons) {
    (void)where, (void)buttons;
    return stepByWheel(notches, kWheelStep, dragging);
}

// --- CVerticalSwitch

CVerticalSwitch::CVerticalSwitch(const CRect& area, CControlListener* owner, int controlTag, int frames,
                                 int frameHeight, int positions, std::shared_ptr<CBitmap> picture,
                                 CPoint offset)
    : CControl(area, owner, controlTag, std::move(picture)),
      subPixmaps(std::max(frames, 1)),
      heightOfOneImage(frameHeight),
      maxPositions(std::max(positions, 2)) {
    setBackgroundOffset(offset);
    setDefaultValue(0.0f);
}

// Rounds values between two positions to the nearer one: with 3 positions, 0.4 gives 0.8 and so
// position 1.
int CVerticalSwitch::positionForValue() const {
    return static_cast<int>(std::lround(boundedValue() * static_cast<float>(maxPositions - 1)));
}

void CVerticalSwitch::draw(CDrawContext& context) {
    // With fewer frames than positions the last frame serves the rest: of 4 positions on 3 frames,
    // 2 and 3 both show frame 2.
    drawFrame(context, std::min(positionForValue(), subPixmaps - 1), heightOfOneImage);
}

void CVerticalSwitch::follow(CPoint where) {
    // Keeps the division below defined for a control without height.
    const int h = std::max(size.height(), 1);
    // Equal shares: with 24 pixels and 3 positions, 0..7, 8..15, 16..23.
    const int position = std::clamp((where.y - size.top) * maxPositions / h, 0, maxPositions - 1);
    // The constructor keeps maxPositions at 2 or more, so the divisor is never 0.
    changeValue(static_cast<float>(position) / static_cast<float>(maxPositions - 1));
}

void CVerticalSwitch::onMouseDown(CPoint where, int buttons) {
    if ((buttons & kLButton) == 0) return;
    if (applyDefaultOnControlClick(buttons)) return;
    beginEdit();
    dragging = true;
    follow(where);
}

void CVerticalSwitch::onMouseMoved(CPoint where, int buttons) {
    (void)buttons;
    if (dragging) follow(where);
}

void CVerticalSwitch::onMouseUp(CPoint where, int buttons) {
    (void)where, (void)buttons;
    if (!dragging) return;
    dragging = false;
    endEdit();
}

bool CVerticalSwitch::onWheel(CPoint where, int notches, int buttons) {
    (void)where, (void)buttons;
    // A wheel step brings its own beginEdit and endEdit, which must not fall inside those of a
    // drag.
    if (dragging || notches == 0) return false;
    // Positive notches lead towards position 0, hence the minus. From position 1, two notches up
    // give -1, clamped to 0.
    const int position = std::clamp(positionForValue() - notches, 0, maxPositions - 1);
    beginEdit();
    changeValue(static_cast<float>(position) / static_cast<float>(maxPositions - 1));
    endEdit();
    return true;
}

}  // namespace kavo
