// The scheduler: two circular lists of modules, one run every control period
// of 32 samples and one every sample, plus the sample rate and what follows
// from it. One engine per plug-in instance.
#pragma once

#include "engine/GoObject.h"
#include "engine/Lock.h"

namespace kavo {

class GoEngine {
public:
    GoEngine();
    ~GoEngine() = default;
    GoEngine(const GoEngine&) = delete;
    GoEngine& operator=(const GoEngine&) = delete;

    // sampleRate = rate; controlRate = rate / 32 and nyquist = rate / 2, both
    // integer divisions stored as doubles.
    void setSampleRate(int rate);

    // Insert at the front of the list unless already there (then no lock is
    // taken). Takes the engine lock.
    void scheduleControl(GoObject* module);
    void scheduleSample(GoObject* module);
    // Unlink unless not on the list (then no lock is taken). A pass standing
    // on the module moves back to its predecessor. Takes the engine lock.
    void unscheduleControl(GoObject* module);
    void unscheduleSample(GoObject* module);

    // Steps both lists frames times: a control pass whenever the countdown,
    // kept across blocks, reaches 0, then a sample pass. Does not take the
    // engine lock; callers keep other threads from changing the graph.
    void runBlock(int frames);

    int sampleRate = 0;
    const int controlPeriod = 32;
    double controlRate = 0.0;
    double nyquist = 22050.0;
    int instanceCount = 0;  // id of the next module
    int countdown = 0;      // samples left before the next control tick

    // Number of modules on each list (for tests and diagnostics; walks the list).
    int controlListSize() const;
    int sampleListSize() const;
    // The module at position i of a list (0 = runs first), or null.
    GoObject* sampleListAt(int i) const;

private:
    void schedule(ScheduleLink& head, ScheduleLink& link);
    void unschedule(ScheduleLink& link);
    template <void (GoObject::*Operation)()>
    void runList(ScheduleLink& head);

    RecursiveLock lock;
    ScheduleLink controlList;
    ScheduleLink sampleList;
    ScheduleLink* cursor = nullptr;
};

}  // namespace kavo
