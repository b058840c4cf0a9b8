// The reference-counted text that builds generated port names.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "engine/RefString.h"

namespace kavo::test {
namespace {

// Wraps the caller's variadic arguments in a va_list, the form estimateLength takes. Each call
// starts and ends its own list, so the arguments one estimate consumes can't affect the next.
int estimate(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = RefString::estimateLength(format, args);
    va_end(args);
    return n;
}

TEST(RefString, BuildsPortNames) {
    const RefString pitch = RefString("voice") + 0 + "_pitch";
    EXPECT_STREQ(pitch.c_str(), "voice0_pitch");
    EXPECT_EQ(pitch.length(), 12);
    EXPECT_STREQ((RefString("control") + 127 + "_change").c_str(), "control127_change");
    EXPECT_STREQ((RefString("a") + RefString("bc")).c_str(), "abc");
    EXPECT_STREQ((RefString() + -5).c_str(), "-5");
    // A literal 0 must pick the integer constructor, not pass as a null text pointer, which would
    // give an empty string.
    EXPECT_STREQ(RefString(0).c_str(), "0");
    EXPECT_STREQ(RefString(-5).c_str(), "-5");
    // INT_MIN has no positive counterpart in int, so a conversion that simply negated the value
    // would overflow here.
    EXPECT_STREQ(RefString(INT_MIN).c_str(), "-2147483648");
}

TEST(RefString, CapacityFollowsTheRules) {
    RefString voice("voice");
    // Capacity includes the terminator: 5 characters + 1.
    EXPECT_EQ(voice.capacity(), 6);
    voice.append("_gate");  // needs 11: one doubling
    EXPECT_EQ(voice.capacity(), 12);
    EXPECT_STREQ(voice.c_str(), "voice_gate");

    const RefString none(nullptr);
    EXPECT_EQ(none.length(), 0);
    EXPECT_EQ(none.capacity(), 1);
    EXPECT_STREQ(none.c_str(), "");

    // The second argument is a minimum capacity and doesn't cut the text: 10 exceeds the 3 that
    // "ab" needs and stands, while 3 is raised to the 7 that "abcdef" needs.
    EXPECT_EQ(RefString("ab", 10).capacity(), 10);
    EXPECT_EQ(RefString("abcdef", 3).capacity(), 7);

    RefString ab("ab");
    ab.reserve(7);  // 3 -> 6 -> 12
    EXPECT_EQ(ab.capacity(), 12);
    EXPECT_STREQ(ab.c_str(), "ab");
    // A request below the current capacity doesn't shrink the block.
    ab.reserve(5);
    EXPECT_EQ(ab.capacity(), 12);
}

TEST(RefString, CopiesShareUntilOneChanges) {
    RefString original("voice");
    RefString copy = original;
    EXPECT_EQ(original.referenceCount(), 2);
    // Compares addresses, not text: both handles read the same block.
    EXPECT_EQ(copy.c_str(), original.c_str());
    copy.append("1");
    EXPECT_STREQ(original.c_str(), "voice");
    EXPECT_STREQ(copy.c_str(), "voice1");
    EXPECT_EQ(original.referenceCount(), 1);
    EXPECT_EQ(copy.referenceCount(), 1);
    EXPECT_EQ(copy.capacity(), 12);  // the private copy kept capacity 6, then doubled

    RefString third("x");
    third = original;
    EXPECT_EQ(original.referenceCount(), 2);
    // The block is shared with original at this point, so format has to write to another one.
    third.format("%d", 7);
    EXPECT_STREQ(original.c_str(), "voice");
    EXPECT_STREQ(third.c_str(), "7");
    const RefString& alias = third;
    third = alias;  // self-assignment keeps the block
    EXPECT_STREQ(third.c_str(), "7");
    EXPECT_EQ(third.referenceCount(), 1);
}

TEST(RefString, AppendingOrFormattingItsOwnTextIsSafe) {
    RefString s("ab");
    // The argument points into the string's own block. "ab" has capacity 3 and the result needs 5,
    // so the block grows while its old text is still the source.
    s.append(s.c_str());
    EXPECT_STREQ(s.c_str(), "abab");
    s.append(s.c_str() + 1, 2);
    EXPECT_STREQ(s.c_str(), "ababba");
    EXPECT_EQ(s.format("%s-%s-%s-%s", s.c_str(), s.c_str(), s.c_str(), s.c_str()), 27);
    EXPECT_STREQ(s.c_str(), "ababba-ababba-ababba-ababba");
}

// Integer conversions count the larger of 32 and width + precision, so %20.25x gives 45. Floating
// ones add the precision, 6 by default, to the larger of 32 and the width, so %40.3G gives 40 + 3.
TEST(RefString, FormatEstimatesTheLength) {
    struct Case {
        const char* what;
        int expected;
        int actual;
    } cases[] = {
        {"plain text", 5, estimate("abcde")},
        {"%% counts 1", 3, estimate("a%%b")},
        {"%d", 32, estimate("%d", 1)},
        {"width beyond 32", 40, estimate("%40d", 1)},
        {"width + precision", 45, estimate("%20.25x", 1u)},
        {"# adds 2", 34, estimate("%#x", 1u)},
        {"+ adds 1", 33, estimate("%+i", 1)},
        {"- space 0 add nothing", 32, estimate("%- 0d", 1)},
        {"* width from the arguments", 50, estimate("%*d", 50, 1)},
        {"length modifier skipped", 32, estimate("%ld", 1L)},
        {"%p", 32, estimate("%p", static_cast<void*>(nullptr))},
        {"%f: 6 + 32", 38, estimate("%f", 1.0)},
        {"%.2e", 34, estimate("%.2e", 1.0)},
        {"%40.3G", 43, estimate("%40.3G", 1.0)},
        {"%s", 5, estimate("%s", "hello")},
        {"%c", 1, estimate("%c", 'q')},
        {"arguments taken in step", 2 + 32 + 5 + 38, estimate("%c_%d%s%f", 'v', 3, "_gate", 1.5)},
        {"unknown conversion", -1, estimate("%y", 1)},
        {"format ending in %", -1, estimate("ab%")},
        {"two length modifiers", -1, estimate("%lld", 1LL)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(RefString, FormatReplacesTheTextOrLeavesItOnError) {
    RefString s("keep");
    EXPECT_EQ(s.format("%s%d", "voice", 12), 7);
    EXPECT_STREQ(s.c_str(), "voice12");
    EXPECT_EQ(s.length(), 7);

    // A format that can't be estimated returns -1 before the old text is touched.
    EXPECT_EQ(s.format("%y"), -1);
    EXPECT_STREQ(s.c_str(), "voice12");

    // Longer than the estimate: the whole result is kept.
    char expected[512];
    // 1e300 prints 301 digits, a point and 6 decimals, 308 characters against an estimate of 38.
    std::snprintf(expected, sizeof expected, "%f", 1e300);
    EXPECT_EQ(s.format("%f", 1e300), static_cast<int>(std::string(expected).size()));
    EXPECT_STREQ(s.c_str(), expected);
    // Strictly greater, because the terminator needs a place too.
    EXPECT_GT(s.capacity(), s.length());
}

}  // namespace
}  // namespace kavo::test
