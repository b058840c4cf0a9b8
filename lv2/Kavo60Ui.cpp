// The instrument's panel as an LV2 X11 UI: the same editor the VST 2
// plug-in opens, over a control hub of its own that mirrors the plug-in's
// parameters. The editor talks to a small stand-in effect, whose host
// callback turns "automate", "begin edit" and "end edit" into port writes
// and touch calls; the on-screen keys send MIDI to the plug-in's atom input.
// Port values from the host, and the plug-in's patch:Set messages for the
// changes it makes itself, are written to the mirror hub, which moves the
// controls just as the plug-in's own hub does.
//
// Threads: every entry point runs on the host's UI thread.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "editor/EditorControls.h"
#include "editor/KavoEditor.h"
#include "editor/PanelLayout.h"
#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "engine/Log.h"
#include "lv2/Lv2Ports.h"
#include "synth/KavoControl.h"
#include "vst/AudioEffect.h"

namespace kavo::lv2 {

namespace {

constexpr int kVoiceCount = 6;

class Kavo60Ui;

// The effect the editor believes it edits. It keeps nothing: the editor's
// requests reach the UI through the host callback.
class PanelEffect : public vst::AudioEffect {
public:
    PanelEffect(vst::HostCallback callback, Kavo60Ui* owner)
        : AudioEffect(callback, 0, kParameterCount), ui(owner) {}
    Kavo60Ui* ui;
};

// The editor with keys that play through the host: the plug-in's MIDI
// input is in another object, perhaps another process.
class PanelEditor : public KavoEditor {
public:
    PanelEditor(PanelEffect* effect, GoEngine* engine, ConnectionManager* connections, KavoControl* hub,
                Kavo60Ui* owner)
        : KavoEditor(effect, engine, connections, hub, nullptr, nullptr), ui(owner) {}
    void valueChanged(CDrawContext* context, CControl* control) override;

private:
    Kavo60Ui* ui;
};

class Kavo60Ui {
public:
    Kavo60Ui(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2_URID_Map* map,
             const LV2UI_Resize* resize, const LV2UI_Touch* touch)
        : write(write), controller(controller), resize(resize), touch(touch) {
        atomEventTransfer = map->map(map->handle, LV2_ATOM__eventTransfer);
        atomObject = map->map(map->handle, LV2_ATOM__Object);
        atomFloat = map->map(map->handle, LV2_ATOM__Float);
        atomDouble = map->map(map->handle, LV2_ATOM__Double);
        atomUrid = map->map(map->handle, LV2_ATOM__URID);
        midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
        patchGet = map->map(map->handle, LV2_PATCH__Get);
        patchSet = map->map(map->handle, LV2_PATCH__Set);
        patchProperty = map->map(map->handle, LV2_PATCH__property);
        patchValue = map->map(map->handle, LV2_PATCH__value);
        for (int i = 0; i < kParameterCount; ++i)
            parameter[i] =
                map->map(map->handle, (std::string(kParameterPrefix) + parameterTable[i].name).c_str());
        lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(map));
    }

    ~Kavo60Ui() {
        if (editor) editor->close();
    }

    // Opens the panel inside parent; the panel's own window, or 0.
    uintptr_t open(uintptr_t parent) {
        hub = std::make_unique<KavoControl>(&engine, kVoiceCount);
        effect = std::make_unique<PanelEffect>(&Kavo60Ui::hostCallback, this);
        editor = std::make_unique<PanelEditor>(effect.get(), &engine, &connections, hub.get(), this);
        if (!editor->open(reinterpret_cast<void*>(parent))) return 0;
        CFrame* frame = editor->getFrame();
        if (frame == nullptr || frame->platformWindow() == nullptr) return 0;
        const CRect size = frame->getViewSize();
        if (resize != nullptr) resize->ui_resize(resize->handle, size.width(), size.height());
        requestValues();
        return reinterpret_cast<uintptr_t>(frame->platformWindow()->nativeHandle());
    }

    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        if (format == 0 && port < kControlPortCount && size == sizeof(float)) {
            show(static_cast<int>(port), *static_cast<const float*>(buffer));
        } else if (format == atomEventTransfer && port == kNotifyPort && size >= sizeof(LV2_Atom)) {
            const auto* atom = static_cast<const LV2_Atom*>(buffer);
            if (atom->type == atomObject && sizeof(LV2_Atom) + atom->size <= size)
                patchMessage(reinterpret_cast<const LV2_Atom_Object*>(atom));
        }
    }

    // Also writes out what the plug-in logged during its runs, when the
    // host loaded the panel beside it.
    int idle() {
        if (editor) editor->idle();
        drainLog();
        return 0;
    }

    // A key of the panel: note on with velocity 127, or note off.
    void playKey(int note, bool down) {
        struct {
            LV2_Atom atom;
            uint8_t bytes[3];
        } message{};
        message.atom.type = midiEvent;
        message.atom.size = 3;
        message.bytes[0] = down ? 0x90 : 0x80;
        message.bytes[1] = static_cast<uint8_t>(note);
        message.bytes[2] = down ? 127 : 0;
        write(controller, kEventsInPort, sizeof(LV2_Atom) + 3, atomEventTransfer, &message);
    }

private:
    static intptr_t KAVO_VSTCALL hostCallback(vst::AEffect* record, int32_t opcode, int32_t index, intptr_t,
                                              void*, float value) {
        if (record == nullptr || record->object == nullptr)
            return opcode == vst::audioMasterVersion ? 2400 : 0;
        Kavo60Ui* self = static_cast<PanelEffect*>(static_cast<vst::AudioEffect*>(record->object))->ui;
        if (index < 0 || index >= kParameterCount) return 0;
        const uint32_t port = static_cast<uint32_t>(index);
        switch (opcode) {
            case vst::audioMasterAutomate: {
                // The editor speaks to its host in 0..1, the bender's
                // -1..1 included; the port takes the module value.
                const float portValue = hostToPort(index, value);
                self->show(index, portValue);
                self->write(self->controller, port, sizeof(float), 0, &portValue);
                return 1;
            }
            case vst::audioMasterBeginEdit:
            case vst::audioMasterEndEdit:
                if (self->touch != nullptr)
                    self->touch->touch(self->touch->handle, port, opcode == vst::audioMasterBeginEdit);
                return 1;
            default:
                return 0;
        }
    }

    // The mirror hub takes the value the plug-in's hub holds for it; the
    // editor's input on that output moves the control.
    void show(int index, double portValue) {
        const double value = portToModule(index, portValue);
        if (!hub || std::isnan(value)) return;
        Output* output = hub->getOutputAt(index);
        if (output->value != value) setOutputValue(output, value);
    }

    void patchMessage(const LV2_Atom_Object* object) {
        if (object->body.otype != patchSet) return;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, patchProperty, &property, patchValue, &value, 0);
        if (property == nullptr || value == nullptr || property->type != atomUrid) return;
        const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
        double v = NAN;
        if (value->type == atomFloat && value->size == sizeof(float))
            v = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
        else if (value->type == atomDouble && value->size == sizeof(double))
            v = reinterpret_cast<const LV2_Atom_Double*>(value)->body;
        for (int i = 0; i < kParameterCount; ++i)
            if (parameter[i] == key) show(i, v);
    }

    // Asks the plug-in for every value it holds: the ports the host reports
    // may be older than the instrument's own changes.
    void requestValues() {
        uint8_t buffer[64];
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        LV2_Atom_Forge_Frame frame;
        auto* message = reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&forge, &frame, 0, patchGet));
        lv2_atom_forge_pop(&forge, &frame);
        if (message != nullptr)
            write(controller, kEventsInPort, lv2_atom_total_size(message), atomEventTransfer, message);
    }

    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resize;
    const LV2UI_Touch* touch;
    LV2_Atom_Forge forge{};
    LV2_URID atomEventTransfer, atomObject, atomFloat, atomDouble, atomUrid, midiEvent;
    LV2_URID patchGet, patchSet, patchProperty, patchValue;
    LV2_URID parameter[kParameterCount];

    GoEngine engine;
    ConnectionManager connections;
    std::unique_ptr<KavoControl> hub;
    std::unique_ptr<PanelEffect> effect;
    std::unique_ptr<PanelEditor> editor;
};

void PanelEditor::valueChanged(CDrawContext* context, CControl* control) {
    if (control == nullptr) return;
    const int tag = control->getTag();
    if ((tag & kKeyTag) == 0) {
        KavoEditor::valueChanged(context, control);
        return;
    }
    ui->playKey(tag - kKeyTag + kLowestKeyNote, control->getValue() == 1.0f);
    control->update(context);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    static const LV2_Feature* const none[] = {nullptr};
    const LV2_URID_Map* map = nullptr;
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const char* missing = lv2_features_query(features != nullptr ? features : none, LV2_URID__map, &map, true,
                                             LV2_UI__parent, &parent, true, LV2_UI__resize, &resize, false,
                                             LV2_UI__touch, &touch, false, nullptr);
    if (missing != nullptr) {
        std::fprintf(stderr, "Kavo 60: the host does not offer %s, which the panel needs\n", missing);
        return nullptr;
    }
    if (pluginUri == nullptr || std::strcmp(pluginUri, kPluginUri) != 0 || write == nullptr) return nullptr;
    try {
        auto ui = std::make_unique<Kavo60Ui>(write, controller, map, resize, touch);
        const uintptr_t window = ui->open(reinterpret_cast<uintptr_t>(parent));
        if (window == 0) {
            std::fprintf(stderr, "Kavo 60: the panel cannot open in the host's window\n");
            return nullptr;
        }
        if (widget != nullptr) *widget = reinterpret_cast<LV2UI_Widget>(window);
        return ui.release();
    } catch (...) {
        return nullptr;
    }
}

Kavo60Ui* self(LV2UI_Handle handle) {
    return static_cast<Kavo60Ui*>(handle);
}

void cleanup(LV2UI_Handle handle) {
    delete self(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (buffer != nullptr) self(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) {
    return self(handle)->idle();
}

const void* extensionData(const char* uri) {
    static const LV2UI_Idle_Interface idleInterface = {idle};
    return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
}

const LV2UI_Descriptor descriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

}  // namespace kavo::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &kavo::lv2::descriptor : nullptr;
}
