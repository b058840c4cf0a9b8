// End-to-end runs of the built kavo60-render: every refusal with its
// message and exit code and nothing written, parameters set by either name,
// one file per program, and the plug-in's own output kept out of sight.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>

#include "ToolTestSupport.h"

namespace kavo {
namespace {

// The header is complete: length 6, format 0, one track, 96 ticks per quarter note. The track
// chunk then announces 8 bytes but the data ends after 3, in the middle of a note-on, so the
// reader has to notice the missing bytes rather than a bad signature.
const std::vector<uint8_t> kTruncatedMidi = {'M', 'T', 'h', 'd', 0,   0, 0, 6, 0, 0,    0,    1,   0,
                                             96,  'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0x90, 0x3C};
// The first twelve bytes of a WAV file: a well-formed signature of another format, so it is the
// missing MThd that gets it refused. The file also serves below as an existing non-folder given to
// --all-programs.
const std::vector<uint8_t> kGarbage = {'R', 'I', 'F', 'F', 0x12, 0x00, 0x00, 0x00, 'W', 'A', 'V', 'E'};
// 200 quarter notes at 120 bpm: 100 s.
const std::vector<uint8_t> kLongMidi = {'M', 'T', 'h',  'd',  0,    0,    0,    6,    0,    0,
                                        0,   1,   0,    1,    'M',  'T',  'r',  'k',  0,    0,
                                        0,   8,   0x00, 0x90, 0x3C, 0x64, 0x81, 0x48, 0x3C, 0x00};

// Each row spoils one thing in a command line and expects the exit code of that kind of failure: 2
// for the arguments themselves, 3 for the MIDI input, 4 for the plug-in, 5 for the output. A new
// row needs the code of its group.
TEST(CommandLine, RefusesWithAMessageAndExitCodeAndWritesNothing) {
    ScratchFolder dir;
    writeFile(dir.file("truncated.mid"), kTruncatedMidi);
    writeFile(dir.file("garbage.mid"), kGarbage);
    // One tick per quarter note and a delta of 0x81 0x48, which is 1 * 128 + 72 = 200 ticks, give
    // 200 * 0.5 s = 100 s, well over the 60 s that the --max-length row allows.
    writeFile(dir.file("long.mid"), kLongMidi);
    // Present but no shared library, so loading fails for another reason than with none.so, which
    // does not exist.
    writeFile(dir.file("text.so"), {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    const std::string out = dir.file("out.wav");
    const struct {
        const char* what;
        std::vector<std::string> args;
        int code;
        // Only a fragment of the expected text, searched for anywhere in stderr, so the rest of
        // the wording may change without touching the table.
        const char* message;
    } table[] = {
        {"unknown option", {"--demo", "--loud", "-o", out}, 2, "unknown option --loud"},
        {"unknown option with a value", {"--demo", "--loud=3", "-o", out}, 2, "unknown option --loud"},
        {"switch with a value", {"--demo", "--quiet=yes", "-o", out}, 2, "--quiet takes no value"},
        {"option without its value", {"--demo", "-o"}, 2, "-o needs a value"},
        {"nothing to play", {"-o", out}, 2, "nothing to do"},
        {"two things to play", {"--demo", "--chord", "-o", out}, 2, "give one thing to play"},
        {"a picture of 128 renders",
         {"--all-programs", "p", "--plot", "p.png"},
         2,
         "--plot draws one render"},
        {"bad block size", {"--demo", "--block", "0", "-o", out}, 2, "--block takes"},
        {"bad sample rate", {"--demo", "--sample-rate", "44.1k", "-o", out}, 2, "--sample-rate takes"},
        {"bad format", {"--demo", "--format", "8", "-o", out}, 2, "--format takes"},
        {"unknown parameter",
         {"--demo", "--set", "wobble=0.5", "-o", out},
         2,
         "unknown parameter \"wobble\""},
        {"value out of range", {"--demo", "--set", "vcf_frq=1.5", "-o", out}, 2, "out of range"},
        {"value not a number", {"--demo", "--set", "Volume=loud", "-o", out}, 2, "not a number"},
        {"--set without a value", {"--demo", "--set", "volume", "-o", out}, 2, "NAME=VALUE"},
        {"unknown program",
         {"--demo", "--program", "Kazoo Choir", "-o", out},
         2,
         "unknown program \"Kazoo Choir\""},
        {"program out of range", {"--demo", "--program", "128", "-o", out}, 2, "out of range"},
        {"missing MIDI file", {"missing.mid", "-o", out}, 3, "cannot read missing.mid: No such file"},
        {"folder as MIDI file", {".", "-o", out}, 3, "it is a directory"},
        {"not a MIDI file", {"garbage.mid", "-o", out}, 3, "garbage.mid: not a standard MIDI file"},
        {"truncated MIDI file", {"truncated.mid", "-o", out}, 3, "truncated"},
        {"longer than --max-length", {"long.mid", "--max-length", "60", "-o", out}, 3, "--max-length"},
        {"missing plug-in", {"--demo", "--plugin", "none.so", "-o", out}, 4, "cannot load plug-in none.so"},
        {"plug-in not a library",
         {"--demo", "--plugin", "text.so", "-o", out},
         4,
         "cannot load plug-in text.so"},
        {"library without entry point",
         {"--demo", "--plugin", KAVO_FAKE_NOENTRY_PATH, "-o", out},
         4,
         "exports neither VSTPluginMain nor main"},
        {"entry point returns null",
         {"--demo", "--plugin", KAVO_FAKE_NULL_PATH, "-o", out},
         4,
         "returned no plug-in"},
        {"record without the mark", {"--demo", "--plugin", KAVO_FAKE_BADMAGIC_PATH, "-o", out}, 4, "VstP"},
        {"another plug-in's parameters",
         {"--demo", "--plugin", KAVO_FAKE_CLICK_PATH, "-o", out},
         4,
         "do not match"},
        {"output folder missing", {"--demo", "-o", dir.file("no/such/folder/x.wav")}, 5, "cannot write"},
        {"output is a folder", {"--demo", "-o", dir.path()}, 5, "is a directory"},
        {"programs into a file", {"--all-programs", "garbage.mid"}, 5, "not a folder"},
        {"plot folder missing", {"--chord", "-o", out, "--plot", dir.file("no/x.png")}, 5, "cannot write"},
    };
    // All rows share one folder, so a file left behind by one row is reported again by every row
    // after it; look at the first failure.
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        const ToolRun run = runTool(row.args, dir.path());
        EXPECT_EQ(run.code, row.code) << run.err;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << "stderr: " << run.err;
        // rfind with position 0 can match only at the very start, so nothing, not even a trace
        // line of the plug-in, may come before the tool's own prefix.
        EXPECT_EQ(run.err.rfind("kavo60-render: ", 0), 0u) << run.err;
        // Nothing written, not even a hidden temporary file.
        for (const std::string& name : dir.list())
            EXPECT_TRUE(name == "truncated.mid" || name == "garbage.mid" || name == "long.mid" ||
                        name == "text.so")
                << "left behind: " << name;
    }
}

// Reads one parameter's value back from the --list-params text. A parameter that is not listed
// gives -99, which no expected value equals, so the comparison fails instead of the helper
// throwing.
double listedValue(const std::string& listing, int index) {
    std::smatch match;
    // The index must follow a line start and optional spaces and be followed by a space, so 2 does
    // not match the line of 26. The greedy middle part runs to the last space, which leaves group
    // 2 with the final number even when the name contains digits.
    const std::regex line("(^|\\n) *" + std::to_string(index) + " .* ([-0-9.]+)(\\n|$)");
    return std::regex_search(listing, match, line) ? std::stod(match[2]) : -99.0;
}

// No -o and nothing to play: --list-params alone is enough work for the tool, and it shows the
// values after all --set options have been applied.
TEST(CommandLine, SetsParametersByInternalOrDisplayName) {
    ScratchFolder dir;
    const ToolRun run =
        runTool({"--set", "vcf_frq=0.25", "--set", "VCF Resoncance=0.75", "--set", "env_attack=1", "--set",
                 "ATTACK=0.125", "--set", "Pulse=0.3", "--list-params"},
                dir.path());
    ASSERT_EQ(run.code, 0) << run.err;
    // 0.25, 0.75 and 0.125 are exact in binary, so they survive a float parameter and the
    // comparison as double.
    EXPECT_DOUBLE_EQ(listedValue(run.out, 26), 0.25);   // vcf_frq
    EXPECT_DOUBLE_EQ(listedValue(run.out, 27), 0.75);   // "VCF Resoncance"
    // env_attack and ATTACK name the same parameter, 33. The first writes 1 and the second 0.125,
    // so reading 1 here would mean that the order was lost.
    EXPECT_DOUBLE_EQ(listedValue(run.out, 33), 0.125);  // the later setting wins, any case
    EXPECT_DOUBLE_EQ(listedValue(run.out, 20), 1.0);    // a two-state switch: 0.3 turns it on
}

// Loading a program switches the arpeggiator off, so the arpeggio phrase's
// own settings must come after the program, and the user's after both.
TEST(CommandLine, AppliesTheProgramThenThePhraseThenTheUsersSettings) {
    // The first run proves that the phrase comes after the program, the second that the user's
    // --set comes after the phrase. --tail 0 keeps both renders short.
    ScratchFolder dir;
    ToolRun run =
        runTool({"--arpeggio", "--program", "4", "--list-params", "-o", "a.wav", "--tail", "0"}, dir.path());
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_DOUBLE_EQ(listedValue(run.out, 10), 1.0);  // arpeggio_switch
    EXPECT_DOUBLE_EQ(listedValue(run.out, 11), 0.5);  // arpeggio_mode: up and down
    // Same command plus one --set. If the phrase's settings came last, parameter 10 would read 1
    // again. a.wav already exists from the first run, so this also needs an existing output file
    // to be accepted.
    run = runTool({"--arpeggio", "--program", "4", "--set", "Arpeggio On=0", "--list-params", "-o", "a.wav",
                   "--tail", "0"},
                  dir.path());
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_DOUBLE_EQ(listedValue(run.out, 10), 0.0);
}

// The low sample rate and short tail keep 128 renders cheap. The test does not create the programs
// folder, so the tool has to.
TEST(CommandLine, WritesOneFilePerProgramWithSafeNames) {
    ScratchFolder dir;
    const ToolRun run = runTool(
        {"--all-programs", "programs", "--sample-rate", "8000", "--tail", "1", "--format", "16"}, dir.path());
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("programs")))
        names.push_back(entry.path().filename());
    // Directory iteration has no defined order. The numbers are padded to three digits, so sorting
    // by text also sorts by program and names[i] belongs to program i.
    std::sort(names.begin(), names.end());
    // Has to stop the test on failure, because fixed positions up to 127 are read below.
    ASSERT_EQ(names.size(), 128u);
    EXPECT_EQ(names[0], "000_Brass.wav");
    EXPECT_EQ(names[127].substr(0, 4), "127_");
    // Three digits, then words of letters, digits and hyphens joined by single underscores.
    // Spaces, slashes, extra dots and doubled or trailing underscores all fail.
    const std::regex safe("[0-9]{3}_[A-Za-z0-9-]+(_[A-Za-z0-9-]+)*\\.wav");
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(std::regex_match(names[i], safe)) << names[i];
        char number[32];
        // For i = 5 this gives "005_". Together with the count of 128, it proves that each number
        // from 000 to 127 occurs exactly once.
        std::snprintf(number, sizeof number, "%03zu_", i);
        EXPECT_EQ(names[i].substr(0, 4), number);
    }
    SF_INFO info;
    // libsndfile wants the format field to be zero when a file is opened for reading.
    std::memset(&info, 0, sizeof info);
    SNDFILE* sound = sf_open(dir.file("programs/" + names[5]).c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(info.samplerate, 8000);
    // Frames count once for both channels, so two seconds at 8000 Hz are 16000 frames.
    EXPECT_GE(info.frames, 8000 * 2);  // the two-second audition phrase at least
    sf_close(sound);
}

TEST(CommandLine, HidesThePluginsOwnOutputUnlessVerbose) {
    ScratchFolder dir;
    const ToolRun quiet = runTool({"--info"}, dir.path());
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    // Stderr must be completely empty, so any new notice the tool prints there in a normal run
    // breaks this test.
    EXPECT_EQ(quiet.err, "");
    EXPECT_NE(quiet.out.find("product:        Kavo 60"), std::string::npos) << quiet.out;
    const ToolRun verbose = runTool({"--info", "--verbose"}, dir.path());
    ASSERT_EQ(verbose.code, 0) << verbose.err;
    EXPECT_NE(verbose.err, "") << "the plug-in's trace lines should show with --verbose";
}

TEST(CommandLine, RendersTheDemoWithItsPicture) {
    ScratchFolder dir;
    const ToolRun run =
        runTool({"--demo", "-o", "demo.wav", "--plot", "demo.png", "--format", "float"}, dir.path());
    ASSERT_EQ(run.code, 0) << run.err;
    // Comparing the whole listing also catches a temporary file left next to the two results.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"demo.png", "demo.wav"}));
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* sound = sf_open(dir.file("demo.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr);
    // Compares container and sample type together, so float samples in another container, or a WAV
    // with integer samples, would fail.
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_GE(double(info.frames) / info.samplerate, 15.0);
    // sf_readf_float counts in frames and stores one float per channel for each, so the factor 2
    // relies on the render being stereo.
    std::vector<float> samples(size_t(info.frames) * 2);
    sf_readf_float(sound, samples.data(), info.frames);
    sf_close(sound);
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.01f) << "the demo is silent";
}

}  // namespace
}  // namespace kavo
