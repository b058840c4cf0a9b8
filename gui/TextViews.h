// Views that show text in the toolkit's pixel lettering: a label (the value
// readout over the panel) and a popup menu of a few choices. Both size
// themselves from their text and the size of a dot of the lettering, which
// grows with the zoom.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/CView.h"

namespace kavo {

// A dark box with one line of light text.
class CTextLabel : public CView {
public:
    // dot: pixels a dot of the lettering (1 or more).
    explicit CTextLabel(int dot);

    // Sets the text and resizes the box around it, its top-left corner
    // staying where it is; marks it dirty when the text changed.
    void setText(const std::string& text);
    const std::string& getText() const { return text; }
    // The box's size for text at this dot size.
    static CPoint sizeFor(const std::string& text, int dot);
    void moveTo(CPoint corner);

    void draw(CDrawContext& context) override;

private:
    std::string text;
    int dot;
};

// A list of choices in a box; the one in use carries a mark. A left press
// on a choice calls chosen with its index; a press anywhere ends the menu,
// which then turns invisible (the frame removes it).
class CPopupMenu : public CView {
public:
    CPopupMenu(CPoint corner, std::vector<std::string> items, int current, int dot,
               std::function<void(int)> chosen);

    // Moves the box so that it lies inside bounds as far as it fits.
    void keepInside(const CRect& bounds);
    // The index of the choice at where, or -1.
    int itemAt(CPoint where) const;
    CRect itemRect(int index) const;

    void draw(CDrawContext& context) override;
    void onMouseDown(CPoint where, int buttons) override;
    void onMouseMoved(CPoint where, int buttons) override;

private:
    std::vector<std::string> items;
    int current;
    int highlighted = -1;
    int dot;
    std::function<void(int)> chosen;
};

}  // namespace kavo
