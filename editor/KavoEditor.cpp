/*
 * Builds the instrument's panel window from the layout table and keeps its controls, the hub's
 * parameters, the MIDI input and the host in step. Opening stages controls outside the lock,
 * publishes them into tag-indexed tables under it, and only then shows the window; closing empties
 * the tables before the controls are deleted. A moved control goes through valueChanged to the
 * plug-in or the MIDI input, while hub changes come back through parameterChanged. Hover and edit
 * callbacks steer one shared readout, and idle ends it when its time is up and applies a zoom
 * chosen in the menu.
 */
#include "editor/KavoEditor.h"

#include <algorithm>

#include "editor/EditorSettings.h"
#include "editor/PanelLayout.h"
#include "engine/ConnectionManager.h"
#include "engine/Log.h"
#include "gui/PlatformWindow.h"
#include "synth/KavoControl.h"
#include "synth/MidiInput.h"
#include "synth/ParameterTable.h"
#include "vst/AudioEffect.h"

namespace kavo {

namespace {

// The instrument lock when there is one.
class OptionalLock {
public:
    // A null lock makes the guard do nothing, which is how an editor used on one thread runs
    // without one.
    explicit OptionalLock(RecursiveLock* l) : held(l) {
        if (held != nullptr) held->lock();
    }
    ~OptionalLock() {
        if (held != nullptr) held->unlock();
    }
    // A copy would unlock the same lock a second time when destroyed.
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    RecursiveLock* held;
};

// The panel picture's size is the window's; 940 x 224 if it is missing. The
// larger zooms' pictures are drawn at the scaled size.
vst::ERect panelRect(int zoom) {
    // Measured once, from the 100 % picture, and reused for every zoom. The result is in the order
    // top, left, bottom, right: at 150 % a 940 x 224 panel gives {0, 0, 336, 1410}.
    static const CPoint size = [] {
        auto panel = CBitmap::fromResource(kPanelBitmap);
        return panel ? CPoint{panel->width(), panel->height()} : CPoint{940, 224};
    }();
    return {0, 0, static_cast<int16_t>(zoomed(size.y, zoom)), static_cast<int16_t>(zoomed(size.x, zoom))};
}

// The position in this table is also the menu item's index, so the menu's items and its callback
// both depend on this order.
constexpr int kZooms[] = {100, 150, 200};
// The readout's lettering: dots of two pixels at 100 %.
constexpr int kReadoutDot = 2;
// Gap between a control and its readout, in 100 % pixels.
constexpr int kReadoutGap = 3;

// A null output counts as an ordinary one, so its value passes through unscaled.
bool isThreeState(const Output* output) {
    return output != nullptr && output->kind == ThreeState;
}

// What a control shows for a hub value: a three-state -1/0/1 becomes 0,
// 0.5, 1. The push at opening narrows to float first, like the plug-in's
// getParameter; a hub change maps in double and narrows the result.
float pushedValue(const Output* output, double value) {
    const float v = static_cast<float>(value);
    return isThreeState(output) ? (v + 1.0f) * 0.5f : v;
}

float changedValue(const Output* output, double value) {
    return static_cast<float>(isThreeState(output) ? (value + 1.0) * 0.5 : value);
}

// The window back end's reports of a window it could not make, as warnings.
void logWindowProblem(const char* line) {
    logMessage(kLogWarning, "%s", line);
}

}  // namespace

// The parameter table gets its size here and keeps it for the editor's life; only its entries
// change. With no hub it is empty, so every parameter tag is out of range.
KavoEditor::KavoEditor(vst::AudioEffect* owner, GoEngine* engine, ConnectionManager* connections,
                       KavoControl* controlHub, MidiInput* midiInput, RecursiveLock* instrumentLock)
    : AEffGUIEditor(owner),
      QorlObject(engine, connections),
      hub(controlHub),
      midi(midiInput),
      lock(instrumentLock),
      paramControls(controlHub != nullptr ? static_cast<size_t>(controlHub->outputCount()) : 0, nullptr) {
    setWindowDiagnostics(&logWindowProblem);
    zoom = loadEditorZoom(platformDefaultZoom());
    // Neither the remembered zoom nor the platform's default is taken as it comes: one that is not
    // offered falls back to 100 %.
    if (!isEditorZoom(zoom)) zoom = 100;
    rect = panelRect(zoom);
}

KavoEditor::~KavoEditor() {
    // Set before the frame goes, because deleting it can make controls report a release or an end
    // of edit. The listener methods return at once when they see this flag, so neither the plug-in
    // nor the MIDI input is called.
    detached = true;
    paramControls.assign(paramControls.size(), nullptr);
    keyControls.fill(nullptr);
    delete frame;
    frame = nullptr;
}

bool KavoEditor::open(void* parent) {
    if (frame != nullptr) close();
    if (!AEffGUIEditor::open(parent)) return false;

    // The walk stops at the end row, not at a count, so the table must keep that row last.
    for (const LayoutRow* row = panelLayout.data(); (row->kind & 0xFF) != kEnd; ++row) {
        const int kind = row->kind & 0xFF;
        if (kind == kBackground) {
            // The frame comes first; the panel picture is its background
            // and gives the window its size.
            if (frame != nullptr) continue;
            // The zoom is settled here, before any control is made, so that the controls are
            // created at the same scale as the panel picture.
            background = CBitmap::fromResource(row->bitmap, zoom);
            if (!background && zoom != 100) {
                // Without the larger picture the panel is shown as it is.
                zoom = 100;
                background = CBitmap::fromResource(row->bitmap);
            }
            // Leaves the frame null, which the check after the loop turns into a failed opening.
            if (!background) break;
            // Replaces the computed rectangle with the size of the picture in use, which also
            // corrects it after a fall back to 100 %.
            rect = {static_cast<int16_t>(row->y), static_cast<int16_t>(row->x),
                    static_cast<int16_t>(background->height()), static_cast<int16_t>(background->width())};
            frame = new CFrame(CRect::fromSize(0, 0, background->width(), background->height()), this);
            frame->setBackground(background);
            continue;
        }
        if (frame == nullptr) continue;
        // Keys and parameters share one tag space: a key's tag carries the kKeyTag bit, a
        // parameter's tag is its plain hub output index.
        int tag = kKeyTag + row->key;
        if (kind != kKey) {
            tag = hub != nullptr && row->parameter != nullptr ? hub->findOutputIndex(row->parameter) : -1;
            // A row whose parameter the hub does not have is left off the panel, and the range
            // check here is what lets publishControls index the table unchecked.
            if (tag < 0 || tag >= static_cast<int>(paramControls.size())) continue;
        }
        CControl* control = createControl(*row, this, tag, zoom);
        if (control == nullptr) continue;
        frame->addView(control);
        // Until it is published the control is in no table, so a parameter change on another
        // thread cannot find it while the panel is being built.
        staged.push_back(control);
    }

    if (frame == nullptr) {
        AEffGUIEditor::close();
        return false;
    }
    {
        // Held for the publishing alone; loading pictures and creating controls above need no
        // lock, so they do not hold up other threads that want it.
        OptionalLock guard(lock);
        publishControls();
    }
    // Comes after publishing, so the controls already hold the hub's values when the window
    // appears. On failure close() withdraws them again and deletes the frame.
    if (!frame->open(parent, getWindowFactory())) {
        close();
        return false;
    }
    return true;
}

void KavoEditor::publishControls() {
    for (CControl* control : staged) {
        const int tag = control->getTag();
        if (tag & kKeyTag) {
            keyControls[static_cast<size_t>(tag - kKeyTag)] = control;
            continue;
        }
        // Must precede the connection below, whose immediate call to parameterChanged looks the
        // control up in this table.
        paramControls[static_cast<size_t>(tag)] = control;
        if (!inputsConnected) {
            // The connection hands the hub's current value to
            // parameterChanged at once.
            const char* name = hub->getOutputAt(tag)->name.c_str();
            // The input has to exist before connect, which looks it up by name on the destination.
            // The tag given here is the one parameterChanged receives.
            addInput(name, &KavoEditor::parameterChanged, tag, 0);
            ConnectionManager::connect(hub, name, this, name);
        }
    }
    staged.clear();
    // The connections outlive the window. While it is closed, parameterChanged finds a null entry
    // and drops the change.
    inputsConnected = true;
    if (hub == nullptr) return;
    // Needed at each later opening, when no new connection delivers the values. setParameter takes
    // the lock again inside the caller's hold, which works because the lock is recursive.
    for (int i = 0; i < hub->outputCount(); ++i) {
        const Output* output = hub->getOutputAt(i);
        setParameter(i, pushedValue(output, output->value));
    }
}

void KavoEditor::withdrawControls() {
    // Nulls the entries but keeps the size, so range checks against the table stay valid while the
    // window is closed.
    paramControls.assign(paramControls.size(), nullptr);
    keyControls.fill(nullptr);
    staged.clear();
}

void KavoEditor::close() {
    {
        // Released before the frame is deleted, since the last note-off takes the lock itself and
        // the last end of edit calls the host, which must not happen with it held.
        OptionalLock guard(lock);
        withdrawControls();
    }
    // Deleting the frame deletes the controls; a key still held hears its
    // release first and sends its note-off, a drag its end of edit.
    closing = true;
    AEffGUIEditor::close();
    closing = false;
    // The label belonged to the frame and went with it; a pointer kept here would dangle, and
    // placeReadout makes a new label when it finds null.
    readout = nullptr;
    readoutControl = hoveredControl = editedControl = nullptr;
    readoutLingering = false;
    pendingZoom = 0;
}

void KavoEditor::idle() {
    if (pendingZoom != 0) {
        const int chosen = pendingZoom;
        // Cleared first, so each choice is tried once even if the host refuses it.
        pendingZoom = 0;
        setZoom(chosen);
    }
    // Tested after the zoom step, which may have replaced the frame and dropped the readout.
    if (frame != nullptr && readout != nullptr && readout->isVisible()) {
        if (readoutLingering && std::chrono::steady_clock::now() >= hideAt)
            hideReadout();
        else if (readoutControl != nullptr)
            refreshReadout();  // a value the host or a program changed
    }
    AEffGUIEditor::idle();
}

bool KavoEditor::setZoom(int percent) {
    if (!isEditorZoom(percent)) return false;
    if (percent == zoom) return true;
    const vst::ERect wanted = panelRect(percent);
    // Only the extended plug-in class can ask for a resize; a null or plainer effect gives null
    // and counts as a refusal while the window is open.
    auto* host = dynamic_cast<vst::AudioEffectX*>(effect);
    // With the window closed there is nothing to resize, so the zoom is taken without asking the
    // host and used at the next opening.
    if (frame != nullptr &&
        (host == nullptr || !host->sizeWindow(wanted.right - wanted.left, wanted.bottom - wanted.top))) {
        logMessage(kLogWarning, "editor: the host does not resize the window; the panel stays at %d %%",
                   zoom);
        return false;
    }
    // Set only once the host has agreed, and before the reopening below, which reads the zoom to
    // choose its pictures.
    zoom = percent;
    rect = wanted;
    if (!saveEditorZoom(percent))
        logMessage(kLogWarning, "editor: could not remember the zoom in %s", editorSettingsPath().c_str());
    if (frame != nullptr) {
        // Copied before close(), so the reopening does not depend on what closing leaves in the
        // member.
        void* parent = systemWindow;
        close();
        open(parent);
    }
    return true;
}

CControl* KavoEditor::parameterControl(int tag) const {
    return tag >= 0 && tag < static_cast<int>(paramControls.size()) ? paramControls[static_cast<size_t>(tag)]
                                                                    : nullptr;
}

CControl* KavoEditor::keyControl(int key) const {
    return key >= 0 && key < kKeySlots ? keyControls[static_cast<size_t>(key)] : nullptr;
}

void KavoEditor::setParameter(int32_t index, float value) {
    OptionalLock guard(lock);
    // A negative index ends at null on either branch, because both lookups check their range.
    CControl* control = (index & kKeyTag) ? keyControl(index - kKeyTag) : parameterControl(index);
    if (control == nullptr) return;
    control->setValue(value);
    postUpdate();
}

void KavoEditor::parameterChanged(QorlObject* owner, int tag, double value) {
    auto* editor = static_cast<KavoEditor*>(owner);
    OptionalLock guard(editor->lock);
    CControl* control = editor->parameterControl(tag);
    if (control == nullptr) return;
    control->setValue(changedValue(editor->hub->getOutputAt(tag), value));
}

// Compares the pointer with the table entry for its tag, so the answer turns false for every
// control as soon as the tables are withdrawn.
bool KavoEditor::isParameterControl(const CControl* control) const {
    if (control == nullptr || (control->getTag() & kKeyTag)) return false;
    return parameterControl(control->getTag()) == control;
}

std::string KavoEditor::readoutTextFor(int tag) const {
    // As the host shows it: name, value text, unit.
    char name[64] = {}, display[64] = {}, label[64] = {};
    if (effect == nullptr) return std::string();
    effect->getParameterName(tag, name);
    effect->getParameterDisplay(tag, display);
    effect->getParameterLabel(tag, label);
    std::string text = name;
    for (const char* part : {display, label}) {
        std::string piece(part);
        const size_t first = piece.find_first_not_of(' ');
        // Holds for an empty part and for one of spaces only, so neither adds a stray gap. A name
        // "Rate" with display "  0.50 " and an empty label gives "Rate 0.50".
        if (first == std::string::npos) continue;
        piece = piece.substr(first, piece.find_last_not_of(' ') - first + 1);
        text += (text.empty() ? "" : " ") + piece;
    }
    return text;
}

void KavoEditor::showReadout(CControl* control) {
    readoutLingering = false;
    placeReadout(control);
}

void KavoEditor::refreshReadout() {
    placeReadout(readoutControl);
}

void KavoEditor::placeReadout(CControl* control) {
    if (frame == nullptr || closing || control == nullptr) return;
    if (readout == nullptr) {
        // Made on first use in each window and handed to the frame as its overlay. It starts
        // hidden, so the first placement has no old area to repaint.
        readout = new CTextLabel(zoomed(kReadoutDot, zoom));
        readout->setVisible(false);
        frame->setOverlay(readout);
    }
    const CRect old = readout->isVisible() ? readout->getViewSize() : CRect{};
    const std::string text = readoutTextFor(control->getTag());
    // idle comes through here on each pass while the readout shows; an unchanged text on the same
    // control costs no repaint.
    if (readout->isVisible() && readoutControl == control && text == readout->getText()) return;
    readoutControl = control;
    readout->setText(text);
    // Below the control, or above it where the panel ends; inside the window.
    const CRect area = control->getViewSize();
    const CRect bounds = frame->getViewSize();
    // Read after setText, so the placement uses the size that goes with the new text.
    const int w = readout->getViewSize().width(), h = readout->getViewSize().height();
    const int gap = zoomed(kReadoutGap, zoom);
    int y = area.bottom + gap;
    // In a window 224 high, a control ending at 215 with a gap of 3 and a label 14 high would
    // reach 232, so the label goes above.
    if (y + h > bounds.bottom) y = area.top - gap - h;
    // Centred on the control, then held inside the window: a label 100 wide over a control at 900
    // that is 20 wide would start at 860, but 940 - 100 limits it to 840. One wider than the
    // window starts at 0.
    const int x = std::max(0, std::min(area.left + area.width() / 2 - w / 2, bounds.right - w));
    readout->moveTo({x, std::max(0, y)});
    readout->setVisible(true);
    readout->takeDirty();
    // The place it left and the place it now has are both repainted; without the first, the old
    // text would stay on the panel.
    frame->redrawArea(old);
    frame->redrawArea(readout->getViewSize());
}

void KavoEditor::hideReadout() {
    readoutLingering = false;
    readoutControl = nullptr;
    if (frame == nullptr || readout == nullptr || !readout->isVisible()) return;
    // Hidden before the repaint, so that the area is drawn without it.
    readout->setVisible(false);
    frame->redrawArea(readout->getViewSize());
}

void KavoEditor::lingerReadout() {
    // A readout already lingering keeps its first deadline, so repeated moves over the bare panel
    // do not prolong it.
    if (readout == nullptr || !readout->isVisible() || readoutLingering) return;
    readoutLingering = true;
    hideAt = std::chrono::steady_clock::now() + kReadoutLinger;
}

std::string KavoEditor::readoutText() const {
    return readout != nullptr && readout->isVisible() ? readout->getText() : std::string();
}

void KavoEditor::controlBeginEdit(CControl* control) {
    // Passing this test also means the hub is not null, since without a hub the table is empty;
    // the hub is used unchecked below for that reason.
    if (detached || !isParameterControl(control)) return;
    const int tag = control->getTag();
    // CHORUS OFF edits the two chorus switches, each a gesture of its own.
    if (effect != nullptr && tag != hub->findOutputIndex("chorus_off_switch")) effect->beginEdit(tag);
    editedControl = control;
    showReadout(control);
}

void KavoEditor::controlEndEdit(CControl* control) {
    // Tests the key bit and not isParameterControl, because close() has emptied the tables by the
    // time a broken-off drag reports its end, and the host must still hear it.
    if (detached || control == nullptr || (control->getTag() & kKeyTag)) return;
    const int tag = control->getTag();
    if (effect != nullptr && hub != nullptr && tag != hub->findOutputIndex("chorus_off_switch"))
        effect->endEdit(tag);
    if (editedControl == control) editedControl = nullptr;
    if (closing) return;
    // The pointer may have moved during the drag: over another control that one's readout takes
    // over, over none the linger starts, and over the same control nothing changes.
    if (hoveredControl != nullptr && hoveredControl != control)
        showReadout(hoveredControl);
    else if (hoveredControl == nullptr)
        lingerReadout();
}

void KavoEditor::onHover(CView* view) {
    if (detached || closing) return;
    auto* control = dynamic_cast<CControl*>(view);
    // A key, another kind of view or a null view all count as hovering over nothing.
    hoveredControl = isParameterControl(control) ? control : nullptr;
    if (editedControl != nullptr) return;  // a drag keeps its own readout
    if (hoveredControl != nullptr)
        showReadout(hoveredControl);
    else
        lingerReadout();
}

void KavoEditor::onBackgroundRightClick(CPoint where) {
    if (frame == nullptr || detached) return;
    std::vector<std::string> items;
    int current = 0;
    for (int i = 0; i < 3; ++i) {
        items.push_back(std::to_string(kZooms[i]) + " %");
        if (kZooms[i] == zoom) current = i;
    }
    // The callback only records the choice. Applying it there would delete the frame that is still
    // showing the menu, so idle does it later.
    auto* menu = new CPopupMenu(where, items, current, zoomed(kReadoutDot, zoom),
                                [this](int index) { pendingZoom = kZooms[index]; });
    menu->keepInside(frame->getViewSize());
    hideReadout();
    frame->showModal(menu);
}

void KavoEditor::valueChanged(CDrawContext* context, CControl* control) {
    if (detached || control == nullptr) return;
    const int tag = control->getTag();
    if (tag & kKeyTag) {
        // Key 0 gives note 36 and the top key, 60, gives 96.
        const int note = tag - kKeyTag + kLowestKeyNote;
        if (midi != nullptr) {
            OptionalLock guard(lock);
            // Exactly 1 is a press; any other value releases the note.
            if (control->getValue() == 1.0f)
                midi->noteOn(note, 127);
            else
                midi->noteOff(note);
        }
    } else if (hub != nullptr && tag == hub->findOutputIndex("chorus_off_switch")) {
        // CHORUS OFF switches both chorus lines off and leaves its own
        // parameter alone.
        const int chorusI = hub->findOutputIndex("chorus_I_switch");
        const int chorusII = hub->findOutputIndex("chorus_II_switch");
        // Each switch gets a complete gesture, begin, set and end, and an index the hub did not
        // find is skipped.
        for (int index : {chorusI, chorusII}) {
            if (effect == nullptr || index < 0) continue;
            effect->beginEdit(index);
            effect->setParameterAutomated(index, 0.0f);
            effect->endEdit(index);
        }
    } else if (effect != nullptr) {
        // The BEND lever stands at the bender's own value, 0 at the bottom;
        // the host's 0..1 spans the bender's -1..1.
        const float value = control->getValue();
        // Three-position switches need no conversion, as their 0, 0.5 and 1 are already host
        // values. Only the bender is mapped: a lever at 0 becomes 0.5 for the host, and 1 stays 1.
        effect->setParameterAutomated(tag, tag == kBenderParameter ? parameterToHost(tag, value) : value);
    }
    control->update(context);
    // Comes after the parameter has been set, because the text is fetched from the plug-in and not
    // from the control.
    if (control == readoutControl) refreshReadout();
}

}  // namespace kavo
