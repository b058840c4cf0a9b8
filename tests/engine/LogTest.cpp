// The diagnostic log: one line per message on standard error, errno kept.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/Log.h"

namespace kavo::test {
namespace {

std::string logged(int level, const char* text) {
    testing::internal::CaptureStderr();
    logMessage(level, "%s", text);
    return testing::internal::GetCapturedStderr();
}

TEST(Log, WritesOneFormattedLine) {
    testing::internal::CaptureStderr();
    logMessage(kLogTrace, "addInput: '%s' to %s::%s.", "sig", "QorlObject_3", "Mixer");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "addInput: 'sig' to QorlObject_3::Mixer.\n");
    EXPECT_EQ(logged(kLogWarning, "Warn: obj already on scheduling list"),
              "Warn: obj already on scheduling list\n");
    EXPECT_EQ(logged(3, "two bits"), "two bits\n");  // only level 1 exactly is the perror form
}

TEST(Log, LevelOneReadsLikePerrorAndErrnoSurvivesEveryLevel) {
    for (int level : {0, 1, 2, 16}) {
        errno = EDOM;
        const std::string line = logged(level, "opening");
        EXPECT_EQ(errno, EDOM) << "level " << level;
        if (level == 0)
            EXPECT_EQ(line, "");
        else if (level == 1)
            EXPECT_EQ(line, std::string("opening: ") + std::strerror(EDOM) + "\n");
        else
            EXPECT_EQ(line, "opening\n");
    }
}

TEST(Log, LongMessagesAreCutToTheBuffer) {
    const std::string text(3000, 'x');
    const std::string line = logged(kLogTrace, text.c_str());
    EXPECT_EQ(line, std::string(1023, 'x') + "\n");
}

}  // namespace
}  // namespace kavo::test
