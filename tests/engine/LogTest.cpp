// The diagnostic log: one line per message on standard error, errno kept;
// quiet unless levels are named; lines from the audio thread queued, the
// oldest dropped and counted when the queue is full.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "support/LogMask.h"

namespace kavo::test {
namespace {

// Returns what one message at this level puts on standard error with every level enabled. The text
// goes through "%s", so a percent sign in it is never read as a format. The test framework allows
// one stderr capture at a time, so call this only while no other capture is open.
std::string logged(int level, const char* text) {
    ScopedLogMask everyLevel;
    testing::internal::CaptureStderr();
    logMessage(level, "%s", text);
    return testing::internal::GetCapturedStderr();
}

TEST(Log, WritesOneFormattedLine) {
    ScopedLogMask everyLevel;
    testing::internal::CaptureStderr();
    logMessage(kLogTrace, "addInput: '%s' to %s::%s.", "sig", "QorlObject_3", "Mixer");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "addInput: 'sig' to QorlObject_3::Mixer.\n");
    EXPECT_EQ(logged(kLogWarning, "Warn: obj already on scheduling list"),
              "Warn: obj already on scheduling list\n");
    EXPECT_EQ(logged(3, "two bits"), "two bits\n");  // only level 1 exactly is the perror form
}

TEST(Log, LevelOneReadsLikePerrorAndErrnoSurvivesEveryLevel) {
    // Level 0 writes nothing even under the all-levels mask, so the mask alone does not decide.
    for (int level : {0, 1, 2, 16}) {
        // Set afresh each round, since both the expected text for level 1 and the survival check
        // depend on it.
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
    // The newline is added after the cut: of 3000 characters 1023 stay, and the line still ends
    // properly.
    EXPECT_EQ(logged(kLogTrace, text.c_str()), std::string(1023, 'x') + "\n");
    // Queued lines are cut alike.
    ScopedLogMask everyLevel;
    testing::internal::CaptureStderr();
    {
        AudioThreadScope audioThread;
        logMessage(kLogTrace, "%s", text.c_str());
    }
    // Must follow the end of the scope, because a drain inside one leaves the queue alone.
    drainLog();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(1023, 'x') + "\n");
}

TEST(Log, WritesOnlyTheLevelsTheMaskNames) {
    const struct {
        int mask;
        const char* written;
    } cases[] = {
        {0, ""},
        {kLogTrace, "trace\n"},
        {kLogWarning, "warning\n"},
        {kLogTrace | kLogWarning, "trace\nwarning\n"},
        {~0, "trace\nwarning\n"},
    };
    for (const auto& c : cases) {
        // One mask covers both calls, so a case naming both levels also shows that lines keep call
        // order.
        ScopedLogMask mask(c.mask);
        testing::internal::CaptureStderr();
        logMessage(kLogTrace, "trace");
        logMessage(kLogWarning, "warning");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written) << "mask " << c.mask;
    }
}

TEST(Log, TheEnvironmentNamesTheLevels) {
    // Names and numbers combine by OR across a comma, plus or bar, with spaces allowed: "2|16"
    // gives 2 + 16 = 18, the same as "18". A word must match whole, so "16x" and "tracer" give 0
    // and not 16 or the trace level.
    const struct {
        const char* text;
        int mask;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"0", 0},
        {"off", 0},
        {"none", 0},
        {"nonsense", 0},
        {"trace", kLogTrace},
        {"warning", kLogWarning},
        {"warn", kLogWarning},
        {"error", kLogPerror},
        {"trace,warning", kLogTrace | kLogWarning},
        {"warn + trace", kLogTrace | kLogWarning},
        {"2|16", kLogTrace | kLogWarning},
        {"18", kLogTrace | kLogWarning},
        {"all", ~0},
        {"16x", 0},
        {"tracer", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(logMaskFromText(c.text), c.mask) << (c.text ? c.text : "null");
}

// Inside an audio-thread scope nothing reaches the stream; the next log call
// or drain outside one writes the queued lines first, in order.
TEST(Log, AudioThreadLinesWaitForTheNextCallOutsideTheScope) {
    ScopedLogMask everyLevel;
    testing::internal::CaptureStderr();
    {
        AudioThreadScope audioThread;
        logMessage(kLogTrace, "first %d", 1);
        {
            // Leaving the inner scope must not end the outer one: "third" is logged after it and
            // still has to be queued.
            AudioThreadScope nested;
            errno = ERANGE;  // described as it stands when the line is logged
            logMessage(kLogPerror, "second");
        }
        logMessage(kLogWarning, "third");
        drainLog();  // still inside: does nothing
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    // Differs from the ERANGE set earlier, so "second" shows whether its error text was fixed when
    // queued or looked up when written. Writing the backlog must also leave this value in place.
    errno = EDOM;
    logMessage(kLogTrace, "fourth");
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("first 1\nsecond: ") + std::strerror(ERANGE) + "\nthird\nfourth\n");
}

TEST(Log, AFullQueueDropsTheOldestLinesAndCountsThem) {
    ScopedLogMask everyLevel;
    // The drop counter keeps running across tests, so only the difference from here is meaningful.
    const unsigned long droppedBefore = droppedLogLines();
    const int extra = 10;
    testing::internal::CaptureStderr();
    {
        AudioThreadScope audioThread;
        for (int i = 0; i < kLogQueueLines + extra; ++i) logMessage(kLogTrace, "line %d", i);
    }
    drainLog();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(droppedLogLines() - droppedBefore, static_cast<unsigned long>(extra));
    // The notice stands ahead of the surviving lines, where the gap is.
    std::string expected = "[log: " + std::to_string(extra) + " lines dropped]\n";
    for (int i = extra; i < kLogQueueLines + extra; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(written, expected);

    // Reported once: a second drain finds nothing.
    testing::internal::CaptureStderr();
    drainLog();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Two audio threads log while a third drains: every line is either written
// once, in its thread's order, or counted as dropped.
TEST(Log, ConcurrentLinesAreWrittenInOrderOrCountedAsDropped) {
    ScopedLogMask everyLevel;
    constexpr int kThreads = 2;
    constexpr int kLines = 20000;
    const unsigned long droppedBefore = droppedLogLines();
    // Starts at the full count before any thread exists; counting up from zero could let the
    // drainer quit before the producers begin.
    std::atomic<int> running{kThreads};
    testing::internal::CaptureStderr();
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([t, &running] {
            // Opened inside each producer; the drainer opens none, since drainLog does nothing
            // within a scope.
            AudioThreadScope audioThread;
            for (int i = 0; i < kLines; ++i) logMessage(kLogTrace, "p%d %d", t, i);
            running.fetch_sub(1);
        });
    std::thread drainer([&running] {
        while (running.load() > 0) drainLog();
    });
    for (std::thread& producer : producers) producer.join();
    drainer.join();
    // Picks up lines queued after the drainer's last pass; without it they would be neither
    // written nor counted as dropped, and the final sum would fall short.
    drainLog();
    const std::string written = testing::internal::GetCapturedStderr();

    long reportedDrops = 0;
    // Lowest line number still acceptable from each thread. How the two threads interleave is not
    // checked.
    int next[kThreads] = {};
    long lines = 0;
    std::istringstream in(written);
    for (std::string line; std::getline(in, line);) {
        unsigned long n = 0;
        int t = 0, i = 0;
        if (std::sscanf(line.c_str(), "[log: %lu lines dropped]", &n) == 1) {
            reportedDrops += static_cast<long>(n);
        } else if (std::sscanf(line.c_str(), "p%d %d", &t, &i) == 2 && t >= 0 && t < kThreads) {
            // Gaps are allowed because lines may be dropped: after "p0 4" the next may be 5 or 9,
            // but a second 4 fails.
            EXPECT_GE(i, next[t]) << "thread " << t << " line out of order or twice";
            next[t] = i + 1;
            ++lines;
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    const long dropped = static_cast<long>(droppedLogLines() - droppedBefore);
    EXPECT_EQ(reportedDrops, dropped);
    // Of the 2 * 20000 = 40000 lines logged, each must be accounted for exactly once.
    EXPECT_EQ(lines + dropped, static_cast<long>(kThreads) * kLines);
}

}  // namespace
}  // namespace kavo::test
