// A host saves a song's sound as the program number and the 43 parameter
// values (the plug-in keeps no chunk data) and writes them back into a new
// instance, in index order or in any other. The restored instance must play
// the same notes sample for sample. Also: chunk calls answered the same way
// as the record's flags say, the 128 program names, and program sweeps
// while notes sound.
#include <cmath>
#include <cstring>
#include <random>

#include "validation/Session.h"
#include "validation/Validation.h"

namespace kavo::validation {
namespace {

// Checks that a state read through the plug-in's own calls can be put back and sounds the same.
// The main path sets up one instance, saves it, plays a phrase on it, then restores the values
// into fresh instances and compares both the values read back and the rendered samples. Three
// further routines check the chunk calls, the program names and program changes under held keys.
// They share nothing but the report, since each opens instances of its own. A save has to come
// before the phrase is played, so that it describes the state the phrase starts from.
struct SavedState {
    intptr_t program = 0;
    float values[kParameterCount] = {};
};

SavedState save(PluginHost& host) {
    SavedState s;
    s.program = host.dispatch(vst::effGetProgram);
    for (int32_t i = 0; i < kParameterCount; ++i) s.values[i] = host.getParameter(i);
    return s;
}

// The program goes first, so that the parameter writes have the last word over whatever selecting
// a program sets. The other way round, the moved parameters could be lost.
void restore(PluginHost& host, const SavedState& s, bool reverse) {
    host.dispatch(vst::effSetProgram, 0, s.program);
    for (int32_t n = 0; n < kParameterCount; ++n) {
        // With 43 parameters, reverse order writes index 42 at n = 0 and index 0 at n = 42.
        const int32_t i = reverse ? kParameterCount - 1 - n : n;
        host.setParameter(i, s.values[i]);
    }
}

// A chord, a melody note over it and the releases: 1.5 s.
Stereo playPhrase(PluginHost& host) {
    // The first number is a position in samples at 44.1 kHz: the melody note starts at 0.25 s and
    // ends at 0.5 s, and the chord is released at 0.75 s. That leaves 0.75 s of the 66150 samples
    // for the releases and any effect tail, where restored settings may differ too.
    const std::vector<TimedMidi> phrase = {
        {0, 0x90, 48, 100},   {0, 0x90, 55, 90},    {0, 0x90, 64, 80},    {11025, 0x90, 72, 110},
        {22050, 0x80, 72, 0}, {33075, 0x80, 48, 0}, {33075, 0x80, 55, 0}, {33075, 0x80, 64, 0},
    };
    return play(host, phrase, 66150);
}

// Counts channel samples and not frames: a position where left and right both differ adds two.
struct Difference {
    long samples = 0;
    double largest = 0.0;
};

Difference compare(const Stereo& a, const Stereo& b) {
    Difference d;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        for (const auto& [x, y] : {std::pair{a.left[i], b.left[i]}, std::pair{a.right[i], b.right[i]}}) {
            // Compares the bits and not the values, since the promise is sample for sample. 0.0
            // against -0.0 therefore counts as a difference of size 0, while two NaNs with the
            // same bits count as equal.
            if (std::memcmp(&x, &y, sizeof x) == 0) continue;
            ++d.samples;
            const double diff = std::fabs(static_cast<double>(x) - static_cast<double>(y));
            if (!(diff <= d.largest)) d.largest = diff;
        }
    }
    return d;
}

// The settings of trial n: a program, then some parameters moved. The first
// three are the chorus cases hosts trip over: a chorus on; switched off by
// CHORUS OFF; and on again after it.
void applyTrial(PluginHost& host, int n, std::mt19937& random) {
    // Both bounds are included for integers, so the draw covers programs 0 to 127.
    std::uniform_int_distribution<int> program(0, kProgramCount - 1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::bernoulli_distribution touch(0.5);
    // Drawn in the fixed trials as well. The generator is shared by all trials, so the settings of
    // trial n depend on the draws made before it; an added or removed draw changes the later
    // trials.
    host.dispatch(vst::effSetProgram, 0, program(random));
    if (n == 0) {
        host.setParameter(kChorusISwitch, 1.0f);
    } else if (n == 1) {
        host.setParameter(kChorusISwitch, 1.0f);
        host.setParameter(kChorusOffSwitch, 1.0f);
    } else if (n == 2) {
        host.setParameter(kChorusOffSwitch, 1.0f);
        host.setParameter(kChorusIISwitch, 1.0f);
    } else {
        // About half the parameters move and the rest keep what the program gave them, so the
        // saved state is a mix of both. A value is drawn just for the parameters that are touched.
        for (int32_t i = 0; i < kParameterCount; ++i)
            if (touch(random)) host.setParameter(i, value(random));
    }
}

void roundTrips(const Options& options, Report& report) {
    // The three chorus cases are part of the count: 10 trials leave 7 random states, 64 leave 61.
    const int trials = options.full ? 64 : 10;
    // A fixed seed gives the same states on the next run, so a failing state number can be looked
    // at again.
    std::mt19937 random(1234);
    long failedTrials = 0;
    double largest = 0.0;
    for (int n = 0; n < trials; ++n) {
        std::string why;
        // A new instance per trial, so that no sound or setting of the trial before leaks into the
        // reference.
        auto original = openInstance(44100.0f, 256, &why);
        if (!original) {
            report.fail(why);
            return;
        }
        applyTrial(*original, n, random);
        const SavedState saved = save(*original);
        const Stereo reference = playPhrase(*original);
        // Both orders start from the same saved values but in a fresh instance. A parameter whose
        // write alters another one would show up in at least one of them.
        for (bool reverse : {false, true}) {
            auto restored = openInstance(44100.0f, 256);
            restore(*restored, saved, reverse);
            // Read back before the phrase plays, at the same point as the first save. The values
            // must match exactly, without a tolerance.
            const SavedState again = save(*restored);
            bool sameValues = again.program == saved.program;
            for (int32_t i = 0; i < kParameterCount; ++i)
                sameValues = sameValues && again.values[i] == saved.values[i];
            const Difference d = compare(reference, playPhrase(*restored));
            largest = std::max(largest, d.largest);
            if (!sameValues || d.samples > 0) {
                // Counts restores and not trials, so one trial can add two. A restore counts when
                // its values read back differ or when samples do. The first four are described;
                // later ones just raise the count, as the verdict is already settled.
                if (failedTrials++ < 4)
                    report.fail("state " + std::to_string(n) + " (program " + std::to_string(saved.program) +
                                ") restored in " + (reverse ? "reverse" : "index") + " order: " +
                                (sameValues ? "" : "values read back differ; ") + std::to_string(d.samples) +
                                " samples differ, by up to " + std::to_string(d.largest));
            }
        }
    }
    report.figure("restores that rendered differently, of " + std::to_string(2 * trials), failedTrials, "",
                  0);
    report.figure("largest sample difference", largest, "", 6);
}

void chunks(Report& report) {
    auto host = openInstance(44100.0f, 256);
    if (!host) return;
    // Moves away from program 0, where a fresh instance is taken to start, so that a chunk which
    // restores nothing cannot pass for one that works.
    host->dispatch(vst::effSetProgram, 0, 5);
    const SavedState before = save(*host);
    // The flag in the record decides which behaviour is right: without it no chunk may be handed
    // out or taken in, with it a bank chunk must carry the whole state.
    const bool programChunks = (host->effect()->flags & vst::effFlagsProgramChunks) != 0;
    // Starts as null so that a pointer set by the plug-in can be told from one it left alone, even
    // when the size answered is 0.
    void* data = nullptr;
    const intptr_t bankSize = host->dispatch(vst::effGetChunk, 0, 0, &data);
    void* programData = nullptr;
    // Index 1 asks for the current program alone, index 0 above for the whole bank.
    const intptr_t programSize = host->dispatch(vst::effGetChunk, 1, 0, &programData);
    report.figure("chunk sizes answered (bank, program)", static_cast<double>(bankSize), "", 0);
    report.figure("  program", static_cast<double>(programSize), "", 0);
    if (!programChunks) {
        if (bankSize != 0 || programSize != 0 || data != nullptr || programData != nullptr)
            report.fail("the record has no chunk flag, yet effGetChunk hands out data");
        // A host that sends a chunk anyway must change nothing.
        char junk[64];
        std::memset(junk, 0x5a, sizeof junk);
        host->dispatch(vst::effSetChunk, 0, sizeof junk, junk);
        host->dispatch(vst::effSetChunk, 1, sizeof junk, junk);
        const SavedState after = save(*host);
        bool same = after.program == before.program;
        for (int32_t i = 0; i < kParameterCount; ++i) same = same && after.values[i] == before.values[i];
        if (!same) report.fail("effSetChunk on an instance without chunks changed its state");
    } else if (bankSize <= 0 || data == nullptr) {
        report.fail("the record says chunks, yet effGetChunk gives none");
    } else {
        // The chunk's memory belongs to the plug-in that handed it out, so the bytes are copied
        // before another instance is opened and fed with them.
        std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + bankSize);
        auto other = openInstance(44100.0f, 256);
        other->dispatch(vst::effSetChunk, 0, bankSize, copy.data());
        const SavedState after = save(*other);
        bool same = after.program == before.program;
        for (int32_t i = 0; i < kParameterCount; ++i) same = same && after.values[i] == before.values[i];
        if (!same) report.fail("a bank chunk does not restore the state it was taken from");
    }
    // Runs whichever branch was taken, on the instance that got the chunk calls: they must not
    // have upset its sound either.
    const std::string problem = cleanNoteProblem(*host, 44100.0f);
    if (!problem.empty()) report.fail("after chunk calls: " + problem);
}

void programNames(Report& report) {
    auto host = openInstance(44100.0f, 256);
    if (!host) return;
    int named = 0;
    for (int32_t p = 0; p < kProgramCount; ++p) {
        intptr_t answer = 0;
        // The listed name is read before p is selected, so for p above 0 another program is still
        // current and the index alone has to find the name.
        const std::string name = host->text(vst::effGetProgramNameIndexed, p, -1, &answer);
        if (answer == 1 && !name.empty()) ++named;
        host->dispatch(vst::effSetProgram, 0, p);
        const std::string current = host->text(vst::effGetProgramName);
        // Selecting must show in the number and in the name: a program that reads back as p but
        // carries another name than the list gives fails as well.
        if (host->dispatch(vst::effGetProgram) != p || current != name)
            report.fail("program " + std::to_string(p) + " selected reads as program " +
                        std::to_string(host->dispatch(vst::effGetProgram)) + " \"" + current +
                        "\", listed as \"" + name + "\"");
    }
    report.figure("programs with a name", named, "", 0);
    if (named != kProgramCount) report.fail(std::to_string(kProgramCount - named) + " programs have no name");
    // Just below the bank, the first index past its end, and far outside. The first two calls, one
    // with a buffer and one with a null pointer, decide whether to look closer; the verdict rests
    // on the answer to a further call with a buffer.
    for (int32_t outside : {-1, kProgramCount, 100000})
        if (host->text(vst::effGetProgramNameIndexed, outside, -1).size() > 0 ||
            host->dispatch(vst::effGetProgramNameIndexed, outside, -1, nullptr) != 0) {
            intptr_t answer = 0;
            host->text(vst::effGetProgramNameIndexed, outside, -1, &answer);
            if (answer != 0)
                report.fail("program " + std::to_string(outside) + " outside the bank has a name");
        }
}

// The loudest sample of both channels over the next `blocks` blocks of 256.
double peakOfBlocks(PluginHost& host, int blocks) {
    double peak = 0.0;
    for (int block = 0; block < blocks; ++block) {
        // The peak is taken after each block, before the next render. Eight blocks are 2048
        // samples, about 46 ms at 44.1 kHz.
        host.render(256);
        peak = std::max(peak, std::max(peakOf(host.left), peakOf(host.right)));
    }
    return peak;
}

void sweepsWhilePlaying(Report& report) {
    auto host = openInstance(44100.0f, 256);
    if (!host) return;
    // These four keys are not released anywhere below, so all the program changes that follow
    // happen under held keys.
    host->sendMidi({{0x90, 48, 100}, {0x90, 60, 100}, {0x90, 63, 100}, {0x90, 67, 100}});
    const double before = peakOfBlocks(*host, 8);
    report.figure("a held chord on program 0 before the sweeps: peak", dbfs(before), "dBFS", 1);
    // Keys held through a program change keep sounding: programs 0 and 1
    // agree on "unisono", whose real change alone releases them.
    host->dispatch(vst::effSetProgram, 0, 1);
    const double kept = peakOfBlocks(*host, 8);
    report.figure("the held chord after a change to program 1: peak", dbfs(kept), "dBFS", 1);
    // A hundredth is 40 dB down: a chord that peaked at 0.5 must still reach 0.005. The limit is
    // loose because the new program may well be quieter.
    if (kept < 0.01 * before) report.fail("a program change cut the held chord off (it should sound on)");
    double peak = 0.0;
    bool clean = true;
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t p = 0; p < kProgramCount; ++p) {
            // Once as a host selects programs, once as MIDI program changes.
            if (pass == 0)
                host->dispatch(vst::effSetProgram, 0, p);
            else
                host->sendMidi({{0xC0, static_cast<uint8_t>(p), 0}});
            // One block between changes, so the sound of a program is still starting or fading
            // when the next arrives. Both passes together render 256 blocks, about 1.5 s.
            host->render(256);
            // Checked apart from the peak, because comparisons with NaN are false and a maximum
            // can pass over it.
            for (float s : host->left) clean = clean && std::isfinite(s);
            for (float s : host->right) clean = clean && std::isfinite(s);
            peak = std::max(peak, std::max(peakOf(host->left), peakOf(host->right)));
        }
    }
    report.figure("program sweeps under a held chord: peak", dbfs(peak), "dBFS", 1);
    if (!clean) report.fail("a program sweep under a held chord renders non-finite samples");
    if (peak > kLoudest) report.fail("a program sweep under a held chord goes above +12 dBFS");
    const std::string problem = cleanNoteProblem(*host, 44100.0f);
    if (!problem.empty()) report.fail("after program sweeps: " + problem);
}

void state(const Options& options, Report& report) {
    roundTrips(options, report);
    chunks(report);
    programNames(report);
    sweepsWhilePlaying(report);
}

// Constructed before main runs, which puts the check into the registry in time for main to copy
// and sort it. The 9 places it by ascending order, after the threads check with its 5.
const Registration registration(9, "state", "save and restore through the parameters, chunks, program names",
                                state);

}  // namespace
}  // namespace kavo::validation
