#include "engine/GoObject.h"

#include <cstdio>
#include <cstring>

#include "engine/GoEngine.h"
#include "engine/Log.h"
#include "engine/NoInline.h"

namespace kavo {

GoObject::GoObject(GoEngine* engine) : instanceId(engine ? engine->instanceCount++ : 0), ownEngine(engine) {
    if (engine != nullptr) engine->addModule(this);
}

GoObject::~GoObject() {
    if (ownEngine != nullptr) ownEngine->removeModule(this);
}

QorlObject::QorlObject(GoEngine* engine, ConnectionManager* connectionManager)
    : GoObject(engine), connections(connectionManager) {
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "QorlObject_%d", id());
    instanceName = buffer;
    inputs.reserve(inputsCapacity);
    outputs.reserve(outputsCapacity);
}

QorlObject::~QorlObject() {
    for (Output* output : outputs)
        if (output->owner == this) delete output;
    outputs.clear();
    for (Input* input : inputs) {
        // Its connection record goes with it. Nothing runs during teardown,
        // so the source output's list is not walked again.
        if (input->owner == this) delete input;
    }
    inputs.clear();
}

void QorlObject::controlGo() {
    logMessage(kLogWarning, "GoObject::controlGo should never get called! [%s]", className());
}

void QorlObject::sampleGo() {
    logMessage(kLogWarning, "GoObject::sampleGo should never get called! [%s]", className());
}

static void logConnectionList(const Output* output) {
    for (const Connection* c = output->connections; c != nullptr; c = c->nextFromOutput) {
        logMessage(kLogTrace, "Connection: from %s(%s) to %s(%s)", c->sourceModule->className(),
                   c->output->name.c_str(), c->destinationModule->className(), c->input->name.c_str());
    }
}

namespace {

// Values a counting output may hold back before the counts are brought up
// to date, even when no listener will ever reach its threshold.
constexpr int kCountHorizon = 1 << 20;

// Brings every listener's count up to date with the values its counting
// source holds back.
void catchUpCounts(Output* output) {
    const int held = output->pending;
    if (held == 0) return;
    for (Connection* c = output->listeners; c != nullptr; c = c->nextListener) c->input->count += held;
    output->untilThreshold -= held;
    output->pending = 0;
}

// After a walk: how many values the listeners take, from their counts now,
// before the first of them reaches its threshold. A listener whose count is
// past its threshold never fires again before its count restarts.
void measureThresholds(Output* output) {
    catchUpCounts(output);
    int until = kCountHorizon;
    for (const Connection* c = output->listeners; c != nullptr; c = c->nextListener) {
        const Input* input = c->input;
        if (input->count < input->threshold && input->threshold - input->count < until)
            until = input->threshold - input->count;
    }
    output->untilThreshold = until;
}

// The handler of input has run: its count restarts. The source's held-back
// values were received before, so they are counted first; the restarted
// count reaches its threshold no sooner than threshold values from now.
void restartCount(Input* input, Output* source) {
    if (source != nullptr && source->counting) catchUpCounts(source);
    input->count = 0;
    if (source != nullptr && input->threshold > 0 && input->threshold < source->untilThreshold)
        source->untilThreshold = input->threshold;
}

}  // namespace

void QorlObject::connectFrom(Connection* connection) {
    Output* output = connection->output;
    connection->nextFromOutput = output->connections;
    output->connections = connection;
    logConnectionList(output);
    if (connection->input->onChange != nullptr) {
        // The values held back were published before this listener came:
        // they count for the others alone. Its own count is whatever it is;
        // the next value is then walked in full.
        catchUpCounts(output);
        output->untilThreshold = 0;
        connection->nextListener = output->listeners;
        output->listeners = connection;
        output->notify = true;
    }
}

// Run after the handler: a handler still finds the caches on the input's
// previous source and takes the new value from its argument.
static void refreshSourceCaches(const Input* input) {
    for (const double** cache : input->sourceCaches) *cache = input->valueSource;
}

void QorlObject::connectTo(Connection* connection) {
    Input* input = connection->input;
    input->connection = connection;
    input->valueSource = &connection->output->value;
    if (input->onChange != nullptr) {
        input->onChange(input->owner, input->userArg, connection->output->value);
        restartCount(input, connection->output);
    }
    refreshSourceCaches(input);
}

void QorlObject::disconnectFrom(Connection* connection) {
    Output* output = connection->output;
    catchUpCounts(output);
    for (Connection** link = &output->connections; *link != nullptr; link = &(*link)->nextFromOutput) {
        if (*link != connection) continue;
        *link = connection->nextFromOutput;
        connection->nextFromOutput = nullptr;
        break;
    }
    for (Connection** link = &output->listeners; *link != nullptr; link = &(*link)->nextListener) {
        if (*link != connection) continue;
        // A walk of setOutputValue standing on this connection goes on with
        // the one after it.
        if (output->walk == connection) output->walk = connection->nextListener;
        *link = connection->nextListener;
        connection->nextListener = nullptr;
        break;
    }
    logConnectionList(output);
    // Set exactly while a remaining connection leads to a handler.
    output->notify = output->listeners != nullptr;
}

void QorlObject::disconnectTo(Connection* connection) {
    Input* input = connection->input;
    input->connection = nullptr;
    input->valueSource = &input->localValue;
    if (input->onChange != nullptr) {
        input->onChange(input->owner, input->userArg, input->localValue);
        restartCount(input, connection->output);
    }
    refreshSourceCaches(input);
}

Input* QorlObject::getInput(const char* name) {
    const int index = findInputIndex(name);
    return index < 0 ? nullptr : inputs[index];
}

Input* QorlObject::getInputAt(int index) {
    return index >= 0 && index < inputCount() ? inputs[index] : nullptr;
}

Output* QorlObject::getOutput(const char* name) {
    const int index = findOutputIndex(name);
    if (index < 0) {
        logMessage(kLogTrace, "can't find output for %s", name ? name : "");
        return nullptr;
    }
    return outputs[index];
}

Output* QorlObject::getOutputAt(int index) {
    return index >= 0 && index < outputCount() ? outputs[index] : nullptr;
}

int QorlObject::enable() {
    return 0;
}
void QorlObject::disable() {}

void QorlObject::appendInput(Input* input) {
    if (inputCount() == inputsCapacity) {
        inputsCapacity *= 2;
        inputs.reserve(inputsCapacity);
    }
    inputs.push_back(input);
}

void QorlObject::appendOutput(Output* output) {
    if (outputCount() == outputsCapacity) {
        outputsCapacity *= 2;
        outputs.reserve(outputsCapacity);
    }
    outputs.push_back(output);
}

Input* QorlObject::addInput(const char* name, InputHandler handler, int userArg, int threshold) {
    logMessage(kLogTrace, "addInput: '%s' to %s::%s.", name ? name : "", this->name(), className());
    Input* input = new Input;
    input->name = name ? name : "";
    input->onChange = handler;
    input->owner = this;
    input->userArg = userArg;
    input->threshold = threshold;
    appendInput(input);
    return input;
}

Output* QorlObject::addOutput(const char* name, const char* label, int kind, bool counting) {
    logMessage(kLogTrace, "addOutput: '%s' to %s::%s.", name ? name : "", this->name(), className());
    Output* output = new Output;
    output->name = name ? name : "";
    output->label = label;
    output->owner = this;
    output->counting = counting;
    output->kind = kind;
    appendOutput(output);
    return output;
}

void QorlObject::addPorts(std::initializer_list<PortSpec> ports) {
    for (const PortSpec& port : ports) {
        if (port.name == nullptr) break;  // a null name ends the list
        if (port.kind == PortSpec::kOutput)
            addOutput(port.name, nullptr, 0, port.counting);
        else
            addInput(port.name, port.handler, port.userArg, port.threshold);
    }
}

int QorlObject::findInputIndex(const char* name) const {
    if (name != nullptr)
        for (int i = 0; i < inputCount(); ++i)
            if (inputs[i]->name == name) return i;
    logMessage(kLogWarning, "%s(%s): no input named '%s'", this->name(), className(), name ? name : "");
    return -1;
}

int QorlObject::findOutputIndex(const char* name) const {
    if (name != nullptr)
        for (int i = 0; i < outputCount(); ++i)
            if (outputs[i]->name == name) return i;
    logMessage(kLogTrace, "%s(%s): no output named '%s'", this->name(), className(), name ? name : "");
    return -1;
}

static void setLocalValue(Input* input, double value) {
    input->localValue = value;
    if (input->onChange != nullptr) {
        input->onChange(input->owner, input->userArg, value);
        restartCount(input, input->connection != nullptr ? input->connection->output : nullptr);
    }
}

void QorlObject::setInputValue(const char* name, double value) {
    const int index = findInputIndex(name);
    if (index >= 0) setLocalValue(inputs[index], value);
}

void QorlObject::setInputValueAt(int index, double value) {
    if (index >= 0 && index < inputCount()) setLocalValue(inputs[index], value);
}

void QorlObject::cacheSource(int index, const double** cache) {
    cacheSource(getInputAt(index), cache);
}

void QorlObject::cacheSource(Input* input, const double** cache) {
    if (input == nullptr || cache == nullptr) return;
    input->sourceCaches.push_back(cache);
    *cache = input->valueSource;
}

void QorlObject::lendInput(Input* input) {
    if (input != nullptr) appendInput(input);
}

void QorlObject::lendOutput(Output* output) {
    if (output != nullptr) appendOutput(output);
}

void QorlObject::withdrawInput(Input* input) {
    for (auto it = inputs.begin(); it != inputs.end(); ++it)
        if (*it == input) {
            inputs.erase(it);
            return;
        }
}

void QorlObject::withdrawOutput(Output* output) {
    for (auto it = outputs.begin(); it != outputs.end(); ++it)
        if (*it == output) {
            outputs.erase(it);
            return;
        }
}

namespace {

// The walk from connection on, where handlers may run. The walk position
// lives in the output, so that a handler that publishes here again
// restarts the walk from the newest connection and, when that inner walk
// has run to the end, this one finds nothing left and stops; and so that a
// handler that disconnects the next connection moves it on. Only handlers
// see it: it is written just before each handler runs and read back after,
// and the walk that ends leaves it at the end.
KAVO_NOINLINE void walkListeners(Output* output, Connection* connection) {
    const bool counting = output->counting;
    while (connection != nullptr) {
        Connection* next = connection->nextListener;
        Input* input = connection->input;
        if ((!counting || ++input->count == input->threshold) && input->onChange != nullptr) {
            output->walk = next;
            input->onChange(input->owner, input->userArg, output->value);
            restartCount(input, output);
            next = output->walk;
        }
        connection = next;
    }
    output->walk = nullptr;
}

}  // namespace

void walkCountedValue(Output* output) {
    --output->pending;
    catchUpCounts(output);
    // While the walk runs, every value its handlers publish here is walked
    // in full.
    output->untilThreshold = 0;
    // Counted without a call, up to the first input whose threshold this
    // value reaches.
    Connection* connection = output->listeners;
    for (; connection != nullptr; connection = connection->nextListener) {
        Input* input = connection->input;
        if (input->count + 1 == input->threshold) break;
        ++input->count;
    }
    if (connection == nullptr)
        output->walk = nullptr;
    else
        walkListeners(output, connection);
    measureThresholds(output);
}

void walkConnections(Output* output) {
    walkListeners(output, output->listeners);
}

}  // namespace kavo
