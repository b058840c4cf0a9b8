// kavo60 played as a user plays it: the built program started on a JACK
// server of the test's own (jackd with the dummy driver), a JACK client of
// ours sending MIDI to its input and recording its outputs, and the program
// ended by a signal or by its server going away.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "JackTestSupport.h"
#include "support/Signal.h"

namespace kavo::test {
namespace {

constexpr size_t kSecond = kServerRate;

// A clean tone for measuring: saw only, filter open, no modulation, the
// VCA on the gate (so a note-off silences at once), chorus off, no
// transpose, arpeggio and hold off.
std::vector<std::string> cleanTone() {
    std::vector<std::string> args;
    for (const char* set : {"bender_dco=0",       "bender_vcf=0",       "volume=1",
                            "transpose_switch=0", "hold_switch=0",      "arpeggio_switch=0",
                            "dco_lfo=0",          "dco_pwm=0",          "dco_pwm_mod=0.5",
                            "dco_pulse_switch=0", "dco_saw_switch=1",   "dco_sub_switch=0",
                            "dco_noise=0",        "hpf_frq=0",          "vcf_frq=1",
                            "vcf_res=0",          "vcf_env=0",          "vcf_lfo=0",
                            "vcf_kbd=0",          "vca_mode=1",         "chorus_off_switch=1",
                            "chorus_I_switch=0",  "chorus_II_switch=0", "stereo_switch=1",
                            "unisono=0"}) {
        args.push_back("--set");
        args.push_back(set);
    }
    return args;
}

std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

double noteHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

#define START_SERVER(server)                                               \
    JackServer server;                                                     \
    if (!server.skipReason().empty()) GTEST_SKIP() << server.skipReason(); \
    ASSERT_TRUE(server.running()) << server.error()

// How long the xrun figure is taken over: a few seconds in a normal run,
// ten with KAVO_STANDALONE_FULL=1.
double xrunSeconds() {
    const char* full = std::getenv("KAVO_STANDALONE_FULL");
    return full != nullptr && std::string(full) == "1" ? 10.0 : 3.0;
}

TEST(Kavo60Jack, PlaysNote69At440HzReleasesCountsXrunsAndEndsOnSigterm) {
    START_SERVER(server);
    Kavo60 kavo(server.name(), with({"--no-gui", "--fresh", "--verbose", "--connect"}, cleanTone()));
    TestClient client(server);
    ASSERT_TRUE(client.ok()) << client.error();
    ASSERT_TRUE(client.connectTo(kavo.clientName())) << client.error() << kavo.errorOutput();

    // --connect: the outputs go to the server's playback ports (made just
    // after the program's client starts).
    for (const char* side : {"out_left", "out_right"}) {
        const std::string port = kavo.clientName() + ":" + side;
        std::string all;
        for (int tries = 0; tries < 500 && all.find("system:playback_") == std::string::npos; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            all.clear();
            const char** links = jack_port_get_all_connections(
                client.handle(), jack_port_by_name(client.handle(), port.c_str()));
            for (const char** l = links; l != nullptr && *l != nullptr; ++l) all += std::string(*l) + " ";
            if (links != nullptr) jack_free(links);
        }
        EXPECT_NE(all.find("system:playback_"), std::string::npos) << port << " goes to: " << all;
    }

    const size_t quietFrom = client.recorded();
    ASSERT_TRUE(client.waitFor(quietFrom + kSecond / 5));
    EXPECT_EQ(peak(client.channel(0, quietFrom, quietFrom + kSecond / 5)), 0.0) << "sound before any note";

    const size_t on = client.send({{{0x90, 69, 100}}});
    ASSERT_TRUE(client.waitFor(on + kSecond));
    const Signal held = client.channel(0, on + kSecond / 10, on + kSecond);
    EXPECT_GT(rms(held), 0.01);
    EXPECT_NEAR(medianCrossingFrequency(held, kServerRate), 440.0, 440.0 * 0.005);
    EXPECT_GT(rms(client.channel(1, on + kSecond / 10, on + kSecond)), 0.01) << "the right output is silent";

    const size_t off = client.send({{{0x80, 69, 0}}});
    ASSERT_TRUE(client.waitFor(off + kSecond / 2));
    EXPECT_LT(rms(client.channel(0, off + kSecond / 5, off + kSecond / 2)), rms(held) * 0.01)
        << "the note-off did not release the note";

    // A new period size while playing: the program follows and plays on.
    ASSERT_EQ(jack_set_buffer_size(client.handle(), 512), 0);
    const size_t again = client.send({{{0x90, 69, 100}}});
    ASSERT_TRUE(client.waitFor(again + kSecond));
    EXPECT_NEAR(
        medianCrossingFrequency(client.channel(0, again + kSecond / 10, again + kSecond), kServerRate), 440.0,
        440.0 * 0.005)
        << "after the period size changed to 512";

    // Xruns over a stretch of playing are counted and reported: a figure
    // of this machine's load, not a verdict.
    const double seconds = xrunSeconds();
    ASSERT_TRUE(client.waitFor(client.recorded() + size_t(seconds * kSecond)));

    const ExitResult exit = kavo.terminate(5.0);
    ASSERT_TRUE(exit.exited) << "still running 5 s after SIGTERM";
    EXPECT_EQ(exit.code, 0) << kavo.errorOutput();
    EXPECT_LT(exit.seconds, 1.0) << "took " << exit.seconds << " s to end after SIGTERM";
    const std::string err = kavo.errorOutput();
    std::smatch xruns;
    ASSERT_TRUE(std::regex_search(err, xruns, std::regex("kavo60: ([0-9]+) xruns in ([0-9.]+) s")))
        << "no xrun report in:\n"
        << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
    std::printf("[ FIGURE   ] %s xruns in %s s of playing at %d frames, %d Hz; ended %.3f s after SIGTERM\n",
                xruns[1].str().c_str(), xruns[2].str().c_str(), 512, kServerRate, exit.seconds);
}

// More messages in one period than a VstEvents list of the program holds
// (1201 against 256): every one is applied, in order. Pairs of note-on and
// note-off of 20 other notes, then note 69: only 69 may sound afterwards.
// Dropping the tail leaves a note-off last (silence); reordering leaves
// one of the other notes held.
TEST(Kavo60Jack, AFloodOfMidiInOnePeriodIsAppliedInOrder) {
    START_SERVER(server);
    Kavo60 kavo(server.name(), with({"--no-gui", "--fresh"}, cleanTone()));
    TestClient client(server);
    ASSERT_TRUE(client.ok()) << client.error();
    ASSERT_TRUE(client.connectTo(kavo.clientName())) << client.error() << kavo.errorOutput();

    std::vector<Midi> flood;
    for (int k = 0; k < 600; ++k) {
        const uint8_t note = uint8_t(40 + k % 20);
        flood.push_back({{0x90, note, 100}});
        flood.push_back({{0x80, note, 0}});
    }
    flood.push_back({{0x90, 69, 100}});
    const size_t at = client.send(flood);
    ASSERT_EQ(client.lastWritten(), int(flood.size())) << "JACK's MIDI buffer did not take the whole flood";
    ASSERT_TRUE(client.waitFor(at + kSecond));
    const Signal after = client.channel(0, at + kSecond / 5, at + kSecond);
    ASSERT_GT(rms(after), 0.01) << "the last note of the flood is not heard";
    EXPECT_NEAR(medianCrossingFrequency(after, kServerRate), 440.0, 440.0 * 0.005);
    const double a440 = toneAmplitude(after, 440.0, kServerRate);
    for (int note = 40; note < 60; ++note)
        EXPECT_LT(toneAmplitude(after, noteHz(note), kServerRate), a440 * 0.05)
            << "note " << note << " still sounds";
    EXPECT_EQ(kavo.terminate(5.0).code, 0) << kavo.errorOutput();
}

// Bytes no MIDI device should send: none of them sounds, nothing breaks,
// and a good note after them plays as usual.
TEST(Kavo60Jack, MalformedMidiIsIgnoredSafely) {
    START_SERVER(server);
    Kavo60 kavo(server.name(), with({"--no-gui", "--fresh", "--verbose"}, cleanTone()));
    TestClient client(server);
    ASSERT_TRUE(client.ok()) << client.error();
    ASSERT_TRUE(client.connectTo(kavo.clientName())) << client.error() << kavo.errorOutput();

    std::vector<uint8_t> sysex = {0xF0};
    for (int i = 0; i < 200; ++i) sysex.push_back(uint8_t(i & 0x7F));
    sysex.push_back(0xF7);
    const std::vector<Midi> garbage = {
        {{0x3C}},                 // a lone data byte
        {{0x90}},                 // a status byte alone
        {{0x90, 60}},             // note-on cut short
        {{0x90, 0xBC, 100}},      // a note number with the top bit (60 + 128)
        {{0x90, 60, 0xE4}},       // a velocity with the top bit
        {{0x90, 60, 100, 0x45}},  // a note-on with a byte too many
        {{0x3C, 0x64, 0x90}},     // the bytes of a note-on in the wrong order
        {sysex},                  // system exclusive
        {{0xF8}},                 // clock
        {{0xFF, 0xFF, 0xFF}},     // reset, thrice
        {{0xC0, 200}},            // program change to 200
        {{0xE0, 0x7F}},           // pitch bend cut short
    };
    const size_t at = client.send(garbage);
    ASSERT_EQ(client.lastWritten(), int(garbage.size()));
    ASSERT_TRUE(client.waitFor(at + kSecond / 2));
    EXPECT_EQ(peak(client.channel(0, at, at + kSecond / 2)), 0.0) << "a malformed message sounded";

    const size_t on = client.send({{{0x90, 69, 100}}});
    ASSERT_TRUE(client.waitFor(on + kSecond));
    EXPECT_NEAR(medianCrossingFrequency(client.channel(0, on + kSecond / 10, on + kSecond), kServerRate),
                440.0, 440.0 * 0.005);
    const ExitResult exit = kavo.terminate(5.0);
    EXPECT_EQ(exit.code, 0);
    EXPECT_NE(kavo.errorOutput().find("malformed MIDI events ignored"), std::string::npos)
        << kavo.errorOutput();
}

// The server ended under the running program, cleanly or killed: a clear
// message and an exit of the program's own, not a hang.
TEST(Kavo60Jack, TheServerGoingAwayEndsTheProgramWithAClearMessage) {
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "server stopped" : "server killed");
        START_SERVER(server);
        Kavo60 kavo(server.name(), {"--no-gui", "--fresh"});
        {
            TestClient client(server);
            ASSERT_TRUE(client.ok()) << client.error();
            ASSERT_TRUE(client.connectTo(kavo.clientName())) << client.error() << kavo.errorOutput();
        }
        server.stop(signal);
        const ExitResult exit = kavo.waitForExit(10.0);
        ASSERT_TRUE(exit.exited) << "kavo60 still runs 10 s after its server went away";
        EXPECT_EQ(exit.code, 6) << kavo.errorOutput();
        EXPECT_NE(kavo.errorOutput().find("kavo60: the JACK server went away"), std::string::npos)
            << kavo.errorOutput();
    }
}

// No server at all: says how to get one, and never starts one itself.
TEST(Kavo60Jack, NoServerSaysHowToStartOne) {
    Kavo60 kavo("kavo60-no-such-server-" + std::to_string(::getpid()), {"--no-gui", "--fresh"});
    const ExitResult exit = kavo.waitForExit(20.0);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 6);
    EXPECT_NE(kavo.errorOutput().find("start JACK or PipeWire's JACK, e.g. `pw-jack kavo60`"),
              std::string::npos)
        << kavo.errorOutput();
}

// Bad command lines end before any JACK client exists, with the
// renderer's messages and exit codes.
TEST(Kavo60CommandLine, RefusesWithAMessageAndExitCode) {
    ScratchFolder scratch;
    const std::string text = scratch.path() + "/text.so";
    std::ofstream(text) << "not ELF";
    const struct {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string message;
    } table[] = {
        {"unknown option", {"--loud"}, 2, "unknown option --loud"},
        {"an argument", {"song.mid"}, 2, "unexpected argument song.mid"},
        {"option without its value", {"--program"}, 2, "--program needs a value"},
        {"value for a switch", {"--fresh=yes"}, 2, "--fresh takes no value"},
        {"unknown program", {"--program", "Kazoo Choir"}, 2, "unknown program \"Kazoo Choir\""},
        {"program out of range", {"--program", "128"}, 2, "program 128 is out of range"},
        {"unknown parameter", {"--set", "wobble=0.5"}, 2, "unknown parameter \"wobble\""},
        {"value out of range", {"--set", "vcf_frq=1.5"}, 2, "the value for vcf_frq is out of range"},
        {"value not a number", {"--set", "Volume=loud"}, 2, "the value for Volume is not a number"},
        {"missing plug-in", {"--plugin", "none.so"}, 4, "cannot load plug-in none.so"},
        {"plug-in not a library", {"--plugin", text}, 4, "cannot load plug-in " + text},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        Kavo60 kavo("kavo60-no-such-server-" + std::to_string(::getpid()), with({"--no-gui"}, row.args));
        const ExitResult exit = kavo.waitForExit(20.0);
        ASSERT_TRUE(exit.exited);
        EXPECT_EQ(exit.code, row.code) << kavo.errorOutput();
        EXPECT_NE(kavo.errorOutput().find("kavo60: " + row.message), std::string::npos) << kavo.errorOutput();
        EXPECT_EQ(kavo.errorOutput().find("JACK"), std::string::npos)
            << "got as far as JACK: " << kavo.errorOutput();
    }
    Kavo60 help("kavo60-no-such-server", {"--help"});
    EXPECT_EQ(help.waitForExit(20.0).code, 0);
    EXPECT_NE(help.errorOutput().find("Usage: kavo60"), std::string::npos);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The program and values of one run are where the next one starts; --fresh
// starts from the factory program.
TEST(Kavo60Jack, RemembersTheProgramAndValuesUnlessFresh) {
    START_SERVER(server);
    ScratchFolder config;
    const std::string state = config.path() + "/kavo60/state";
    // Ended by Ctrl-C (SIGINT) or SIGTERM, the program saves alike.
    auto runOnce = [&](const std::vector<std::string>& args, int signal = SIGTERM) {
        Kavo60 kavo(server.name(), with({"--no-gui", "--verbose"}, args), config.path());
        TestClient client(server);
        EXPECT_TRUE(client.connectTo(kavo.clientName())) << client.error() << kavo.errorOutput();
        const ExitResult exit = kavo.terminate(5.0, signal);
        EXPECT_EQ(exit.code, 0) << kavo.errorOutput();
        EXPECT_LT(exit.seconds, 1.0);
        return kavo.errorOutput();
    };
    runOnce({"--program", "5", "--set", "vcf_frq=0.25"}, SIGINT);
    EXPECT_NE(readFile(state).find("\nprogram 5\n"), std::string::npos) << readFile(state);
    EXPECT_NE(readFile(state).find("\nvcf_frq 0.25\n"), std::string::npos) << readFile(state);

    // Restored: program 5 with the changed value, which the next exit
    // saves again.
    std::string err = runOnce({});
    EXPECT_NE(err.find("; program 5 \""), std::string::npos) << err;
    EXPECT_NE(readFile(state).find("\nvcf_frq 0.25\n"), std::string::npos) << readFile(state);

    err = runOnce({"--fresh"});
    EXPECT_NE(err.find("; program 0 \""), std::string::npos) << err;
    EXPECT_NE(readFile(state).find("\nprogram 0\n"), std::string::npos) << readFile(state);
    EXPECT_EQ(readFile(state).find("\nvcf_frq 0.25\n"), std::string::npos) << readFile(state);
}

}  // namespace
}  // namespace kavo::test
