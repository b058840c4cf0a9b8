// Plays a sequence through a loaded plug-in with sample accuracy and hands
// the audio on block by block. The instrument applies every MIDI event at the
// start of the block it arrives in, so host blocks are split at each event's
// frame. After the sequence ends the render goes on until the output has
// stayed below a threshold for a while (the last release has died away) or
// a tail limit is reached.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/PluginHost.h"
#include "tools/Sequence.h"

namespace kavo {

struct RenderOptions {
    double sampleRate = 44100.0;                         // Hz; the host must have been started with it
    int blockSize = 512;                                 // largest block in frames
    double tailLimit = 20.0;                             // seconds after the sequence end, at most
    double silenceThreshold = 1e-5;                      // -100 dBFS on both channels
    double silenceHold = 0.25;                           // seconds below the threshold that end the render
    double maxSeconds = 1800.0;                          // longer sequences are refused
    const volatile std::sig_atomic_t* cancel = nullptr;  // set from a signal handler to stop
};

struct RenderStats {
    int64_t frames = 0;
    float peak = 0.0f;    // largest absolute sample
    int64_t clipped = 0;  // samples above full scale, either channel
    bool endedBySilence = false;
    int notesHeldAtEnd = 0;  // notes the sequence left on; released by controller 123
    int eventsSent = 0;
};

// Receives each rendered block; returns false to stop (the sink keeps its
// own error text).
using AudioSink = std::function<bool(const float* left, const float* right, int frames)>;
// Seconds rendered so far, the sequence length in seconds, and whether the
// release tail is being rendered.
using RenderProgress = std::function<void(double rendered, double length, bool tail)>;

// `host` must have been started with options.sampleRate and a block of at
// least options.blockSize. False with `error` set when the sequence is too
// long, the sink refused a block or the render was cancelled.
bool renderSequence(PluginHost& host, const Sequence& sequence, const RenderOptions& options,
                    const AudioSink& sink, const RenderProgress& progress, RenderStats& stats,
                    std::string& error);

}  // namespace kavo
