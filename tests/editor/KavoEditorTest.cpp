// The instrument's editor inside the real plug-in object, drawn without a
// display: a window factory that only records stands in for the window
// system, and the mouse is synthetic events into the frame. Notes are read
// from the MIDI input's voice table, host automation from the host callback.
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editor/KavoEditor.h"
#include "editor/PanelLayout.h"
#include "gui/Controls.h"
#include "gui/PngFile.h"
#include "host/KavoSynth.h"
#include "synth/ParameterTable.h"

namespace kavo {
namespace {

struct Automation {
    int index;
    float value;
    bool operator==(const Automation& o) const { return index == o.index && value == o.value; }
};

std::mutex hostLock;
std::vector<Automation> automated;

intptr_t KAVO_VSTCALL host(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
    if (opcode == vst::audioMasterVersion) return 2400;
    if (opcode == vst::audioMasterAutomate) {
        std::lock_guard<std::mutex> guard(hostLock);
        automated.push_back({index, opt});
    }
    return 0;
}

std::vector<Automation> automations() {
    std::lock_guard<std::mutex> guard(hostLock);
    return automated;
}

// Stands in for the window system: a parent of value kBadParent is one the
// window system refuses.
int goodParent = 0;
int badParent = 0;
struct HeadlessWindow : PlatformWindow {
    void present(const CRect&) override {}
    void processEvents() override {}
    void* nativeHandle() const override { return nullptr; }
    static std::unique_ptr<PlatformWindow> make(void* parent, const CDrawContext&, PlatformWindowListener&) {
        if (parent != &goodParent) return nullptr;
        return std::make_unique<HeadlessWindow>();
    }
};

int parameterIndex(const char* name) {
    for (int i = 0; i < kParameterCount; ++i)
        if (std::strcmp(parameterTable[i].name, name) == 0) return i;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> guard(hostLock);
        automated.clear();
        editor = dynamic_cast<KavoEditor*>(synth.getEditor());
        ASSERT_NE(editor, nullptr);
        editor->setWindowFactory(&HeadlessWindow::make);
    }

    bool open() { return editor->open(&goodParent); }
    CFrame& frame() { return *editor->getFrame(); }
    void press(int x, int y, int buttons = kLButton) { frame().mouseDown({x, y}, buttons); }
    void move(int x, int y) { frame().mouseMoved({x, y}, kLButton); }
    void release(int x, int y) { frame().mouseUp({x, y}, kLButton); }
    void click(int x, int y, int buttons = kLButton) {
        press(x, y, buttons);
        release(x, y);
    }
    // The notes the MIDI input has on its voices.
    std::multiset<int> notes() {
        std::multiset<int> held;
        for (int v = 0; v < KavoSynth::kVoiceCount; ++v)
            if (synth.midi()->voiceNote(v) >= 0) held.insert(synth.midi()->voiceNote(v));
        return held;
    }
    double hubValue(const char* name) { return synth.control()->getOutput(name)->value; }
    CControl* control(const char* name) { return editor->parameterControl(parameterIndex(name)); }
    // Whether the picture shows frame of bitmap id over area, in the rows
    // [fromRow, toRow) of the area, ignoring the picture's transparent pixels.
    bool shows(const CRect& area, int bitmapId, int frameIndex, int fromRow, int toRow) {
        auto bitmap = CBitmap::fromResource(bitmapId);
        if (!bitmap) return false;
        for (int y = fromRow; y < toRow; ++y)
            for (int x = 0; x < area.width(); ++x) {
                const Pixel p = bitmap->pixel(x, frameIndex * area.height() + y);
                if (p == kWhite) continue;
                if (frame().picture().pixel(area.left + x, area.top + y) != p) return false;
            }
        return true;
    }

    KavoSynth synth{host};
    KavoEditor* editor = nullptr;
};

TEST_F(EditorTest, WindowSizeComesFromThePanelPicture) {
    vst::ERect* rect = nullptr;
    ASSERT_TRUE(editor->getRect(&rect));
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 224);
    EXPECT_EQ(rect->right, 940);
    EXPECT_TRUE(synth.getAeffect()->flags & vst::effFlagsHasEditor);
    EXPECT_STREQ(editor->className(), "KavoEditor");
}

TEST_F(EditorTest, OpeningFailsCleanlyForAMissingOrRefusedParent) {
    EXPECT_FALSE(editor->open(nullptr));
    EXPECT_FALSE(editor->open(&badParent));
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->parameterControl(parameterIndex("vcf_frq")), nullptr);
    // Everything a host may call on a closed editor does nothing.
    editor->idle();
    editor->close();
    editor->close();
    synth.setParameter(parameterIndex("vcf_frq"), 0.3f);
    EXPECT_TRUE(open());
    EXPECT_FLOAT_EQ(control("vcf_frq")->getValue(), 0.3f);
}

TEST_F(EditorTest, EveryParameterButTwoHasAControlShowingItsValueAfterOpening) {
    // A three-state parameter at 0 stands in the middle.
    synth.setParameter(parameterIndex("arpeggio_mode"), 0.5f);
    synth.setParameter(parameterIndex("dco_pwm_mod"), 1.0f);
    synth.setParameter(parameterIndex("vcf_res"), 0.37f);
    ASSERT_TRUE(open());
    EXPECT_EQ(control("arpeggio_mode")->getValue(), 0.5f);
    EXPECT_EQ(control("dco_pwm_mod")->getValue(), 1.0f);
    int controls = 0;
    for (int i = 0; i < kParameterCount; ++i) {
        CControl* c = editor->parameterControl(i);
        const bool expected = std::strcmp(parameterTable[i].name, "midi_learn") != 0 &&
                              std::strcmp(parameterTable[i].name, "panning") != 0;
        EXPECT_EQ(c != nullptr, expected) << parameterTable[i].name;
        if (c == nullptr) continue;
        ++controls;
        EXPECT_EQ(c->getTag(), i);
        EXPECT_FLOAT_EQ(c->getValue(), synth.getParameter(i)) << parameterTable[i].name;
    }
    EXPECT_EQ(controls, 41);
    for (int k = 0; k < kKeySlots; ++k) EXPECT_EQ(editor->keyControl(k) != nullptr, k < kKeyCount) << k;
}

TEST_F(EditorTest, HostAutomationMovesTheSliderWhileOpenOnly) {
    const int vcfFrq = parameterIndex("vcf_frq");
    ASSERT_TRUE(open());
    auto* slider = dynamic_cast<CVerticalSlider*>(control("vcf_frq"));
    ASSERT_NE(slider, nullptr);
    synth.setParameter(vcfFrq, 0.0f);
    editor->idle();
    EXPECT_EQ(slider->handleRect().top, 33 + 44);
    EXPECT_TRUE(shows(slider->handleRect(), kSliderHandleBitmap, 0, 0, 5));
    synth.setParameter(vcfFrq, 1.0f);
    editor->idle();
    EXPECT_EQ(slider->handleRect().top, 33 + 2);
    EXPECT_TRUE(shows(slider->handleRect(), kSliderHandleBitmap, 0, 0, 5));
    editor->close();
    synth.setParameter(vcfFrq, 0.25f);
    editor->idle();
    EXPECT_EQ(editor->parameterControl(vcfFrq), nullptr);
    EXPECT_DOUBLE_EQ(hubValue("vcf_frq"), 0.25);
    ASSERT_TRUE(open());
    EXPECT_EQ(control("vcf_frq")->getValue(), 0.25f);
}

TEST_F(EditorTest, KeysPlayTheirNotesAndBlackKeysTakeClicksOverTheirNeighbours) {
    ASSERT_TRUE(open());
    struct Case {
        int x, y, note;
        const char* what;
    } cases[] = {
        {131, 200, 36, "lowest C"},
        {901, 200, 96, "top C"},
        {326, 130, 51, "black key at 325 over D and E"},
        {336, 165, 51, "black key's lowest row"},
        {320, 130, 50, "D beside the black key"},
        {330, 200, 52, "E below the black key"},
        {338, 130, 52, "E right of the black key"},
    };
    for (const Case& c : cases) {
        press(c.x, c.y);
        EXPECT_EQ(notes(), (std::multiset<int>{c.note})) << c.what;
        release(c.x, c.y);
        EXPECT_TRUE(notes().empty()) << c.what;
    }
    EXPECT_TRUE(automations().empty()) << "keys tell the host nothing";
}

// The white keys' pictures leave magenta where the black keys lie; the
// black keys, drawn later, must cover all of it, also when only a pressed
// white key's area is drawn again.
TEST_F(EditorTest, BlackKeysCoverTheCutOutsOfTheWhiteKeys) {
    ASSERT_TRUE(open());
    auto magentaPixels = [&] {
        int count = 0;
        for (int y = 0; y < 224; ++y)
            for (int x = 0; x < 940; ++x) count += frame().picture().pixel(x, y) == kMagenta;
        return count;
    };
    EXPECT_EQ(magentaPixels(), 0);
    for (int key : {0, 2, 4, 5, 59, 60}) editor->setParameter(kKeyTag + key, 1.0f);
    editor->idle();
    EXPECT_EQ(magentaPixels(), 0);
}

TEST_F(EditorTest, DraggingOffAKeyReleasesItAndBackOnPlaysItAgain) {
    ASSERT_TRUE(open());
    press(135, 200);
    move(140, 205);
    EXPECT_EQ(notes(), (std::multiset<int>{36}));
    move(170, 200);  // onto D: the pressed key lets go, D does not sound
    EXPECT_TRUE(notes().empty());
    move(135, 200);
    EXPECT_EQ(notes(), (std::multiset<int>{36}));
    release(135, 200);
    EXPECT_TRUE(notes().empty());
}

TEST_F(EditorTest, HeldKeyIsReleasedWhenTheWindowCloses) {
    ASSERT_TRUE(open());
    press(135, 200);
    EXPECT_EQ(notes(), (std::multiset<int>{36}));
    editor->close();
    EXPECT_TRUE(notes().empty());
}

TEST_F(EditorTest, KeyTagDrawsAKeyPressedAndPlaysNothing) {
    ASSERT_TRUE(open());
    // Key 5 is the F at x = 196; its lower half has no black key over it.
    const CRect f = editor->keyControl(5)->getViewSize();
    ASSERT_EQ(f, CRect::fromSize(196, 111, 22, 107));
    EXPECT_TRUE(shows(f, 2213, 0, 60, 107));
    EXPECT_FALSE(shows(f, 2213, 1, 60, 107));
    editor->setParameter(kKeyTag + 5, 1.0f);
    editor->idle();
    EXPECT_TRUE(shows(f, 2213, 1, 60, 107));
    EXPECT_TRUE(notes().empty());
    EXPECT_TRUE(automations().empty());
    // Tags without a control are ignored.
    for (int tag : {kKeyTag + 61, kKeyTag + 63, kKeyTag + 64, kKeyTag + 0x3FF, -1, 43, 183, 184, 100000})
        editor->setParameter(tag, 1.0f);
    synth.setParameter(kKeyTag + 7, 1.0f);  // reaches the editor through the plug-in too
    EXPECT_EQ(editor->keyControl(7)->getValue(), 1.0f);
    EXPECT_TRUE(notes().empty());
}

TEST_F(EditorTest, ChorusOffSwitchesBothChorusLinesOffAndKeepsItsOwnValue) {
    synth.setParameter(parameterIndex("chorus_I_switch"), 1.0f);
    synth.setParameter(parameterIndex("chorus_II_switch"), 1.0f);
    synth.setParameter(parameterIndex("chorus_off_switch"), 1.0f);
    ASSERT_TRUE(open());
    click(770, 57);
    EXPECT_EQ(hubValue("chorus_I_switch"), 0.0);
    EXPECT_EQ(hubValue("chorus_II_switch"), 0.0);
    EXPECT_EQ(hubValue("chorus_off_switch"), 1.0);
    const auto seen = automations();
    ASSERT_FALSE(seen.empty());
    for (const Automation& a : seen) {
        EXPECT_NE(a.index, parameterIndex("chorus_off_switch"));
        EXPECT_EQ(a.value, 0.0f);
    }
    EXPECT_EQ(seen[0], (Automation{parameterIndex("chorus_I_switch"), 0.0f}));
    EXPECT_EQ(seen[1], (Automation{parameterIndex("chorus_II_switch"), 0.0f}));
    editor->idle();
    EXPECT_EQ(control("chorus_I_switch")->getValue(), 0.0f);
    EXPECT_EQ(control("chorus_II_switch")->getValue(), 0.0f);
}

TEST_F(EditorTest, LfoTriggerIsOneWhilePressedThenZero) {
    ASSERT_TRUE(open());
    const int trigger = parameterIndex("lfo_trigger");
    press(80, 190);
    EXPECT_EQ(hubValue("lfo_trigger"), 1.0);
    release(80, 190);
    EXPECT_EQ(hubValue("lfo_trigger"), 0.0);
    EXPECT_EQ(automations(), (std::vector<Automation>{{trigger, 1.0f}, {trigger, 0.0f}}));
}

// A moved control reaches its parameter through the plug-in, which tells
// the host and sends the quantised value back to the control.
TEST_F(EditorTest, ControlsChangeTheirParametersThroughThePlugin) {
    ASSERT_TRUE(open());
    const int mode = parameterIndex("arpeggio_mode");  // lever at 205, 48: UP, UP/DN, DN
    struct Case {
        int y;
        double parameter;
        float shown;
    } levers[] = {{49, -1.0, 0.0f}, {58, 0.0, 0.5f}, {70, 1.0, 1.0f}};
    for (const Case& c : levers) {
        synth.setParameter(mode, c.shown == 1.0f ? 0.0f : 1.0f);  // elsewhere, so the click moves it
        {
            std::lock_guard<std::mutex> guard(hostLock);
            automated.clear();
        }
        click(208, c.y);
        EXPECT_EQ(hubValue("arpeggio_mode"), c.parameter) << c.y;
        EXPECT_EQ(control("arpeggio_mode")->getValue(), c.shown) << c.y;
        EXPECT_EQ(automations(), (std::vector<Automation>{{mode, c.shown}})) << c.y;
    }
    click(865, 50);  // UNISONO
    EXPECT_EQ(hubValue("unisono"), 1.0);
    // VCF FREQ from the bottom, dragged up by a quarter of its 42 pixels.
    synth.setParameter(parameterIndex("vcf_frq"), 0.0f);
    auto* slider = dynamic_cast<CVerticalSlider*>(control("vcf_frq"));
    const CRect handle = slider->handleRect();
    press(handle.left + 5, handle.top + 2);
    move(handle.left + 5, handle.top + 2 - 21);
    release(handle.left + 5, handle.top + 2 - 21);
    EXPECT_NEAR(hubValue("vcf_frq"), 0.5, 1e-6);
    // The TUNE knob, turned down to its end by a drag.
    press(87, 59);
    move(87, 59 + CAnimKnob::kPixelsPerTurn);
    release(87, 59 + CAnimKnob::kPixelsPerTurn);
    EXPECT_EQ(hubValue("master_tune"), 0.0);
}

TEST_F(EditorTest, MidiProgramChangeMovesEveryProgramControl) {
    ASSERT_TRUE(open());
    // Every program parameter but "panning" has a control.
    std::vector<CControl*> controls;
    std::vector<float> before;
    for (int slot = 0; slot < kProgramSlotCount; ++slot) {
        CControl* c = editor->parameterControl(programSlotParameter[slot]);
        EXPECT_EQ(c == nullptr, std::strcmp(parameterTable[programSlotParameter[slot]].name, "panning") == 0);
        controls.push_back(c);
        before.push_back(c != nullptr ? c->getValue() : 0.0f);
    }
    vst::VstMidiEvent change{};
    change.type = vst::kVstMidiType;
    change.byteSize = sizeof(change);
    change.midiData[0] = static_cast<char>(0xC0);
    change.midiData[1] = 5;
    vst::VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<vst::VstEvent*>(&change);
    synth.processEvents(&events);
    int moved = 0;
    for (int slot = 0; slot < kProgramSlotCount; ++slot) {
        const int index = programSlotParameter[slot];
        if (controls[static_cast<size_t>(slot)] == nullptr) continue;
        const float shown = controls[static_cast<size_t>(slot)]->getValue();
        EXPECT_FLOAT_EQ(shown, synth.getParameter(index)) << parameterTable[index].name;
        moved += shown != before[static_cast<size_t>(slot)];
    }
    EXPECT_GT(moved, 10) << "program 5 differs from program 0 in many values";
}

TEST_F(EditorTest, OpeningAgainAddsNoModuleInputsAndKeepsOneWindow) {
    ASSERT_TRUE(open());
    const int inputs = editor->inputCount();
    EXPECT_EQ(inputs, 41);
    ASSERT_TRUE(open());  // opened twice: the first window is gone
    for (int i = 0; i < 3; ++i) {
        editor->close();
        ASSERT_TRUE(open());
    }
    EXPECT_EQ(editor->inputCount(), inputs);
    synth.setParameter(parameterIndex("volume"), 0.125f);
    EXPECT_EQ(control("volume")->getValue(), 0.125f);
    EXPECT_EQ(frame().viewCount(), 41 + 61);
}

TEST_F(EditorTest, PictureSavesAsPngWithTheSamePixels) {
    ASSERT_TRUE(open());
    editor->setParameter(kKeyTag + 12, 1.0f);
    editor->idle();
    const std::string path = ::testing::TempDir() + "kavo_editor_picture.png";
    std::string error;
    ASSERT_TRUE(savePng(frame().picture(), path.c_str(), &error)) << error;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgbBytes(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgbBytes.data(), 0, nullptr)) << image.message;
    ASSERT_EQ(image.width, 940u);
    ASSERT_EQ(image.height, 224u);
    const CDrawContext& picture = frame().picture();
    int differing = 0;
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 940; ++x) {
            const png_byte* p = &rgbBytes[(static_cast<size_t>(y) * 940 + x) * 3];
            differing += picture.pixel(x, y) != rgb(p[0], p[1], p[2]);
        }
    EXPECT_EQ(differing, 0);
    std::remove(path.c_str());
    EXPECT_FALSE(savePng(picture, "/nonexistent-folder/x.png", &error));
    EXPECT_FALSE(error.empty());
}

// Parameters and programs changed on another thread while the window
// thread opens, idles and closes (ThreadSanitizer runs this too).
TEST_F(EditorTest, ParameterChangesFromAnotherThreadWhileOpeningAndClosing) {
    std::atomic<bool> done{false};
    std::thread hostThread([&] {
        for (int i = 0; !done; ++i) {
            synth.setParameter(parameterIndex("vcf_frq"), static_cast<float>(i % 100) / 100.0f);
            if (i % 50 == 0) synth.setProgram(i % 128);
        }
    });
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(open());
        for (int i = 0; i < 5; ++i) editor->idle();
        click(135, 200);
        editor->close();
    }
    done = true;
    hostThread.join();
    synth.setParameter(parameterIndex("vcf_frq"), 0.75f);
    ASSERT_TRUE(open());
    EXPECT_EQ(control("vcf_frq")->getValue(), 0.75f);
    EXPECT_TRUE(notes().empty());
}

}  // namespace
}  // namespace kavo
