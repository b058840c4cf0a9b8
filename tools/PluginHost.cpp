/*
 * Loads a VST 2 library, checks the record its entry point returns, and drives it through the
 * function pointers in that record. load creates the host and opens the plug-in, start sizes the
 * buffers and switches it on, sendMidi and process then run block by block, and the destructor
 * undoes it all. Set-up and query calls go through a short-lived OutputSilencer, which redirects
 * the process's standard streams under a lock. The calls meant for the audio thread go straight to
 * the plug-in instead, because locking, flushing and duplicating descriptors have no place there.
 */
#include "tools/PluginHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "hostkit/EventList.h"
#include "hostkit/PluginCalls.h"

namespace kavo {

namespace {

// The one redirection all live silencers share, and the original streams.
std::mutex silenceLock;
// Counts live active silencers. The saved descriptors are -1 whenever there is nothing to restore;
// silenceLock guards all three.
int silenceDepth = 0;
int savedOut = -1;
int savedErr = -1;

}  // namespace

OutputSilencer::OutputSilencer(bool active) : active(active) {
    if (!active) return;
    std::lock_guard<std::mutex> guard(silenceLock);
    if (silenceDepth++ > 0) return;
    // Text the host has already buffered must reach the real streams before they are redirected.
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The depth stays counted and the saved descriptors stay -1, so the destructor still balances
    // and restores nothing.
    if (null < 0) return;
    // A minimum of 3 keeps the copies clear of the standard descriptor numbers, and close-on-exec
    // keeps them from child programs.
    savedOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    savedErr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // Redirects only a stream whose copy was made, since the other could not be restored.
    if (savedOut >= 0) ::dup2(null, STDOUT_FILENO);
    if (savedErr >= 0) ::dup2(null, STDERR_FILENO);
    ::close(null);
}

OutputSilencer::~OutputSilencer() {
    if (!active) return;
    std::lock_guard<std::mutex> guard(silenceLock);
    if (--silenceDepth > 0) return;
    // Whatever the plug-in left in the stdio buffers belongs to /dev/null too.
    std::fflush(stdout);
    std::fflush(stderr);
    if (savedOut >= 0) {
        ::dup2(savedOut, STDOUT_FILENO);
        ::close(savedOut);
        savedOut = -1;
    }
    if (savedErr >= 0) {
        ::dup2(savedErr, STDERR_FILENO);
        ::close(savedErr);
        savedErr = -1;
    }
}

std::unique_ptr<PluginHost> PluginHost::load(const std::string& givenPath, bool showPluginOutput,
                                             std::string& error, const char* hostName) {
    // dlopen searches the library path for a bare name; a plug-in named on
    // the command line means the file of that name.
    const std::string path = givenPath.find('/') == std::string::npos ? "./" + givenPath : givenPath;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot load plug-in " + givenPath + ": " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot load plug-in " + givenPath + ": it is a directory";
        return nullptr;
    }

    // From here each failure simply returns: destroying host closes the library if it is open, and
    // calls effClose if effect is still set.
    std::unique_ptr<PluginHost> host(new PluginHost());
    host->quiet = !showPluginOutput;
    // Our instrument keeps its trace log quiet unless this names the levels
    // to write; a level the user chose is kept.
    if (showPluginOutput) ::setenv("KAVO60_LOG", "all", 0);
    // Set before the entry point runs, because a plug-in may query its host while it is being
    // created.
    host->core.setProduct(hostName);
    bool opened = false;
    std::string why;
    {
        OutputSilencer silence(host->quiet);
        opened = host->library.open(path, why);
    }
    if (!opened) {
        error = "cannot load plug-in " + givenPath + ": " + why;
        return nullptr;
    }
    const hostkit::EntryPoint entry = host->library.entryPoint({"VSTPluginMain", "main"});
    if (entry == nullptr) {
        error = givenPath + " is not a VST 2 plug-in: it exports neither VSTPluginMain nor main";
        return nullptr;
    }
    {
        OutputSilencer silence(host->quiet);
        host->effect = host->core.create(entry);
    }
    vst::AEffect* effect = host->effect;
    if (effect == nullptr) {
        error = "the entry point of " + givenPath + " returned no plug-in";
        return nullptr;
    }
    if (effect->magic != vst::kEffectMagic) {
        host->effect = nullptr;  // not a record we may call into
        error = givenPath + " is not a VST 2 plug-in: the record its entry point returned has no VstP mark";
        return nullptr;
    }
    // start and process rely on these limits for buffer sizes and on at least one audio call being
    // present; zero inputs are allowed.
    if (effect->dispatcher == nullptr || effect->numOutputs < 1 || effect->numOutputs > 64 ||
        effect->numInputs < 0 || effect->numInputs > 64 || effect->numParams < 0 ||
        effect->numParams > 100000 || effect->numPrograms < 0 || effect->numPrograms > 100000 ||
        (effect->processReplacing == nullptr && effect->process == nullptr)) {
        // Clearing effect keeps the destructor from calling through this record.
        host->effect = nullptr;
        error = givenPath +
                ": the plug-in record is not usable (no dispatcher, no audio call, or bad channel, "
                "parameter or program counts)";
        return nullptr;
    }
    host->dispatch(vst::effOpen);
    return host;
}

// The plug-in has to be closed while its code is still loaded, so the library goes last; effect is
// dead after effClose.
PluginHost::~PluginHost() {
    if (effect != nullptr) {
        OutputSilencer silence(quiet);
        if (running) effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);  // the plug-in deletes itself
        effect = nullptr;
    }
    if (library.isOpen()) {
        OutputSilencer silence(quiet);
        library.close();
    }
}

intptr_t PluginHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    OutputSilencer silence(quiet);
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void PluginHost::start(double sampleRate, int maxBlock) {
    core.setAudio(sampleRate, maxBlock);
    // The buffers are made again only when they must grow, so that a
    // restart at the same block size leaves what process() uses alone.
    if (!outputs || maxBlock > scratchBlock) {
        // A mono plug-in still gets two slots, because process fills both.
        outputCount = std::max(2, effect->numOutputs);
        inputCount = effect->numInputs;
        // process supplies the first two outputs, so scratch holds the rest. With 4 outputs, 2
        // inputs and 512 frames that is 2048 floats: outputs 2 and 3 at 0 and 512, inputs at 1024
        // and 1536. The trailing () zeroes them, which makes the inputs silent.
        const int scratchChannels = (outputCount - 2) + inputCount;
        scratch.reset(new float[static_cast<size_t>(std::max(1, scratchChannels)) * maxBlock]());
        outputs.reset(new float*[outputCount]);
        inputs.reset(new float*[std::max(1, inputCount)]);
        for (int i = 2; i < outputCount; ++i)
            outputs[i] = scratch.get() + static_cast<size_t>(i - 2) * maxBlock;
        for (int i = 0; i < inputCount; ++i)
            inputs[i] = scratch.get() + static_cast<size_t>(outputCount - 2 + i) * maxBlock;
        scratchBlock = maxBlock;
    }
    {
        OutputSilencer silence(quiet);
        hostkit::start(effect, static_cast<float>(sampleRate), maxBlock);
    }
    running = true;
}

void PluginHost::sendMidi(const uint8_t (*messages)[3], const uint8_t* sizes, int count) {
    if (count <= 0) return;
    hostkit::EventList events(count);
    // Blocks are split so that every event starts one.
    for (int i = 0; i < count; ++i) events.add(messages[i], sizes[i]);
    dispatch(vst::effProcessEvents, 0, 0, events.list());
}

void PluginHost::process(float* left, float* right, int frames) {
    // The plug-in writes directly into the caller's buffers. start must have run first, as it
    // makes the pointer arrays.
    outputs[0] = left;
    outputs[1] = right;
    const bool replacing = effect->processReplacing != nullptr;
    if (!replacing) {
        // The older process call adds to its outputs, so they are zeroed first.
        for (int i = 0; i < outputCount; ++i) std::fill(outputs[i], outputs[i] + frames, 0.0f);
    }
    (replacing ? effect->processReplacing : effect->process)(effect, inputs.get(), outputs.get(), frames);
    // A mono plug-in leaves right unwritten, so it gets a copy of left.
    if (effect->numOutputs == 1) std::copy(left, left + frames, right);
}

void PluginHost::idle() {
    // Plug-ins hold back what their audio thread logs until a call from
    // another thread; the host's idle call is one. Nothing to show when the
    // plug-in's output is hidden.
    if (!quiet) effect->dispatcher(effect, vst::effIdle, 0, 0, nullptr, 0.0f);
}

void PluginHost::processEventsNow(vst::VstEvents* events) {
    // Bypasses dispatch, whose silencer would take a lock and flush the streams when output is
    // hidden.
    effect->dispatcher(effect, vst::effProcessEvents, 0, 0, events, 0.0f);
}

void PluginHost::restart(double sampleRate, int maxBlock) {
    if (running) dispatch(vst::effMainsChanged, 0, 0);
    running = false;
    start(sampleRate, maxBlock);
}

void PluginHost::processBlock(vst::VstEvents* events, float* left, float* right, int frames) {
    if (events != nullptr && events->numEvents > 0) processEventsNow(events);
    process(left, right, frames);
}

std::string PluginHost::textOf(int32_t opcode, int index, intptr_t* answer) {
    OutputSilencer silence(quiet);
    return hostkit::text(effect, opcode, index, 0, answer);
}

std::string PluginHost::text(int32_t opcode) {
    return textOf(opcode, 0);
}

std::string PluginHost::parameterName(int index) {
    return textOf(vst::effGetParamName, index);
}

std::string PluginHost::parameterLabel(int index) {
    return textOf(vst::effGetParamLabel, index);
}

std::string PluginHost::parameterDisplay(int index) {
    return textOf(vst::effGetParamDisplay, index);
}

float PluginHost::parameter(int index) {
    OutputSilencer silence(quiet);
    // load does not require the parameter calls, so a missing one reads as 0.
    return effect->getParameter != nullptr ? effect->getParameter(effect, index) : 0.0f;
}

void PluginHost::setParameter(int index, float value) {
    OutputSilencer silence(quiet);
    if (effect->setParameter != nullptr) effect->setParameter(effect, index, value);
}

std::string PluginHost::programName(int index) {
    intptr_t answer = 0;
    std::string name = textOf(vst::effGetProgramNameIndexed, index, &answer);
    // A zero answer means the plug-in did not supply a name, so the text is dropped.
    return answer != 0 ? name : "";
}

void PluginHost::setProgram(int index) {
    // effSetProgram takes the program number in the value argument, not in index.
    dispatch(vst::effSetProgram, 0, index);
}

int PluginHost::program() {
    return static_cast<int>(dispatch(vst::effGetProgram));
}

}  // namespace kavo
