// The scheduler: two circular lists of modules, one run every control period
// of 32 samples and one every sample, plus the sample rate and what follows
// from it. One engine per plug-in instance.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/GoObject.h"
#include "engine/Lock.h"

namespace kavo {

class GoEngine {
public:
    GoEngine();
    // Modules that outlive the engine are let go of: their destructors then
    // leave the engine alone.
    ~GoEngine();
    GoEngine(const GoEngine&) = delete;
    GoEngine& operator=(const GoEngine&) = delete;

    // sampleRate = rate; controlRate = rate / 32 and nyquist = rate / 2, both
    // integer divisions stored as doubles. When the rate differs from the one
    // before, every module of the engine then hears of it (sampleRateChanged),
    // in the order they were made.
    void setSampleRate(int rate);

    // The rate every per-sample constant of the instrument was made for.
    static constexpr int kReferenceRate = 44100;
    // kReferenceRate / sampleRate (1.0 without a rate): a step per sample or
    // per control period made for 44100 Hz, times this, keeps its time in
    // seconds. The control period stays 32 samples at every rate; the counts
    // and increments follow the rate instead.
    double stepScale() const {
        return sampleRate > 0 ? static_cast<double>(kReferenceRate) / sampleRate : 1.0;
    }

    // Every module made in this engine joins its module list at construction
    // and leaves it at destruction (GoObject does both).
    void addModule(GoObject* module);
    void removeModule(GoObject* module);

    // Insert at the front of the list unless already there (then no lock is
    // taken). Takes the engine lock. Inline where nothing changes, since
    // voices confirm their modules' places at every step of the grid.
    void scheduleControl(GoObject* module) {
        if (module != nullptr && !module->isControlScheduled()) addToControlList(module);
    }
    void scheduleSample(GoObject* module) {
        if (module != nullptr && !module->isSampleScheduled()) addToSampleList(module);
    }
    // Unlink unless not on the list (then no lock is taken). A pass standing
    // on the module moves back to its predecessor. Takes the engine lock.
    void unscheduleControl(GoObject* module) {
        if (module != nullptr && module->isControlScheduled()) unschedule(module->controlLink);
    }
    void unscheduleSample(GoObject* module) {
        if (module != nullptr && module->isSampleScheduled()) unschedule(module->sampleLink);
    }

    // How many times a module has joined the sample list since the engine
    // was made. A module found off the list at one count is still off it
    // while the count stays the same, whatever ran or was written meanwhile.
    uint64_t sampleListAdditions() const { return sampleAdditions; }

    // Steps both lists frames times: a control pass whenever the countdown,
    // kept across blocks, reaches 0, then a sample pass. Does not take the
    // engine lock; callers keep other threads from changing the graph.
    void runBlock(int frames);
    // The two halves of runBlock for a caller that keeps its own grid: one
    // pass of the control list, and frames passes of the sample list alone.
    // Neither takes the engine lock nor touches the countdown.
    void runControlPass();
    void runSamplePasses(int frames);

    int sampleRate = 0;
    const int controlPeriod = 32;
    double controlRate = 0.0;
    double nyquist = 22050.0;
    int instanceCount = 0;  // id of the next module
    int countdown = 0;      // samples left before the next control tick
    // Control passes run so far: during a pass its own number, between
    // passes the number of the next one.
    int64_t controlTicks = 0;

    // Number of modules on each list (for tests and diagnostics; walks the list).
    int controlListSize() const;
    int sampleListSize() const;
    // The module at position i of a list (0 = runs first), or null.
    GoObject* sampleListAt(int i) const;
    // Whether the sample list holds exactly these count modules one after
    // another from position first on (a negative first counts from the end:
    // -count for the last count modules). What a module that stands in for
    // a fixed group checks before it takes the group's place.
    bool sampleListHolds(int first, GoObject* const* modules, int count) const;

private:
    friend class SampleChain;
    void addToControlList(GoObject* module);
    SampleChain* chainStandingAt(const ScheduleLink* link) const;
    void addToSampleList(GoObject* module);
    void schedule(ScheduleLink& head, ScheduleLink& link);
    void unschedule(ScheduleLink& link);
    template <void (GoObject::*Operation)()>
    void runList(ScheduleLink& head);
    void finishSamplePass();
    bool makeSampleOrder();
    void makeSampleOrderRoom();
    void sampleListChanging();

    RecursiveLock lock;
    ScheduleLink controlList;
    ScheduleLink sampleList;
    ScheduleLink moduleList;
    ScheduleLink* cursor = nullptr;
    int moduleCount = 0;
    // The sample list copied into an array in run order, ended by a null:
    // a pass steps through it instead of chasing the links. Made again at
    // the start of the first pass after the list changed; room for every
    // module of the engine is made as modules are added, so the audio
    // thread never allocates for it.
    std::vector<GoObject*> sampleOrder;
    int sampleOrderCount = 0;  // entries before the null
    bool sampleOrderStale = true;
    uint64_t sampleAdditions = 0;
    // A pass over sampleOrder keeps the list walk's rules (a module that
    // takes itself or the one under the pass off the list moves the pass
    // back one place; a module added goes to the front) by leaving the array
    // at the first change of the list, and going on as a list walk from the
    // module that ran. The pass does not note which entry runs (that would
    // cost a store per module): the first change gives every entry of the
    // array the cursor a list walk standing on it would have (passCursors),
    // moves each of them as the list walk's cursor would move, and empties
    // the array, so that the pass leaves it right after the module that
    // runs. The pass then takes that module's cursor and walks on.
    bool arrayPass = false;  // a pass over sampleOrder is running
    bool passCut = false;    // and the list has changed during it
    std::vector<ScheduleLink*> passCursors;
};

}  // namespace kavo
