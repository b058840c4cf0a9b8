// The command-line host's side of the VST 2 interface: loads a plug-in
// library through its exported entry point, exactly as a sequencer does,
// answers its callback, and drives it through the dispatcher. Nothing of the
// instrument is linked in; only the binary interface of vst/AEffect.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hostkit/HostCore.h"
#include "hostkit/Library.h"
#include "vst/AEffect.h"

namespace kavo {

// While alive, standard output and standard error go to /dev/null (both are
// flushed first and restored afterwards), hiding the plug-in's trace lines.
// Inactive when `active` is false. Silencers on several threads at once
// share one redirection, made by the first and undone by the last, so the
// streams always come back.
class OutputSilencer {
public:
    explicit OutputSilencer(bool active);
    ~OutputSilencer();
    OutputSilencer(const OutputSilencer&) = delete;
    OutputSilencer& operator=(const OutputSilencer&) = delete;

private:
    bool active;
};

class PluginHost {
public:
    // Loads the library at `path` and creates the plug-in. On failure
    // returns null and puts a one-line reason into `error`. With
    // `showPluginOutput` false the plug-in's own output is hidden during
    // loading, set-up calls, event delivery and shutdown.
    // `hostName` is the product string the host reports to the plug-in.
    static std::unique_ptr<PluginHost> load(const std::string& path, bool showPluginOutput,
                                            std::string& error, const char* hostName = "kavo60-render");
    ~PluginHost();  // mains off, effClose, library unloaded

    // Sample rate in Hz and the largest block the host will ask for; then
    // switches the mains on (which makes the plug-in ask for MIDI).
    void start(double sampleRate, int maxBlock);

    // Sends `count` MIDI messages, all applied at the start of the next block.
    void sendMidi(const uint8_t (*messages)[3], const uint8_t* sizes, int count);
    // Renders `frames` (1..maxBlock) samples into the two channels. Safe on
    // a real-time thread: it allocates nothing, redirects no output and
    // takes no lock of the host's (the plug-in takes its own inside).
    void process(float* left, float* right, int frames);
    // effIdle, made from a thread that is not rendering: the renderer after
    // each block, the standalone program from its main loop. Does nothing
    // while the plug-in's output is hidden.
    void idle();
    // For a real-time thread, like process: hands a list the caller built
    // to effProcessEvents as it is.
    void processEventsNow(vst::VstEvents* events);

    // Switches the mains off and on again around a new sample rate and
    // largest block, as hosts do when the audio device changes. Not for
    // the audio thread. Allocates only for a larger block, so with the
    // block unchanged it may run beside process() on another thread.
    void restart(double sampleRate, int maxBlock);

    // A host that shows the editor in a window of its own answers the
    // plug-in's audioMasterSizeWindow; the size asked for waits here until
    // takeWindowSize collects it (false when nothing new was asked).
    void acceptWindowSizing(bool accept) { core.keepWindowSizes(accept); }
    bool takeWindowSize(int& width, int& height) { return core.takeWindowSize(width, height); }
    // One host block as a sequencer delivers it: the block's events (none
    // when `events` is null), then the audio call. Nothing is allocated and
    // the plug-in's output is not hidden here, so a caller can count exactly
    // this call; hide it around a whole run with OutputSilencer instead.
    void processBlock(vst::VstEvents* events, float* left, float* right, int frames);

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    int parameterCount() const { return effect->numParams; }
    int programCount() const { return effect->numPrograms; }
    std::string parameterName(int index);
    std::string parameterLabel(int index);
    std::string parameterDisplay(int index);
    float parameter(int index);
    void setParameter(int index, float value);
    std::string programName(int index);  // empty when the plug-in has none
    void setProgram(int index);
    int program();
    std::string text(int32_t opcode);  // effGetEffectName and the other string queries

    const vst::AEffect* record() const { return effect; }
    long automateCalls() const { return core.automateCalls(); }
    bool midiWanted() const { return core.midiWanted(); }

private:
    PluginHost() = default;
    std::string textOf(int32_t opcode, int index, intptr_t* answer = nullptr);

    // The callback's answers need no lock and allocate nothing, so the
    // plug-in may ask from the audio thread.
    hostkit::HostCore core;
    hostkit::Library library;
    vst::AEffect* effect = nullptr;
    bool quiet = true;
    bool running = false;
    // Output buffers as the plug-in record asks for (at least two), and
    // silent inputs if it has any.
    std::unique_ptr<float[]> scratch;
    std::unique_ptr<float*[]> outputs;
    std::unique_ptr<float*[]> inputs;
    int outputCount = 0;
    int inputCount = 0;
    int scratchBlock = 0;  // the largest block the buffers hold
};

}  // namespace kavo
