// Named ports: an output holds one double, an input reads its connected
// output (or its own local value) through a pointer, and publishing a value
// may call the on-change handlers of the connected inputs.
#pragma once

#include <string>
#include <vector>

namespace kavo {

class QorlObject;
struct Connection;
struct Input;
struct Output;

// On-change handler: (owner module, user argument, new value). One function
// may serve several inputs, told apart by the user argument.
using InputHandler = void (*)(QorlObject* owner, int userArg, double value);

struct Connection {
    QorlObject* sourceModule = nullptr;  // as named in the connect call
    Output* output = nullptr;
    QorlObject* destinationModule = nullptr;  // as named in the connect call
    Input* input = nullptr;
    Connection* nextFromOutput = nullptr;  // the output's list
    // The output's list of listeners: the connections whose input has a
    // handler, in the same order. Publishing walks only these.
    Connection* nextListener = nullptr;
};

struct Input {
    std::string name;                  // exact copy of the name given
    const char* label = nullptr;       // always none for inputs
    Connection* connection = nullptr;  // the connection feeding it: record or null
    double localValue = 0.0;           // read while unconnected
    InputHandler onChange = nullptr;
    QorlObject* owner = nullptr;  // module that added it; passed to onChange
    int userArg = 0;
    int threshold = 0;  // with a counting source: fire when count reaches this
    // Values received since the handler last ran, of which a counting
    // source may still hold the latest in its pending.
    int count = 0;
    const double* valueSource = &localValue;  // what the module reads
    // The module's own copies of valueSource, which its per-sample code
    // reads: registered once when the module is built (cacheSource), and set
    // to valueSource again whenever a connection is made or removed.
    std::vector<const double**> sourceCaches;
    // The input's one connection record. An input has at most one
    // connection, so the record lives with it and rewiring an input (as the
    // voices' switch handlers do on the audio thread) never touches the
    // heap; it stays valid, and is reused, for as long as the input lives.
    Connection record;

    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
};

struct Output {
    std::string name;                   // exact copy of the name given
    const char* label = nullptr;        // display name, not copied
    Connection* connections = nullptr;  // newest first, linked by nextFromOutput
    Connection* listeners = nullptr;    // of those, the ones whose input has a handler
    Connection* walk = nullptr;         // where the notification walk stands (among listeners)
    QorlObject* owner = nullptr;        // module that added it
    bool notify = false;                // a connected input has a handler
    bool counting = false;              // handlers fire every threshold-th value
    // Of a counting output: values published that the listeners' counts do
    // not show yet (every listener received them), and a number of values,
    // counted from those counts, before which no listener can reach its
    // threshold. Until pending reaches it, publishing counts here alone.
    int pending = 0;
    int untilThreshold = 0;
    int kind = 0;  // parameter kind, read by the host layer
    double value = 0.0;

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
};

// The two walks of notifyConnections: on an output that does not count, and
// on a counting output whose pending, this value included, has come to
// untilThreshold.
void walkConnections(Output* output);
void walkCountedValue(Output* output);

// The notification walk of setOutputValue, for an output whose notify is
// set: the connections with a handler newest first, counting and calling
// handlers. An input without a handler has nothing to hear, so it is not
// visited and keeps no count. Inline, since on a counting output most values
// reach no threshold: they are held back in the output's pending, and reach
// the listeners' counts together when the first of them comes to its
// threshold.
inline void notifyConnections(Output* output) {
    if (!output->counting)
        walkConnections(output);
    else if (++output->pending >= output->untilThreshold)
        walkCountedValue(output);
}

// notifyConnections for an output known to count (its counting set): the
// same walk, without the test of which kind it is.
inline void notifyCountingOutput(Output* output) {
    if (++output->pending >= output->untilThreshold) walkCountedValue(output);
}

// Publishes value on output: stores it, then walks the connections newest
// first calling handlers (every threshold-th value on a counting output).
// A handler that publishes on the same output restarts the walk; the
// interrupted walk then stops. A null output is ignored.
// Inline, because every module publishes every sample and most outputs have
// no handler behind them: then publishing is a store and a test.
inline void setOutputValue(Output* output, double value) {
    if (output == nullptr) return;
    output->value = value;
    if (output->notify) notifyConnections(output);
}

// One item of QorlObject::addPorts.
struct PortSpec {
    enum Kind { kOutput, kInput } kind;
    const char* name;
    bool counting;
    InputHandler handler;
    int userArg;
    int threshold;

    static PortSpec output(const char* name, bool counting) {
        return {kOutput, name, counting, nullptr, 0, 0};
    }
    static PortSpec input(const char* name) { return {kInput, name, false, nullptr, 0, 0}; }
    static PortSpec input(const char* name, InputHandler handler, int userArg, int threshold) {
        return {kInput, name, false, handler, userArg, threshold};
    }
};

}  // namespace kavo
