// The JACK client that plays the plug-in: a MIDI input port "midi_in" and
// two audio outputs "out_left" and "out_right". Its process callback runs
// on JACK's real-time thread and only moves data: the period's MIDI (from
// the port, and from the ALSA ring) into a list made at start-up, the
// plug-in's calls, its output straight into the port buffers. It never
// allocates, prints or waits on anything but the plug-in's own lock, taken
// inside the plug-in's calls.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "standalone/BlockEvents.h"
#include "standalone/MidiRing.h"
#include "tools/PluginHost.h"

namespace kavo {

class JackPlayer {
public:
    // Connects to the server as `clientName` (never starting one), makes
    // the ports and starts the plug-in at the server's rate and period.
    // Null with `error` set when there is no server or a port cannot be
    // made. `wakeFd` is written one byte when the server goes away, so a
    // loop polling it notices at once.
    static std::unique_ptr<JackPlayer> open(const std::string& clientName, PluginHost& plugin, MidiRing* alsa,
                                            int wakeFd, std::string& error);
    ~JackPlayer();  // deactivates (unless the server is gone) and closes
    JackPlayer(const JackPlayer&) = delete;
    JackPlayer& operator=(const JackPlayer&) = delete;

    bool activate(std::string& error);
    // --connect: the outputs to the first two physical playback ports, and
    // every physical MIDI output to the input. What was connected, as
    // "from -> to" lines.
    std::vector<std::string> connectPhysical();
    // Whether the server shows MIDI hardware of its own (physical MIDI
    // outputs): then the same keyboard is not also taken from ALSA.
    bool hasPhysicalMidi();

    std::string name() const;  // the name the server gave the client
    double sampleRate() const { return rate.load(); }
    int bufferSize() const { return frames.load(); }
    uint64_t xruns() const { return xrunCount.load(); }
    uint64_t malformed() const { return malformedCount.load(); }
    uint64_t lost() const { return lostCount.load(); }

    bool serverGone() const { return gone.load(); }
    const char* goneReason() const { return reason; }

private:
    JackPlayer(jack_client_t* client, PluginHost& plugin, MidiRing* alsa, int wakeFd);
    static int onProcess(jack_nframes_t frames, void* self);
    static int onBufferSize(jack_nframes_t frames, void* self);
    static int onSampleRate(jack_nframes_t rate, void* self);
    static int onXrun(void* self);
    static void onShutdown(jack_status_t code, const char* reason, void* self);
    int process(jack_nframes_t frames);

    jack_client_t* client;
    PluginHost& plugin;
    MidiRing* alsa;
    int wakeFd;
    jack_port_t* midiIn = nullptr;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
    BlockEvents events;
    bool active = false;
    std::atomic<double> rate{0.0};
    std::atomic<int> frames{0};
    std::atomic<uint64_t> xrunCount{0};
    std::atomic<uint64_t> malformedCount{0};
    std::atomic<uint64_t> lostCount{0};
    std::atomic<bool> gone{false};
    char reason[256] = {};
};

}  // namespace kavo
