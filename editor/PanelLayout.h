// The panel layout: one row for each thing on the editor's panel, walked in
// order when the window opens. Row 0 is the panel picture (the frame), rows
// 1 to 41 the parameter controls, rows 42 to 102 the 61 keys, then the end
// row. Later rows draw over earlier ones and take the clicks where they
// overlap, which is how the black keys lie over the white ones.
#pragma once

#include <array>
#include <cstdint>

namespace kavo {

enum LayoutKind : int32_t {
    kEnd = 0,
    kOnOffButton = 1,  // push button with lamp: 0 / 1
    kSlider = 2,       // fader, 0 at the bottom
    kKnob = 3,         // the TUNE knob
    kKickButton = 4,   // springs back: 1 only while held
    kSwitch3 = 5,      // three-position lever: 0, 0.5, 1 from the top
    kSwitch2 = 6,      // two-position lever: 0 at the top, 1 at the bottom
    kKey = 7,          // on-screen key
    kBackground = 8,   // the panel picture and window frame
};

struct LayoutRow {
    int32_t kind;           // LayoutKind in the low byte
    int32_t x, y;           // top-left corner in panel pixels
    int32_t key;            // key number for kKey rows, else 0
    int32_t bitmap;         // resource ID, 0 where the kind's pictures are fixed
    const char* parameter;  // the hub output it belongs to; null for the frame and keys
};

constexpr int kLayoutRowCount = 103;  // rows before the end row
constexpr int kKeyCount = 61;         // key k sounds MIDI note 36 + k
constexpr int kLowestKeyNote = 36;
constexpr int kFirstKeyRow = 42;

// Bitmap resources of the controls whose pictures are fixed by kind.
constexpr int kPanelBitmap = 2200;
constexpr int kSliderSlotBitmap = 2201;
constexpr int kSliderHandleBitmap = 2202;
constexpr int kSwitch3Bitmap = 2203;
constexpr int kSwitch2Bitmap = 2204;
constexpr int kTopKeyBitmap = 2218;
constexpr int kKnobBitmap = 2219;

extern const std::array<LayoutRow, kLayoutRowCount + 1> panelLayout;

}  // namespace kavo
