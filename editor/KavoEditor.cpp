#include "editor/KavoEditor.h"

#include "editor/PanelLayout.h"
#include "engine/ConnectionManager.h"
#include "synth/KavoControl.h"
#include "synth/MidiInput.h"
#include "synth/ParameterTable.h"
#include "vst/AudioEffect.h"

namespace kavo {

namespace {

// The instrument lock when there is one.
class OptionalLock {
public:
    explicit OptionalLock(RecursiveLock* l) : held(l) {
        if (held != nullptr) held->lock();
    }
    ~OptionalLock() {
        if (held != nullptr) held->unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    RecursiveLock* held;
};

// The panel picture's size is the window's; 940 x 224 if it is missing.
vst::ERect panelRect() {
    auto panel = CBitmap::fromResource(kPanelBitmap);
    const int width = panel ? panel->width() : 940;
    const int height = panel ? panel->height() : 224;
    return {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
}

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

}  // namespace

KavoEditor::KavoEditor(vst::AudioEffect* owner, GoEngine* engine, ConnectionManager* connections,
                       KavoControl* controlHub, MidiInput* midiInput, RecursiveLock* instrumentLock)
    : AEffGUIEditor(owner),
      QorlObject(engine, connections),
      hub(controlHub),
      midi(midiInput),
      lock(instrumentLock),
      paramControls(controlHub != nullptr ? static_cast<size_t>(controlHub->outputCount()) : 0, nullptr) {
    rect = panelRect();
}

KavoEditor::~KavoEditor() {
    detached = true;
    paramControls.assign(paramControls.size(), nullptr);
    keyControls.fill(nullptr);
    delete frame;
    frame = nullptr;
}

bool KavoEditor::open(void* parent) {
    if (frame != nullptr) close();
    if (!AEffGUIEditor::open(parent)) return false;

    for (const LayoutRow* row = panelLayout.data(); (row->kind & 0xFF) != kEnd; ++row) {
        const int kind = row->kind & 0xFF;
        if (kind == kBackground) {
            // The frame comes first; the panel picture is its background
            // and gives the window its size.
            if (frame != nullptr) continue;
            background = CBitmap::fromResource(row->bitmap);
            if (!background) break;
            rect = {static_cast<int16_t>(row->y), static_cast<int16_t>(row->x),
                    static_cast<int16_t>(background->height()), static_cast<int16_t>(background->width())};
            frame = new CFrame(CRect::fromSize(0, 0, background->width(), background->height()), this);
            frame->setBackground(background);
            continue;
        }
        if (frame == nullptr) continue;
        int tag = kKeyTag + row->key;
        if (kind != kKey) {
            tag = hub != nullptr && row->parameter != nullptr ? hub->findOutputIndex(row->parameter) : -1;
            if (tag < 0 || tag >= static_cast<int>(paramControls.size())) continue;
        }
        CControl* control = createControl(*row, this, tag);
        if (control == nullptr) continue;
        frame->addView(control);
        staged.push_back(control);
    }

    if (frame == nullptr) {
        AEffGUIEditor::close();
        return false;
    }
    {
        OptionalLock guard(lock);
        publishControls();
    }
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
        paramControls[static_cast<size_t>(tag)] = control;
        if (!inputsConnected) {
            // The connection hands the hub's current value to
            // parameterChanged at once.
            const char* name = hub->getOutputAt(tag)->name.c_str();
            addInput(name, &KavoEditor::parameterChanged, tag, 0);
            ConnectionManager::connect(hub, name, this, name);
        }
    }
    staged.clear();
    inputsConnected = true;
    if (hub == nullptr) return;
    for (int i = 0; i < hub->outputCount(); ++i) {
        const Output* output = hub->getOutputAt(i);
        setParameter(i, pushedValue(output, output->value));
    }
}

void KavoEditor::withdrawControls() {
    paramControls.assign(paramControls.size(), nullptr);
    keyControls.fill(nullptr);
    staged.clear();
}

void KavoEditor::close() {
    {
        OptionalLock guard(lock);
        withdrawControls();
    }
    // Deleting the frame deletes the controls; a key still held hears its
    // release first and sends its note-off.
    AEffGUIEditor::close();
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

void KavoEditor::valueChanged(CDrawContext* context, CControl* control) {
    if (detached || control == nullptr) return;
    const int tag = control->getTag();
    if (tag & kKeyTag) {
        const int note = tag - kKeyTag + kLowestKeyNote;
        if (midi != nullptr) {
            OptionalLock guard(lock);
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
        if (effect != nullptr && chorusI >= 0) effect->setParameterAutomated(chorusI, 0.0f);
        if (effect != nullptr && chorusII >= 0) effect->setParameterAutomated(chorusII, 0.0f);
    } else if (effect != nullptr) {
        // The BEND lever stands at the bender's own value, 0 at the bottom;
        // the host's 0..1 spans the bender's -1..1.
        const float value = control->getValue();
        effect->setParameterAutomated(tag, tag == kBenderParameter ? parameterToHost(tag, value) : value);
    }
    control->update(context);
}

}  // namespace kavo
