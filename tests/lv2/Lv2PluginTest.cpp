// The LV2 plug-in as a host loads it through lilv: what it describes, how
// it plays (at the event's frame, in tune, as the VST 2 build does), its
// presets, its saved state, its reports of its own changes, and what it
// does with bad input.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Lv2Host.h"
#include "support/PluginHost.h"
#include "support/Signal.h"
#include "vst/AEffect.h"

namespace kavo::test {
namespace {

constexpr double kRate = 44100.0;

// The event type stays at its default, a MIDI event. The bytes are not checked, which lets the
// tests build malformed messages with it too.
AtomEvent midi(int64_t frame, std::vector<uint8_t> bytes) {
    return {frame, std::move(bytes)};
}

// Compares with exact zero, so the faintest sample counts as sound. A silent block gives its
// length, one past the last index.
size_t firstSound(const std::vector<float>& x) {
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f) return i;
    return x.size();
}

// The parameters programs leave alone: performance controls, TUNE, the
// panel's own switches.
const std::set<std::string> kUnprogrammed = {"midi_learn",       "bender",      "master_tune",
                                             "transpose_switch", "hold_switch", "chorus_off_switch",
                                             "stereo_switch"};

class Lv2Plugin : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use plugin() without
    // checking it for null. The first call also builds the shared world.
    void SetUp() override { ASSERT_NE(Lv2World::get().plugin(), nullptr) << "the bundle does not load"; }
    LilvWorld* world() { return Lv2World::get().world(); }
    const LilvPlugin* plugin() { return Lv2World::get().plugin(); }
};

// --- the description ---------------------------------------------------------

TEST_F(Lv2Plugin, PortsNameEveryParameterAsTheVstBuildDoesAndOfferMidiInAndTwoOutputs) {
    // The VST 2 build serves as the reference: port i must carry the name of its parameter i, so
    // the order of the ports is checked along with the names.
    PluginHost vst;
    ASSERT_TRUE(vst.open()) << vst.error();
    LilvNode* control = lilv_new_uri(world(), LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(world(), LV2_CORE__InputPort);
    LilvNode* output = lilv_new_uri(world(), LV2_CORE__OutputPort);
    LilvNode* audio = lilv_new_uri(world(), LV2_CORE__AudioPort);
    LilvNode* atom = lilv_new_uri(world(), LV2_ATOM__AtomPort);
    LilvNode* midiEvent = lilv_new_uri(world(), LV2_MIDI__MidiEvent);
    // 43 controls, the event input, the notify output and two audio outputs.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin()), 47u);
    for (uint32_t i = 0; i < 43; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin(), i);
        SCOPED_TRACE("port " + std::to_string(i));
        EXPECT_TRUE(lilv_port_is_a(plugin(), port, control) && lilv_port_is_a(plugin(), port, input));
        LilvNode* name = lilv_port_get_name(plugin(), port);
        EXPECT_EQ(lilv_node_as_string(name), vst.parameterName(static_cast<int32_t>(i)));
        lilv_node_free(name);
    }
    const LilvPort* events = lilv_plugin_get_port_by_index(plugin(), 43);
    EXPECT_TRUE(lilv_port_is_a(plugin(), events, atom) && lilv_port_is_a(plugin(), events, input));
    EXPECT_TRUE(lilv_port_supports_event(plugin(), events, midiEvent));
    for (uint32_t i : {45u, 46u}) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin(), i);
        EXPECT_TRUE(lilv_port_is_a(plugin(), port, audio) && lilv_port_is_a(plugin(), port, output));
    }
    LilvNode* map = lilv_new_uri(world(), LV2_URID__map);
    LilvNodes* required = lilv_plugin_get_required_features(plugin());
    // The bundle must declare urid:map as required, since instantiation without it is expected to
    // fail, as a test further down shows.
    EXPECT_TRUE(lilv_nodes_contains(required, map));
    lilv_nodes_free(required);
    for (LilvNode* n : {control, input, output, audio, atom, midiEvent, map}) lilv_node_free(n);
}

// property is null for a plain continuous control, which must then be neither toggled nor an
// enumeration. points lists the scale points in ascending order of value.
struct PortCase {
    const char* symbol;
    float minimum, maximum, defaultValue;
    const char* property;  // toggled, enumeration or none
    std::vector<std::pair<float, std::string>> points;
};

TEST_F(Lv2Plugin, ControlPortsCarryTheModuleValuesWithTheirKind) {
    const PortCase cases[] = {
        {"bender", -1, 1, 0, nullptr, {}},
        {"vcf_frq", 0, 1, 0.275591f, nullptr, {}},  // program 0's value
        {"volume", 0, 1, 0.850394f, nullptr, {}},
        // Programs leave TUNE alone: it starts at concert pitch.
        {"master_tune", 0, 1, 0.5f, nullptr, {}},
        {"unisono", 0, 1, 0, LV2_CORE__toggled, {}},
        {"chorus_I_switch", 0, 1, 1, LV2_CORE__toggled, {}},
        {"stereo_switch", 0, 1, 1, LV2_CORE__toggled, {}},
        // The legends are the panel's, as the VST 2 host displays them.
        {"octave_transpose", -1, 1, -1, LV2_CORE__enumeration, {{-1, "Up"}, {0, "Mid"}, {1, "Down"}}},
        {"arpeggio_mode", -1, 1, 0, LV2_CORE__enumeration, {{-1, "Up"}, {0, "Up/Down"}, {1, "Down"}}},
        {"arpeggio_range", -1, 1, 0, LV2_CORE__enumeration, {{-1, "1"}, {0, "2"}, {1, "3"}}},
        {"dco_pwm_mod", -1, 1, 1, LV2_CORE__enumeration, {{-1, "LFO"}, {0, "Manual"}, {1, "Env"}}},
        // Two-position levers have named positions; buttons are toggles.
        {"lfo_mode", 0, 1, 0, LV2_CORE__enumeration, {{0, "Auto"}, {1, "Manual"}}},
        {"vcf_env_invert", 0, 1, 0, LV2_CORE__enumeration, {{0, "Normal"}, {1, "Inverted"}}},
        {"vca_mode", 0, 1, 0, LV2_CORE__enumeration, {{0, "Env"}, {1, "Gate"}}},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.symbol);
        LilvNode* symbol = lilv_new_string(world(), c.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin(), symbol);
        lilv_node_free(symbol);
        ASSERT_NE(port, nullptr);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        // The three nodes belong to the caller, so they are freed after the comparison.
        lilv_port_get_range(plugin(), port, &def, &min, &max);
        EXPECT_FLOAT_EQ(lilv_node_as_float(min), c.minimum);
        EXPECT_FLOAT_EQ(lilv_node_as_float(max), c.maximum);
        EXPECT_FLOAT_EQ(lilv_node_as_float(def), c.defaultValue);
        lilv_node_free(def), lilv_node_free(min), lilv_node_free(max);
        for (const char* p : {LV2_CORE__toggled, LV2_CORE__enumeration}) {
            LilvNode* property = lilv_new_uri(world(), p);
            // The comparison works both ways: the named property must be there, and the other one
            // must not. With a null property both must be absent.
            EXPECT_EQ(lilv_port_has_property(plugin(), port, property),
                      c.property != nullptr && !strcmp(c.property, p))
                << p;
            lilv_node_free(property);
        }
        std::vector<std::pair<float, std::string>> points;
        LilvScalePoints* scale = lilv_port_get_scale_points(plugin(), port);
        LILV_FOREACH(scale_points, i, scale) {
            const LilvScalePoint* point = lilv_scale_points_get(scale, i);
            points.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(point)),
                                lilv_node_as_string(lilv_scale_point_get_label(point)));
        }
        lilv_scale_points_free(scale);
        // lilv promises no useful order, so the points are sorted by value to line up with the
        // table, for example -1, 0, 1. A port without points leaves the list empty, as its case
        // expects.
        std::sort(points.begin(), points.end());
        EXPECT_EQ(points, c.points);
    }
}

TEST_F(Lv2Plugin, The128FactoryProgramsArePresetsWithTheirNamesAnd36Values) {
    PluginHost vst;
    ASSERT_TRUE(vst.open()) << vst.error();
    const std::vector<std::string> presets = Lv2World::get().presetUris();
    ASSERT_EQ(presets.size(), 128u);
    std::set<std::string> programmed;
    // The expected symbols come from the plug-in's own ports less the unprogrammed ones: 43 - 7 =
    // 36. Comparing whole sets then catches a missing symbol as well as an extra one.
    for (uint32_t i = 0; i < 43; ++i) {
        const std::string symbol =
            lilv_node_as_string(lilv_port_get_symbol(plugin(), lilv_plugin_get_port_by_index(plugin(), i)));
        if (kUnprogrammed.count(symbol) == 0) programmed.insert(symbol);
    }
    LilvNode* label = lilv_new_uri(world(), "http://www.w3.org/2000/01/rdf-schema#label");
    for (int n = 0; n < 128; ++n) {
        LilvNode* preset = lilv_new_uri(world(), presets[n].c_str());
        // Without this the world would not have the preset's own file, and neither the label nor
        // the state could be relied on below.
        lilv_world_load_resource(world(), preset);
        LilvNode* name = lilv_world_get(world(), preset, label, nullptr);
        ASSERT_NE(name, nullptr);
        // This ties the sorted list to the program numbers: the preset at position n must bear the
        // name of program n. Other tests here index the list on that basis.
        EXPECT_EQ(lilv_node_as_string(name), vst.text(vst::effGetProgramNameIndexed, n)) << "program " << n;
        LilvState* state = lilv_state_new_from_world(world(), Lv2World::get().urids().mapFeature(), preset);
        ASSERT_NE(state, nullptr);
        // A preset consists of port values alone, with no saved properties of the plug-in's own,
        // so all it changes has to go through the ports.
        EXPECT_EQ(lilv_state_get_num_properties(state), 0u);
        // A value for every parameter a program sets, and none for the
        // others: a preset that held TUNE would retune the instrument.
        std::set<std::string> symbols;
        // Only the symbols are gathered here; the values are compared in the test that loads each
        // preset into an instance.
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* user, const void*, uint32_t, uint32_t) {
                static_cast<std::set<std::string>*>(user)->insert(symbol);
            },
            &symbols);
        EXPECT_EQ(symbols, programmed) << "program " << n;
        lilv_state_free(state);
        lilv_node_free(name);
        lilv_node_free(preset);
    }
    lilv_node_free(label);
}

// --- playing -----------------------------------------------------------------

TEST_F(Lv2Plugin, ANoteStartsAtItsFrameInsideTheBlock) {
    // The first, second, a middle and the last frame of the block. Each gets a new instance, so no
    // earlier note is still sounding.
    for (int64_t frame : {0, 1, 400, 1023}) {
        SCOPED_TRACE("note on at frame " + std::to_string(frame));
        Lv2Instance synth(kRate);
        ASSERT_TRUE(synth.ok());
        synth.run(1024, {midi(frame, {0x90, 60, 100})});
        const size_t first = firstSound(synth.left);
        EXPECT_GE(first, static_cast<size_t>(frame));
        // For a note at frame 400 the first sound must lie in 400 to 431. A silent block would
        // give 1024 and fail, except for the note at frame 1023, where the limit is 1055.
        EXPECT_LT(first, static_cast<size_t>(frame) + 32) << "the note began in a later control period";
        // A note at frame 1023 has one frame left in the block and may still be silent there, so
        // sound is demanded of the earlier ones only.
        if (frame < 1000) {
            EXPECT_GT(peak(Signal(synth.left.begin(), synth.left.end())), 0.0);
        }
    }
}

TEST_F(Lv2Plugin, Note69PlaysA440AtTheHostsRate) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        Lv2Instance synth(rate);
        ASSERT_TRUE(synth.ok());
        synth.run(256, {midi(0, {0x90, 69, 100})});
        // As many frames as the rate make one second at each rate.
        const Signal x = synth.render(static_cast<uint32_t>(rate));
        // Half a hertz at 440 is about 2 cents, so a pitch computed for the wrong sample rate is
        // far outside the tolerance.
        EXPECT_NEAR(zeroCrossingFrequency(x, rate, static_cast<size_t>(rate / 4)), 440.0, 0.5);
    }
}

TEST_F(Lv2Plugin, RendersExactlyWhatTheVstBuildRendersForTheSameInput) {
    // One MIDI story, given to both: the VST 2 host sends each event at the
    // start of a block, so both run the same pieces.
    struct Step {
        uint32_t frames;
        std::vector<uint8_t> midi;  // sent before the frames, empty for none
    };
    // The steps add up to 2048 frames before the split and 8380 after it, 10428 in all. They mix
    // notes, volume, a pitch bend and a program change, so an event applied at the wrong frame can
    // alter the output.
    const std::vector<Step> story = {
        {400, {0x90, 60, 100}}, {624, {0x90, 64, 90}},
        {512, {0xB0, 7, 70}},   {300, {0xE0, 0, 80}},
        {212, {0xC0, 4}},       {512, {0x90, 67, 127}},
        {700, {0x80, 60, 0}},   {1024, {}},
        {4096, {0x80, 64, 0}},  {2048, {}},
    };
    // The bundle carries the baseline build alone; the VST 2 library would
    // run its AVX2/FMA build on a processor that has it.
    setenv("KAVO60_BASELINE", "1", 1);
    // The environment variable is set before the library is opened, so it is in place whenever the
    // library reads it.
    PluginHost vst;
    ASSERT_TRUE(vst.open()) << vst.error();
    // The longest step has 4096 frames, which is the block size announced here.
    vst.start(static_cast<float>(kRate), 4096);
    Lv2Instance lv2(kRate);
    ASSERT_TRUE(lv2.ok());
    // Two LV2 blocks, each holding several steps, with the events inside.
    std::vector<AtomEvent> first, second;
    // at is the frame within the current LV2 block and starts again from 0 at the split. The
    // events of the first block fall at 0, 400, 1024, 1536 and 1836.
    uint32_t at = 0;
    size_t split = 5;
    uint32_t firstFrames = 0;
    for (size_t i = 0; i < story.size(); ++i) {
        if (i == split) {
            firstFrames = at;
            at = 0;
        }
        // A step without MIDI adds no event but still moves the time on. In the second block the
        // events fall at 0, 512 and 2236.
        if (!story[i].midi.empty()) (i < split ? first : second).push_back(midi(at, story[i].midi));
        at += story[i].frames;
    }
    const uint32_t secondFrames = at;
    std::vector<float> lv2Left, lv2Right, vstLeft, vstRight;
    lv2.run(firstFrames, first);
    // The next run overwrites left and right, so the first block is copied out before it.
    lv2Left = lv2.left, lv2Right = lv2.right;
    lv2.run(secondFrames, second);
    lv2Left.insert(lv2Left.end(), lv2.left.begin(), lv2.left.end());
    lv2Right.insert(lv2Right.end(), lv2.right.begin(), lv2.right.end());
    for (const Step& s : story) {
        // The VST side takes three bytes per message, so the two-byte program change is filled up
        // with a zero.
        if (!s.midi.empty())
            vst.sendMidi({{s.midi[0], s.midi[1], s.midi.size() > 2 ? s.midi[2] : uint8_t{0}}});
        vst.render(static_cast<int32_t>(s.frames));
        vstLeft.insert(vstLeft.end(), vst.left.begin(), vst.left.end());
        vstRight.insert(vstRight.end(), vst.right.begin(), vst.right.end());
    }
    ASSERT_EQ(lv2Left.size(), vstLeft.size());
    // Two silent outputs would match as well, so the reference must be audible for the comparison
    // to mean anything.
    EXPECT_GT(peak(Signal(vstLeft.begin(), vstLeft.end())), 0.01);
    for (size_t i = 0; i < vstLeft.size(); ++i) {
        // Equality is exact, without tolerance. ASSERT stops at the first differing frame, as
        // after that thousands of others would probably differ too.
        ASSERT_EQ(lv2Left[i], vstLeft[i]) << "left, frame " << i;
        ASSERT_EQ(lv2Right[i], vstRight[i]) << "right, frame " << i;
    }
}

// --- programs and state ----------------------------------------------------

TEST_F(Lv2Plugin, EveryPresetLoadsItsValuesIntoTheInstrumentAndSounds) {
    const std::vector<std::string> presets = Lv2World::get().presetUris();
    ASSERT_EQ(presets.size(), 128u);
    PluginHost vst;
    ASSERT_TRUE(vst.open()) << vst.error();
    vst.start(static_cast<float>(kRate), 512);
    for (int n = 0; n < 128; ++n) {
        SCOPED_TRACE("preset " + std::to_string(n));
        // A new instance for each preset keeps one preset's values from hiding what the next fails
        // to set.
        Lv2Instance synth(kRate);
        ASSERT_TRUE(synth.ok());
        // The instrument changes its volume itself first, so that a preset
        // must reach it even where its port value has not changed.
        synth.run(64, {midi(0, {0xB0, 7, 0})});
        ASSERT_TRUE(synth.loadPreset(presets[n]));
        // loadPreset writes the values to the ports; the instrument picks them up in a run, so one
        // must come before savedValues.
        synth.run(64);
        // The VST 2 build's program n, value for value; the parameters
        // that programs leave alone are not compared.
        vst.dispatch(vst::effSetProgram, 0, n);
        const std::map<std::string, double> values = synth.savedValues();
        for (int32_t i = 0; i < 43; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin(), static_cast<uint32_t>(i));
            const std::string name = lilv_node_as_string(lilv_port_get_symbol(plugin(), port));
            if (kUnprogrammed.count(name) != 0) continue;
            static const std::set<std::string> threeState = {"octave_transpose", "arpeggio_mode",
                                                             "arpeggio_range", "dco_pwm_mod"};
            const float normalised = vst.getParameter(i);
            // The VST 2 build has its parameters in 0 to 1, while the three-position ports use -1
            // to 1: 0 becomes -1, 0.5 becomes 0 and 1 stays 1.
            const float expected = threeState.count(name) != 0 ? normalised * 2.0f - 1.0f : normalised;
            EXPECT_FLOAT_EQ(static_cast<float>(values.at(name)), expected) << name;
        }
        synth.run(64, {midi(0, {0x90, 48, 127})});
        // Half a second at 44100 Hz, and the level must exceed a small threshold, so a preset that
        // leaves only a trace of sound fails too.
        EXPECT_GT(rms(synth.render(22050)), 1e-3) << "preset " << n << " is silent";
    }
}

TEST_F(Lv2Plugin, PresetsAndProgramChangesLeaveTuneWhereTheHostSetIt) {
    const std::vector<std::string> presets = Lv2World::get().presetUris();
    ASSERT_EQ(presets.size(), 128u);
    for (int n : {0, 56, 127}) {
        SCOPED_TRACE("program " + std::to_string(n));
        Lv2Instance synth(kRate);
        ASSERT_TRUE(synth.ok());
        synth.control("master_tune") = 0.7f;
        // The run lets the instrument take over the new tuning before the preset is loaded.
        synth.run(64);
        ASSERT_TRUE(synth.loadPreset(presets[static_cast<size_t>(n)]));
        synth.run(64);
        // The port and the instrument are checked apart, since either could move alone: a preset
        // holding a tuning would write to the port, and a change inside the instrument would show
        // only in its saved values.
        EXPECT_FLOAT_EQ(synth.control("master_tune"), 0.7f) << "the preset moved the host's port";
        EXPECT_FLOAT_EQ(static_cast<float>(synth.savedValues().at("master_tune")), 0.7f) << "a preset";
        // The same program, this time chosen by MIDI, which bypasses the host's port values
        // altogether.
        synth.run(64, {midi(0, {0xC0, static_cast<uint8_t>(n)})});
        EXPECT_FLOAT_EQ(static_cast<float>(synth.savedValues().at("master_tune")), 0.7f)
            << "a program change";
    }
}

TEST_F(Lv2Plugin, ASavedSessionRestoresTheSameSoundBitForBit) {
    // Programs whose sound draws on state beyond the parameters: the noise
    // generator, the chorus lines' delay, unison.
    struct Case {
        uint8_t program;
        const char* what;
    };
    const Case cases[] = {
        {4, "chorus II"},
        {56, "noise and chorus I"},
        {59, "noise, both chorus lines and unison"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("program " + std::to_string(c.program) + ": " + c.what);
        Lv2Instance original(kRate);
        ASSERT_TRUE(original.ok());
        // Host edits, then the instrument's own changes: a program change,
        // volume, panning and a pitch bend held.
        original.control("vcf_res") = 0.7f;
        original.control("stereo_switch") = 1.0f;
        original.control("master_tune") = 0.6f;
        // The edits reach the instrument in a block of their own, before the program change. That
        // change replaces the instrument's vcf_res but not the port, which stays at 0.7, so the
        // session has to carry port values and instrument values that can differ.
        original.run(64);
        // The volume message comes a frame after the program change because programs set the
        // volume too; the other way round the program would override it.
        original.run(64, {midi(0, {0xC0, c.program}), midi(1, {0xB0, 7, 99}), midi(2, {0xB0, 10, 20}),
                          midi(3, {0xE0, 0, 90})});
        const std::string session = original.saveState();
        ASSERT_FALSE(session.empty());

        // fresh is never restored and serves as the counterpart: it shows what the same notes
        // sound like without the saved changes.
        Lv2Instance restored(kRate), fresh(kRate);
        ASSERT_TRUE(restored.restoreState(session));
        EXPECT_FLOAT_EQ(restored.control("vcf_res"), 0.7f) << "the host's port values come back too";
        // A restored session runs before it plays, as the original did: the
        // instrument's first block takes its voices off the run list, which
        // changes the order in which they run later.
        restored.run(64);
        fresh.run(64);
        const std::vector<AtomEvent> chord = {midi(0, {0x90, 48, 110}), midi(10, {0x90, 55, 100})};
        // All three get the same notes at the same frames, so a difference in sound can come only
        // from their state.
        original.run(512, chord);
        restored.run(512, chord);
        fresh.run(512, chord);
        // The original renders its whole second before the restored one
        // starts: a generator shared by the instances would give the
        // second one other noise.
        std::vector<double> rightOriginal, rightRestored;
        const Signal a = original.render(44100, 512, &rightOriginal);
        const Signal b = restored.render(44100, 512, &rightRestored);
        const Signal d = fresh.render(44100);
        // Silence on both sides would also compare equal, so the original must be audible.
        ASSERT_GT(rms(a), 1e-3);
        // The samples are compared for exact equality, over the left channel here and the right
        // one next.
        EXPECT_EQ(a, b);
        EXPECT_EQ(rightOriginal, rightRestored);
        EXPECT_NE(a, d) << "the changes made before saving must be heard";
    }
}

TEST_F(Lv2Plugin, ChangesTheInstrumentMakesItselfAreReportedAndTheHostsAreNot) {
    Lv2Instance synth(kRate);
    ASSERT_TRUE(synth.ok());
    // The first block meets the ports at their defaults, which must not count as a change worth
    // reporting.
    synth.run(64);
    EXPECT_TRUE(synth.reports.empty()) << "nothing changed yet";
    synth.control("vcf_frq") = 0.9f;
    synth.run(64);
    EXPECT_TRUE(synth.reports.empty()) << "the host knows its own change";

    // Gives the first report of that name, so the list is cleared between steps to keep an older
    // value from being found. Without a report the result is NAN, which equals nothing and makes
    // the comparison fail.
    auto reported = [&](const std::string& name) {
        for (const ParameterReport& r : synth.reports)
            if (r.parameter == name) return r.value;
        return NAN;
    };
    // Controller values 127 and 0 are the two ends of the range and must come out as 1 and 0.
    synth.run(64, {midi(0, {0xB0, 7, 127}), midi(0, {0xB0, 10, 0}), midi(0, {0xE0, 0x7F, 0x7F})});
    EXPECT_FLOAT_EQ(reported("volume"), 1.0f);
    EXPECT_FLOAT_EQ(reported("panning"), 0.0f);
    // The highest bend is 16383. Measured from the MIDI centre of 8192 over a scale of 8192 that
    // is 8191 / 8192 = 0.99988, so the check leaves a little room below 1.
    EXPECT_NEAR(reported("bender"), 1.0f, 1e-3f);
    synth.reports.clear();
    synth.run(64, {midi(0, {0xC0, 31})});  // "Synth Bass I (unison)"
    EXPECT_FLOAT_EQ(reported("unisono"), 1.0f);
    // The port still holds the 0.9 written above; the report tells the host the program's own
    // value.
    EXPECT_FLOAT_EQ(reported("vcf_frq"), 0.251969f);
    // The program stands: the host's ports have not moved.
    synth.run(64);
    // If the plug-in applied its ports in each block and not just when they change, the 0.9 still
    // in the port would have replaced the program's value by now.
    EXPECT_FLOAT_EQ(static_cast<float>(synth.savedValues().at("vcf_frq")), 0.251969f);

    // The panel asks for everything when it opens.
    synth.reports.clear();
    // The id must come from the same map the instance was given, or the plug-in would not
    // recognise the type.
    LV2_URID_Map* map = Lv2World::get().urids().mapFeature();
    struct {
        uint32_t id, otype;
    } get{0, map->map(map->handle, LV2_PATCH__Get)};
    // The body is an object header alone, an id of 0 and the type patch:Get, two 32-bit numbers or
    // 8 bytes, with no properties after it.
    AtomEvent request{0, std::vector<uint8_t>(sizeof get), LV2_ATOM__Object};
    std::memcpy(request.bytes.data(), &get, sizeof get);
    synth.run(64, {request});
    // One report for each control port, whether or not its value has changed.
    EXPECT_EQ(synth.reports.size(), 43u);
    EXPECT_FLOAT_EQ(reported("vcf_frq"), 0.251969f);
}

TEST_F(Lv2Plugin, ChorusOffTurnsBothChorusLinesOffAndIsNeverOnItself) {
    Lv2Instance synth(kRate);
    ASSERT_TRUE(synth.ok());
    synth.run(64, {midi(0, {0xC0, 59})});  // both chorus lines on
    // The program change has filled the list with its own reports; they go, so that what follows
    // stems from the button.
    synth.reports.clear();
    synth.control("chorus_off_switch") = 1.0f;
    synth.run(64);
    std::map<std::string, double> values = synth.savedValues();
    EXPECT_EQ(values.at("chorus_I_switch"), 0.0);
    EXPECT_EQ(values.at("chorus_II_switch"), 0.0);
    EXPECT_EQ(values.at("chorus_off_switch"), 0.0) << "the button holds no state of its own";
    std::set<std::string> reported;
    // Only reports of the value 0 are gathered, meaning something went off. The exact set then
    // also rules out a report that the off button itself went to 0.
    for (const ParameterReport& r : synth.reports)
        if (r.value == 0.0f) reported.insert(r.parameter);
    EXPECT_EQ(reported, (std::set<std::string>{"chorus_I_switch", "chorus_II_switch"}))
        << "the host and the panel hear that both lines went off";
    // Letting the button go turns nothing back on.
    synth.control("chorus_off_switch") = 0.0f;
    // Only the press acts: a plug-in that took the port's return to 0 for another change might
    // switch the lines again.
    synth.run(64);
    EXPECT_EQ(synth.savedValues().at("chorus_I_switch"), 0.0);
}

// --- bad input -------------------------------------------------------------

TEST_F(Lv2Plugin, EventsThatAreNotCompleteMidiMessagesAreIgnored) {
    struct Case {
        const char* what;
        AtomEvent event;
    };
    // The first entry is a valid note and must sound. It shows that the silence expected of the
    // others comes from their faults and not from the way the test plays them.
    const Case cases[] = {
        {"a note on, the control case", midi(0, {0x90, 60, 100})},
        {"a note on as an integer atom", {0, {0x90, 60, 100, 0}, LV2_ATOM__Int}},
        {"a note on as a chunk", {0, {0x90, 60, 100}, LV2_ATOM__Chunk}},
        {"a note on one byte short", midi(0, {0x90, 60})},
        {"a note on one byte long", midi(0, {0x90, 60, 100, 0})},
        {"a note on with a velocity above 127", midi(0, {0x90, 60, 200})},
        {"a note on with a note above 127", midi(0, {0x90, 188, 100})},
        {"running status", midi(0, {60, 100})},
        {"an empty event", midi(0, {})},
        {"system exclusive", midi(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})},
        {"a program change two bytes long", midi(0, {0xC0, 31, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lv2Instance synth(kRate);
        ASSERT_TRUE(synth.ok());
        synth.run(512, {c.event});
        // The event lies in the 512 frames before; the level is measured over the 4096 after it,
        // by which time the valid note is sounding.
        const Signal x = synth.render(4096);
        // Compares the addresses of the texts, not their contents, to tell whether this is the
        // first entry.
        const bool control = c.what == cases[0].what;
        EXPECT_EQ(peak(x) > 0.0, control);
        if (!control) {
            // Silence proves nothing about a program change, which plays no note. Program 31 turns
            // unisono on, as an earlier test shows, so a value of 0 tells that the overlong
            // message was dropped.
            EXPECT_FLOAT_EQ(static_cast<float>(synth.savedValues().at("unisono")), 0.0f);
        }
    }
}

TEST_F(Lv2Plugin, WithoutAUridMapInstantiationFailsWithAMessage) {
    // The capture has to begin before the instance is made, as the message is written while
    // instantiation fails.
    testing::internal::CaptureStderr();
    Lv2Instance synth(kRate, false);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(synth.ok());
    // The message must name the missing feature by its URI, so that a reader of the host's log can
    // tell what was lacking.
    EXPECT_NE(message.find(LV2_URID__map), std::string::npos) << message;
}

TEST_F(Lv2Plugin, PortValuesOutsideTheirRangesAreClamped) {
    struct Case {
        const char* symbol;
        float port;
        double instrument;
    };
    // The cases go beyond the two ends. A value in range passes unchanged (-0.25), a
    // three-position lever settles on a position (0.4 becomes 0), a switch is on for a value as
    // small as 0.3, infinity ends at the maximum, and NAN leaves the default in place.
    const Case cases[] = {
        {"vcf_frq", 5.0f, 1.0},         {"vcf_frq", -2.0f, 0.0},      {"bender", 3.0f, 1.0},
        {"bender", -3.0f, -1.0},        {"bender", -0.25f, -0.25},    {"arpeggio_mode", 7.0f, 1.0},
        {"arpeggio_mode", -9.0f, -1.0}, {"arpeggio_mode", 0.4f, 0.0}, {"unisono", 0.3f, 1.0},
        {"unisono", -1.0f, 0.0},        {"vcf_frq", NAN, 0.275591f},  {"volume", INFINITY, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " = " + std::to_string(c.port));
        Lv2Instance synth(kRate);
        ASSERT_TRUE(synth.ok());
        // This writes straight into the connected port without a range check on the host's side,
        // so the plug-in meets the raw number.
        synth.control(c.symbol) = c.port;
        synth.run(64);
        EXPECT_FLOAT_EQ(static_cast<float>(synth.savedValues().at(c.symbol)),
                        static_cast<float>(c.instrument));
    }
}

TEST_F(Lv2Plugin, AHandEditedPresetKeepsWhatItLeavesOutAndIgnoresWhatItDoesNotKnow) {
    // The unknown symbol makes portIndex throw, which setPortValue absorbs, so the entry after it
    // is still applied. The value 1 is an integer in Turtle and 0.9 a decimal, so more than one
    // number type is covered.
    const std::string preset =
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "<urn:kavo60-test:edited> a pset:Preset ;\n"
        "    lv2:appliesTo <urn:velmora:kavo60> ;\n"
        "    lv2:port [ lv2:symbol \"vcf_frq\" ; pset:value 0.9 ] ,\n"
        "        [ lv2:symbol \"no_such_control\" ; pset:value 0.5 ] ,\n"
        "        [ lv2:symbol \"unisono\" ; pset:value 1 ] .\n";
    Lv2Instance synth(kRate);
    ASSERT_TRUE(synth.ok());
    synth.control("volume") = 0.3f;
    // The volume must have reached the instrument before the restore; the preset does not mention
    // it, so 0.3 has to survive.
    synth.run(64);
    // The text holds port values and no saved properties, so restoring it must not reset the
    // parameters it leaves out.
    ASSERT_TRUE(synth.restoreState(preset));
    synth.run(64);
    const std::map<std::string, double> values = synth.savedValues();
    EXPECT_FLOAT_EQ(static_cast<float>(values.at("vcf_frq")), 0.9f);
    EXPECT_FLOAT_EQ(static_cast<float>(values.at("unisono")), 1.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(values.at("volume")), 0.3f);
    EXPECT_FLOAT_EQ(static_cast<float>(values.at("env_attack")), 0.023622f) << "program 0's value stays";
}

}  // namespace
}  // namespace kavo::test
