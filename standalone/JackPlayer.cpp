/*
 * Runs the plug-in as a JACK client. Opening makes the client and its ports, registers the
 * callbacks and starts the plug-in; activation is a separate step, after which JACK begins calling
 * process. Each period gathers MIDI from the ring and the port into the event queue, which then
 * alternates between delivering lists and rendering into the port buffers. Counters and the
 * shutdown flag are atomics, so other threads can read them while the callbacks run.
 */
#include "standalone/JackPlayer.h"

#include <jack/midiport.h>
#include <unistd.h>

#include <cstring>

namespace kavo {

std::unique_ptr<JackPlayer> JackPlayer::open(const std::string& clientName, PluginHost& plugin,
                                             MidiRing* alsa, int wakeFd, std::string& error) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (client == nullptr) {
        if (status & JackServerFailed)
            error = "no JACK server is running: start JACK or PipeWire's JACK, e.g. `pw-jack kavo60`";
        else if (status & JackNameNotUnique)
            error = "the JACK client name \"" + clientName + "\" is taken; give another with --name";
        else
            error = "cannot open a JACK client (status 0x" + std::to_string(unsigned(status)) +
                    "): start JACK or PipeWire's JACK, e.g. `pw-jack kavo60`";
        return nullptr;
    }
    // The player owns the client from here, so a failed port needs no clean-up of its own: the
    // destructor closes the client, and its ports go with it. The plug-in is only referenced and
    // must outlive the player.
    std::unique_ptr<JackPlayer> player(new JackPlayer(client, plugin, alsa, wakeFd));
    player->midiIn = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    player->left = jack_port_register(client, "out_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    player->right = jack_port_register(client, "out_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (player->midiIn == nullptr || player->left == nullptr || player->right == nullptr) {
        error = "cannot make the JACK ports";
        return nullptr;
    }
    JackPlayer* self = player.get();
    // JACK takes callbacks only from a client that is not yet active, so they are all set here,
    // before activate can be called.
    jack_set_process_callback(client, &JackPlayer::onProcess, self);
    jack_set_buffer_size_callback(client, &JackPlayer::onBufferSize, self);
    jack_set_sample_rate_callback(client, &JackPlayer::onSampleRate, self);
    jack_set_xrun_callback(client, &JackPlayer::onXrun, self);
    jack_on_info_shutdown(client, &JackPlayer::onShutdown, self);
    // Stored before the plug-in starts and before activation, so a callback that merely repeats
    // the current rate or period finds it unchanged and causes no restart.
    player->rate = double(jack_get_sample_rate(client));
    player->frames = int(jack_get_buffer_size(client));
    plugin.start(player->rate.load(), player->frames.load());
    return player;
}

JackPlayer::JackPlayer(jack_client_t* client, PluginHost& plugin, MidiRing* alsa, int wakeFd)
    : client(client), plugin(plugin), alsa(alsa), wakeFd(wakeFd) {}

JackPlayer::~JackPlayer() {
    // A client whose server is gone only needs closing; deactivating would
    // talk to a server that no longer answers.
    if (active && !gone) jack_deactivate(client);
    jack_client_close(client);
}

bool JackPlayer::activate(std::string& error) {
    if (jack_activate(client) != 0) {
        error = "the JACK server refused to start the client";
        return false;
    }
    // Set only on success, so after a refused start the destructor closes the client without
    // deactivating it.
    active = true;
    return true;
}

std::string JackPlayer::name() const {
    return jack_get_client_name(client);
}

namespace {

std::vector<std::string> portsOf(jack_client_t* client, const char* type, unsigned long flags) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, type, flags);
    if (ports == nullptr) return names;
    // JACK ends the array with a null pointer and gives no count. The names are copied because the
    // array is released with jack_free just after.
    for (const char** p = ports; *p != nullptr; ++p) names.push_back(*p);
    jack_free(ports);
    return names;
}

}  // namespace

bool JackPlayer::hasPhysicalMidi() {
    return !portsOf(client, JACK_DEFAULT_MIDI_TYPE, JackPortIsPhysical | JackPortIsOutput).empty();
}

std::vector<std::string> JackPlayer::connectPhysical() {
    std::vector<std::string> made;
    auto connect = [&](const std::string& from, const std::string& to) {
        const int result = jack_connect(client, from.c_str(), to.c_str());
        // A connection that already existed counts as made, so it is listed too. Other failures
        // are left out of the result.
        if (result == 0 || result == EEXIST) made.push_back(from + " -> " + to);
    };
    const std::vector<std::string> playback =
        portsOf(client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (!playback.empty()) {
        connect(jack_port_name(left), playback[0]);
        // With a single playback port both outputs go to it, and JACK mixes them there.
        connect(jack_port_name(right), playback.size() > 1 ? playback[1] : playback[0]);
    }
    for (const std::string& keyboard :
         portsOf(client, JACK_DEFAULT_MIDI_TYPE, JackPortIsPhysical | JackPortIsOutput))
        connect(keyboard, jack_port_name(midiIn));
    return made;
}

int JackPlayer::onProcess(jack_nframes_t frames, void* self) {
    return static_cast<JackPlayer*>(self)->process(frames);
}

int JackPlayer::process(jack_nframes_t count) {
    const int n = int(count);
    auto* out0 = static_cast<float*>(jack_port_get_buffer(left, count));
    auto* out1 = static_cast<float*>(jack_port_get_buffer(right, count));
    void* midi = jack_port_get_buffer(midiIn, count);
    const uint64_t lostBefore = events.lost();
    // The ring must be read before the port. Its messages carry no time and go in at frame 0;
    // queued after a port event at frame 300, they would be moved up to 300 to keep the order.
    if (alsa != nullptr) {
        // Room is checked before the pop, so when the queue is full the remaining messages stay in
        // the ring for the next period.
        MidiMessage message;
        while (events.pending() < BlockEvents::kPendingCapacity && alsa->pop(message)) events.add(0, message);
    }
    if (midi != nullptr) {
        const uint32_t received = jack_midi_get_event_count(midi);
        for (uint32_t i = 0; i < received; ++i) {
            jack_midi_event_t event;
            MidiMessage message;
            if (jack_midi_event_get(&event, midi, i) != 0 ||
                !parseChannelMessage(event.buffer, event.size, message)) {
                malformedCount.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            // Keeps the event inside this period: with 256 frames, a time of 256 or more becomes
            // 255.
            const int frame = int(event.time) < n ? int(event.time) : n - 1;
            events.add(frame, message);
        }
    }
    // The queue's own total is a plain number belonging to this thread; other threads read this
    // atomic copy, written only when something was lost.
    if (events.lost() != lostBefore) lostCount.store(events.lost(), std::memory_order_relaxed);
    // The offsets run from the start of the period, so each stretch is written straight to its
    // place in the port buffers, and together they cover all n frames.
    events.play(
        n, [&](vst::VstEvents* list) { plugin.processEventsNow(list); },
        [&](int offset, int length) { plugin.process(out0 + offset, out1 + offset, length); });
    return 0;
}

// JACK calls this with the process callback stopped, before the first
// period of the new size.
int JackPlayer::onBufferSize(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackPlayer*>(arg);
    if (int(frames) == self->frames.load()) return 0;
    self->frames = int(frames);
    self->plugin.restart(self->rate.load(), int(frames));
    return 0;
}

int JackPlayer::onSampleRate(jack_nframes_t rate, void* arg) {
    auto* self = static_cast<JackPlayer*>(arg);
    if (double(rate) == self->rate.load()) return 0;
    self->rate = double(rate);
    self->plugin.restart(double(rate), self->frames.load());
    return 0;
}

int JackPlayer::onXrun(void* self) {
    static_cast<JackPlayer*>(self)->xrunCount.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Runs like a signal handler: copies the reason, raises the flag and wakes
// the main loop, nothing else.
void JackPlayer::onShutdown(jack_status_t, const char* why, void* arg) {
    auto* self = static_cast<JackPlayer*>(arg);
    if (why != nullptr) {
        size_t i = 0;
        // Stops at 255 characters to leave room for the closing zero.
        for (; why[i] != '\0' && i + 1 < sizeof self->reason; ++i) self->reason[i] = why[i];
        self->reason[i] = '\0';
    }
    // Raised after the text is complete, so a reader that sees the flag first can then read the
    // whole reason.
    self->gone = true;
    const char wake = 1;
    if (self->wakeFd >= 0) (void)!::write(self->wakeFd, &wake, 1);
}

}  // namespace kavo
