// What the kavo60 tests need around the program: a JACK server of their
// own (jackd with the dummy driver, under a name no other run shares), a
// JACK client of ours that sends MIDI to kavo60 and records its outputs,
// and kavo60 itself run as a child process.
//
//     JackServer server;                       // jackd -d dummy, 48 kHz, 256 frames
//     if (!server.skipReason().empty()) GTEST_SKIP() << server.skipReason();
//     ASSERT_TRUE(server.running()) << server.error();
//     Kavo60 kavo(server.name(), {"--no-gui", "--fresh"});
//     TestClient client(server);
//     ASSERT_TRUE(client.connectTo(kavo.clientName())) << client.error();
//     const size_t at = client.send({{0x90, 69, 100}});   // one period, in order
//     client.waitFor(at + 48000);                          // a second of sound
#pragma once

#include <jack/jack.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"

namespace kavo::test {

constexpr int kServerRate = 48000;
constexpr int kServerPeriod = 256;

// Whether `program` is an executable somewhere on PATH.
bool onPath(const std::string& program);

class JackServer {
public:
    JackServer();   // starts jackd and waits until it takes clients
    ~JackServer();  // stops it (if it still runs)
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Not empty when jackd is not installed: the only reason to skip.
    const std::string& skipReason() const { return skip; }
    bool running() const { return pid > 0; }
    const std::string& error() const { return failure; }
    const std::string& name() const { return serverName; }
    // Ends the server with `signal` and waits for it.
    void stop(int signal);
    // jackd's own output, for failure messages.
    std::string log() const;

private:
    std::string serverName, logPath, skip, failure;
    pid_t pid = 0;
};

struct ExitResult {
    bool exited = false;  // false: still running after the time given
    int code = -1;        // exit status, or 128 + signal
    double seconds = 0;   // from the wait's start to the exit
};

// kavo60 run as a child on the server, with its own configuration folder
// (XDG_CONFIG_HOME) unless one is given, its standard error kept.
class Kavo60 {
public:
    // `serverName`: the JACK server to play on (it need not exist).
    Kavo60(const std::string& serverName, std::vector<std::string> args, const std::string& configFolder = "",
           const std::vector<std::string>& extraEnvironment = {});
    ~Kavo60();  // SIGKILL if still running

    const std::string& clientName() const { return name; }
    pid_t processId() const { return pid; }
    // Waits up to `seconds` for the process to end.
    ExitResult waitForExit(double seconds);
    // SIGTERM (or `signal`), then waitForExit.
    ExitResult terminate(double seconds, int signal = SIGTERM);
    std::string errorOutput() const;
    const std::string& configFolder() const { return config; }

private:
    ScratchFolder scratch;  // first: the others are made from it
    std::string name, errPath, config;
    pid_t pid = 0;
    int status = 0;
    bool reaped = false;
};

struct Midi {
    std::vector<uint8_t> bytes;  // sent as one event, exactly these bytes
};

// Our JACK client: a MIDI output connected to kavo60's input and two audio
// inputs fed by its outputs, recorded from activation on.
class TestClient {
public:
    explicit TestClient(const JackServer& server, double recordSeconds = 30.0);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool ok() const { return client != nullptr; }
    const std::string& error() const { return failure; }
    // Waits (up to 20 s) for kavo60's ports and connects to them.
    bool connectTo(const std::string& kavoName);
    // Writes the messages in one period of our MIDI output, at `frame`
    // of it, in order; waits until they are out. Answers the recording
    // position of that period's start.
    size_t send(const std::vector<Midi>& messages, int frame = 0);
    // Waits until at least `frames` frames are recorded.
    bool waitFor(size_t frames);
    size_t recorded() const { return written.load(); }
    // The recording of a channel (0 left, 1 right) in [from, to).
    std::vector<double> channel(int index, size_t from, size_t to) const;
    // How many of the last batch's messages JACK's buffer took.
    int lastWritten() const { return batchWritten.load(); }
    jack_client_t* handle() const { return client; }

private:
    static int onProcess(jack_nframes_t frames, void* self);

    jack_client_t* client = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_port_t* in[2] = {nullptr, nullptr};
    std::string failure;
    std::vector<float> buffers[2];
    std::atomic<size_t> written{0};
    // The batch to send: set by send(), taken by the process callback.
    const std::vector<Midi>* batch = nullptr;
    int batchFrame = 0;
    std::atomic<int> batchState{0};  // 0 idle, 1 waiting, 2 sent
    std::atomic<size_t> batchAt{0};
    std::atomic<int> batchWritten{0};
};

// Frequency in Hz from the median spacing of rising zero crossings (of the
// signal less its mean). A period JACK skipped on a busy machine puts a
// jump into the recording, which moves one or two spacings and the median
// not at all, where the mean spacing would be off by a fraction of a cycle.
// 0.0 with fewer than three crossings.
double medianCrossingFrequency(const std::vector<double>& x, double sampleRate);

}  // namespace kavo::test
