// The VST 2 binary interface as hosts see it: the plug-in record, the event
// records, and the opcode numbers of both call directions. Plain C layout,
// written from the published binary interface; the offsets are checked for
// 32-bit and 64-bit pointers at the end of this file.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define KAVO_VSTCALL __cdecl
#else
#define KAVO_VSTCALL
#endif

namespace vst {

struct AEffect;

using HostCallback = intptr_t(KAVO_VSTCALL*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                             void* ptr, float opt);
using DispatcherProc = intptr_t(KAVO_VSTCALL*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                               void* ptr, float opt);
using ProcessProc = void(KAVO_VSTCALL*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void(KAVO_VSTCALL*)(AEffect* effect, double** inputs, double** outputs,
                                              int32_t frames);
using SetParameterProc = void(KAVO_VSTCALL*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float(KAVO_VSTCALL*)(AEffect* effect, int32_t index);

constexpr int32_t fourCharCode(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

constexpr int32_t kEffectMagic = fourCharCode('V', 's', 't', 'P');

struct AEffect {
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process;  // accumulating process, kept for old hosts
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;  // the plug-in object behind the record
    void* user;    // free for the host
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

enum EffectFlags : int32_t {
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1,
    effFlagsHasVu = 1 << 2,
    effFlagsCanMono = 1 << 3,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host to plug-in, through AEffect::dispatcher.
enum EffectOpcode : int32_t {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effCopyProgram = 30,
    effGetPlugCategory = 35,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effGetMidiProgramName = 66,
    effGetCurrentMidiProgram = 67,
    effGetMidiProgramCategory = 68,
    effHasMidiProgramsChanged = 69,
    effStartProcess = 71,
    effStopProcess = 72,
};

// Plug-in to host, through the host callback.
enum HostOpcode : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterCanDo = 37,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum PlugCategory : int32_t { kPlugCategUnknown = 0, kPlugCategEffect = 1, kPlugCategSynth = 2 };

// String lengths hosts allocate by convention (text buffers are often larger).
enum StringLengths : int32_t {
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
};

// What effGetParameterProperties fills in for one parameter (index: the
// parameter; ptr: this record). Hosts read the flags to tell switches and
// stepped controls from continuous ones.
enum ParameterFlags : int32_t {
    kParameterIsSwitch = 1 << 0,
    kParameterUsesIntegerMinMax = 1 << 1,
    kParameterUsesFloatStep = 1 << 2,
    kParameterUsesIntStep = 1 << 3,
    kParameterSupportsDisplayIndex = 1 << 4,
    kParameterSupportsDisplayCategory = 1 << 5,
    kParameterCanRamp = 1 << 6,
};

struct ParameterProperties {
    float stepFloat;  // with kParameterUsesFloatStep, in host units 0..1
    float smallStepFloat;
    float largeStepFloat;
    char label[64];  // long name
    int32_t flags;
    int32_t minInteger;  // with kParameterUsesIntegerMinMax
    int32_t maxInteger;
    int32_t stepInteger;  // with kParameterUsesIntStep
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;  // with kParameterSupportsDisplayIndex
    int16_t category;      // with kParameterSupportsDisplayCategory
    int16_t parametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

// MIDI program names, asked per MIDI channel (index: channel 0..15). The
// host sets thisProgramIndex (or thisCategoryIndex) and the plug-in fills
// in the rest.
enum MidiProgramFlags : int32_t { kMidiIsOmni = 1 };

struct MidiProgramName {
    int32_t thisProgramIndex;  // 0 .. the count the plug-in answers - 1
    char name[64];
    char midiProgram;  // the program change number, -1 for none
    char midiBankMsb;  // -1 for none
    char midiBankLsb;
    char reserved;
    int32_t parentCategoryIndex;  // -1 for none
    int32_t flags;
};

struct MidiProgramCategory {
    int32_t thisCategoryIndex;
    char name[64];
    int32_t parentCategoryIndex;  // -1 for none
    int32_t flags;
};

enum EventType : int32_t { kVstMidiType = 1, kVstSysExType = 6 };

struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

struct VstMidiEvent {
    int32_t type;  // kVstMidiType
    int32_t byteSize;
    int32_t deltaFrames;  // position in the block
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];  // status, data 1, data 2, 0
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// The host allocates as many event pointers as numEvents says.
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};

// Editor rectangle, 16-bit fields.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// Layout checks: the record must be bit-for-bit what 32-bit and 64-bit hosts
// expect.
#define KAVO_P(n32, n64) (sizeof(void*) == 8 ? (n64) : (n32))
static_assert(offsetof(AEffect, magic) == 0, "AEffect layout");
static_assert(offsetof(AEffect, dispatcher) == KAVO_P(4, 8), "AEffect layout");
static_assert(offsetof(AEffect, process) == KAVO_P(8, 16), "AEffect layout");
static_assert(offsetof(AEffect, setParameter) == KAVO_P(12, 24), "AEffect layout");
static_assert(offsetof(AEffect, getParameter) == KAVO_P(16, 32), "AEffect layout");
static_assert(offsetof(AEffect, numPrograms) == KAVO_P(20, 40), "AEffect layout");
static_assert(offsetof(AEffect, numParams) == KAVO_P(24, 44), "AEffect layout");
static_assert(offsetof(AEffect, numInputs) == KAVO_P(28, 48), "AEffect layout");
static_assert(offsetof(AEffect, numOutputs) == KAVO_P(32, 52), "AEffect layout");
static_assert(offsetof(AEffect, flags) == KAVO_P(36, 56), "AEffect layout");
static_assert(offsetof(AEffect, reserved1) == KAVO_P(40, 64), "AEffect layout");
static_assert(offsetof(AEffect, reserved2) == KAVO_P(44, 72), "AEffect layout");
static_assert(offsetof(AEffect, initialDelay) == KAVO_P(48, 80), "AEffect layout");
static_assert(offsetof(AEffect, realQualities) == KAVO_P(52, 84), "AEffect layout");
static_assert(offsetof(AEffect, offQualities) == KAVO_P(56, 88), "AEffect layout");
static_assert(offsetof(AEffect, ioRatio) == KAVO_P(60, 92), "AEffect layout");
static_assert(offsetof(AEffect, object) == KAVO_P(64, 96), "AEffect layout");
static_assert(offsetof(AEffect, user) == KAVO_P(68, 104), "AEffect layout");
static_assert(offsetof(AEffect, uniqueID) == KAVO_P(72, 112), "AEffect layout");
static_assert(offsetof(AEffect, version) == KAVO_P(76, 116), "AEffect layout");
static_assert(offsetof(AEffect, processReplacing) == KAVO_P(80, 120), "AEffect layout");
static_assert(offsetof(AEffect, processDoubleReplacing) == KAVO_P(84, 128), "AEffect layout");
static_assert(offsetof(AEffect, future) == KAVO_P(88, 136), "AEffect layout");
static_assert(sizeof(AEffect) == KAVO_P(144, 192), "AEffect size");
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent size");
static_assert(sizeof(VstEvent) == 32, "VstEvent size");
static_assert(offsetof(VstEvents, events) == KAVO_P(8, 16), "VstEvents layout");
static_assert(sizeof(ERect) == 8, "ERect size");
static_assert(sizeof(ParameterProperties) == 152, "ParameterProperties size");
static_assert(offsetof(ParameterProperties, flags) == 76, "ParameterProperties layout");
static_assert(offsetof(ParameterProperties, shortLabel) == 96, "ParameterProperties layout");
static_assert(offsetof(ParameterProperties, categoryLabel) == 112, "ParameterProperties layout");
static_assert(sizeof(MidiProgramName) == 80, "MidiProgramName size");
static_assert(offsetof(MidiProgramName, parentCategoryIndex) == 72, "MidiProgramName layout");
static_assert(sizeof(MidiProgramCategory) == 76, "MidiProgramCategory size");
#undef KAVO_P

}  // namespace vst
