// Ports and connections: tables, lookups, what connecting and disconnecting
// hand the handlers, the order and rate at which publishing calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "EngineFixtures.h"
#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "support/LogMask.h"

namespace kavo::test {
namespace {

using Calls = std::vector<HandlerCall>;

class Ports : public ::testing::Test {
protected:
    ScopedLogMask everyLevel;
    GoEngine engine;
    Calls calls;
    Node source{&engine, "src", &calls};
    Node x{&engine, "x", &calls};
    Node y{&engine, "y", &calls};
    Node z{&engine, "z", &calls};
};

TEST_F(Ports, TablesDoubleWhenFullAndKeepIndexes) {
    EXPECT_EQ(x.inputCapacity(), 16);
    EXPECT_EQ(x.outputCapacity(), 16);
    std::vector<Input*> added;
    for (int i = 0; i < 17; ++i)
        added.push_back(x.addInput(("in" + std::to_string(i)).c_str(), nullptr, 0, 0));
    for (int i = 0; i < 33; ++i) x.addOutput(("out" + std::to_string(i)).c_str(), nullptr, 0, false);
    EXPECT_EQ(x.inputCapacity(), 32);
    EXPECT_EQ(x.outputCapacity(), 64);
    EXPECT_EQ(x.inputCount(), 17);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(x.getInputAt(i), added[i]);
        EXPECT_EQ(x.findInputIndex(("in" + std::to_string(i)).c_str()), i);
    }
    EXPECT_EQ(x.findOutputIndex("out32"), 32);
    EXPECT_EQ(x.getInputAt(17), nullptr);
    EXPECT_EQ(x.getOutputAt(-1), nullptr);
}

TEST_F(Ports, NewPortsStartEmpty) {
    testing::internal::CaptureStderr();
    Input* in = x.addInput("sig", Node::record, 7, 3);
    Output* out = x.addOutput("level", "Level", 2, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "addInput: 'sig' to QorlObject_1::Node.\naddOutput: 'level' to QorlObject_1::Node.\n");
    EXPECT_EQ(in->name, "sig");
    EXPECT_EQ(in->label, nullptr);
    EXPECT_EQ(in->connection, nullptr);
    EXPECT_EQ(in->localValue, 0.0);
    EXPECT_EQ(in->valueSource, &in->localValue);
    EXPECT_EQ(in->owner, &x);
    EXPECT_EQ(in->userArg, 7);
    EXPECT_EQ(in->threshold, 3);
    EXPECT_EQ(in->count, 0);
    EXPECT_STREQ(out->label, "Level");
    EXPECT_EQ(out->kind, 2);
    EXPECT_TRUE(out->counting);
    EXPECT_FALSE(out->notify);
    EXPECT_EQ(out->value, 0.0);
    EXPECT_TRUE(calls.empty());  // adding calls no handler
}

TEST_F(Ports, ConnectHandsOverTheSourceAndDisconnectGivesTheLocalValueBack) {
    Output* out = source.addOutput("out", nullptr, 0, false);
    Input* in = x.addInput("in", Node::record, 4, 0);
    setOutputValue(out, 0.25);
    x.setInputValue("in", 0.125);
    calls.clear();

    Connection* c = ConnectionManager::connect(&source, "out", &x, "in");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(calls, (Calls{{"x", 4, 0.25}}));
    EXPECT_EQ(in->valueSource, &out->value);
    EXPECT_EQ(in->connection, c);
    EXPECT_TRUE(out->notify);

    setOutputValue(out, 0.5);
    EXPECT_EQ(*in->valueSource, 0.5);
    EXPECT_EQ(calls.back(), (HandlerCall{"x", 4, 0.5}));

    ConnectionManager::disconnect(c);
    EXPECT_EQ(calls.back(), (HandlerCall{"x", 4, 0.125}));
    EXPECT_EQ(in->valueSource, &in->localValue);
    EXPECT_EQ(in->connection, nullptr);
    EXPECT_FALSE(out->notify);
    const size_t n = calls.size();
    setOutputValue(out, 0.75);
    EXPECT_EQ(calls.size(), n);
    // The record is no longer connected: disconnecting it again does nothing.
    ConnectionManager::disconnect(c);
    EXPECT_EQ(calls.size(), n);
    EXPECT_EQ(in->connection, nullptr);
}

TEST_F(Ports, ConnectingAConnectedInputReplacesItsConnection) {
    Output* first = source.addOutput("a", nullptr, 0, false);
    Output* second = y.addOutput("b", nullptr, 0, false);
    x.addInput("in", Node::record, 0, 0);
    setOutputValue(first, 1.0);
    setOutputValue(second, 2.0);
    x.setInputValue("in", 0.5);
    ASSERT_NE(ConnectionManager::connect(&source, "a", &x, "in"), nullptr);
    calls.clear();

    testing::internal::CaptureStderr();
    ASSERT_NE(ConnectionManager::connect(&y, "b", &x, "in"), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, (Calls{{"x", 0, 0.5}, {"x", 0, 2.0}}));
    EXPECT_NE(log.find("ConnectionManager::disconnect()\n"), std::string::npos) << log;
    EXPECT_FALSE(first->notify);
    EXPECT_EQ(first->connections, nullptr);
    calls.clear();
    setOutputValue(first, 3.0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Ports, ConnectionsAreLoggedAsTheWholeListNewestFirst) {
    source.addOutput("out", nullptr, 0, false);
    x.addInput("in", nullptr, 0, 0);
    y.addInput("sig", nullptr, 0, 0);
    ConnectionManager::connect(&source, "out", &x, "in");
    testing::internal::CaptureStderr();
    Connection* c = ConnectionManager::connect(&source, "out", &y, "sig");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Connection: from Node(out) to Node(sig)\nConnection: from Node(out) to Node(in)\n");
    testing::internal::CaptureStderr();
    ConnectionManager::disconnect(c);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ConnectionManager::disconnect()\nConnection: from Node(out) to Node(in)\n");
}

TEST_F(Ports, InputsWithoutHandlersLeavePublishingSilent) {
    Output* out = source.addOutput("out", nullptr, 0, false);
    Input* in = x.addInput("in", nullptr, 0, 0);
    ConnectionManager::connect(&source, "out", &x, "in");
    EXPECT_FALSE(out->notify);
    setOutputValue(out, 0.3);
    EXPECT_EQ(*in->valueSource, 0.3);
    EXPECT_TRUE(calls.empty());
    setOutputValue(nullptr, 1.0);  // ignored
}

TEST_F(Ports, PublishingCallsHandlersNewestConnectionFirst) {
    Output* out = source.addOutput("out", nullptr, 0, false);
    for (Node* n : {&x, &y, &z}) {
        n->addInput("in", Node::record, 0, 0);
        ConnectionManager::connect(&source, "out", n, "in");
    }
    calls.clear();
    setOutputValue(out, 0.5);
    setOutputValue(out, 0.5);  // the same value calls them again
    EXPECT_EQ(
        calls,
        (Calls{{"z", 0, 0.5}, {"y", 0, 0.5}, {"x", 0, 0.5}, {"z", 0, 0.5}, {"y", 0, 0.5}, {"x", 0, 0.5}}));
}

// On a counting output a handler fires every threshold-th value; whatever
// runs the handler restarts the count.
TEST_F(Ports, CountingOutputsFireEveryThresholdthValue) {
    struct Case {
        int threshold;
        const char* restart;     // what happens after the 2nd value, or null
        std::vector<int> fires;  // numbers of the values (1-based) that fired
    } cases[] = {
        {4, nullptr, {4, 8, 12}},
        {1, nullptr, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {0, nullptr, {}},
        {13, nullptr, {}},
        {4, "setInputValue", {6, 10}},
        {4, "reconnect", {6, 10}},
        {4, "disconnect", {6, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("threshold ") + std::to_string(c.threshold) + " " +
                     (c.restart ? c.restart : ""));
        GoEngine e;
        Calls log;
        Node src(&e, "src", &log), dst(&e, "dst", &log);
        Output* out = src.addOutput("env", nullptr, 0, true);
        dst.addInput("env", Node::record, 0, c.threshold);
        Connection* conn = ConnectionManager::connect(&src, "env", &dst, "env");
        std::vector<int> fires;
        for (int v = 1; v <= 12; ++v) {
            log.clear();
            setOutputValue(out, v);
            if (!log.empty()) {
                EXPECT_EQ(log.back().value, v);
                fires.push_back(v);
            }
            if (v == 2 && c.restart) {
                const std::string r = c.restart;
                if (r == "setInputValue") dst.setInputValue("env", -1.0);
                if (r == "reconnect") conn = ConnectionManager::connect(&src, "env", &dst, "env");
                if (r == "disconnect") {
                    ConnectionManager::disconnect(conn);
                    conn = ConnectionManager::connect(&src, "env", &dst, "env");
                }
                EXPECT_EQ(dst.getInputAt(0)->count, 0);
            }
        }
        EXPECT_EQ(fires, c.fires);
    }
}

// Several inputs with their own thresholds on one counting output, with an
// input without a handler among them: each keeps its own count, a value
// that reaches one threshold fires that handler alone, and one that reaches
// two fires both, newest connection first. A handler that publishes again
// starts a walk that counts for every input, its own count restarting when
// it returns, and the walk it interrupted stops.
TEST_F(Ports, CountingOutputsKeepACountPerInput) {
    Output* out = source.addOutput("env", nullptr, 0, true);
    x.addInput("env", Node::record, 0, 2);
    y.addInput("env", nullptr, 0, 0);
    z.addInput("env", Node::record, 1, 3);
    for (Node* n : {&x, &y, &z}) ConnectionManager::connect(&source, "env", n, "env");
    calls.clear();
    for (int v = 1; v <= 6; ++v) setOutputValue(out, v);
    EXPECT_EQ(calls, (Calls{{"x", 0, 2.0}, {"z", 1, 3.0}, {"x", 0, 4.0}, {"z", 1, 6.0}, {"x", 0, 6.0}}));
    z.react = [&](int, double value) {
        if (value == 9.0) setOutputValue(out, 10.0);
    };
    calls.clear();
    // 9 is z's third value: z publishes 10, x's first since 8; x does not
    // hear 9, and its second value is 11.
    for (double v : {7.0, 8.0, 9.0, 11.0}) setOutputValue(out, v);
    EXPECT_EQ(calls, (Calls{{"x", 0, 8.0}, {"z", 1, 9.0}, {"x", 0, 11.0}}));
}

// A long run on one counting output against a plain model of the rule
// (each value counts for every listener, newest connection first; a count
// that reaches its threshold fires and restarts; a republishing handler
// restarts the walk and stops the one it interrupted), with listeners that
// join late, leave, come back, restart through setInputValue, and one
// threshold never reached. Counts the output holds back must reach each
// listener exactly once, whenever the set of listeners changes.
TEST_F(Ports, CountingOutputsMatchTheRuleOverALongRun) {
    const int thresholds[] = {4, 9, 11, 6, 0, 32, 13};
    const int n = 7;
    Output* out = source.addOutput("env", nullptr, 0, true);
    for (int k = 0; k < n; ++k)
        x.addInput(("in" + std::to_string(k)).c_str(), Node::record, k, thresholds[k]);
    auto name = [](int k) { return "in" + std::to_string(k); };

    struct Listener {
        int count = 0;
        double local = 0.0;
    };
    std::vector<Listener> model(n);
    std::vector<int> order;  // newest first
    Calls expected;
    int walks = 0;
    std::function<void(double)> modelPublish = [&](double v) {
        const int walk = ++walks;
        const std::vector<int> listening = order;
        for (int k : listening) {
            if (++model[k].count != thresholds[k]) continue;
            expected.push_back({"x", k, v});
            if (k == 1 && v > 0 && v < 1000 && static_cast<int>(v) % 7 == 0) modelPublish(v + 1000);
            model[k].count = 0;
            if (walks != walk) return;
        }
    };
    auto modelConnect = [&](int k) {
        order.insert(order.begin(), k);
        expected.push_back({"x", k, out->value});
        model[k].count = 0;
    };
    auto modelDisconnect = [&](int k) {
        order.erase(std::find(order.begin(), order.end(), k));
        expected.push_back({"x", k, model[k].local});
        model[k].count = 0;
    };
    x.react = [&](int k, double v) {
        if (k == 1 && v > 0 && v < 1000 && static_cast<int>(v) % 7 == 0) setOutputValue(out, v + 1000);
    };

    std::vector<Connection*> links(n, nullptr);
    for (int k : {0, 1, 2, 4, 5, 6}) {
        links[k] = ConnectionManager::connect(&source, "env", &x, name(k).c_str());
        modelConnect(k);
    }
    for (int v = 1; v <= 300; ++v) {
        if (v == 40) {
            links[3] = ConnectionManager::connect(&source, "env", &x, name(3).c_str());
            modelConnect(3);
        }
        if (v == 77 || v == 161) {
            x.setInputValueAt(2, -v);
            expected.push_back({"x", 2, static_cast<double>(-v)});
            model[2].local = -v;
            model[2].count = 0;
        }
        if (v == 120) {  // connecting again disconnects first
            links[0] = ConnectionManager::connect(&source, "env", &x, name(0).c_str());
            modelDisconnect(0);
            modelConnect(0);
        }
        if (v == 150) {
            ConnectionManager::disconnect(links[6]);
            modelDisconnect(6);
        }
        if (v == 230) {
            links[6] = ConnectionManager::connect(&source, "env", &x, name(6).c_str());
            modelConnect(6);
        }
        setOutputValue(out, v);
        modelPublish(v);
    }
    for (std::size_t i = 0; i < std::min(calls.size(), expected.size()); ++i)
        ASSERT_EQ(calls[i], expected[i]) << "call " << i;
    EXPECT_EQ(calls.size(), expected.size());
}

// A handler that publishes on the output it is listening to restarts the
// walk; the interrupted walk stops, so nobody hears the first value twice
// or the second value out of order.
TEST_F(Ports, RepublishingFromAHandlerRestartsTheWalk) {
    Output* out = source.addOutput("out", nullptr, 0, false);
    for (Node* n : {&x, &y, &z}) {
        n->addInput("in", Node::record, 0, 0);
        ConnectionManager::connect(&source, "out", n, "in");
    }
    bool republished = false;
    z.react = [&](int, double value) {
        if (!republished && value == 1.0) {
            republished = true;
            setOutputValue(out, 2.0);
        }
    };
    calls.clear();
    setOutputValue(out, 1.0);
    EXPECT_EQ(calls, (Calls{{"z", 0, 1.0}, {"z", 0, 2.0}, {"y", 0, 2.0}, {"x", 0, 2.0}}));
}

// A handler may rewire: disconnecting the connection the walk would visit
// next must not leave the walk on a freed record.
TEST_F(Ports, AHandlerMayDisconnectTheNextConnection) {
    Output* out = source.addOutput("out", nullptr, 0, false);
    Connection* toY = nullptr;
    for (Node* n : {&x, &y, &z}) {
        n->addInput("in", Node::record, 0, 0);
        Connection* c = ConnectionManager::connect(&source, "out", n, "in");
        if (n == &y) toY = c;
    }
    z.react = [&](int, double value) {
        if (value == 1.0 && toY != nullptr) {
            ConnectionManager::disconnect(toY);  // y's handler sees its local value
            toY = nullptr;
        }
    };
    calls.clear();
    setOutputValue(out, 1.0);
    EXPECT_EQ(calls, (Calls{{"z", 0, 1.0}, {"y", 0, 0.0}, {"x", 0, 1.0}}));
}

TEST_F(Ports, SetInputValueRunsTheHandlerWhileConnected) {
    Output* out = source.addOutput("out", nullptr, 0, false);
    Input* in = x.addInput("in", Node::record, 2, 0);
    setOutputValue(out, 0.9);
    ConnectionManager::connect(&source, "out", &x, "in");
    calls.clear();
    x.setInputValueAt(0, 0.1);
    EXPECT_EQ(calls, (Calls{{"x", 2, 0.1}}));
    EXPECT_EQ(in->localValue, 0.1);
    EXPECT_EQ(*in->valueSource, 0.9);  // the module still reads the connection
    x.setInputValueAt(5, 1.0);         // no such index: nothing
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Ports, AddPortsDeclaresInListOrderUpToANullName) {
    x.addPorts({PortSpec::input("sig"), PortSpec::input("amp", Node::record, 0, 1),
                PortSpec::output("sig", true), PortSpec::input(nullptr), PortSpec::output("never", false)});
    EXPECT_EQ(x.inputCount(), 2);
    EXPECT_EQ(x.outputCount(), 1);
    EXPECT_EQ(x.findInputIndex("sig"), 0);
    EXPECT_EQ(x.findInputIndex("amp"), 1);
    EXPECT_EQ(x.getInputAt(0)->onChange, nullptr);
    EXPECT_EQ(x.getInputAt(1)->onChange, &Node::record);
    EXPECT_EQ(x.getInputAt(1)->threshold, 1);
    EXPECT_EQ(x.findOutputIndex("sig"), 0);
    EXPECT_TRUE(x.getOutputAt(0)->counting);
    EXPECT_EQ(x.getOutputAt(0)->kind, 0);
    EXPECT_EQ(x.getOutputAt(0)->label, nullptr);
}

TEST_F(Ports, LookupsFindTheFirstExactNameAndReportMisses) {
    x.addOutput("out", nullptr, 0, false);
    x.addOutput("out", nullptr, 0, false);
    x.addInput("in", nullptr, 0, 0);
    EXPECT_EQ(x.findOutputIndex("out"), 0);
    EXPECT_EQ(x.getOutput("out"), x.getOutputAt(0));

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(x.findOutputIndex("Out"), -1);
    EXPECT_EQ(x.getOutput("missing"), nullptr);
    EXPECT_EQ(x.findInputIndex("IN"), -1);
    EXPECT_EQ(x.getInput(nullptr), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");  // everything goes through the log
    EXPECT_EQ(err,
              "QorlObject_1(Node): no output named 'Out'\n"
              "QorlObject_1(Node): no output named 'missing'\n"
              "can't find output for missing\n"
              "QorlObject_1(Node): no input named 'IN'\n"
              "QorlObject_1(Node): no input named ''\n");
}

TEST_F(Ports, ConnectWithAMissingPortConnectsNothing) {
    source.addOutput("out", nullptr, 0, false);
    Input* in = x.addInput("in", Node::record, 0, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ConnectionManager::connect(&source, "out", &x, "nope"), nullptr);
    EXPECT_EQ(ConnectionManager::connect(&source, "nope", &x, "in"), nullptr);
    EXPECT_EQ(ConnectionManager::connect(nullptr, "out", &x, "in"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "QorlObject_1(Node): no input named 'nope'\n"
              "QorlObject_0(Node): no output named 'nope'\n"
              "can't find output for nope\n");
    EXPECT_EQ(in->connection, nullptr);
    EXPECT_TRUE(calls.empty());
    ConnectionManager::disconnect(nullptr);
}

// Reads "sig" and "amp" through cached pointers, as the signal modules do;
// the handler of "amp" notes where the cache pointed while it ran.
class Reader : public QorlObject {
public:
    explicit Reader(GoEngine* engine) : QorlObject(engine, nullptr) {
        addInput("sig", nullptr, 0, 0);
        addInput("amp", &Reader::onAmp, 0, 0);
        cacheSource(0, &sig);
        cacheSource(1, &amp);
    }
    const char* className() const override { return "Reader"; }

    static void onAmp(QorlObject* owner, int, double) {
        Reader* self = static_cast<Reader*>(owner);
        self->ampInHandler.push_back(self->amp);
    }

    const double* sig = nullptr;
    const double* amp = nullptr;
    std::vector<const double*> ampInHandler;
};

// A composite that lends its inner reader's "sig" as its own and reads it
// through a cache of its own too.
class Wrapper : public QorlObject {
public:
    explicit Wrapper(GoEngine* engine) : QorlObject(engine, nullptr), inner(engine) {
        lendInput(inner.getInputAt(0));
        cacheSource(inner.getInputAt(0), &sig);
    }
    ~Wrapper() override { withdrawInput(inner.getInputAt(0)); }
    const char* className() const override { return "Wrapper"; }

    Reader inner;
    const double* sig = nullptr;
};

TEST_F(Ports, CachedSourcesFollowConnectReplaceAndDisconnect) {
    Output* a = source.addOutput("a", nullptr, 0, false);
    Output* b = y.addOutput("b", nullptr, 0, false);
    Reader reader(&engine);
    Input* sig = reader.getInputAt(0);
    Input* amp = reader.getInputAt(1);
    EXPECT_EQ(reader.sig, &sig->localValue);  // set when registered
    EXPECT_EQ(reader.amp, &amp->localValue);

    Connection* c = ConnectionManager::connect(&source, "a", &reader, "sig");
    EXPECT_EQ(reader.sig, &a->value);
    EXPECT_EQ(reader.amp, &amp->localValue);  // another input's cache stays
    ConnectionManager::connect(&y, "b", &reader, "sig");
    EXPECT_EQ(reader.sig, &b->value);
    EXPECT_EQ(c->input, sig);
    ConnectionManager::disconnect(sig->connection);
    EXPECT_EQ(reader.sig, &sig->localValue);

    // The caches move after the handler has had the value: a handler sees
    // the source the input had before.
    ConnectionManager::connect(&source, "a", &reader, "amp");
    EXPECT_EQ(reader.amp, &a->value);
    ConnectionManager::connect(&y, "b", &reader, "amp");
    EXPECT_EQ(reader.amp, &b->value);
    ConnectionManager::disconnect(amp->connection);
    EXPECT_EQ(reader.amp, &amp->localValue);
    EXPECT_EQ(reader.ampInHandler,
              (std::vector<const double*>{&amp->localValue, &a->value, &amp->localValue, &b->value}));
}

// Connections made through a composite's lent input land on the inner
// module's record, so every cache on it follows, the inner module's and the
// composite's alike.
TEST_F(Ports, CachedSourcesFollowConnectionsThroughALentInput) {
    Output* a = source.addOutput("a", nullptr, 0, false);
    Wrapper wrapper(&engine);
    Input* sig = wrapper.inner.getInputAt(0);
    EXPECT_EQ(wrapper.getInput("sig"), sig);
    Connection* c = ConnectionManager::connect(&source, "a", &wrapper, "sig");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(wrapper.inner.sig, &a->value);
    EXPECT_EQ(wrapper.sig, &a->value);
    setOutputValue(a, 0.75);
    EXPECT_EQ(*wrapper.sig, 0.75);
    ConnectionManager::disconnect(c);
    EXPECT_EQ(wrapper.inner.sig, &sig->localValue);
    EXPECT_EQ(wrapper.sig, &sig->localValue);
}

}  // namespace
}  // namespace kavo::test
