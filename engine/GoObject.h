// The module base classes. GoObject is what the engine schedules and runs;
// QorlObject adds the instance name, the port tables and the connection hooks
// every concrete module of the instrument builds on.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/Ports.h"

namespace kavo {

class GoEngine;
class GoObject;
class ConnectionManager;
class SampleChain;

// Membership of one scheduling list. A module is on the list exactly when
// next is not null.
struct ScheduleLink {
    ScheduleLink* next = nullptr;
    ScheduleLink* previous = nullptr;
    GoObject* module = nullptr;  // null for a list head
};

class GoObject {
public:
    explicit GoObject(GoEngine* engine);

    // Run once per control period while on the control list.
    virtual void controlGo() = 0;
    // Run once per sample while on the sample list.
    virtual void sampleGo() = 0;
    // The engine's sample rate has changed: a module that keeps durations or
    // frequencies as per-sample or per-control-period steps makes them again
    // from the values it holds, so that they keep their seconds and Hz.
    // Called under the caller's lock with nothing running; the base does nothing.
    virtual void sampleRateChanged() {}

    int id() const { return instanceId; }
    GoEngine* engine() const { return ownEngine; }
    bool isControlScheduled() const { return controlLink.next != nullptr; }
    bool isSampleScheduled() const { return sampleLink.next != nullptr; }

    ScheduleLink controlLink;
    ScheduleLink sampleLink;
    // Membership of the engine's list of every module it has, through which
    // a rate change reaches them all (cleared when the engine goes first).
    ScheduleLink moduleLink;

    // The chains that begin with this module (linked through the chain's
    // nextWithHead), and on a chain the chain itself: see SampleChain.
    SampleChain* chains = nullptr;
    SampleChain* asChain = nullptr;

protected:
    ~GoObject();

private:
    int instanceId;
    GoEngine* ownEngine;
};

class QorlObject : public GoObject {
public:
    // connections may be null: such a module wires nothing through a manager.
    QorlObject(GoEngine* engine, ConnectionManager* connections);

    // A module scheduled on a list it does not run on: the base versions
    // log a warning and do nothing.
    void controlGo() override;
    void sampleGo() override;
    // The connection manager's hooks, called on the source module (From) and
    // on the destination module (To) as a connection is made or removed. The
    // base versions link or unlink the output's connection list and the
    // input's source (connectTo hands the handler the source's current
    // value, disconnectTo the local value; both then refresh the input's
    // registered source caches, see cacheSource). A module that overrides
    // them calls the base.
    virtual void connectFrom(Connection* connection);
    virtual void connectTo(Connection* connection);
    virtual void disconnectFrom(Connection* connection);
    virtual void disconnectTo(Connection* connection);
    // Frees the ports this module owns (borrowed ones are left alone) and
    // their connections; disconnects, unschedules and notifies nobody.
    virtual ~QorlObject();
    // The class's own name, used in log lines.
    virtual const char* className() const = 0;
    // Port lookups by name or table index. A composite module overrides the
    // named ones to answer with its inner modules' ports.
    virtual Input* getInput(const char* name);
    virtual Input* getInputAt(int index);         // null outside 0..count-1
    virtual Output* getOutput(const char* name);  // logs "can't find output"
    virtual Output* getOutputAt(int index);       // null outside 0..count-1
    // Optional on and off operations: the base does nothing and enable
    // answers 0; the MIDI input records whether it is enabled.
    virtual int enable();
    virtual void disable();

    const char* name() const { return instanceName.c_str(); }
    ConnectionManager* connectionManager() const { return connections; }

    Input* addInput(const char* name, InputHandler handler, int userArg, int threshold);
    Output* addOutput(const char* name, const char* label, int kind, bool counting);
    // In list order; an item with a null name ends the list.
    void addPorts(std::initializer_list<PortSpec> ports);

    int findInputIndex(const char* name) const;   // -1 and a warning when absent
    int findOutputIndex(const char* name) const;  // -1 and a trace when absent
    int inputCount() const { return static_cast<int>(inputs.size()); }
    int outputCount() const { return static_cast<int>(outputs.size()); }
    int inputCapacity() const { return inputsCapacity; }
    int outputCapacity() const { return outputsCapacity; }

    // Set an input's local value and run its handler (count restarts).
    void setInputValue(const char* name, double value);
    void setInputValueAt(int index, double value);

protected:
    // Registers a pointer through which the module reads an input: *cache is
    // set to the input's valueSource now, and again by the base connectTo and
    // disconnectTo each time the input is connected or disconnected, after
    // its handler has seen the new value (a handler still sees the source
    // the input had before). One input may have several caches. The input
    // writes through the pointer for as long as it lives: a module registers
    // on inputs of its own or of the inner modules it owns, never on another
    // module's. Allocates: for construction only.
    void cacheSource(int index, const double** cache);  // an input of this module
    static void cacheSource(Input* input, const double** cache);

    // Composite modules lend an inner module's port as their own; the record
    // stays owned by the inner module.
    void lendInput(Input* input);
    void lendOutput(Output* output);
    // Take a lent record back out of the tables.
    void withdrawInput(Input* input);
    void withdrawOutput(Output* output);

private:
    void appendInput(Input* input);
    void appendOutput(Output* output);

    std::string instanceName;
    std::vector<Input*> inputs;
    std::vector<Output*> outputs;
    int inputsCapacity = 16;
    int outputsCapacity = 16;
    ConnectionManager* connections;
};

}  // namespace kavo
