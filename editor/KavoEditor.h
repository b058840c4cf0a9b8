// The instrument's editor window: the 940 x 224 panel with its 41 controls
// and 61-key keyboard. It is at once the plug-in's editor (the host opens,
// idles and closes it), the listener of every control (a moved control
// changes its parameter through the plug-in, which tells the host; a key
// plays a note), and a module of the engine whose inputs follow the control
// hub's parameter outputs, so that every change of a parameter, whoever
// makes it, moves its control on the screen.
//
// For the player: every drag, click or wheel step on a control is a gesture
// the host hears begin and end (touch automation, undo); the control's name
// and value, as the plug-in reports them to the host, show in a readout
// over the panel while the control is moved or hovered, until a second
// after the pointer leaves it; a right click on the panel background offers
// the zooms 100, 150 and 200 %, drawn from pictures made for each, and the
// last choice is remembered for new instances (EditorSettings.h).
//
// Threads: open, close, idle and valueChanged run on the window thread;
// setParameter and parameterChanged on whichever thread changes a
// parameter. The control tables are published and withdrawn under the
// instrument lock, which every writer of the hub holds, so a change never
// reaches a control that is being deleted. Notes are played under the same
// lock; parameter changes go through the plug-in's setParameterAutomated,
// which takes it itself, so the host is never called with the lock held.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorControls.h"
#include "engine/GoObject.h"
#include "engine/Lock.h"
#include "gui/AEffGUIEditor.h"
#include "gui/CBitmap.h"
#include "gui/CView.h"
#include "gui/TextViews.h"

namespace kavo {

class ConnectionManager;
class KavoControl;
class MidiInput;

class KavoEditor : public AEffGUIEditor, public CControlListener, public QorlObject {
public:
    // effect: the plug-in (receives setParameterAutomated). hub and midi
    // are not owned; either may be null (then no parameter controls, or
    // keys that play nothing). instrumentLock may be null for an editor
    // used on one thread only. The window rectangle comes from the panel
    // picture at the remembered zoom (the screen's, when none is
    // remembered): 0, 0, 224, 940 at 100 %.
    KavoEditor(vst::AudioEffect* effect, GoEngine* engine, ConnectionManager* connections, KavoControl* hub,
               MidiInput* midi, RecursiveLock* instrumentLock);
    // Closes a window still open without calling out: the plug-in that owns
    // the hub, the MIDI input and the lock is already being destroyed.
    ~KavoEditor() override;

    const char* className() const override { return "KavoEditor"; }

    // Builds the panel from panelLayout inside parent, connects the module
    // inputs (at the first opening only) and shows every current value.
    // False, with nothing left open, for a null or unusable parent window.
    // Opening while open closes the old window first.
    bool open(void* parent) override;
    void close() override;
    // Applies a zoom chosen since the last idle, ends a readout whose time
    // is up, then lets the frame take its input and redraw.
    void idle() override;

    // The zoom in percent (100, 150 or 200) the window is drawn at.
    int zoomPercent() const { return zoom; }
    // Asks the host to resize its window for percent and, when it agrees,
    // draws the panel at that zoom from now on (rebuilding an open window)
    // and remembers the choice. False, with nothing changed, for a zoom that
    // is not one of the three or a host that does not resize.
    bool setZoom(int percent);
    // The readout's text while it shows, else empty.
    std::string readoutText() const;
    // How long the readout stays after the pointer leaves its control.
    static constexpr std::chrono::milliseconds kReadoutLinger{1000};

    // A host, program or key value for the control with this tag (a hub
    // output index, or kKeyTag + key); stored unchanged, drawn at the next
    // idle. Ignored while closed and for tags without a control. Plays
    // nothing.
    void setParameter(int32_t index, float value) override;

    void valueChanged(CDrawContext* context, CControl* control) override;
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;
    void onHover(CView* view) override;
    void onBackgroundRightClick(CPoint where) override;

    // The control of a parameter tag or a key number while open, else null.
    CControl* parameterControl(int tag) const;
    CControl* keyControl(int key) const;

private:
    static void parameterChanged(QorlObject* owner, int tag, double value);
    // Publishes the staged controls into the tables, connects the module
    // inputs once, and pushes every hub value. Callers hold the lock.
    void publishControls();
    void withdrawControls();
    // Whether control is one of ours with a parameter (not a key).
    bool isParameterControl(const CControl* control) const;
    // The readout: shown over control with its current text, hidden, or
    // due to go at hideAt.
    void showReadout(CControl* control);
    // The text again for a value that changed; a lingering readout keeps
    // its time.
    void refreshReadout();
    void placeReadout(CControl* control);
    void hideReadout();
    void lingerReadout();
    std::string readoutTextFor(int tag) const;

    KavoControl* hub;
    MidiInput* midi;
    RecursiveLock* lock;
    std::shared_ptr<CBitmap> background;
    // Entry t is the control whose tag is t (sized by the hub's outputs).
    std::vector<CControl*> paramControls;
    std::array<CControl*, kKeySlots> keyControls{};
    // Controls built by open, waiting to be published under the lock.
    std::vector<CControl*> staged;
    bool inputsConnected = false;
    bool detached = false;
    bool closing = false;

    int zoom = 100;
    int pendingZoom = 0;  // chosen in the menu, applied at the next idle

    CTextLabel* readout = nullptr;       // owned by the frame
    CControl* readoutControl = nullptr;  // the control it speaks of
    CControl* hoveredControl = nullptr;  // parameter control under the pointer
    CControl* editedControl = nullptr;   // in a gesture now
    bool readoutLingering = false;
    std::chrono::steady_clock::time_point hideAt;
};

}  // namespace kavo
