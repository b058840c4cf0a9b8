/*
 * Sets up an end-to-end test from three parts: a jackd on the dummy driver, kavo60 as a child
 * process, and a JACK client that plays MIDI into it and records its two outputs. The server has
 * to be running first, because its name is what the other two use to find it; the client then
 * waits for kavo60's ports and links them. From there JACK's thread does the recording, and the
 * test thread exchanges data with it through atomics. Constructors report trouble in strings
 * instead of throwing, so a test has to look at those before going on.
 */
#include "JackTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/midiport.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/Signal.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace kavo::test {

namespace {

using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty string, so a log may be asked for before anything
// has been written.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Spawns argv with the environment plus `extra` (NAME=VALUE), standard
// input from /dev/null and both outputs into `logPath`.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra,
            const std::string& logPath) {
    // An inherited variable is dropped when `extra` sets the same name, so the child never sees
    // two values for it. The comparison includes the '=', so XDG_CONFIG_HOME= does not match a
    // longer name that begins the same way. Each extra entry must contain an '=': without one the
    // compared prefix is empty and matches every inherited variable.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extra)
            if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    // The arrays hold pointers into argCopies and environment. Both are complete before the first
    // pointer is taken, as growing them later could move the strings.
    std::vector<char*> argv, envp;
    std::vector<std::string> argCopies(args);
    for (std::string& a : argCopies) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Truncating means a log holds the latest start alone, which JackServer relies on when it
    // looks for the reason of a failed attempt. Standard error is then duplicated from this
    // descriptor, so both streams share one file position and do not overwrite each other.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // The p variant looks argv[0] up in PATH, which lets "jackd" be given without a folder.
    // Failure is reported by the return value, not by errno, and becomes pid 0 for the callers.
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : 0;
}

// The process ID separates test runs going on side by side, the counter separates names within one
// run.
std::string uniqueName(const char* prefix) {
    static std::atomic<int> counter{0};
    return std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

jack_client_t* openClient(const std::string& server, const std::string& name) {
    jack_status_t status{};
    // A failed attempt must not start a server of its own, and a name that is taken must fail
    // instead of being altered, because ports are later looked up by client name.
    return jack_client_open(name.c_str(), JackOptions(JackNoStartServer | JackServerName | JackUseExactName),
                            &status, server.c_str());
}

// Swallows the JACK library's messages, since probing a server that is still starting fails
// several times as a matter of course.
void quiet(const char*) {}

}  // namespace

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string folders = path;
    size_t start = 0;
    // The condition is <= so that the piece after the last colon is handled too. For
    // "/usr/bin:/bin", 13 characters, the pieces end at 8 and 13, and start then becomes 14 and
    // ends the loop. Empty pieces are passed over.
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Ends in one of three states: `skip` set when jackd is missing, `failure` set when it would not
// run, or neither when a client could be opened.
JackServer::JackServer() {
    jack_set_error_function(&quiet);
    jack_set_info_function(&quiet);
    if (!onPath("jackd")) {
        skip = "jackd is not installed (Debian package jackd2); kavo60 needs a JACK server to play on";
        return;
    }
    // Server names come from a small pool rather than being new each time:
    // the JACK library keeps at most eight servers a machine in its
    // registry, and frees the entry of a server that died (killed, as one
    // test does on purpose) only when a server of the same name starts. A
    // name a live server holds (another test run beside this one) is
    // refused, and the next is tried.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    int slot = 0;
    logPath = testing::TempDir() + "kavo60-jackd-" + std::to_string(::getpid()) + ".log";
    // Used for the first attempt and for each retry. It reads `slot` afresh, so the caller picks
    // the next name by changing that variable.
    auto start = [&] {
        serverName = "kavo60-test-" + std::to_string(slot);
        // No real-time scheduling: the tests must not need the privilege,
        // and the dummy driver keeps time by itself.
        pid = spawn({"jackd", "--no-realtime", "--name", serverName, "-d", "dummy", "-r",
                     std::to_string(kServerRate), "-p", std::to_string(kServerPeriod), "-C", "2", "-P", "2"},
                    {}, logPath);
        if (pid <= 0) pid = 0;
        return pid > 0;
    };
    if (!start()) {
        failure = "jackd could not be started";
        return;
    }
    while (Clock::now() < deadline) {
        // Being able to open a client is the test for readiness; the probe is closed again at
        // once.
        if (jack_client_t* probe = openClient(serverName, uniqueName("probe-"))) {
            jack_client_close(probe);
            return;
        }
        int status = 0;
        // The child has been reaped here, so pid is cleared at once. The system may reuse the
        // number, and the destructor must not signal a stranger.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            const std::string said = log();
            // These two endings are worth another name. Any other is reported straight away with
            // jackd's own words.
            const bool nameTaken = said.find("' server already active") != std::string::npos;
            const bool registryFull = said.find("Too many servers already active") != std::string::npos;
            if ((nameTaken || registryFull) && Clock::now() < deadline) {
                slot = (slot + 1) % 8;
                // The pause comes once per round of eight names, when slot wraps from 7 to 0, to
                // give other servers time to leave a full registry.
                if (registryFull && slot == 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
                if (start()) continue;
            }
            failure = "jackd ended at start-up: " + said;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop(SIGKILL);
    failure = "jackd did not take clients within 30 s: " + log();
}

JackServer::~JackServer() {
    // SIGTERM lets jackd shut down in order, whereas a killed server leaves its registry entry
    // behind.
    if (pid > 0) stop(SIGTERM);
    if (!logPath.empty()) ::unlink(logPath.c_str());
}

// Returns once the child is reaped, turning to SIGKILL after 10 seconds. As pid is then 0, a
// second call does nothing, so a test may stop the server early and leave the destructor to run as
// usual.
void JackServer::stop(int signal) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = 0;
}

std::string JackServer::log() const {
    return slurp(logPath);
}

// Without a config folder the instance uses its own scratch one; passing a folder lets two
// instances share settings. `config` reads `scratch`, so `scratch` must be declared before it in
// the class, as members are initialised in declaration order.
Kavo60::Kavo60(const std::string& serverName, std::vector<std::string> args, const std::string& configFolder,
               const std::vector<std::string>& extraEnvironment)
    : name(uniqueName("kavo60-")), config(configFolder.empty() ? scratch.path() : configFolder) {
    errPath = scratch.path() + "/stderr";
    std::vector<std::string> argv = {KAVO60_PATH, "--name", name};
    argv.insert(argv.end(), args.begin(), args.end());
    // These point kavo60 at the test's server, keep it away from the user's own settings and stop
    // the JACK library from starting a server by itself.
    std::vector<std::string> environment = {"JACK_DEFAULT_SERVER=" + serverName, "XDG_CONFIG_HOME=" + config,
                                            "JACK_NO_START_SERVER=1"};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    pid = spawn(argv, environment, errPath);
}

Kavo60::~Kavo60() {
    // A child that was already reaped is left alone, since its number may belong to another
    // process by now.
    if (pid > 0 && !reaped) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

// On a timeout the result comes back without `exited` being set, and the wait can be repeated.
// Once the child is reaped, later calls skip the loop and return the same code from the stored
// status.
ExitResult Kavo60::waitForExit(double seconds) {
    ExitResult result;
    const auto start = Clock::now();
    while (!reaped) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            reaped = true;
            result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
        if (done < 0 || std::chrono::duration<double>(Clock::now() - start).count() > seconds) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.exited = true;
    // Death by a signal is coded as a shell does it: SIGTERM, number 15, gives 143.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ExitResult Kavo60::terminate(double seconds, int signal) {
    if (!reaped) ::kill(pid, signal);
    return waitForExit(seconds);
}

std::string Kavo60::errorOutput() const {
    return slurp(errPath);
}

TestClient::TestClient(const JackServer& server, double recordSeconds) {
    // The full recording length is allocated up front, because the process callback must not
    // allocate memory.
    for (auto& b : buffers) b.assign(size_t(recordSeconds * kServerRate), 0.0f);
    client = openClient(server.name(), uniqueName("listener-"));
    if (client == nullptr) {
        failure = "cannot open the test client on " + server.name();
        return;
    }
    midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    in[0] = jack_port_register(client, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in[1] = jack_port_register(client, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, &TestClient::onProcess, this);
    // Activation comes last: from then on onProcess may run at any moment and needs the ports and
    // buffers in place.
    if (midiOut == nullptr || in[0] == nullptr || in[1] == nullptr || jack_activate(client) != 0) {
        failure = "cannot make or start the test client's ports";
        jack_client_close(client);
        // Cleared so that the destructor does not close the client a second time.
        client = nullptr;
    }
}

TestClient::~TestClient() {
    if (client != nullptr) {
        // Deactivating first ends the callbacks, which write into buffers that are about to be
        // destroyed.
        jack_deactivate(client);
        jack_client_close(client);
    }
}

bool TestClient::connectTo(const std::string& kavoName) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    const std::string midiIn = kavoName + ":midi_in";
    // One port is enough to wait for. If another appears slightly later, the retries around
    // jack_connect cover it, within the same 20 seconds.
    while (jack_port_by_name(client, (kavoName + ":out_right").c_str()) == nullptr) {
        if (Clock::now() > deadline) {
            failure = "kavo60's ports did not appear within 20 s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The ports exist a moment before the client is active and they can
    // be connected.
    const std::string self = jack_get_client_name(client);
    const std::pair<std::string, std::string> links[] = {{self + ":midi_out", midiIn},
                                                         {kavoName + ":out_left", self + ":in_left"},
                                                         {kavoName + ":out_right", self + ":in_right"}};
    for (const auto& [from, to] : links) {
        for (;;) {
            const int result = jack_connect(client, from.c_str(), to.c_str());
            // EEXIST means the link is already there, which serves as well as making it.
            if (result == 0 || result == EEXIST) break;
            if (Clock::now() > deadline) {
                failure = "cannot connect " + from + " to " + to;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return true;
}

// Passes a batch to JACK's thread: state 1 offers it, 2 says it was taken, 0 is idle. The fields
// are filled before the state is stored, so onProcess never sees half a batch. Waiting for 2 also
// keeps `messages` alive while it is read, and needs an activated client. The result is the
// recording position where that block began.
size_t TestClient::send(const std::vector<Midi>& messages, int frame) {
    batch = &messages;
    batchFrame = frame;
    batchState.store(1);
    while (batchState.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    batchState.store(0);
    return batchAt.load();
}

bool TestClient::waitFor(size_t frames) {
    // The recording stops at the end of the buffer, so such a count could never be reached and
    // waiting would be pointless.
    if (frames > buffers[0].size()) return false;
    // Allows the playing time of the frames still missing plus 10 seconds, so one second of
    // missing audio gives 11. The min keeps the unsigned difference at 0 when the recording is
    // already past the target.
    const auto deadline =
        Clock::now() + std::chrono::seconds(10) +
        std::chrono::milliseconds(long(1000.0 * double(frames - std::min(frames, recorded())) / kServerRate));
    while (recorded() < frames) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<double> TestClient::channel(int index, size_t from, size_t to) const {
    // Limits the range to what has been recorded, so the zeros from the initial fill are not taken
    // for silence. A range that ends up empty gives an empty vector.
    to = std::min(to, recorded());
    if (from >= to) return {};
    return std::vector<double>(buffers[index].begin() + long(from), buffers[index].begin() + long(to));
}

// Runs on JACK's thread under its deadline, so it takes no lock and allocates nothing.
int TestClient::onProcess(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<TestClient*>(arg);
    void* midi = jack_port_get_buffer(self->midiOut, frames);
    // JACK requires a MIDI output buffer to be cleared in every cycle before events are written,
    // even when there is nothing to send.
    jack_midi_clear_buffer(midi);
    const size_t at = self->written.load();
    if (self->batchState.load() == 1) {
        int count = 0;
        // A frame past the block is moved to its last one, as JACK refuses events outside the
        // block: in a block of 256, frame 300 becomes 255.
        const jack_nframes_t frame = jack_nframes_t(std::min<int>(self->batchFrame, int(frames) - 1));
        for (const Midi& m : *self->batch)
            if (jack_midi_event_write(midi, frame, m.bytes.data(), m.bytes.size()) == 0) ++count;
        self->batchWritten.store(count);
        self->batchAt.store(at);
        // Stored after the count and the position, so send reads the values that belong to its own
        // batch.
        self->batchState.store(2);
    }
    // Near the end a block is cut to what fits: with 100 frames left, a block of 256 stores 100
    // and later ones store none.
    const size_t room = self->buffers[0].size() - std::min(at, self->buffers[0].size());
    const size_t n = std::min<size_t>(frames, room);
    for (int c = 0; c < 2; ++c) {
        const auto* samples = static_cast<const float*>(jack_port_get_buffer(self->in[c], frames));
        std::copy(samples, samples + n, self->buffers[c].begin() + long(at));
    }
    // Advances after both channels are copied, so a reader going by this count finds finished
    // samples in each.
    self->written.store(at + n);
    return 0;
}

// Takes the pitch from the median distance between rising zero crossings, so a few false crossings
// do not move it. With spacings 100, 100, 50, 50, 100 at 48000 Hz the median gives 480 Hz, where
// the mean would give 600. The average is removed first, because an offset would shift or hide
// crossings. Fewer than three crossings return 0.
double medianCrossingFrequency(const std::vector<double>& x, double sampleRate) {
    const double centre = mean(x);
    std::vector<double> centred(x);
    for (double& v : centred) v -= centre;
    const std::vector<double> crossings = risingCrossings(centred);
    if (crossings.size() < 3) return 0.0;
    std::vector<double> spacings;
    for (size_t i = 1; i < crossings.size(); ++i) spacings.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(spacings.begin(), spacings.begin() + long(spacings.size() / 2), spacings.end());
    return sampleRate / spacings[spacings.size() / 2];
}

}  // namespace kavo::test
