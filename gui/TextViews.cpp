/*
 * Draws a text label and a pop-up menu as boxes measured in dots, each dot being dot x dot pixels.
 * The label takes a new size with each new text, while the menu sets its size once in the
 * constructor and is afterwards only moved. Drawing and hit testing in the menu both go through
 * itemRect, so the line that lights up is the line a press chooses.
 */
#include "gui/TextViews.h"

#include <algorithm>

#include "gui/PixelFont.h"

namespace kavo {

namespace {

constexpr Pixel kBoxColour = rgb(16, 16, 17);
constexpr Pixel kEdgeColour = rgb(168, 166, 156);
constexpr Pixel kTextColour = rgb(240, 238, 228);
constexpr Pixel kHighlightColour = rgb(92, 146, 194);
// Space around the text, in dots: one for the edge line, one clear.
constexpr int kPadding = 2;
// A menu line: the letters and a dot above and below them.
constexpr int kLineDots = pixelfont::kGlyphHeight + 2;
// The mark of the choice in use, and the gap after it.
const std::string kMark = ">";

// Fills all of r with the edge colour, then the inside over it, which leaves an edge one dot wide.
void drawBox(CDrawContext& context, const CRect& r, int dot) {
    context.fillRect(r, kEdgeColour);
    context.fillRect({r.left + dot, r.top + dot, r.right - dot, r.bottom - dot}, kBoxColour);
}

}  // namespace

CTextLabel::CTextLabel(int dotSize) : CView({}), dot(std::max(dotSize, 1)) {}

CPoint CTextLabel::sizeFor(const std::string& text, int dot) {
    // Text 11 dots wide at dot size 2 gives (11 + 4) * 2 = 30 by (5 + 4) * 2 = 18 pixels.
    return {(pixelfont::textWidth(text) + 2 * kPadding) * dot,
            (pixelfont::kGlyphHeight + 2 * kPadding) * dot};
}

void CTextLabel::setText(const std::string& newText) {
    // While the label has no size yet, even an unchanged empty text must go on, or the box would
    // never get one.
    if (newText == text && !size.isEmpty()) return;
    text = newText;
    const CPoint s = sizeFor(text, dot);
    size = CRect::fromSize(size.left, size.top, s.x, s.y);
    setDirty();
}

void CTextLabel::moveTo(CPoint corner) {
    size = CRect::fromSize(corner.x, corner.y, size.width(), size.height());
    setDirty();
}

void CTextLabel::draw(CDrawContext& context) {
    drawBox(context, size, dot);
    pixelfont::drawText(context, size.left + kPadding * dot, size.top + kPadding * dot, text, kTextColour,
                        dot);
}

CPopupMenu::CPopupMenu(CPoint corner, std::vector<std::string> choices, int inUse, int dotSize,
                       std::function<void(int)> onChosen)
    : CView({}),
      items(std::move(choices)),
      current(inUse),
      dot(std::max(dotSize, 1)),
      chosen(std::move(onChosen)) {
    int widest = 0;
    // Each item is measured with the mark in front, whichever one is in use.
    for (const std::string& item : items) widest = std::max(widest, pixelfont::textWidth(kMark + " " + item));
    size = CRect::fromSize(corner.x, corner.y, (widest + 2 * kPadding) * dot,
                           (static_cast<int>(items.size()) * kLineDots + 2) * dot);
}

void CPopupMenu::keepInside(const CRect& bounds) {
    // The outer max wins, so a menu wider than the bounds keeps its left edge inside. Within
    // 0..100, a menu 30 wide at 90 moves to 70.
    const int x = std::max(bounds.left, std::min(size.left, bounds.right - size.width()));
    const int y = std::max(bounds.top, std::min(size.top, bounds.bottom - size.height()));
    size = CRect::fromSize(x, y, size.width(), size.height());
}

CRect CPopupMenu::itemRect(int index) const {
    return CRect::fromSize(size.left + dot, size.top + (1 + index * kLineDots) * dot, size.width() - 2 * dot,
                           kLineDots * dot);
}

int CPopupMenu::itemAt(CPoint where) const {
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        if (itemRect(i).contains(where)) return i;
    return -1;
}

void CPopupMenu::draw(CDrawContext& context) {
    drawBox(context, size, dot);
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const CRect r = itemRect(i);
        // Filled before the text is drawn, which it would otherwise cover.
        if (i == highlighted) context.fillRect(r, kHighlightColour);
        const std::string line = (i == current ? kMark : " ") + " " + items[static_cast<size_t>(i)];
        pixelfont::drawText(context, size.left + kPadding * dot, r.top + dot, line, kTextColour, dot);
    }
}

void CPopupMenu::onMouseDown(CPoint where, int buttons) {
    // Any press closes the menu, but only a left press on a line yields an index to report.
    const int index = (buttons & kLButton) != 0 ? itemAt(where) : -1;
    setVisible(false);
    // Called last, when the menu is already hidden.
    if (index >= 0 && chosen) chosen(index);
}

void CPopupMenu::onMouseMoved(CPoint where, int buttons) {
    (void)buttons;
    const int index = itemAt(where);
    // Moves within the same line ask for no redraw.
    if (index == highlighted) return;
    highlighted = index;
    setDirty();
}

}  // namespace kavo
