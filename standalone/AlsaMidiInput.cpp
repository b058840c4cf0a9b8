/*
 * Turns ALSA sequencer events into MIDI messages and passes them to the audio side through the
 * ring. Opening builds the client, its port and the stop pipe, subscribes to hardware if asked,
 * and starts the reader thread last. That thread sleeps in poll, empties the sequencer, converts
 * each event and pushes the result. The destructor sets the stop flag, wakes the thread through
 * the pipe and joins it before closing anything it uses.
 */
#include "standalone/AlsaMidiInput.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kavo {

bool messageFromSequencerEvent(const snd_seq_event_t& event, MidiMessage& message) {
    auto inRange = [](int value, int high) { return value >= 0 && value <= high; };
    // Cleared first, so a refused event leaves a default message and no bytes of an earlier one.
    message = MidiMessage{};
    int status = 0, data1 = 0, data2 = 0, channel = 0, size = 3;
    switch (event.type) {
        case SND_SEQ_EVENT_NOTEON:
        case SND_SEQ_EVENT_NOTEOFF:
        case SND_SEQ_EVENT_KEYPRESS:
            status = event.type == SND_SEQ_EVENT_NOTEON    ? 0x90
                     : event.type == SND_SEQ_EVENT_NOTEOFF ? 0x80
                                                           : 0xA0;
            channel = event.data.note.channel;
            data1 = event.data.note.note;
            data2 = event.data.note.velocity;
            break;
        case SND_SEQ_EVENT_CONTROLLER:
            status = 0xB0;
            channel = event.data.control.channel;
            // Tested before the cast, while the number is still unsigned, so a huge one cannot
            // turn into a negative int.
            if (event.data.control.param > 127) return false;
            data1 = int(event.data.control.param);
            data2 = event.data.control.value;
            break;
        case SND_SEQ_EVENT_PGMCHANGE:
        case SND_SEQ_EVENT_CHANPRESS:
            status = event.type == SND_SEQ_EVENT_PGMCHANGE ? 0xC0 : 0xD0;
            channel = event.data.control.channel;
            data1 = event.data.control.value;
            size = 2;
            break;
        case SND_SEQ_EVENT_PITCHBEND: {
            // The sequencer's bend runs -8192..8191 around the centre.
            const int bend = event.data.control.value + 8192;
            if (!inRange(bend, 16383)) return false;
            status = 0xE0;
            channel = event.data.control.channel;
            // The low seven bits go first: a centred bend of 0 becomes 8192 and gives the bytes 0
            // and 64, while 8191 becomes 16383 and gives 127 and 127.
            data1 = bend & 0x7F;
            data2 = bend >> 7;
            break;
        }
        default:
            return false;
    }
    // Must come before the channel is merged into the status: channel 16 would turn a note-off,
    // 0x80, into 0x90, a note-on.
    if (!inRange(channel, 15) || !inRange(data1, 127) || !inRange(data2, 127)) return false;
    message.bytes[0] = uint8_t(status | channel);
    message.bytes[1] = uint8_t(data1);
    message.bytes[2] = uint8_t(size == 3 ? data2 : 0);
    message.size = uint8_t(size);
    return true;
}

std::unique_ptr<AlsaMidiInput> AlsaMidiInput::open(const std::string& clientName, MidiRing& ring,
                                                   bool subscribe, std::vector<std::string>& subscribed,
                                                   std::string& error) {
    snd_seq_t* seq = nullptr;
    // Non-blocking, because the reader drains events until the call reports that none is left; a
    // blocking handle would hold it there, deaf to the stop pipe.
    int result = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (result < 0) {
        error = std::string("no ALSA sequencer: ") + snd_strerror(result);
        return nullptr;
    }
    snd_seq_set_client_name(seq, clientName.c_str());
    const int port =
        snd_seq_create_simple_port(seq, "midi_in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        error = std::string("cannot make an ALSA sequencer port: ") + snd_strerror(port);
        snd_seq_close(seq);
        return nullptr;
    }
    // From here the object owns the handle, so a later failure only has to return: the destructor
    // closes the sequencer and skips the pipe ends still at -1 and the thread not yet started.
    std::unique_ptr<AlsaMidiInput> input(new AlsaMidiInput(seq, port, ring));
    if (::pipe2(input->stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    if (subscribe) subscribed = input->subscribeHardware();
    // Started last, when the members it reads are ready. The raw pointer stays good because the
    // destructor joins the thread before the object goes.
    input->reader = std::thread([raw = input.get()] { raw->run(); });
    return input;
}

AlsaMidiInput::AlsaMidiInput(snd_seq_t* seq, int port, MidiRing& ring) : seq(seq), port(port), ring(ring) {}

AlsaMidiInput::~AlsaMidiInput() {
    // The flag goes up before the byte is written, so the woken thread finds it set. The handle is
    // closed only after the join, since the thread may still be reading from it.
    stopping = true;
    if (stopPipe[1] >= 0) {
        const char wake = 1;
        (void)!::write(stopPipe[1], &wake, 1);
    }
    if (reader.joinable()) reader.join();
    for (int fd : stopPipe)
        if (fd >= 0) ::close(fd);
    snd_seq_close(seq);
}

std::vector<std::string> AlsaMidiInput::subscribeHardware() {
    std::vector<std::string> subscribed;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* info = nullptr;
    snd_seq_client_info_malloc(&client);
    snd_seq_port_info_malloc(&info);
    const int self = snd_seq_client_id(seq);
    // The queries look for the next number above the one given, so -1 starts with the first
    // client, and likewise with the first port below.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == SND_SEQ_CLIENT_SYSTEM || id == self) continue;
        snd_seq_port_info_set_client(info, id);
        snd_seq_port_info_set_port(info, -1);
        while (snd_seq_query_next_port(seq, info) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(info);
            const unsigned type = snd_seq_port_info_get_type(info);
            const unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
            // Both readable bits are needed: one permits reading, the other permits subscribing.
            // Software ports are passed over.
            if ((caps & readable) != readable || (type & SND_SEQ_PORT_TYPE_HARDWARE) == 0) continue;
            if (snd_seq_connect_from(seq, port, id, snd_seq_port_info_get_port(info)) >= 0)
                subscribed.push_back(std::string(snd_seq_client_info_get_name(client)) + ":" +
                                     snd_seq_port_info_get_name(info));
        }
    }
    snd_seq_port_info_free(info);
    snd_seq_client_info_free(client);
    return subscribed;
}

void AlsaMidiInput::run() {
    const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
    // Slot 0 is the stop pipe and the sequencer's descriptors follow, so the list has an entry
    // even when the sequencer reports none.
    std::vector<pollfd> fds(size_t(count > 0 ? count : 0) + 1);
    fds[0] = {stopPipe[0], POLLIN, 0};
    if (count > 0) snd_seq_poll_descriptors(seq, fds.data() + 1, unsigned(count), POLLIN);
    while (!stopping) {
        // A signal that interrupts the wait does not end the thread; the drain below then simply
        // finds whatever is there.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        if (stopping) break;
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(seq, &event);
            // The sequencer reports an overflow of its input queue once in place of an event, so
            // this counts overflows, not the events lost in them.
            if (result == -ENOSPC) {
                overrunCount.fetch_add(1);
                continue;
            }
            if (result < 0 || event == nullptr) break;
            MidiMessage message;
            if (!messageFromSequencerEvent(*event, message)) {
                if (event->type != SND_SEQ_EVENT_PORT_SUBSCRIBED &&
                    event->type != SND_SEQ_EVENT_PORT_UNSUBSCRIBED)
                    ignoredCount.fetch_add(1);
                continue;
            }
            // The audio thread empties the ring every period; wait for it.
            while (!ring.push(message) && !stopping)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

}  // namespace kavo
