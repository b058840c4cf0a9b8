// The instrument's editor inside the real plug-in object, drawn without a
// display: a window factory that only records stands in for the window
// system, and the mouse is synthetic events into the frame. Notes are read
// from the MIDI input's voice table, host automation from the host callback.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editor/EditorSettings.h"
#include "editor/KavoEditor.h"
#include "editor/PanelLayout.h"
#include "gui/Controls.h"
#include "gui/PngFile.h"
#include "host/KavoSynth.h"
#include "hostkit/EventList.h"
#include "support/LogMask.h"
#include "synth/ParameterTable.h"

namespace kavo {

// Rectangles in failure messages as left, top, right, bottom.
void PrintTo(const CRect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

struct Automation {
    int index;
    float value;
    bool operator==(const Automation& o) const { return index == o.index && value == o.value; }
};

std::mutex hostLock;
std::vector<Automation> automated;
// Begin and end of edits as "begin 38", "end 38", in order.
std::vector<std::string> gestures;
intptr_t sizeWindowAnswer = 1;

intptr_t KAVO_VSTCALL host(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
    if (opcode == vst::audioMasterVersion) return 2400;
    std::lock_guard<std::mutex> guard(hostLock);
    if (opcode == vst::audioMasterAutomate) automated.push_back({index, opt});
    if (opcode == vst::audioMasterBeginEdit) gestures.push_back("begin " + std::to_string(index));
    if (opcode == vst::audioMasterEndEdit) gestures.push_back("end " + std::to_string(index));
    if (opcode == vst::audioMasterSizeWindow) return sizeWindowAnswer;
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
        gestures.clear();
        sizeWindowAnswer = 1;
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

    // Whether picture holds exactly the pixels of bitmap resource id.
    static bool samePicture(const std::shared_ptr<CBitmap>& picture, int id) {
        auto expected = CBitmap::fromResource(id);
        if (!picture || !expected || picture->width() != expected->width() ||
            picture->height() != expected->height())
            return false;
        for (int y = 0; y < picture->height(); ++y)
            for (int x = 0; x < picture->width(); ++x)
                if (picture->pixel(x, y) != expected->pixel(x, y)) return false;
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

#if __has_include(<X11/Xlib.h>)
// The window back end knows no log of its own: the editor hands it one, and
// a window it cannot make (here in a parent id no X server hands out, or
// with no display at all) is a warning there.
TEST_F(EditorTest, AWindowTheSystemCannotMakeIsLoggedAsAWarning) {
    editor->setWindowFactory(&createPlatformWindow);
    test::ScopedLogMask warnings(kLogWarning);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(editor->open(reinterpret_cast<void*>(uintptr_t{0x1FFFFFFE})));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("editor: "), std::string::npos) << said;
    EXPECT_FALSE(editor->isOpen());
}
#endif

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
        // The BEND lever stands at the bender's own value.
        const float shown =
            i == kBenderParameter ? static_cast<float>(hubValue("bender")) : synth.getParameter(i);
        EXPECT_FLOAT_EQ(c->getValue(), shown) << parameterTable[i].name;
    }
    EXPECT_EQ(controls, 41);
    for (int k = 0; k < kKeySlots; ++k) EXPECT_EQ(editor->keyControl(k) != nullptr, k < kKeyCount) << k;
}

// Each control of the panel: its kind, its area on the panel (which
// follows from its pictures' sizes) and the picture it is drawn from.
TEST_F(EditorTest, EveryControlStandsWhereThePanelPutsItWithItsPicture) {
    enum Kind { onOff, slider, knob, kick, lever };
    struct Row {
        const char* parameter;
        Kind kind;
        int x, y, width, height, picture;
    } rows[] = {
        {"unisono", onOff, 857, 43, 17, 28, 2205},          {"stereo_switch", onOff, 828, 43, 17, 28, 2205},
        {"master_tune", knob, 80, 52, 14, 14, 2219},        {"bender_dco", slider, 22, 127, 13, 49, 2201},
        {"bender_vcf", slider, 41, 127, 13, 49, 2201},      {"bender", slider, 60, 127, 13, 49, 2201},
        {"octave_transpose", lever, 82, 142, 8, 24, 2203},  {"lfo_trigger", kick, 75, 182, 41, 19, 2208},
        {"transpose_switch", onOff, 125, 43, 17, 28, 2205}, {"hold_switch", onOff, 152, 43, 17, 28, 2206},
        {"arpeggio_switch", onOff, 184, 43, 17, 28, 2207},  {"arpeggio_mode", lever, 205, 48, 8, 24, 2203},
        {"arpeggio_range", lever, 242, 48, 8, 24, 2203},    {"arpeggio_rate", slider, 260, 33, 13, 49, 2201},
        {"lfo_rate", slider, 281, 33, 13, 49, 2201},        {"lfo_delay", slider, 299, 33, 13, 49, 2201},
        {"lfo_mode", lever, 314, 56, 8, 16, 2204},          {"dco_lfo", slider, 346, 33, 13, 49, 2201},
        {"dco_pwm", slider, 364, 33, 13, 49, 2201},         {"dco_pwm_mod", lever, 379, 48, 8, 24, 2203},
        {"dco_pulse_switch", onOff, 407, 43, 17, 28, 2205}, {"dco_saw_switch", onOff, 423, 43, 17, 28, 2206},
        {"dco_sub_switch", onOff, 439, 43, 17, 28, 2207},   {"dco_sub", slider, 460, 33, 13, 49, 2201},
        {"dco_noise", slider, 478, 33, 13, 49, 2201},       {"hpf_frq", slider, 502, 33, 13, 49, 2201},
        {"vcf_frq", slider, 526, 33, 13, 49, 2201},         {"vcf_res", slider, 543, 33, 13, 49, 2201},
        {"vcf_env_invert", lever, 565, 56, 8, 16, 2204},    {"vcf_env", slider, 581, 33, 13, 49, 2201},
        {"vcf_lfo", slider, 600, 33, 13, 49, 2201},         {"vcf_kbd", slider, 618, 33, 13, 49, 2201},
        {"vca_mode", lever, 640, 56, 8, 16, 2204},          {"volume", slider, 668, 33, 13, 49, 2201},
        {"env_attack", slider, 689, 33, 13, 49, 2201},      {"env_decay", slider, 707, 33, 13, 49, 2201},
        {"env_sustain", slider, 726, 33, 13, 49, 2201},     {"env_release", slider, 743, 33, 13, 49, 2201},
        {"chorus_off_switch", kick, 765, 52, 17, 19, 2209}, {"chorus_I_switch", onOff, 781, 43, 17, 28, 2206},
        {"chorus_II_switch", onOff, 797, 43, 17, 28, 2207},
    };
    ASSERT_TRUE(open());
    for (const Row& r : rows) {
        CControl* c = control(r.parameter);
        ASSERT_NE(c, nullptr) << r.parameter;
        EXPECT_EQ(c->getViewSize(), CRect::fromSize(r.x, r.y, r.width, r.height)) << r.parameter;
        const bool kindMatches[] = {
            dynamic_cast<COnOffButton*>(c) != nullptr, dynamic_cast<CVerticalSlider*>(c) != nullptr,
            dynamic_cast<CAnimKnob*>(c) != nullptr, dynamic_cast<CKickButton*>(c) != nullptr,
            dynamic_cast<CVerticalSwitch*>(c) != nullptr};
        EXPECT_TRUE(kindMatches[r.kind]) << r.parameter;
        EXPECT_TRUE(samePicture(c->getBackground(), r.picture)) << r.parameter;
        EXPECT_FALSE(c->getTransparency()) << r.parameter;
        // What a Control-click gives: the top position, or the middle.
        if (r.kind == lever || r.kind == slider || r.kind == knob) {
            EXPECT_EQ(c->getDefaultValue(), r.kind == lever ? 0.0f : 0.5f) << r.parameter;
        }
    }
    // The keys: five octaves of 154 pixels from x = 130, then the top C.
    const int offset[12] = {0, 14, 22, 41, 44, 66, 80, 88, 104, 110, 129, 132};
    const int picture[12] = {2210, 2217, 2211, 2217, 2212, 2213, 2217, 2214, 2217, 2215, 2217, 2216};
    for (int k = 0; k < kKeyCount; ++k) {
        CControl* key = editor->keyControl(k);
        ASSERT_NE(dynamic_cast<CKickButton*>(key), nullptr) << k;
        const bool black = picture[k % 12] == 2217 && k != 60;
        const int x = k == 60 ? 900 : 130 + 154 * (k / 12) + offset[k % 12];
        EXPECT_EQ(key->getViewSize(), CRect::fromSize(x, 111, black ? 12 : 22, black ? 55 : 107)) << k;
        EXPECT_TRUE(samePicture(key->getBackground(), k == 60 ? 2218 : picture[k % 12])) << k;
        EXPECT_EQ(key->getTag(), kKeyTag + k);
        EXPECT_TRUE(key->getTransparency()) << k;
        EXPECT_EQ(key->getBackground()->transparentColor(), kWhite) << k;
    }
}

// Values written on the hub (by a program, MIDI or the host) reach the
// controls: a three-state parameter mapped to 0..1 before it is narrowed to
// a float, everything else as it is.
TEST_F(EditorTest, HubChangesReachTheirControlsMappedToTheControlRange) {
    ASSERT_TRUE(open());
    struct Case {
        const char* parameter;
        double value;
        float shown;
    } cases[] = {
        {"arpeggio_mode", -1.0, 0.0f},
        {"arpeggio_mode", 0.0, 0.5f},
        {"arpeggio_mode", 1.0, 1.0f},
        // Narrowed first, -1 + 2^-30 would be -1 and show 0.
        {"arpeggio_mode", -1.0 + std::ldexp(1.0, -30), std::ldexp(1.0f, -31)},
        {"vcf_frq", 1.7, 1.7f},
        {"dco_saw_switch", 1.0, 1.0f},
    };
    for (const Case& c : cases) {
        setOutputValue(synth.control()->getOutput(c.parameter), c.value);
        EXPECT_EQ(control(c.parameter)->getValue(), c.shown) << c.parameter << " " << c.value;
    }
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
    ASSERT_TRUE(open());
    click(770, 57);
    EXPECT_EQ(hubValue("chorus_I_switch"), 0.0);
    EXPECT_EQ(hubValue("chorus_II_switch"), 0.0);
    EXPECT_EQ(hubValue("chorus_off_switch"), 0.0);
    const auto seen = automations();
    ASSERT_FALSE(seen.empty());
    for (const Automation& a : seen) {
        EXPECT_NE(a.index, parameterIndex("chorus_off_switch"));
        EXPECT_EQ(a.value, 0.0f);
    }
    EXPECT_EQ(seen[0], (Automation{parameterIndex("chorus_I_switch"), 0.0f}));
    EXPECT_EQ(seen[1], (Automation{parameterIndex("chorus_II_switch"), 0.0f}));
    // Each write is a gesture of its own, on the parameter it writes.
    const std::string one = std::to_string(parameterIndex("chorus_I_switch"));
    const std::string two = std::to_string(parameterIndex("chorus_II_switch"));
    std::lock_guard<std::mutex> guard(hostLock);
    ASSERT_GE(gestures.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(gestures.begin(), gestures.begin() + 4),
              (std::vector<std::string>{"begin " + one, "end " + one, "begin " + two, "end " + two}));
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
    // BEND from the bottom, up by half: the lever's value is the bend
    // itself, which the host reads on its 0..1 scale of -1..1.
    auto* bend = dynamic_cast<CVerticalSlider*>(control("bender"));
    const CRect lever = bend->handleRect();
    automated.clear();
    press(lever.left + 5, lever.top + 2);
    move(lever.left + 5, lever.top + 2 - 21);
    release(lever.left + 5, lever.top + 2 - 21);
    EXPECT_NEAR(hubValue("bender"), 0.5, 1e-6);
    ASSERT_FALSE(automations().empty());
    EXPECT_NEAR(automations().back().value, 0.75, 1e-6);
    EXPECT_NEAR(synth.getParameter(parameterIndex("bender")), 0.75, 1e-6);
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
    hostkit::EventList change(1);
    const uint8_t programChange[2] = {0xC0, 5};
    change.add(programChange, 2);
    synth.processEvents(change.list());
    float left = 0.0f, right = 0.0f;
    float* outputs[2] = {&left, &right};
    synth.processReplacing(nullptr, outputs, 1);  // the change acts in the block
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
// thread opens, idles and closes; clean in a ThreadSanitizer build as well,
// though the test runner puts only the stress test through one.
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

namespace kavo {
namespace {

// A configuration folder of the test's own for the settings file.
class SettingsFolder {
public:
    SettingsFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavo60-settings.XXXXXX").string();
        folder = mkdtemp(pattern.data()) != nullptr ? pattern : "";
        const char* old = std::getenv("XDG_CONFIG_HOME");
        previous = old != nullptr ? old : "";
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~SettingsFolder() {
        setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    void write(const std::string& text) {
        mkdir((folder + "/Kavo60").c_str(), 0755);
        std::ofstream(folder + "/Kavo60/editor.conf", std::ios::binary) << text;
    }
    std::string read() const {
        std::ifstream in(folder + "/Kavo60/editor.conf", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string folder;
    std::string previous;
};

// --- the value readout

TEST_F(EditorTest, ReadoutNamesTheHoveredControlWithItsValueAsTheHostSeesItUntilASecondAfterLeaving) {
    const int vcf = parameterIndex("vcf_frq");
    synth.setParameter(vcf, 0.25f);
    ASSERT_TRUE(open());
    char name[64] = {}, display[64] = {}, label[64] = {};
    synth.getParameterName(vcf, name);
    synth.getParameterDisplay(vcf, display);
    synth.getParameterLabel(vcf, label);
    frame().mouseMoved({530, 40}, 0);  // over VCF FREQ, no button
    const std::string shown = editor->readoutText();
    EXPECT_EQ(shown.rfind(name, 0), 0u) << shown;
    EXPECT_NE(shown.find(std::string(display).substr(std::string(display).find_first_not_of(' '))),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(label), std::string::npos) << shown;
    // A host change shows at the next idle.
    synth.setParameter(vcf, 0.75f);
    editor->idle();
    EXPECT_NE(editor->readoutText(), shown);
    // Over a key: nothing new, and the readout leaves a second later.
    frame().mouseMoved({141, 200}, 0);
    editor->idle();
    EXPECT_FALSE(editor->readoutText().empty()) << "gone at once";
    std::this_thread::sleep_for(KavoEditor::kReadoutLinger + std::chrono::milliseconds(50));
    editor->idle();
    EXPECT_EQ(editor->readoutText(), "");
    // Keys never have one; a wheel step on a slider brings it back.
    frame().mouseMoved({141, 200}, 0);
    EXPECT_EQ(editor->readoutText(), "");
    frame().mouseWheel({530, 40}, 1, 0);
    EXPECT_EQ(editor->readoutText().rfind(name, 0), 0u);
}

// --- zoom

TEST_F(EditorTest, At150PercentEveryControlStandsAtItsScaledPlaceAndKeysPlayThere) {
    SettingsFolder settings;  // the choice is remembered there
    ASSERT_TRUE(editor->setZoom(150));
    ASSERT_TRUE(open());
    vst::ERect* rect = nullptr;
    ASSERT_TRUE(editor->getRect(&rect));
    EXPECT_EQ(rect->right, 1410);
    EXPECT_EQ(rect->bottom, 336);
    EXPECT_EQ(frame().getViewSize(), CRect::fromSize(0, 0, 1410, 336));
    for (int r = 1; r < kLayoutRowCount; ++r) {
        const LayoutRow& row = panelLayout[static_cast<size_t>(r)];
        CControl* c = row.kind == kKey ? editor->keyControl(row.key) : control(row.parameter);
        ASSERT_NE(c, nullptr) << "row " << r;
        EXPECT_EQ(c->getViewSize().left, zoomed(row.x, 150)) << "row " << r;
        EXPECT_EQ(c->getViewSize().top, zoomed(row.y, 150)) << "row " << r;
    }
    // The black key at x = 325 (note 51) and the top C at 900 (note 96).
    press(zoomed(325, 150) + 8, zoomed(111, 150) + 30);
    EXPECT_EQ(notes(), (std::multiset<int>{51}));
    release(zoomed(325, 150) + 8, zoomed(111, 150) + 30);
    click(zoomed(900, 150) + 16, zoomed(111, 150) + 150);
    EXPECT_TRUE(notes().empty());
    // The panel between the controls is the 150 % picture.
    auto panel = CBitmap::fromResource(kPanelBitmap, 150);
    ASSERT_TRUE(panel);
    for (int x = 0; x < 1410; x += 7) EXPECT_EQ(frame().picture().pixel(x, 10), panel->pixel(x, 10)) << x;
}

int openedWidth() {
    KavoSynth synth(host);
    auto* editor = dynamic_cast<KavoEditor*>(synth.getEditor());
    editor->setWindowFactory(&HeadlessWindow::make);
    if (!editor->open(&goodParent)) return -1;
    const int width = editor->getFrame()->getViewSize().width();
    editor->close();
    return width;
}

TEST(EditorSettings, TheRememberedZoomOpensAndAnythingElseMeans100Percent) {
    struct Case {
        const char* what;
        const char* file;  // null: no file
        int width;
    } cases[] = {
        {"no file", nullptr, 940},
        {"150", "zoom=150\n", 1410},
        {"200 among other lines, Windows line ends", "colour=red\r\nzoom=200\r\n", 1880},
        {"garbage", "\x01\x02\xff\xfezoom", 940},
        {"empty", "", 940},
        {"a zoom that is not one of the three", "zoom=125\n", 940},
        {"a huge zoom", "zoom=20000000000000000000\n", 940},
        {"a negative zoom", "zoom=-150\n", 940},
        {"trailing letters", "zoom=150x\n", 940},
    };
    for (const Case& c : cases) {
        SettingsFolder settings;
        if (c.file != nullptr) settings.write(c.file);
        EXPECT_EQ(openedWidth(), c.width) << c.what;
    }
}

TEST(EditorSettings, AChoiceIsRememberedAndAFolderThatCannotBeWrittenOnlyForgetsIt) {
    {
        SettingsFolder settings;
        KavoSynth synth(host);
        auto* editor = dynamic_cast<KavoEditor*>(synth.getEditor());
        editor->setWindowFactory(&HeadlessWindow::make);
        ASSERT_TRUE(editor->open(&goodParent));
        EXPECT_FALSE(editor->setZoom(175));
        EXPECT_TRUE(editor->setZoom(200));
        EXPECT_EQ(editor->getFrame()->getViewSize().width(), 1880) << "the open window is drawn anew";
        EXPECT_EQ(settings.read(), "zoom=200\n");
        EXPECT_EQ(openedWidth(), 1880) << "a new instance opens at the remembered zoom";
        editor->close();
    }
    {
        // The configuration "folder" is a file: nothing can be made in it.
        SettingsFolder settings;
        const std::string blocked = settings.folder + "/not-a-folder";
        std::ofstream(blocked) << "x";
        setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
        KavoSynth synth(host);
        auto* editor = dynamic_cast<KavoEditor*>(synth.getEditor());
        editor->setWindowFactory(&HeadlessWindow::make);
        ASSERT_TRUE(editor->open(&goodParent));
        EXPECT_EQ(editor->zoomPercent(), 100);
        EXPECT_TRUE(editor->setZoom(150)) << "the choice still holds for this window";
        EXPECT_EQ(editor->getFrame()->getViewSize().width(), 1410);
        EXPECT_EQ(openedWidth(), 940) << "but is not remembered";
        editor->close();
    }
}

}  // namespace
}  // namespace kavo
