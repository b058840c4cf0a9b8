// Small modules for the engine tests: a probe that records when it runs and
// can act on the engine from inside its run, and a bare module that keeps
// the base run operations.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/GoEngine.h"

namespace kavo::test {

// Every run appends "<tag>" (sample pass) or "<tag>!" (control pass) to a
// shared trace; the optional actions run after that.
class Probe : public QorlObject {
public:
    Probe(GoEngine* engine, std::string tag, std::vector<std::string>* trace)
        : QorlObject(engine, nullptr), tag(std::move(tag)), trace(trace) {}

    void sampleGo() override {
        trace->push_back(tag);
        if (onSample) onSample();
    }
    void controlGo() override {
        trace->push_back(tag + "!");
        if (onControl) onControl();
    }
    const char* className() const override { return "Probe"; }

    std::function<void()> onSample;
    std::function<void()> onControl;

private:
    std::string tag;
    std::vector<std::string>* trace;
};

// One on-change call as a handler saw it.
struct HandlerCall {
    std::string module;
    int userArg;
    double value;
    bool operator==(const HandlerCall& o) const {
        return module == o.module && userArg == o.userArg && value == o.value;
    }
};

inline std::ostream& operator<<(std::ostream& os, const HandlerCall& c) {
    return os << c.module << "[" << c.userArg << "]=" << c.value;
}

// A module whose inputs all share one recording handler; react runs after
// the call is recorded.
class Node : public QorlObject {
public:
    Node(GoEngine* engine, std::string tag, std::vector<HandlerCall>* calls)
        : QorlObject(engine, nullptr), tag(std::move(tag)), calls(calls) {}
    const char* className() const override { return "Node"; }

    static void record(QorlObject* owner, int userArg, double value) {
        Node* node = static_cast<Node*>(owner);
        node->calls->push_back({node->tag, userArg, value});
        if (node->react) node->react(userArg, value);
    }

    std::function<void(int, double)> react;
    std::string tag;

private:
    std::vector<HandlerCall>* calls;
};

class Bare : public QorlObject {
public:
    explicit Bare(GoEngine* engine, ConnectionManager* connections = nullptr)
        : QorlObject(engine, connections) {}
    const char* className() const override { return "Bare"; }
};

}  // namespace kavo::test
