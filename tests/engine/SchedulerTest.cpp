// The scheduler: run order on the lists, changes to a list during its own
// pass, control ticks counted across blocks, rates, module numbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineFixtures.h"
#include "engine/GoEngine.h"
#include "engine/SampleChain.h"
#include "support/LogMask.h"

namespace kavo::test {
namespace {

using Trace = std::vector<std::string>;

// A chain that counts the passes it ran.
class CountingChain : public SampleChain {
public:
    CountingChain(GoEngine* engine, std::initializer_list<GoObject*> members)
        : SampleChain(engine, members) {}
    void sampleGo() override {
        ++runs;
        SampleChain::sampleGo();
    }
    int runs = 0;
};

class Scheduler : public ::testing::Test {
protected:
    ScopedLogMask everyLevel;
    Probe* add(const std::string& tag) {
        modules.push_back(std::make_unique<Probe>(&engine, tag, &trace));
        return modules.back().get();
    }

    GoEngine engine;
    Trace trace;
    std::vector<std::unique_ptr<Probe>> modules;
};

TEST_F(Scheduler, MostRecentlyScheduledRunsFirst) {
    Probe* a = add("A");
    Probe* b = add("B");
    Probe* c = add("C");
    engine.scheduleSample(a);
    engine.scheduleSample(b);
    engine.scheduleSample(c);
    engine.scheduleSample(b);  // already there: keeps its place
    engine.runBlock(2);
    EXPECT_EQ(trace, (Trace{"C", "B", "A", "C", "B", "A"}));
    EXPECT_EQ(engine.sampleListSize(), 3);
}

TEST_F(Scheduler, ModuleOnBothListsRunsControlThenSample) {
    Probe* a = add("A");
    engine.scheduleSample(a);
    engine.scheduleControl(a);
    EXPECT_TRUE(a->isSampleScheduled());
    EXPECT_TRUE(a->isControlScheduled());
    engine.runBlock(2);
    EXPECT_EQ(trace, (Trace{"A!", "A", "A"}));
    engine.unscheduleControl(a);
    EXPECT_FALSE(a->isControlScheduled());
    EXPECT_TRUE(a->isSampleScheduled());
}

// Each case schedules A, B, C (run order C, B, A) and lets one module act on
// the list from inside its first sampleGo.
TEST_F(Scheduler, ListChangesDuringAPass) {
    struct Case {
        const char* what;
        const char* actor;
        std::vector<const char*> removes;
        const char* schedules;  // a fresh module D, or null
        Trace expected;         // two samples
    } cases[] = {
        {"B removes itself", "B", {"B"}, nullptr, {"C", "B", "A", "C", "A"}},
        {"C, first to run, removes itself", "C", {"C"}, nullptr, {"C", "B", "A", "B", "A"}},
        {"A, last to run, removes itself", "A", {"A"}, nullptr, {"C", "B", "A", "C", "B"}},
        {"B removes itself and then C, where the cursor went",
         "B",
         {"B", "C"},
         nullptr,
         {"C", "B", "A", "A"}},
        {"C removes A further ahead: skipped at once", "C", {"A"}, nullptr, {"C", "B", "C", "B"}},
        {"A removes C behind it", "A", {"C"}, nullptr, {"C", "B", "A", "B", "A"}},
        {"B schedules D: first runs next sample", "B", {}, "D", {"C", "B", "A", "D", "C", "B", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GoEngine fresh;
        Trace log;
        Probe a(&fresh, "A", &log), b(&fresh, "B", &log), cc(&fresh, "C", &log), d(&fresh, "D", &log);
        auto find = [&](const char* tag) -> Probe* {
            switch (tag[0]) {
                case 'A':
                    return &a;
                case 'B':
                    return &b;
                case 'C':
                    return &cc;
                default:
                    return &d;
            }
        };
        fresh.scheduleSample(&a);
        fresh.scheduleSample(&b);
        fresh.scheduleSample(&cc);
        bool done = false;
        find(c.actor)->onSample = [&] {
            if (done) return;
            done = true;
            for (const char* tag : c.removes) fresh.unscheduleSample(find(tag));
            if (c.schedules) fresh.scheduleSample(find(c.schedules));
        };
        fresh.runBlock(2);
        EXPECT_EQ(log, c.expected);
    }
}

// More changes of the list from inside a pass, several in one call or at
// several modules of one pass, over three samples: the pass follows the list
// as a walk along its links would, also where that lets a module added
// during the pass run in it (after the first module took itself off, the
// pass stands before the front).
TEST_F(Scheduler, ListChangesDuringAPassFollowTheLinks) {
    struct Action {
        char actor;
        const char* removes;    // tags, in order
        const char* schedules;  // tags, in order, after the removals
    };
    struct Case {
        const char* what;
        std::vector<Action> actions;  // each once, at the actor's first run
        const char* expected;         // the trace of three samples
    } cases[] = {
        {"C, first to run, removes itself and schedules D", {{'C', "C", "D"}}, "CDBA DBA DBA"},
        {"B removes itself and schedules itself again", {{'B', "B", "B"}}, "CBA BCA BCA"},
        {"B removes C and A and schedules A", {{'B', "CA", "A"}}, "CB AB AB"},
        {"C schedules D, then B removes A", {{'C', "", "D"}, {'B', "A", ""}}, "CB DCB DCB"},
        {"A, last to run, schedules D and removes B", {{'A', "B", "D"}}, "CBA DCA DCA"},
        {"B removes A, C and itself", {{'B', "ACB", ""}}, "CB  "},
        {"C removes B; A, then next, removes C", {{'C', "B", ""}, {'A', "C", ""}}, "CA A A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GoEngine fresh;
        Trace log;
        Probe a(&fresh, "A", &log), b(&fresh, "B", &log), cc(&fresh, "C", &log), d(&fresh, "D", &log);
        auto find = [&](char tag) -> Probe* {
            return tag == 'A' ? &a : tag == 'B' ? &b : tag == 'C' ? &cc : &d;
        };
        fresh.scheduleSample(&a);
        fresh.scheduleSample(&b);
        fresh.scheduleSample(&cc);
        std::vector<bool> done(c.actions.size(), false);
        for (size_t i = 0; i < c.actions.size(); ++i) {
            const Action action = c.actions[i];
            find(action.actor)->onSample = [&, action, i] {
                if (done[i]) return;
                done[i] = true;
                for (const char* t = action.removes; *t; ++t) fresh.unscheduleSample(find(*t));
                for (const char* t = action.schedules; *t; ++t) fresh.scheduleSample(find(*t));
            };
        }
        std::string trace;
        for (int sample = 0; sample < 3; ++sample) {
            if (sample > 0) trace += ' ';
            log.clear();
            fresh.runBlock(1);
            for (const std::string& tag : log) trace += tag;
        }
        EXPECT_EQ(trace, c.expected);
    }
}

// Many scripted changes of the list from inside passes, on a longer list,
// against a plain walk along links (the rule the pass keeps): a removal of
// the module under the walk moves the walk back to its predecessor, an
// addition goes to the front. Several changes in one call, changes at
// several modules of one pass, and modules taken off and put back.
TEST_F(Scheduler, PassesFollowAListWalkUnderScriptedChanges) {
    constexpr int kModules = 8;
    constexpr int kSamples = 4;
    struct Op {
        bool schedules;
        int module;
    };
    // Script: for each (sample, actor), the operations its first run in that
    // sample performs.
    using Script = std::vector<std::vector<std::vector<Op>>>;

    // The reference: a list with a sentinel at index kModules.
    struct Walk {
        int next[kModules + 1], previous[kModules + 1];
        int cursor = -1;
        Walk() {
            for (int k = 0; k <= kModules; ++k) next[k] = previous[k] = -1;
            next[kModules] = previous[kModules] = kModules;
        }
        void schedule(int k) {
            if (next[k] != -1) return;
            next[k] = next[kModules];
            previous[k] = kModules;
            previous[next[kModules]] = k;
            next[kModules] = k;
        }
        void unschedule(int k) {
            if (next[k] == -1) return;
            if (cursor == k) cursor = previous[k];
            next[previous[k]] = next[k];
            previous[next[k]] = previous[k];
            next[k] = previous[k] = -1;
        }
    };

    std::uint32_t seed = 12345;
    auto random = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(n));
    };
    int chainRuns = 0;
    for (int trial = 0; trial < 800; ++trial) {
        // Every second trial the engine also has chains over some of the
        // modules (scheduled in ascending order, they stand descending):
        // wherever they stand, the pass must still be the list walk's.
        const bool chained = trial % 2 == 1;
        SCOPED_TRACE("trial " + std::to_string(trial) + (chained ? " with chains" : ""));
        Script script(kSamples, std::vector<std::vector<Op>>(kModules));
        for (auto& sample : script)
            for (auto& ops : sample)
                if (random(4) == 0)
                    for (int n = 1 + random(3); n > 0; --n) ops.push_back({random(3) == 0, random(kModules)});
        std::vector<int> initial;
        for (int k = 0; k < kModules; ++k)
            if (random(5) != 0) initial.push_back(k);

        // The model's trace.
        Walk walk;
        for (int k : initial) walk.schedule(k);
        std::string expected;
        for (int s = 0; s < kSamples; ++s) {
            std::vector<bool> acted(kModules, false);
            walk.cursor = walk.next[kModules];
            while (walk.cursor != kModules) {
                const int k = walk.cursor;
                expected += static_cast<char>('A' + k);
                if (!acted[k]) {
                    acted[k] = true;
                    for (const Op& op : script[s][k])
                        op.schedules ? walk.schedule(op.module) : walk.unschedule(op.module);
                }
                walk.cursor = walk.next[walk.cursor];
            }
            expected += ' ';
        }

        // The engine's.
        GoEngine fresh;
        Trace log;
        std::vector<std::unique_ptr<Probe>> probes;
        for (int k = 0; k < kModules; ++k)
            probes.push_back(
                std::make_unique<Probe>(&fresh, std::string(1, static_cast<char>('A' + k)), &log));
        for (int k : initial) fresh.scheduleSample(probes[k].get());
        std::vector<std::unique_ptr<CountingChain>> chains;
        if (chained) {
            auto* p = probes.data();
            chains.push_back(std::make_unique<CountingChain>(
                &fresh, std::initializer_list<GoObject*>{p[4].get(), p[3].get(), p[2].get()}));
            chains.push_back(std::make_unique<CountingChain>(
                &fresh, std::initializer_list<GoObject*>{p[4].get(), p[3].get()}));
            chains.push_back(std::make_unique<CountingChain>(
                &fresh, std::initializer_list<GoObject*>{p[7].get(), p[6].get()}));
            chains.push_back(std::make_unique<CountingChain>(
                &fresh, std::initializer_list<GoObject*>{p[1].get(), p[0].get(), p[5].get()}));
        }
        int sample = 0;
        std::vector<bool> acted(kModules, false);
        for (int k = 0; k < kModules; ++k)
            probes[k]->onSample = [&, k] {
                if (acted[k]) return;
                acted[k] = true;
                for (const Op& op : script[sample][k])
                    op.schedules ? fresh.scheduleSample(probes[op.module].get())
                                 : fresh.unscheduleSample(probes[op.module].get());
            };
        std::string traced;
        for (; sample < kSamples; ++sample) {
            std::fill(acted.begin(), acted.end(), false);
            log.clear();
            fresh.runBlock(1);
            for (const std::string& tag : log) traced += tag;
            traced += ' ';
        }
        ASSERT_EQ(traced, expected);
        for (const auto& chain : chains) chainRuns += chain->runs;
    }
    // The chains did stand in many passes.
    EXPECT_GT(chainRuns, 400);
}

// A chain runs its members in place of their entries while they stand on the
// list one after another in its order, and not otherwise; a member that
// leaves the list during the chain's run ends it there, and the pass goes on
// as the list walk would.
TEST_F(Scheduler, ChainsRunTheirMembersWhereTheyStandInOrder) {
    Probe* a = add("A");
    Probe* b = add("B");
    Probe* c = add("C");
    Probe* d = add("D");
    for (Probe* p : {d, c, b, a}) engine.scheduleSample(p);  // runs A B C D
    CountingChain standing(&engine, {b, c});
    CountingChain reversed(&engine, {c, b});
    engine.runBlock(2);
    EXPECT_EQ(trace, (Trace{"A", "B", "C", "D", "A", "B", "C", "D"}));
    EXPECT_EQ(standing.runs, 2);
    EXPECT_EQ(reversed.runs, 0);

    // B takes C off the list: the chain stops after B, D still runs.
    trace.clear();
    b->onSample = [&] {
        engine.unscheduleSample(c);
        b->onSample = nullptr;
    };
    engine.runBlock(2);
    EXPECT_EQ(trace, (Trace{"A", "B", "D", "A", "B", "D"}));
    EXPECT_EQ(standing.runs, 3);

    // Back on the list at the front, C no longer follows B.
    engine.scheduleSample(c);
    trace.clear();
    engine.runBlock(1);
    EXPECT_EQ(trace, (Trace{"C", "A", "B", "D"}));
    EXPECT_EQ(standing.runs, 3);
}

// Modules made in another engine may be put on a list: the engine made no
// room for them in its run order and still runs them in list order.
TEST_F(Scheduler, ModulesOfAnotherEngineRunInListOrder) {
    Probe* a = add("A");
    Probe* b = add("B");
    Probe* c = add("C");
    GoEngine lone;
    lone.scheduleSample(a);
    lone.scheduleSample(b);
    lone.scheduleSample(c);
    lone.runSamplePasses(2);
    EXPECT_EQ(trace, (Trace{"C", "B", "A", "C", "B", "A"}));
    b->onSample = [&] { lone.unscheduleSample(b); };
    trace.clear();
    lone.runSamplePasses(2);
    EXPECT_EQ(trace, (Trace{"C", "B", "A", "C", "A"}));
}

// Modules made during a pass (the engine then needs more room for its run
// order) join the list at the front and run from the next sample; the pass
// goes on where it was.
TEST_F(Scheduler, ModulesMadeDuringAPassRunFromTheNextSample) {
    Probe* a = add("A");
    Probe* b = add("B");
    engine.scheduleSample(a);
    engine.scheduleSample(b);
    std::vector<std::unique_ptr<Probe>> made;
    b->onSample = [&] {
        if (!made.empty()) return;
        for (int i = 0; i < 100; ++i) made.push_back(std::make_unique<Probe>(&engine, "N", &trace));
        engine.scheduleSample(made.back().get());
    };
    engine.runSamplePasses(2);
    EXPECT_EQ(trace, (Trace{"B", "A", "N", "B", "A"}));
    EXPECT_EQ(engine.sampleListSize(), 3);
}

// A module put on the sample list by a control pass runs in the sample pass
// of the same sample.
TEST_F(Scheduler, ScheduledDuringControlPassRunsInTheSameSample) {
    Probe* lfo = add("L");
    Probe* voice = add("V");
    engine.scheduleControl(lfo);
    lfo->onControl = [&] { engine.scheduleSample(voice); };
    engine.runBlock(1);
    EXPECT_EQ(trace, (Trace{"L!", "V"}));
}

TEST_F(Scheduler, BaseRunOperationsWarnWithTheClassName) {
    Bare bare(&engine);
    engine.scheduleControl(&bare);
    testing::internal::CaptureStderr();
    engine.runBlock(64);  // ticks on samples 0 and 32
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "GoObject::controlGo should never get called! [Bare]\n"
              "GoObject::controlGo should never get called! [Bare]\n");
    engine.unscheduleControl(&bare);

    engine.scheduleSample(&bare);
    testing::internal::CaptureStderr();
    engine.runBlock(3);
    log = testing::internal::GetCapturedStderr();
    const std::string line = "GoObject::sampleGo should never get called! [Bare]\n";
    EXPECT_EQ(log, line + line + line);
}

TEST_F(Scheduler, SchedulingTwiceOrUnschedulingOffTheListIsQuiet) {
    Probe* a = add("A");
    testing::internal::CaptureStderr();
    engine.unscheduleSample(a);
    engine.unscheduleControl(a);
    engine.scheduleControl(a);
    engine.scheduleControl(a);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(engine.controlListSize(), 1);
    EXPECT_EQ(engine.sampleListSize(), 0);
}

// Blocks of 10 samples: ticks on samples 0, 32, 64, 96 counted from the
// first block, so the 4th block ticks at its 3rd sample.
TEST_F(Scheduler, ControlTicksCountAcrossBlocks) {
    Probe* tick = add("T");
    engine.scheduleControl(tick);
    std::vector<int> tickSamples;
    int sample = 0;
    Probe* counter = add("S");
    counter->onSample = [&] { ++sample; };
    tick->onControl = [&] { tickSamples.push_back(sample); };
    engine.scheduleSample(counter);
    std::vector<int> blockOfTick;
    for (int block = 0; block < 10; ++block) {
        const size_t before = tickSamples.size();
        engine.runBlock(10);
        if (tickSamples.size() > before) blockOfTick.push_back(block);
    }
    EXPECT_EQ(tickSamples, (std::vector<int>{0, 32, 64, 96}));
    EXPECT_EQ(blockOfTick, (std::vector<int>{0, 3, 6, 9}));
    EXPECT_EQ(tickSamples[1] - 3 * 10, 2);  // index 2: the 4th block's 3rd sample
}

TEST_F(Scheduler, EmptyOrNegativeBlocksRunNothing) {
    Probe* a = add("A");
    engine.scheduleControl(a);
    engine.scheduleSample(a);
    engine.runBlock(5);
    const int countdown = engine.countdown;
    trace.clear();
    engine.runBlock(0);
    engine.runBlock(-7);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(engine.countdown, countdown);
    engine.runBlock(28);  // samples 5 to 32: the second tick falls on the last one
    EXPECT_EQ(trace.back(), "A");
    EXPECT_EQ(trace[trace.size() - 2], "A!");
}

TEST(EngineRates, FollowTheSampleRateInIntegers) {
    GoEngine engine;
    EXPECT_EQ(engine.sampleRate, 0);
    EXPECT_EQ(engine.controlPeriod, 32);
    EXPECT_EQ(engine.controlRate, 0.0);
    EXPECT_EQ(engine.nyquist, 22050.0);
    struct Case {
        int rate;
        double controlRate;
        double nyquist;
    } cases[] = {
        {44100, 1378.0, 22050.0}, {22051, 689.0, 11025.0}, {48000, 1500.0, 24000.0}, {31, 0.0, 15.0}};
    for (const Case& c : cases) {
        engine.setSampleRate(c.rate);
        EXPECT_EQ(engine.sampleRate, c.rate);
        EXPECT_EQ(engine.controlRate, c.controlRate) << c.rate;
        EXPECT_EQ(engine.nyquist, c.nyquist) << c.rate;
    }
}

TEST(ModuleIdentity, IdsAndNamesCountPerEngine) {
    GoEngine engine;
    Trace trace;
    Probe a(&engine, "A", &trace), b(&engine, "B", &trace), c(&engine, "C", &trace);
    EXPECT_EQ(a.id(), 0);
    EXPECT_EQ(b.id(), 1);
    EXPECT_EQ(c.id(), 2);
    EXPECT_STREQ(a.name(), "QorlObject_0");
    EXPECT_STREQ(c.name(), "QorlObject_2");
    EXPECT_EQ(a.engine(), &engine);
    EXPECT_EQ(engine.instanceCount, 3);
    {
        Probe gone(&engine, "G", &trace);
        EXPECT_EQ(gone.id(), 3);
    }
    Probe after(&engine, "H", &trace);
    EXPECT_EQ(after.id(), 4);  // numbers are never reused
    GoEngine other;
    Probe first(&other, "F", &trace);
    EXPECT_EQ(first.id(), 0);
    EXPECT_FALSE(first.isSampleScheduled());
    EXPECT_FALSE(first.isControlScheduled());
}

}  // namespace
}  // namespace kavo::test
