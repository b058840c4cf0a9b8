// The panel as an LV2 host without suil shows it: the UI binary found
// through lilv and loaded with dlopen, instantiated inside a parent window
// of this test under Xvfb, the pointer driven through XTest while the test
// idles it. What the panel writes goes, as a host forwards it, to a plug-in
// instance; port values from the host move its controls.
#include <gtest/gtest.h>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Lv2Host.h"
#include "support/FakePointer.h"
#include "support/Signal.h"
#include "support/VirtualDisplay.h"

namespace kavo::test {
namespace {

// One write_function call of the panel.
struct Write {
    uint32_t port;
    uint32_t format;
    std::vector<uint8_t> bytes;
};

class Lv2Panel : public ::testing::Test {
protected:
    void SetUp() override {
        if (VirtualDisplay::shared().name().empty()) GTEST_SKIP() << "no DISPLAY, and Xvfb cannot be started";
        display = XOpenDisplay(VirtualDisplay::shared().name().c_str());
        ASSERT_NE(display, nullptr);
        int event, error, major, minor;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTEST extension";
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 940, 224, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);

        Lv2World& world = Lv2World::get();
        ASSERT_NE(world.plugin(), nullptr);
        LilvUIs* uis = lilv_plugin_get_uis(world.plugin());
        const LilvUI* ui = nullptr;
        LILV_FOREACH(uis, i, uis)
        ui = lilv_uis_get(uis, i);
        ASSERT_NE(ui, nullptr);
        LilvNode* x11 = world.uri(LV2_UI__X11UI);
        EXPECT_TRUE(lilv_ui_is_a(ui, x11));
        lilv_node_free(x11);
        char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
        uiUri = lilv_node_as_uri(lilv_ui_get_uri(ui));
        library = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
        lilv_free(binary);
        lilv_uis_free(uis);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry =
            reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(uiUri, descriptor->URI);
        idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle, nullptr);
    }
    void TearDown() override {
        if (handle != nullptr) descriptor->cleanup(handle);
        if (library != nullptr) dlclose(library);
        if (display != nullptr) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    bool open() {
        resize = {this, [](LV2UI_Feature_Handle h, int w, int height) {
                      static_cast<Lv2Panel*>(h)->resized = {w, height};
                      return 0;
                  }};
        LV2_Feature map{LV2_URID__map, Lv2World::get().urids().mapFeature()};
        LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))};
        LV2_Feature resizeFeature{LV2_UI__resize, &resize};
        LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
        const LV2_Feature* features[] = {&map, &parentFeature, &resizeFeature, &idleFeature, nullptr};
        handle = descriptor->instantiate(descriptor, "urn:velmora:kavo60", "", &Lv2Panel::writeFunction, this,
                                         &widget, features);
        if (handle == nullptr) return false;
        // The host tells the panel every control port's value at once.
        for (uint32_t i = 0; i < 43; ++i)
            descriptor->port_event(handle, i, sizeof(float), 0, &synth.control(i));
        return true;
    }
    static void writeFunction(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                              const void* buffer) {
        auto* self = static_cast<Lv2Panel*>(controller);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        self->writes.push_back({port, format, std::vector<uint8_t>(bytes, bytes + size)});
    }

    void pointerTo(int x, int y) { movePointer(display, parent, x, y); }
    void button(bool down) { pressLeftButton(display, down); }
    bool idleUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(idle->idle(handle), 0);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The pixels of an area of the parent window, as the screen shows it.
    std::vector<unsigned long> pixels(int x, int y, int w, int h) {
        std::vector<unsigned long> result;
        XImage* image = XGetImage(display, parent, x, y, w, h, AllPlanes, ZPixmap);
        if (image == nullptr) return result;
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column) result.push_back(XGetPixel(image, column, row));
        XDestroyImage(image);
        return result;
    }
    // The MIDI messages the panel sent to the atom input.
    std::vector<std::vector<uint8_t>> midiWrites() {
        UridMap& urids = Lv2World::get().urids();
        std::vector<std::vector<uint8_t>> result;
        for (const Write& w : writes) {
            if (w.port != 43 || w.format != urids.map(LV2_ATOM__eventTransfer) ||
                w.bytes.size() < sizeof(LV2_Atom))
                continue;
            LV2_Atom atom;
            std::memcpy(&atom, w.bytes.data(), sizeof atom);
            if (atom.type == urids.map(LV2_MIDI__MidiEvent))
                result.emplace_back(w.bytes.begin() + sizeof atom, w.bytes.begin() + sizeof atom + atom.size);
        }
        return result;
    }
    // What the host does with the panel's atom writes: into the plug-in's
    // input at the next block.
    void forwardToPlugin() {
        UridMap& urids = Lv2World::get().urids();
        std::vector<AtomEvent> events;
        for (const Write& w : writes) {
            if (w.port == 43 && w.format == urids.map(LV2_ATOM__eventTransfer)) {
                LV2_Atom atom;
                std::memcpy(&atom, w.bytes.data(), sizeof atom);
                events.push_back({0, std::vector<uint8_t>(w.bytes.begin() + sizeof atom, w.bytes.end()),
                                  urids.unmap(atom.type)});
            } else if (w.port < 43 && w.format == 0 && w.bytes.size() == sizeof(float)) {
                std::memcpy(&synth.control(w.port), w.bytes.data(), sizeof(float));
            }
        }
        writes.clear();
        synth.run(512, events);
    }

    Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    std::string uiUri;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    LV2UI_Resize resize{};
    std::pair<int, int> resized{0, 0};
    std::vector<Write> writes;
    Lv2Instance synth;
};

TEST_F(Lv2Panel, OpensInTheHostsWindowAtItsSizeAndAsksThePluginForItsValues) {
    ASSERT_TRUE(open());
    EXPECT_NE(widget, nullptr);
    EXPECT_EQ(resized, (std::pair<int, int>{940, 224}));
    Window root, up, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, parent, &root, &up, &children, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(static_cast<uintptr_t>(children[0]), reinterpret_cast<uintptr_t>(widget));
    XFree(children);
    // The request reaches the plug-in, whose answer reaches the panel.
    forwardToPlugin();
    EXPECT_EQ(synth.reports.size(), 43u);
}

TEST_F(Lv2Panel, WithoutAParentWindowOrAUridMapThePanelDoesNotOpen) {
    LV2_Feature map{LV2_URID__map, Lv2World::get().urids().mapFeature()};
    LV2_Feature goodParent{LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))};
    // A window id the server never gave out.
    LV2_Feature badParent{LV2_UI__parent, reinterpret_cast<void*>(uintptr_t{0x7ffffff0})};
    struct Case {
        const char* what;
        std::vector<const LV2_Feature*> features;
        const char* message;
    };
    const Case cases[] = {
        {"no parent", {&map, nullptr}, LV2_UI__parent},
        {"no URID map", {&goodParent, nullptr}, LV2_URID__map},
        {"a parent that is not a window", {&map, &badParent, nullptr}, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        LV2UI_Widget w = nullptr;
        LV2UI_Handle h = descriptor->instantiate(descriptor, "urn:velmora:kavo60", "",
                                                 &Lv2Panel::writeFunction, this, &w, c.features.data());
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(h, nullptr);
        if (h != nullptr) descriptor->cleanup(h);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    Window root, up, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, parent, &root, &up, &children, &count);
    if (children != nullptr) XFree(children);
    EXPECT_EQ(count, 0u) << "a failed opening leaves no window behind";
}

TEST_F(Lv2Panel, AKeyPlaysThePluginAndASliderWritesItsPort) {
    ASSERT_TRUE(open());
    idleUntil([] { return false; });  // let the window show itself
    forwardToPlugin();

    // The lowest C: note 36 on, then off, through the plug-in's MIDI input.
    pointerTo(135, 200);
    button(true);
    ASSERT_TRUE(idleUntil([&] { return !midiWrites().empty(); })) << "the key sent nothing";
    EXPECT_EQ(midiWrites()[0], (std::vector<uint8_t>{0x90, 36, 127}));
    forwardToPlugin();
    EXPECT_GT(rms(synth.render(8192)), 1e-3) << "the plug-in does not play the key";
    button(false);
    ASSERT_TRUE(idleUntil([&] { return !midiWrites().empty(); }));
    EXPECT_EQ(midiWrites()[0], (std::vector<uint8_t>{0x80, 36, 0}));
    forwardToPlugin();

    // VCF FREQ from 0 dragged by its handle 21 pixels up: half way.
    synth.control("vcf_frq") = 0.0f;
    descriptor->port_event(handle, 26, sizeof(float), 0, &synth.control(26));
    idleUntil([] { return false; });
    pointerTo(532, 79);
    button(true);
    pointerTo(532, 70);
    pointerTo(532, 58);
    button(false);
    auto written = [&] {
        for (const Write& w : writes)
            if (w.port == 26 && w.format == 0) return true;
        return false;
    };
    ASSERT_TRUE(idleUntil(written)) << "the drag wrote no port";
    forwardToPlugin();
    EXPECT_NEAR(synth.control("vcf_frq"), 0.5f, 0.01f);
    EXPECT_NEAR(synth.savedValues().at("vcf_frq"), 0.5, 0.01);
}

TEST_F(Lv2Panel, TheBendLeverStandsAtTheBendersPortValueAndWritesItBack) {
    ASSERT_TRUE(open());
    idleUntil([] { return false; });
    // Port to lever: at 0.5 the BEND handle's top stands 21 of its 42
    // pixels up from the bottom, rows 150 to 154, where the pointer grabs
    // it; a lever anywhere else is not caught and writes nothing.
    synth.control("bender") = 0.5f;
    descriptor->port_event(handle, 1, sizeof(float), 0, &synth.control(1));
    idleUntil([] { return false; });
    pointerTo(66, 152);
    button(true);
    pointerTo(66, 147);
    pointerTo(66, 142);
    button(false);
    auto written = [&] {
        for (const Write& w : writes)
            if (w.port == 1 && w.format == 0) return true;
        return false;
    };
    ASSERT_TRUE(idleUntil(written)) << "the lever was not where the port value puts it";
    // Lever to port: ten pixels up from half way is 31/42 of the lever's
    // travel, the bender's own value on its -1..1 port.
    forwardToPlugin();
    EXPECT_NEAR(synth.control("bender"), 31.0f / 42.0f, 1e-4f);
    EXPECT_NEAR(synth.savedValues().at("bender"), 31.0 / 42.0, 1e-4);
}

TEST_F(Lv2Panel, PortValuesAndThePluginsOwnChangesMoveTheControls) {
    ASSERT_TRUE(open());
    idleUntil([] { return false; });
    // The VCF FREQ slot and handle, and the UNISONO button.
    const auto slider = [&] { return pixels(526, 33, 13, 49); };
    const auto unisono = [&] { return pixels(857, 43, 17, 28); };
    float low = 0.0f;
    descriptor->port_event(handle, 26, sizeof(float), 0, &low);
    idleUntil([] { return false; });
    const auto sliderLow = slider();
    float high = 1.0f;
    descriptor->port_event(handle, 26, sizeof(float), 0, &high);
    EXPECT_TRUE(idleUntil([&] { return slider() != sliderLow; }))
        << "the host's value did not move the slider";
    EXPECT_TRUE(writes.empty() || writes.back().port != 26) << "a host value is not written back";

    // A MIDI program change in the plug-in: its patch:Set messages, as the
    // host passes them on, switch UNISONO on.
    const auto unisonoOff = unisono();
    synth.run(512, {{0, {0xC0, 31}}});
    ASSERT_FALSE(synth.reports.empty());
    UridMap& urids = Lv2World::get().urids();
    for (const ParameterReport& r : synth.reports) {
        struct {
            LV2_Atom_Object object;
            LV2_Atom_Property_Body propertyKey;
            uint32_t urid, pad;
            LV2_Atom_Property_Body valueKey;
            float value;
            uint32_t pad2;
        } message{};
        message.object.atom = {sizeof message - sizeof(LV2_Atom), urids.map(LV2_ATOM__Object)};
        message.object.body = {0, urids.map(LV2_PATCH__Set)};
        message.propertyKey = {
            urids.map(LV2_PATCH__property), 0, {sizeof(uint32_t), urids.map(LV2_ATOM__URID)}};
        message.urid = urids.map("urn:velmora:kavo60#" + r.parameter);
        message.valueKey = {urids.map(LV2_PATCH__value), 0, {sizeof(float), urids.map(LV2_ATOM__Float)}};
        message.value = r.value;
        descriptor->port_event(handle, 44, sizeof message, urids.map(LV2_ATOM__eventTransfer), &message);
    }
    EXPECT_TRUE(idleUntil([&] { return unisono() != unisonoOff; })) << "UNISONO did not follow the program";
}

}  // namespace
}  // namespace kavo::test
