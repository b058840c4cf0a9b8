// The 43 host parameters through the plug-in's record: quantisation by kind
// on the way in, normalised read-back, display text, names and label, and
// what happens to indexes and values a host should not send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/NamedParameters.h"
#include "support/PluginHost.h"

namespace kavo::test {
namespace {

class ParameterProtocol : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.open()) << host.error(); }

    // Values are compared exactly, so two snapshots are equal only if no parameter moved at all.
    std::vector<float> allParameters() {
        std::vector<float> values;
        for (int32_t i = 0; i < 43; ++i) values.push_back(host.getParameter(i));
        return values;
    }

    PluginHost host;
};

// Pulse is a two-state switch, Arpeggio Mode a three-state one, VCF
// Frequency continuous, the bender -1..1 inside, Tune in cents, the LFO rate
// in Hz.
TEST_F(ParameterProtocol, ValuesAreHeldInZeroToOneQuantisedByKindAndDisplayedReadably) {
    // Two-state switches turn on from 0.1, not from the middle. Three-state ones take 0.4 as the
    // middle position and 0.6 as the last, with 0.39 still the first. Continuous values are
    // clamped to 0..1 and shown times ten, so 0.850394 reads 8.5. Tune shows value * 100 - 50, so
    // 0.38 gives -12. The LFO rate is 20 * value^2.5 + 0.0625 Hz, so 0.5 gives 3.598, shown as
    // 3.60.
    struct Case {
        const char* name;
        float written;
        float readBack;
        const char* display;
    } cases[] = {
        {"Pulse", 0.09f, 0.0f, "Off"},
        {"Pulse", 0.1f, 1.0f, "On"},
        {"Pulse", 0.3f, 1.0f, "On"},
        {"Pulse", -3.0f, 0.0f, "Off"},
        {"Pulse", 7.0f, 1.0f, "On"},
        {"Arpeggio Mode", 0.4f, 0.5f, "Up/Down"},
        {"Arpeggio Mode", 0.45f, 0.5f, "Up/Down"},
        {"Arpeggio Mode", 0.39f, 0.0f, "Up"},
        {"Arpeggio Mode", 0.6f, 1.0f, "Down"},
        {"Arpeggio Mode", 0.61f, 1.0f, "Down"},
        {"Arpeggio Mode", 1.5f, 1.0f, "Down"},
        {"VCF Frequency", 1.7f, 1.0f, "10.0"},
        {"VCF Frequency", -0.25f, 0.0f, "0.0"},
        {"VCF Frequency", 0.850394f, 0.850394f, "8.5"},
        {"VCF Frequency", 0.25f, 0.25f, "2.5"},
        {"Pitch Bender", 0.0f, 0.0f, "0.0"},
        {"Pitch Bender", 0.75f, 0.75f, "7.5"},
        {"Pitch Bender", 1.5f, 1.0f, "10.0"},
        {"Pitch Bender", -1.0f, 0.0f, "0.0"},
        {"Pitch Bender", 0.5f, 0.5f, "5.0"},
        {"Tune", 0.0f, 0.0f, "-50"},
        {"Tune", 0.38f, 0.38f, "-12"},
        {"Tune", 0.5f, 0.5f, "0"},
        {"Tune", 1.0f, 1.0f, "+50"},
        {"Tune", 2.0f, 1.0f, "+50"},
        {"LFO Rate", 0.0f, 0.0f, "0.06"},
        {"LFO Rate", 0.5f, 0.5f, "3.60"},
        {"LFO Rate", 1.0f, 1.0f, "20.06"},
    };
    for (const Case& c : cases) {
        const int32_t index = parameterIndex(host, c.name);
        host.setParameter(index, c.written);
        // Compared exactly, so a parameter held in another range inside, such as the bender, must
        // come back from the conversion unchanged: 0.75 is held as 0.5 and must read 0.75 again.
        EXPECT_EQ(host.getParameter(index), c.readBack) << c.name << " value " << c.written;
        EXPECT_EQ(host.parameterDisplay(index), c.display) << c.name << " value " << c.written;
    }
}

// What a host's menu shows for each position of every switch, as the
// panel names them.
TEST_F(ParameterProtocol, EverySwitchDisplaysItsLegend) {
    // Chorus Off is left out because it never reads on; it has its own test below.
    struct Switch {
        const char* name;
        std::vector<std::string> legends;  // lowest host value first
    } switches[] = {
        {"MIDI Control Learn", {"Off", "On"}},
        {"Transpose", {"Up", "Mid", "Down"}},
        {"Transpose SW", {"Off", "On"}},
        {"Hold", {"Off", "On"}},
        {"Arpeggio On", {"Off", "On"}},
        {"Arpeggio Mode", {"Up", "Up/Down", "Down"}},
        {"Arpeggio Range", {"1", "2", "3"}},
        {"LFO Mode", {"Auto", "Manual"}},
        {"DCO PWM Mode", {"LFO", "Manual", "Env"}},
        {"Pulse", {"Off", "On"}},
        {"Sawtooth", {"Off", "On"}},
        {"DCO Sub Switch", {"Off", "On"}},
        {"VCF Envelope Invert", {"Normal", "Inverted"}},
        {"VCA Mode", {"Env", "Gate"}},
        {"Chorus I", {"Off", "I"}},
        {"Chorus II", {"Off", "II"}},
        {"Stereo Mode", {"Mono", "Stereo"}},
        {"UniSono", {"Off", "On"}},
    };
    for (const Switch& sw : switches) {
        const int32_t index = parameterIndex(host, sw.name);
        const size_t positions = sw.legends.size();
        for (size_t p = 0; p < positions; ++p) {
            // Positions are spread evenly over 0..1: three legends give 0, 0.5 and 1, two give 0
            // and 1. A list needs at least two legends, or this divides by zero.
            const float value = static_cast<float>(p) / static_cast<float>(positions - 1);
            host.setParameter(index, value);
            EXPECT_EQ(host.getParameter(index), value) << sw.name;
            EXPECT_EQ(host.parameterDisplay(index), sw.legends[p]) << sw.name << " at " << value;
        }
        EXPECT_EQ(host.parameterLabel(index), "") << sw.name;
    }
}

TEST_F(ParameterProtocol, NamesAndLabels) {
    EXPECT_EQ(host.parameterName(0), "MIDI Control Learn");
    EXPECT_EQ(host.parameterName(27), "VCF Resoncance");
    EXPECT_EQ(host.parameterName(28), "VCF Envelope Invert");
    EXPECT_EQ(host.parameterName(42), "UniSono");
    for (int32_t i = 0; i < 43; ++i) {
        EXPECT_FALSE(host.parameterName(i).empty()) << i;
        const std::string name = host.parameterName(i);
        // Only these two parameters carry a unit; the label of every other one must be empty.
        const char* unit = name == "LFO Rate" ? "Hz" : (name == "Tune" ? "ct" : "");
        EXPECT_EQ(host.parameterLabel(i), unit) << i;
        EXPECT_EQ(host.dispatch(vst::effCanBeAutomated, i), 1) << i;
        // 0.123 lies between switch positions, so the display is also asked for after a value that
        // had to be quantised.
        for (float value : {0.0f, 0.123f, 0.5f, 1.0f}) {
            host.setParameter(i, value);
            const std::string display = host.parameterDisplay(i);
            EXPECT_FALSE(display.empty()) << i;
            // VST 2 gives parameter strings eight characters; the legend "Inverted" uses all of
            // them.
            EXPECT_LE(display.size(), 8u) << i << ": " << display;
        }
    }
}

// CHORUS OFF is the panel's push button: a 1 turns both chorus lines off, a
// 0 does nothing, and the button itself never reads on.
TEST_F(ParameterProtocol, ChorusOffTurnsBothLinesOffAndKeepsNoValue) {
    const int32_t off = parameterIndex(host, "Chorus Off"), lineI = parameterIndex(host, "Chorus I"),
                  lineII = parameterIndex(host, "Chorus II");
    host.setParameter(lineI, 1.0f);
    host.setParameter(lineII, 1.0f);
    // Written while both lines are on, so that a 0 wrongly taken as a press would show.
    host.setParameter(off, 0.0f);
    EXPECT_EQ(host.getParameter(lineI), 1.0f);
    EXPECT_EQ(host.getParameter(lineII), 1.0f);
    host.setParameter(off, 1.0f);
    EXPECT_EQ(host.getParameter(lineI), 0.0f);
    EXPECT_EQ(host.getParameter(lineII), 0.0f);
    EXPECT_EQ(host.getParameter(off), 0.0f);
    // After a press, a line can be turned on again and a 0 on the button leaves it on: the press
    // is a single action, not a state that keeps holding the lines off.
    host.setParameter(lineII, 1.0f);
    host.setParameter(off, 0.0f);
    EXPECT_EQ(host.getParameter(lineII), 1.0f);
}

// Hosts learn from the properties which parameters are switches and how
// many positions they have.
TEST_F(ParameterProtocol, PropertiesTellSwitchesAndTheirSteps) {
    // Together the two lists name all the stepped parameters; any parameter in neither must report
    // no integer range. A new switch has to be added to one of them.
    const std::vector<std::string> twoState{"MIDI Control Learn", "Transpose SW",   "Hold",
                                            "Arpeggio On",        "LFO Mode",       "Pulse",
                                            "Sawtooth",           "DCO Sub Switch", "VCF Envelope Invert",
                                            "VCA Mode",           "Chorus Off",     "Chorus I",
                                            "Chorus II",          "Stereo Mode",    "UniSono"};
    const std::vector<std::string> threeState{"Transpose", "Arpeggio Mode", "Arpeggio Range", "DCO PWM Mode"};
    // Looks parameters up by their displayed name, so the lists need not follow the table's order.
    auto contains = [&](const std::vector<std::string>& list, int32_t i) {
        return std::find(list.begin(), list.end(), host.parameterName(i)) != list.end();
    };
    for (int32_t i = 0; i < 43; ++i) {
        // Zeroed for each parameter, so flags left from the one before cannot pass for an answer.
        vst::ParameterProperties p{};
        ASSERT_EQ(host.dispatch(vst::effGetParameterProperties, i, 0, &p), 1) << i;
        EXPECT_EQ(std::string(p.label), host.parameterName(i)) << i;
        const bool isSwitch = (p.flags & vst::kParameterIsSwitch) != 0;
        const bool stepped = (p.flags & vst::kParameterUsesIntegerMinMax) != 0;
        // The switch flag is for two positions only. Transpose, with three, must be stepped from 0
        // to 2 without that flag.
        EXPECT_EQ(isSwitch, contains(twoState, i)) << i;
        EXPECT_EQ(stepped, contains(twoState, i) || contains(threeState, i)) << i;
        if (stepped) {
            EXPECT_EQ(p.minInteger, 0) << i;
            EXPECT_EQ(p.maxInteger, contains(twoState, i) ? 1 : 2) << i;
            EXPECT_NE(p.flags & vst::kParameterUsesIntStep, 0) << i;
            EXPECT_EQ(p.stepInteger, 1) << i;
        }
    }
    vst::ParameterProperties untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    const vst::ParameterProperties before = untouched;
    // The same record serves all three calls and is compared once after the loop, so a write by
    // any of them shows.
    for (int32_t index : {-1, 43, 1000})
        EXPECT_EQ(host.dispatch(vst::effGetParameterProperties, index, 0, &untouched), 0) << index;
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
}

// Whatever MIDI arrives (bends to both ends, controllers, program changes,
// notes), every parameter still reads within 0..1.
TEST_F(ParameterProtocol, EveryParameterReadsZeroToOneAfterRandomMidi) {
    host.start();
    // A fixed seed, so a failing sequence comes back on the next run with the same standard
    // library.
    std::mt19937 random(12);
    // Commands 0x8 to 0xE are the channel messages; system messages, 0xF, are left out. The
    // distributions use int because the standard does not define them for 8-bit types.
    std::uniform_int_distribution<int> command(0x8, 0xE), channel(0, 15), data(0, 127);
    // Bends to the lowest, highest and lowest value come first, on three channels, so both ends
    // are reached whatever the random part holds.
    std::vector<MidiMessage> messages{{0xE0, 0, 0}, {0xE3, 127, 127}, {0xEF, 0, 0}};
    for (int i = 0; i < 400; ++i)
        messages.push_back({static_cast<uint8_t>(command(random) << 4 | channel(random)),
                            static_cast<uint8_t>(data(random)), static_cast<uint8_t>(data(random))});
    // One message per block, then all parameters are read, so a failure names the message that
    // caused it.
    for (const MidiMessage& m : messages) {
        host.sendMidi({m});
        host.render(32);
        for (int32_t i = 0; i < 43; ++i) {
            const float v = host.getParameter(i);
            // A NaN fails this too, since both comparisons are then false.
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f)
                << "parameter " << i << " reads " << v << " after " << int(m.status) << " " << int(m.data1)
                << " " << int(m.data2);
        }
    }
}

TEST_F(ParameterProtocol, IndexesOutsideTheTableChangeNothing) {
    setParameter(host, "VCF Frequency", 0.25f);
    const std::vector<float> before = allParameters();
    // 43 and 44 are the near misses: the hub keeps further outputs behind the 43 parameters,
    // patch_change at 43 and voice0_pitch at 44, so a check against the hub's size would let a
    // host write to them.
    for (int32_t index :
         {-1, 43, 44, 1000, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        host.setParameter(index, 0.75f);
        EXPECT_EQ(host.getParameter(index), 0.0f) << index;
        EXPECT_EQ(host.parameterName(index), "") << index;
        EXPECT_EQ(host.parameterDisplay(index), "") << index;
        EXPECT_EQ(host.dispatch(vst::effCanBeAutomated, index), 0) << index;
    }
    EXPECT_EQ(allParameters(), before);
}

TEST_F(ParameterProtocol, NonFiniteValuesChangeNothing) {
    for (int32_t i = 0; i < 43; ++i) host.setParameter(i, 0.75f);
    // Taken by reading back rather than assumed to be 0.75, because switches have moved to a
    // position and Chorus Off reads 0.
    const std::vector<float> before = allParameters();
    for (float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()})
        for (int32_t i = 0; i < 43; ++i) host.setParameter(i, value);
    // A NaN that had been stored would fail here as well, since NaN is not equal even to itself.
    EXPECT_EQ(allParameters(), before);
}

}  // namespace
}  // namespace kavo::test
