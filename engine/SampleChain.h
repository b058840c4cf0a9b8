// A run of modules that the sample pass may take as one entry.
#pragma once

#include <initializer_list>

#include "engine/GoObject.h"

namespace kavo {

// A fixed sequence of modules of one engine that the sample pass runs
// through one entry of its array, as direct calls, while they stand on the
// sample list one after another in this order. The list itself is left as
// it is: the members stay on it, join and leave it as ever, and wherever
// they do not stand so, they run one by one. Each member runs exactly when
// and as often as the list walk would run it; a change of the list during a
// member's run ends the chain's run there, and the pass goes on as a list
// walk from that member. A chain is never on a list itself.
class SampleChain : public GoObject {
public:
    static constexpr int kMaxMembers = 16;

    // members: 2 to kMaxMembers modules of engine, in run order, each at
    // most once (otherwise the chain never stands and is never run). A
    // chain goes before its members do.
    SampleChain(GoEngine* engine, std::initializer_list<GoObject*> members)
        : SampleChain(engine, members.begin(), static_cast<int>(members.size())) {}
    SampleChain(GoEngine* engine, GoObject* const* members, int count);
    // Virtual: the chain's owner may hold a more particular chain through this type.
    virtual ~SampleChain();
    SampleChain(const SampleChain&) = delete;
    SampleChain& operator=(const SampleChain&) = delete;

    void controlGo() override {}
    // Runs the members through their virtual sampleGo. A subclass that
    // calls them directly keeps the same form: before member j, mark(j);
    // after it, return if listChanged().
    void sampleGo() override;

protected:
    void mark(int j) { at = j; }
    // Read after every member (the compiler may not keep it in a register
    // across a call that can change the list).
    bool listChanged() const { return *cut; }

private:
    friend class GoEngine;
    GoObject* members[kMaxMembers] = {};
    int count = 0;
    int at = 0;  // the member running, or the last that ran
    const bool* cut;
    SampleChain* nextWithHead = nullptr;
};

}  // namespace kavo
