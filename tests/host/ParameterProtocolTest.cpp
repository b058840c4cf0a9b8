// The 43 host parameters through the plug-in's record: quantisation by kind
// on the way in, normalised read-back, display text, names and label, and
// what happens to indexes and values a host should not send.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/PluginHost.h"

namespace kavo::test {
namespace {

class ParameterProtocol : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.open()) << host.error(); }

    std::vector<float> allParameters() {
        std::vector<float> values;
        for (int32_t i = 0; i < 43; ++i) values.push_back(host.getParameter(i));
        return values;
    }

    PluginHost host;
};

// Index 20 is a two-state switch, 11 a three-state one, 26 continuous.
TEST_F(ParameterProtocol, ValuesAreQuantisedByKindAndReadBackNormalised) {
    struct Case {
        int32_t index;
        float written;
        float readBack;
        const char* display;  // the stored output value
    } cases[] = {
        {20, 0.09f, 0.0f, "0.000000"},          {20, 0.1f, 1.0f, "1.000000"},
        {20, 0.3f, 1.0f, "1.000000"},           {20, 0.0f, 0.0f, "0.000000"},
        {20, 1.0f, 1.0f, "1.000000"},           {11, 0.4f, 0.5f, "0.000000"},
        {11, 0.45f, 0.5f, "0.000000"},          {11, 0.39f, 0.0f, "-1.00000"},
        {11, 0.6f, 1.0f, "1.000000"},           {11, 0.61f, 1.0f, "1.000000"},
        {11, 0.5f, 0.5f, "0.000000"},           {11, 0.0f, 0.0f, "-1.00000"},
        {26, 1.7f, 1.7f, "1.700000"},           {26, -0.25f, -0.25f, "-0.25000"},
        {26, 0.850394f, 0.850394f, "0.850394"},
    };
    for (const Case& c : cases) {
        host.setParameter(c.index, c.written);
        EXPECT_EQ(host.getParameter(c.index), c.readBack) << "index " << c.index << " value " << c.written;
        EXPECT_EQ(host.parameterDisplay(c.index), c.display) << "index " << c.index << " value " << c.written;
    }
}

TEST_F(ParameterProtocol, NamesAndLabel) {
    EXPECT_EQ(host.parameterName(0), "MIDI Control Learn");
    EXPECT_EQ(host.parameterName(27), "VCF Resoncance");
    EXPECT_EQ(host.parameterName(28), "VCF Envelope Invert");
    EXPECT_EQ(host.parameterName(28).size(), 19u);
    EXPECT_EQ(host.parameterName(42), "UniSono");
    EXPECT_EQ(host.parameterLabel(0), "roentgen");
    EXPECT_EQ(host.parameterLabel(42), "roentgen");
    for (int32_t i = 0; i < 43; ++i) {
        EXPECT_FALSE(host.parameterName(i).empty()) << i;
        EXPECT_EQ(host.parameterDisplay(i).size(), 8u) << i << ": " << host.parameterDisplay(i);
        EXPECT_EQ(host.dispatch(vst::effCanBeAutomated, i), 1) << i;
    }
}

TEST_F(ParameterProtocol, IndexesOutsideTheTableChangeNothing) {
    host.setParameter(26, 0.25f);
    const std::vector<float> before = allParameters();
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
    const std::vector<float> before = allParameters();
    for (float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()})
        for (int32_t i = 0; i < 43; ++i) host.setParameter(i, value);
    EXPECT_EQ(allParameters(), before);
}

}  // namespace
}  // namespace kavo::test
