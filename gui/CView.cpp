/*
 * Carries a control's value from the user's gesture to the listener and the screen. Gestures go
 * through changeValue, which stores the value, marks the view dirty and tells the listener. A
 * plain setValue leaves the listener out, so moves made by the program are not reported as the
 * user's.
 */
#include "gui/CView.h"

#include <algorithm>
#include <cmath>

#include "gui/CFrame.h"

namespace kavo {

CView::CView(const CRect& area) : size(area) {}

void CView::update(CDrawContext* context) {
    (void)context;  // the frame draws into its own picture
    if (frame != nullptr && isDirty()) frame->redrawView(*this);
}

CControl::CControl(const CRect& area, CControlListener* owner, int controlTag,
                   std::shared_ptr<CBitmap> picture)
    : CView(area), listener(owner), tag(controlTag), background(std::move(picture)) {}

void CControl::setValue(float newValue) {
    // NaN differs from every number, itself included, so once stored it would mark the control
    // dirty at each call.
    if (std::isnan(newValue)) return;
    // The value first, then the flag: whoever clears the flag reads the new value.
    if (value.exchange(newValue) != newValue) setDirty();
}

float CControl::boundedValue() const {
    const float v = getValue();
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void CControl::changeValue(float newValue) {
    if (getValue() == newValue) return;
    setValue(newValue);
    if (listener != nullptr) listener->valueChanged(frame != nullptr ? frame->getContext() : nullptr, this);
}

bool CControl::applyDefaultOnControlClick(int buttons) {
    if ((buttons & (kControl | kDoubleClick)) == 0) return false;
    beginEdit();
    changeValue(defaultValue);
    endEdit();
    return true;
}

bool CControl::stepByWheel(int notches, float step, bool dragging) {
    if (dragging || notches == 0) return false;
    beginEdit();
    // Steps from the bounded value: a stored 1.5 with one notch down of 0.25 gives 0.75, not 1.25.
    // At an end the value may stay as it is, and the listener then hears only begin and end.
    changeValue(std::clamp(boundedValue() + static_cast<float>(notches) * step, 0.0f, 1.0f));
    endEdit();
    return true;
}

void CControl::beginEdit() {
    if (editing) return;
    editing = true;
    if (listener != nullptr) listener->controlBeginEdit(this);
}

void CControl::endEdit() {
    if (!editing) return;
    editing = false;
    if (listener != nullptr) listener->controlEndEdit(this);
}

void CControl::drawFrame(CDrawContext& context, int index, int frameHeight) {
    if (!background) return;
    // With an offset of 10, index 3 and frames 40 high, copying starts at row 130. The view's
    // rectangle, not frameHeight, sets how many rows are copied.
    context.drawBitmap(*background, size, {backgroundOffset.x, backgroundOffset.y + index * frameHeight},
                       transparent);
}

}  // namespace kavo
