// A test module that listens to any outputs and records every value they
// publish, in order, so tests can see what a module sent and when.
#pragma once

#include <string>
#include <vector>

#include "engine/ConnectionManager.h"
#include "engine/GoObject.h"

namespace kavo::test {

class Recorder : public QorlObject {
public:
    struct Event {
        int port;      // index of the watched output, in watch() order
        double value;  // value published
        double other;  // value of the companion output at that moment (or 0)
    };

    explicit Recorder(GoEngine* engine) : QorlObject(engine, nullptr) {}
    const char* className() const override { return "Recorder"; }

    // Records every value published on source's output; companion, when
    // given, is another output of source read at the same moment (for
    // example the pitch while a gate changes). Returns the port number.
    int watch(QorlObject* source, const char* output, const char* companion = nullptr) {
        const int port = inputCount();
        const std::string name = std::string(output) + "#" + std::to_string(port);
        addInput(name.c_str(), onValue, port, 1);
        companions.push_back(companion ? source->getOutput(companion) : nullptr);
        ConnectionManager::connect(source, output, this, name.c_str());
        events.clear();  // the connection itself delivers a value
        return port;
    }

    std::vector<Event> events;

private:
    static void onValue(QorlObject* owner, int port, double value) {
        auto* self = static_cast<Recorder*>(owner);
        const Output* companion = self->companions[port];
        self->events.push_back({port, value, companion ? companion->value : 0.0});
    }
    std::vector<Output*> companions;
};

}  // namespace kavo::test
