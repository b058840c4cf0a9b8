// The patch and bender section on a hub of its own: what a program number
// loads, in which order, what it refuses, and the bend it carries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "host/FactoryBank.h"
#include "support/LogMask.h"
#include "synth/KavoControl.h"
#include "synth/KavoKeyboard.h"

namespace kavo {
namespace {

// Stands in for the MIDI input: one output "bend".
class BendSource : public QorlObject {
public:
    explicit BendSource(GoEngine* engine) : QorlObject(engine, nullptr) {
        bend = addOutput("bend", nullptr, 0, false);
    }
    const char* className() const override { return "BendSource"; }
    Output* bend;
};

// Listens to every hub parameter and notes which ones were written, in order.
class WriteProbe : public QorlObject {
public:
    WriteProbe(GoEngine* engine, KavoControl* hub) : QorlObject(engine, nullptr) {
        for (int i = 0; i < kParameterCount; ++i) {
            // All inputs share one handler; the index i given here comes back as its parameter
            // argument and tells the writes apart.
            addInput(parameterTable[i].name, onWrite, i, 1);
            ConnectionManager::connect(hub, parameterTable[i].name, this, parameterTable[i].name);
        }
        // Connecting delivers the current value to the handler, so the loop has already filled the
        // list. Emptying it leaves only the writes made after construction.
        written.clear();
    }
    const char* className() const override { return "WriteProbe"; }
    static void onWrite(QorlObject* owner, int parameter, double) {
        static_cast<WriteProbe*>(owner)->written.push_back(parameter);
    }
    std::vector<int> written;
};

// Member order is construction order: the keyboard takes pointers to everything above it and so
// must stay last. Destruction runs in reverse and removes it first.
struct Section {
    GoEngine engine;
    ConnectionManager connections;
    KavoControl hub{&engine, 6};
    BendSource midi{&engine};
    KavoKeyboard keyboard{&connections, 6, &hub, &midi, factoryBank, &engine};

    Output* patch() { return hub.getOutputAt(KavoControl::kPatchChange); }
    double parameter(int index) { return hub.getOutputAt(index)->value; }
    // Every parameter set to a value no program holds.
    void scribble() {
        // 0.123 falls between grid steps 15 (0.11811) and 16 (0.125984) and is no switch,
        // transpose, high-pass or centre value, so a parameter that was not loaded cannot pass for
        // a loaded one.
        for (int i = 0; i < kParameterCount; ++i) setOutputValue(hub.getOutputAt(i), 0.123);
    }
    void expectScribbled(const std::string& context) {
        for (int i = 0; i < kParameterCount; ++i) EXPECT_EQ(parameter(i), 0.123) << context << ": " << i;
    }
    // Position i of a record goes to hub parameter programSlotParameter[i]. The stored float is
    // widened to double, which is exact, so the hub must hold the float's value and not the
    // decimal it was written from.
    void expectLoaded(int program) {
        const ProgramRecord& record = factoryBank[program];
        for (int i = 0; i < kProgramSlotCount; ++i)
            EXPECT_EQ(parameter(programSlotParameter[i]), static_cast<double>(record.value[i]))
                << "program " << program << ", " << parameterTable[programSlotParameter[i]].name;
    }
};

TEST(KavoKeyboard, ProgramNumberIsTruncatedTowardZero) {
    // The cases separate truncation from its neighbours: rounding would turn 3.7 into 4 and 127.99
    // into 128, and rounding down would turn -0.5 into -1.
    const struct {
        double written;
        int loaded;
    } cases[] = {{3.7, 3}, {3.0, 3}, {5.9, 5}, {-0.5, 0}, {-0.99, 0}, {127.99, 127}, {0.0, 0}};
    for (const auto& c : cases) {
        // A new section for each case, so no earlier load can supply the expected values.
        Section s;
        s.scribble();
        setOutputValue(s.patch(), c.written);
        s.expectLoaded(c.loaded);
    }
}

TEST(KavoKeyboard, LoadWritesTheThirtySixSlotsInSlotOrderAndNothingElse) {
    Section s;
    s.scribble();
    WriteProbe probe(&s.engine, &s.hub);
    setOutputValue(s.patch(), 31.0);
    // An ASSERT, because the loop below indexes the list up to this count.
    ASSERT_EQ(probe.written.size(), static_cast<size_t>(kProgramSlotCount));
    for (int i = 0; i < kProgramSlotCount; ++i) EXPECT_EQ(probe.written[i], programSlotParameter[i]) << i;
    EXPECT_EQ(probe.written.front(), 2);  // "bender_dco"
    EXPECT_EQ(probe.written.back(), 42);  // "unisono"
    s.expectLoaded(31);
    // Hub parameters without a slot in the record keep the scribbled value through a load.
    for (int untouched : {0, 1, 7, 8, 9, 37, 41}) EXPECT_EQ(s.parameter(untouched), 0.123) << untouched;

    // The same number again loads again: every handler runs once more.
    probe.written.clear();
    setOutputValue(s.patch(), 31.0);
    EXPECT_EQ(probe.written.size(), static_cast<size_t>(kProgramSlotCount));
}

TEST(KavoKeyboard, NumbersAbove127PrintAndLoadNothing) {
    // 128.5 still truncates to 128, just past the last program. 1.0e300 fits no int, and C++
    // leaves such a conversion undefined, so the range has to be settled while the number is still
    // a double.
    for (double written : {128.0, 128.5, 200.0, 1.0e300}) {
        Section s;
        s.scribble();
        test::ScopedLogMask everyLevel;
        // Capture begins after the section is built, so only output caused by the write is
        // compared, to the last character.
        testing::internal::CaptureStderr();
        setOutputValue(s.patch(), written);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't change. highest patch number is 128\n")
            << written;
        s.expectScribbled("after " + std::to_string(written));
    }
}

TEST(KavoKeyboard, NegativeAndNonFiniteNumbersLoadNothingSilently) {
    const double inf = std::numeric_limits<double>::infinity();
    // -1.0 is the first negative refused, as -0.99 still truncates to 0. Positive infinity stays
    // silent, unlike the large finite numbers above. NaN makes every ordered comparison false, so
    // a test for "below 0 or above 127" alone would not stop it.
    for (double written : {-1.0, -127.0, -1.0e300, inf, -inf, std::nan("")}) {
        Section s;
        s.scribble();
        test::ScopedLogMask everyLevel;
        testing::internal::CaptureStderr();
        setOutputValue(s.patch(), written);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << written;
        s.expectScribbled("after " + std::to_string(written));
    }
}

TEST(KavoKeyboard, NothingLoadsWhileTheSectionIsBeingBuilt) {
    // Built by hand because Section creates its keyboard as a member, which leaves no moment to
    // set "patch_change" beforehand.
    GoEngine engine;
    ConnectionManager connections;
    KavoControl hub(&engine, 6);
    BendSource midi(&engine);
    // Connecting delivers this value to the handler during construction.
    setOutputValue(hub.getOutput("patch_change"), 31.0);
    KavoKeyboard keyboard(&connections, 6, &hub, &midi, factoryBank, &engine);
    EXPECT_TRUE(keyboard.isReady());
    for (int i = 0; i < kParameterCount; ++i)
        EXPECT_EQ(hub.getOutputAt(i)->value, parameterTable[i].initialValue) << i;
    // The same number that was ignored during construction now loads; "unisono" at 1 proves it, as
    // program 31 is a unison program.
    setOutputValue(hub.getOutput("patch_change"), 31.0);
    EXPECT_EQ(hub.getOutput("unisono")->value, 1.0);
}

TEST(KavoKeyboard, BendReachesTheHubBenderUnchanged) {
    GoEngine engine;
    ConnectionManager connections;
    KavoControl hub(&engine, 6);
    BendSource midi(&engine);
    setOutputValue(midi.bend, -1.0);
    KavoKeyboard keyboard(&connections, 6, &hub, &midi, factoryBank, &engine);
    Output* bender = hub.getOutput("bender");
    EXPECT_EQ(bender->value, -1.0) << "the bend at construction is copied at once";
    // 16383 / 8192 - 1 is about 0.99988, the top of a 14-bit pitch bend centred on 8192. The list
    // ends on -1.0, the value the check after the program load expects to find.
    for (double bend : {0.0, -0.25, 16383.0 / 8192.0 - 1.0, -1.0}) {
        setOutputValue(midi.bend, bend);
        EXPECT_EQ(bender->value, bend);
    }
    // A program load leaves the bender where the MIDI input put it.
    setOutputValue(hub.getOutput("patch_change"), 4.0);
    EXPECT_EQ(bender->value, -1.0);
}

}  // namespace
}  // namespace kavo
