// The plug-in side of the VST 2 interface: number text, the dispatcher's
// routing and its care with missing buffers, the record it builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vst/AEffEditor.h"
#include "vst/AudioEffect.h"

namespace vst {
namespace {

std::string text(float value) {
    // Much longer than the eight characters allowed, so that a text which is too long is seen as a
    // wrong result and does not run over the end.
    char buffer[32];
    // Without this fill, leftover zero bytes could hide a missing terminator; now the text would
    // run on into the # signs.
    std::memset(buffer, '#', sizeof buffer);
    AudioEffect::float2string(value, buffer);
    return buffer;
}

TEST(Float2String, EightCharactersWithSignAndPoint) {
    struct Case {
        float value;
        const char* shown;
    } cases[] = {
        {0.5f, "0.500000"},
        {1.0f, "1.000000"},
        {-1.0f, "-1.00000"},
        {0.0f, "0.000000"},
        {0.850394f, "0.850394"},
        {1.7f, "1.700000"},
        {-0.25f, "-0.25000"},
        {-0.000001f, "-0.00000"},
        {-0.0f, "-0.00000"},
        {12.5f, "12.50000"},
        {-12.5f, "-12.5000"},
        {999.9999f, "999.9999"},
        {999999.94f, "999999.9"},
        {9.9999999f, "10.00000"},
        {1234567.0f, "1234567"},
        {-1234567.0f, "-1234567"},
        {9999999.0f, "9999999"},
        {1.0e7f, "Huge!"},
        {-3.0e9f, "Huge!"},
        {std::numeric_limits<float>::infinity(), "Huge!"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) {
        const std::string shown = text(c.value);
        EXPECT_EQ(shown, c.shown) << c.value;
        // Stated apart from the expected texts, so that a case added later with too long a text
        // fails as well.
        EXPECT_LE(shown.size(), 8u) << c.value;
    }
    AudioEffect::float2string(1.0f, nullptr);  // nothing to write into
}

// Records what the dispatcher hands on; every text operation writes, so a
// null buffer passed through would crash.
class Recorder : public AudioEffectX {
public:
    // Four programs and three parameters: the range tests below rely on 3 being the last valid
    // program and 2 the last valid parameter.
    explicit Recorder(HostCallback host = nullptr) : AudioEffectX(host, 4, 3) {}
    // Counted in a static member because the object is gone by the time the test looks.
    ~Recorder() override { ++destroyed; }

    void setProgramName(char* name) override { write(name); }
    void getProgramName(char* name) override { write(name); }
    void getParameterLabel(int32_t, char* t) override { write(t); }
    void getParameterDisplay(int32_t, char* t) override { write(t); }
    void getParameterName(int32_t, char* t) override { write(t); }
    // The comma runs the write first and then yields the answer, so a call that gets through both
    // counts and returns non-zero.
    bool getProgramNameIndexed(int32_t, int32_t, char* t) override { return write(t), true; }
    bool getEffectName(char* t) override { return write(t), true; }
    bool getVendorString(char* t) override { return write(t), true; }
    bool getProductString(char* t) override { return write(t), true; }
    int32_t canDo(char* t) override { return write(t), 1; }
    // Stores through the pointer without a check and answers 1. A call let through without a
    // buffer would crash here, so the chunk operations need no part in the write count.
    int32_t getChunk(void** data, bool) override { return *data = nullptr, 1; }
    int32_t setChunk(void* data, int32_t, bool) override { return static_cast<char*>(data)[0] = 0, 1; }
    // Notes the call without storing a value, so tests look at the calls and not at a parameter's
    // state.
    void setParameter(int32_t index, float value) override { parameterCalls.push_back({index, value}); }
    void setProgram(int32_t program) override {
        // The base class is called too, as it keeps the current program that effGetProgram answers
        // with.
        programs.push_back(program), AudioEffectX::setProgram(program);
    }
    void resume() override { ++resumed; }
    void suspend() override { ++suspended; }

    // Leaves exactly "x" in the buffer, so a test can tell that the operation wrote there and
    // replaced what it held.
    void write(char* t) {
        t[0] = 'x';
        t[1] = '\0';
        ++writes;
    }

    int writes = 0;
    int resumed = 0;
    int suspended = 0;
    std::vector<std::pair<int32_t, float>> parameterCalls;
    std::vector<int32_t> programs;
    static int destroyed;
};
int Recorder::destroyed = 0;

TEST(Dispatcher, BufferOpcodesWithoutABufferTouchNothing) {
    Recorder plugin;
    AEffect* e = plugin.getAeffect();
    const int32_t opcodes[] = {effSetProgramName,
                               effGetProgramName,
                               effGetParamLabel,
                               effGetParamDisplay,
                               effGetParamName,
                               effGetProgramNameIndexed,
                               effGetEffectName,
                               effGetVendorString,
                               effGetProductString,
                               effCanDo,
                               effGetChunk,
                               effSetChunk,
                               effEditGetRect,
                               effEditOpen,
                               effString2Parameter,
                               effGetParameterProperties,
                               effGetMidiProgramName,
                               effGetCurrentMidiProgram,
                               effGetMidiProgramCategory};
    // The answer must be 0 as well: operations here that return something answer 1 or true, so a
    // call that slipped through would show even without a crash.
    for (int32_t opcode : opcodes) EXPECT_EQ(e->dispatcher(e, opcode, 0, 0, nullptr, 0.0f), 0) << opcode;
    EXPECT_EQ(plugin.writes, 0);

    // With a buffer each of the text opcodes reaches its operation.
    int routed = 0;
    for (int32_t opcode :
         {effSetProgramName, effGetProgramName, effGetParamLabel, effGetParamDisplay, effGetParamName,
          effGetProgramNameIndexed, effGetEffectName, effGetVendorString, effGetProductString, effCanDo}) {
        // Starts with text in it because some opcodes, such as effSetProgramName and effCanDo,
        // pass text in and do not ask for it.
        char buffer[64] = "abc";
        e->dispatcher(e, opcode, 0, 0, buffer, 0.0f);
        EXPECT_STREQ(buffer, "x") << opcode;
        ++routed;
    }
    // Ten opcodes must make ten writes, so one that ran its operation twice would be caught too.
    EXPECT_EQ(plugin.writes, routed);
}

TEST(Dispatcher, RoutesNumbersAndSwitches) {
    Recorder plugin;
    AEffect* e = plugin.getAeffect();
    // The rate travels in the float argument, the block size below in the value. The half shows
    // that the rate is not cut to a whole number on the way.
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.5f);
    EXPECT_EQ(plugin.getSampleRate(), 48000.5f);
    e->dispatcher(e, effSetBlockSize, 0, 333, nullptr, 0.0f);
    EXPECT_EQ(plugin.getBlockSize(), 333);
    // Value 1 switches on and must lead to resume, value 0 switches off and must lead to suspend,
    // once each.
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(plugin.resumed, 1);
    EXPECT_EQ(plugin.suspended, 1);

    // Just 2 lies within the four programs. The others, including 4 as the first past the end,
    // must be dropped before setProgram is reached, which leaves 2 current.
    for (intptr_t program : {2, -1, 4, 1000}) e->dispatcher(e, effSetProgram, 0, program, nullptr, 0.0f);
    EXPECT_EQ(plugin.programs, std::vector<int32_t>{2});
    EXPECT_EQ(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.0f), 2);

    EXPECT_EQ(e->dispatcher(e, effCanBeAutomated, 2, 0, nullptr, 0.0f), 1);
    // With three parameters, index 2 is the last that exists, so 3 and -1 get 0.
    EXPECT_EQ(e->dispatcher(e, effCanBeAutomated, 3, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(e->dispatcher(e, effCanBeAutomated, -1, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(e->dispatcher(e, effGetVstVersion, 0, 0, nullptr, 0.0f), 2400);
    EXPECT_EQ(e->dispatcher(e, effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategUnknown);
    // The category follows this call: the same question is answered as unknown before it and as
    // synth after it.
    plugin.isSynth();
    EXPECT_EQ(e->dispatcher(e, effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategSynth);
    EXPECT_EQ(e->dispatcher(e, 9999, 0, 0, nullptr, 0.0f), 0);  // unknown opcode

    // Parameters have a function pointer of their own in the record and do not pass through the
    // dispatcher.
    e->setParameter(e, 1, 0.25f);
    EXPECT_EQ(plugin.parameterCalls, (std::vector<std::pair<int32_t, float>>{{1, 0.25f}}));
}

TEST(Dispatcher, CloseDeletesThePlugin) {
    // Recorders destroyed in other tests have raised the count, so it starts again from 0 here.
    Recorder::destroyed = 0;
    // On the heap because effClose deletes the object; one on the stack would be destroyed twice.
    // Neither plugin nor e may be used after the call.
    auto* plugin = new Recorder;
    AEffect* e = plugin->getAeffect();
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(Recorder::destroyed, 1);
}

struct HostLog {
    std::vector<std::vector<intptr_t>> calls;  // opcode, index, value
    std::vector<float> opts;
};
// The callback is a plain function pointer and cannot carry a test's data, so the log and the
// answer to give are reached through globals.
HostLog* hostLog = nullptr;
intptr_t hostAnswer = 0;

intptr_t KAVO_VSTCALL recordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t value, void*,
                                    float opt) {
    hostLog->calls.push_back({opcode, index, value});
    hostLog->opts.push_back(opt);
    return hostAnswer;
}

TEST(HostCalls, AutomationAndMidiRequestsReachTheHost) {
    HostLog log;
    // Set before the plug-in is built, so a host call made while constructing it would be logged
    // as well and upset the count of six.
    hostLog = &log;
    Recorder plugin(recordingHost);
    // Has two effects, both checked: the plug-in's own parameter is set, and the host is told the
    // new value.
    plugin.setParameterAutomated(2, 0.75f);
    EXPECT_EQ(plugin.parameterCalls, (std::vector<std::pair<int32_t, float>>{{2, 0.75f}}));
    plugin.wantEvents();
    plugin.beginEdit(7);
    plugin.endEdit(7);
    // The callback's answer decides the result: 1 means that the host resized the window, 0 that
    // it did not.
    hostAnswer = 1;
    EXPECT_TRUE(plugin.sizeWindow(1410, 336));
    hostAnswer = 0;
    EXPECT_FALSE(plugin.sizeWindow(1880, 448));  // a host that cannot resize
    EXPECT_FALSE(plugin.sizeWindow(0, 448));     // never asked for
    // Automation, the MIDI request, two edit calls and two sizes make six; the width of 0 must not
    // have reached the host. It is an ASSERT because the lines below index into the log.
    ASSERT_EQ(log.calls.size(), 6u);
    EXPECT_EQ(log.calls[0], (std::vector<intptr_t>{audioMasterAutomate, 2, 0}));
    EXPECT_EQ(log.opts[0], 0.75f);  // the value travels in the float argument
    EXPECT_EQ(log.calls[1], (std::vector<intptr_t>{audioMasterWantMidi, 0, 1}));
    EXPECT_EQ(log.calls[2], (std::vector<intptr_t>{audioMasterBeginEdit, 7, 0}));
    EXPECT_EQ(log.calls[3], (std::vector<intptr_t>{audioMasterEndEdit, 7, 0}));
    // Width in the index, height in the value.
    EXPECT_EQ(log.calls[4], (std::vector<intptr_t>{audioMasterSizeWindow, 1410, 336}));
    EXPECT_EQ(log.calls[5], (std::vector<intptr_t>{audioMasterSizeWindow, 1880, 448}));
    // The plug-in is destroyed after this, at the end of the test, so its destructor must not call
    // the host.
    hostLog = nullptr;

    Recorder alone;  // no host: calls answer 0 and go nowhere
    EXPECT_EQ(alone.callHost(audioMasterVersion), 0);
    alone.setParameterAutomated(0, 1.0f);
    // Without a host the automated change must still set the plug-in's own parameter.
    EXPECT_EQ(alone.parameterCalls.size(), 1u);
}

TEST(Record, PointsBackAtItsObject) {
    Recorder plugin;
    const AEffect* e = plugin.getAeffect();
    EXPECT_EQ(e->magic, kEffectMagic);
    // A host passes just the record back, so this pointer is how a call finds its way to the C++
    // object.
    EXPECT_EQ(e->object, &plugin);
    EXPECT_EQ(e->numPrograms, 4);
    EXPECT_EQ(e->numParams, 3);
    EXPECT_EQ(e->user, nullptr);
    EXPECT_FLOAT_EQ(e->ioRatio, 1.0f);
    // The flag has to follow the editor: clear without one, set once it is attached and clear
    // again after it is taken away, since hosts read it to decide whether to offer a window.
    EXPECT_EQ(e->flags & effFlagsHasEditor, 0);
    plugin.setEditor(new AEffEditor(&plugin));
    EXPECT_NE(e->flags & effFlagsHasEditor, 0);
    ERect* rect = nullptr;
    // With an editor attached the call answers 1 and fills in the rectangle. The pointer starts as
    // null, so it shows whether anything was stored.
    EXPECT_EQ(plugin.dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
    EXPECT_NE(rect, nullptr);
    plugin.setEditor(nullptr);
    EXPECT_EQ(e->flags & effFlagsHasEditor, 0);
}

}  // namespace
}  // namespace vst
