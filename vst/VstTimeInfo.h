// The transport record a host hands out for audioMasterGetTime: where the
// song is (in samples and in quarter notes), how fast it runs, the bar and
// loop positions and the time signature, with flags saying which fields hold
// valid values. Plain C layout, written from the binary interface hosts
// provide; the offsets are checked at the end of this file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst {

struct VstTimeInfo {
    double samplePos;            // song position in samples, always valid
    double sampleRate;           // Hz, always valid
    double nanoSeconds;          // system time, kVstNanosValid
    double ppqPos;               // song position in quarter notes, kVstPpqPosValid
    double tempo;                // beats per minute, kVstTempoValid
    double barStartPos;          // quarter-note position of the last bar start, kVstBarsValid
    double cycleStartPos;        // loop start in quarter notes, kVstCyclePosValid
    double cycleEndPos;          // loop end in quarter notes, kVstCyclePosValid
    int32_t timeSigNumerator;    // kVstTimeSigValid
    int32_t timeSigDenominator;  // kVstTimeSigValid
    int32_t smpteOffset;         // kVstSmpteValid
    int32_t smpteFrameRate;      // kVstSmpteValid
    int32_t samplesToNextClock;  // to the next MIDI clock (24 per quarter), kVstClockValid
    int32_t flags;               // TimeInfoFlags
};

enum TimeInfoFlags : int32_t {
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, flags) == 84, "VstTimeInfo layout");
static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo size");

}  // namespace vst
