// The instrument's editor window: the 940 x 224 panel with its 41 controls
// and 61-key keyboard. It is at once the plug-in's editor (the host opens,
// idles and closes it), the listener of every control (a moved control
// changes its parameter through the plug-in, which tells the host; a key
// plays a note), and a module of the engine whose inputs follow the control
// hub's parameter outputs, so that every change of a parameter, whoever
// makes it, moves its control on the screen.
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
#include <memory>
#include <vector>

#include "editor/EditorControls.h"
#include "engine/GoObject.h"
#include "engine/Lock.h"
#include "gui/AEffGUIEditor.h"
#include "gui/CBitmap.h"
#include "gui/CView.h"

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
    // picture: 0, 0, 224, 940.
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

    // A host, program or key value for the control with this tag (a hub
    // output index, or kKeyTag + key); stored unchanged, drawn at the next
    // idle. Ignored while closed and for tags without a control. Plays
    // nothing.
    void setParameter(int32_t index, float value) override;

    void valueChanged(CDrawContext* context, CControl* control) override;

    // The control of a parameter tag or a key number while open, else null.
    CControl* parameterControl(int tag) const;
    CControl* keyControl(int key) const;

private:
    static void parameterChanged(QorlObject* owner, int tag, double value);
    // Publishes the staged controls into the tables, connects the module
    // inputs once, and pushes every hub value. Callers hold the lock.
    void publishControls();
    void withdrawControls();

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
};

}  // namespace kavo
