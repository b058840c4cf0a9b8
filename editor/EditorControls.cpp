/*
 * Builds the toolkit control for one row of the panel layout. createControl() scales the row's
 * corner, loads the pictures already drawn for the zoom, takes the control's area from their sizes
 * and then applies the settings of the kind. Picture sizes are therefore never scaled again; only
 * constants given in 100 % pixels go through zoomed(). Pictures are checked before use, and a
 * missing one gives null instead of a control. The control is returned as a bare pointer from new,
 * so the caller has to take charge of it.
 */
#include "editor/EditorControls.h"

#include <memory>

#include "gui/Controls.h"

namespace kavo {

namespace {

// The slider handle's top edge rides from 2 pixels below the slot's top to
// the slot's bottom less the handle's height: 42 pixels of travel on the
// 49-pixel slot.
constexpr int kSliderTravelTop = 2;
// (13 - 11) / 2 = 1 pixel on the left, at 100 %.
constexpr CPoint kSliderHandleOffset{1, 0};  // centres the 11-pixel handle on the 13-pixel slot
// The knob strip holds this many frames stacked vertically; its height is divided by this number,
// so artwork and constant must change together.
constexpr int kKnobFrames = 100;
constexpr int kSwitch3Positions = 3;
constexpr int kSwitch2Positions = 2;

// Pictures of two frames (released / pressed, off / on) stacked vertically.
CRect twoFrameArea(CPoint corner, const CBitmap& picture) {
    // Only half the height is the control's area: a picture 40 pixels high gives an area 20 high,
    // showing one frame at a time.
    return CRect::fromSize(corner.x, corner.y, picture.width(), picture.height() / 2);
}

CControl* makeSwitch(CPoint corner, CControlListener* listener, int tag, int bitmapId, int positions,
                     int zoom) {
    auto picture = CBitmap::fromResource(bitmapId, zoom);
    if (!picture) return nullptr;
    // The picture holds one frame per position, so its height should be a multiple of positions;
    // the division drops any remainder and later frames would then drift. A 90-pixel picture with
    // 3 positions has frames of 30.
    const int frameHeight = picture->height() / positions;
    auto* lever = new CVerticalSwitch(CRect::fromSize(corner.x, corner.y, picture->width(), frameHeight),
                                      listener, tag, positions, frameHeight, positions, picture, {0, 0});
    lever->setDefaultValue(0.0f);  // the top position
    return lever;
}

}  // namespace

// The low byte of row.kind selects the case; higher bits are ignored here. The tag is handed to
// the control unchanged, except for keys, which form their own.
CControl* createControl(const LayoutRow& row, CControlListener* listener, int tag, int zoom) {
    const CPoint corner{zoomed(row.x, zoom), zoomed(row.y, zoom)};
    switch (row.kind & 0xFF) {
        case kOnOffButton: {
            auto picture = CBitmap::fromResource(row.bitmap, zoom);
            if (!picture) return nullptr;
            return new COnOffButton(twoFrameArea(corner, *picture), listener, tag, picture);
        }
        case kSlider: {
            auto slot = CBitmap::fromResource(kSliderSlotBitmap, zoom);
            auto handle = CBitmap::fromResource(kSliderHandleBitmap, zoom);
            if (!slot || !handle) return nullptr;
            // The upper limit is a 100 % constant and is scaled, 2 becoming 3 at 150 %. The lower
            // limit comes from pictures already at the zoom. At 100 % a 49-pixel slot and a
            // 5-pixel handle give y + 2 to y + 44, the 42 pixels of travel.
            const int minPos = corner.y + zoomed(kSliderTravelTop, zoom);
            const int maxPos = corner.y + slot->height() - handle->height();
            auto* slider = new CVerticalSlider(
                CRect::fromSize(corner.x, corner.y, slot->width(), slot->height()), listener, tag, minPos,
                maxPos, handle, slot, {0, 0}, CVerticalSlider::kBottom);
            // Rounded like the artwork: 1 pixel becomes 2 at 150 %, since (150 + 50) / 100 is 2.
            slider->setOffsetHandle(
                {zoomed(kSliderHandleOffset.x, zoom), zoomed(kSliderHandleOffset.y, zoom)});
            slider->setFreeClick(false);
            return slider;
        }
        case kKnob: {
            auto strip = CBitmap::fromResource(kKnobBitmap, zoom);
            if (!strip) return nullptr;
            const int frameHeight = strip->height() / kKnobFrames;
            auto* knob = new CAnimKnob(CRect::fromSize(corner.x, corner.y, strip->width(), frameHeight),
                                       listener, tag, kKnobFrames, frameHeight, strip, {0, 0});
            knob->setInverseBitmap(false);
            return knob;
        }
        case kKickButton: {
            auto picture = CBitmap::fromResource(row.bitmap, zoom);
            if (!picture) return nullptr;
            return new CKickButton(twoFrameArea(corner, *picture), listener, tag, picture, {0, 0});
        }
        // Both switch kinds use a fixed picture; row.bitmap is not read for them.
        case kSwitch3:
            return makeSwitch(corner, listener, tag, kSwitch3Bitmap, kSwitch3Positions, zoom);
        case kSwitch2:
            return makeSwitch(corner, listener, tag, kSwitch2Bitmap, kSwitch2Positions, zoom);
        case kKey: {
            // Checked before anything is loaded. Keys 0 to 63 give tags 0x400 to 0x43F, so the key
            // bit stays set and the number can be recovered by subtracting kKeyTag.
            if (row.key < 0 || row.key >= kKeySlots) return nullptr;
            auto picture = CBitmap::fromResource(row.bitmap, zoom);
            if (!picture) return nullptr;
            // White pixels are the gaps between keys: the panel shows through.
            picture->setTransparentColor(kWhite);
            auto* key =
                new CKickButton(twoFrameArea(corner, *picture), listener, kKeyTag + row.key, picture, {0, 0});
            key->setTransparency(true);
            return key;
        }
        default:
            return nullptr;
    }
}

}  // namespace kavo
