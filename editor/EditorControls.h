// How each kind of panel row becomes a toolkit control: which pictures it
// is drawn from, its area on the panel (from the row's corner and the
// pictures' sizes), and the settings of the kind.
#pragma once

#include "editor/PanelLayout.h"
#include "gui/CView.h"

namespace kavo {

// The tag of key k: kKeyTag + k. The bit tells keys from parameter indexes.
constexpr int kKeyTag = 0x400;
// Slots of the key table; keys 61..63 are never made.
constexpr int kKeySlots = 64;

// A length or position of the 100 % panel at zoom percent, rounded half up:
// the rule the artwork generator draws the larger pictures by, so that
// controls and pictures meet exactly.
constexpr int zoomed(int length, int zoom) {
    return (length * zoom + 50) / 100;
}

// The control of a row of kinds 1 to 7 (kKey rows ignore tag and use
// kKeyTag + key), with listener as its listener, placed and drawn for zoom
// (100, 150 or 200 percent). Null for rows it cannot build: another kind, a
// key number outside 0..63, a missing picture.
CControl* createControl(const LayoutRow& row, CControlListener* listener, int tag, int zoom = 100);

}  // namespace kavo
