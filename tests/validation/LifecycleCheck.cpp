// Instances opened and closed one after another and side by side, as hosts
// do when they scan, load a song or duplicate a track: the time main takes
// and the memory an instance holds are figures; every instance must come up
// with the record a host expects, play, and give back all it took; and once
// the last handle is closed the library must leave the process.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "validation/Heap.h"
#include "validation/Session.h"
#include "validation/Validation.h"

namespace kavo::validation {
namespace {

// Empty when the record is what the plug-in promises hosts.
std::string recordProblem(const vst::AEffect* e) {
    if (e == nullptr) return "main returned no record";
    if (e->magic != vst::kEffectMagic) return "the record's magic is wrong";
    if (e->numParams != kParameterCount || e->numPrograms != kProgramCount)
        return "wrong parameter or program count";
    if (e->numInputs != 0 || e->numOutputs != 2) return "wrong channel count";
    if ((e->flags & vst::effFlagsIsSynth) == 0 || (e->flags & vst::effFlagsCanReplacing) == 0)
        return "the record does not say synth and replacing";
    if (e->processReplacing == nullptr || e->process == nullptr || e->dispatcher == nullptr)
        return "a function of the record is missing";
    return {};
}

// One block with a note in it, so that the voices have run once.
bool playsABlock(PluginHost& host) {
    host.sendMidi({{0x90, 60, 100}});
    host.render(512);
    host.sendMidi({{0x80, 60, 0}});
    host.render(512);
    for (float s : host.left)
        if (!std::isfinite(s)) return false;
    return true;
}

bool libraryResident() {
    void* handle = dlopen(pluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

void lifecycle(const Options& options, Report& report) {
    const int inARow = options.full ? 1000 : 100;
    constexpr int kSideBySide = 16;
    {
        // Holds the library, so that the instances below time main, not
        // dlopen; two warm-up instances take the one-time costs.
        PluginHost anchor(2400, pluginPath().c_str());
        if (!anchor.libraryLoaded()) {
            report.fail("cannot load the library: " + anchor.error());
            return;
        }
        for (int i = 0; i < 2; ++i) {
            PluginHost warm(2400, pluginPath().c_str());
            warm.open();
            warm.start(44100.0f, 512);
            playsABlock(warm);
        }

        std::vector<double> milliseconds;
        milliseconds.reserve(static_cast<std::size_t>(inARow));
        std::string firstProblem;
        firstProblem.reserve(256);
        // Measured from the tenth instance on: the first ones may raise the
        // high-water marks of containers that keep their capacity.
        std::size_t heapBefore = 0;
        long blocksBefore = 0;
        int broken = 0;
        for (int i = 0; i < inARow; ++i) {
            if (i == 10) {
                heapBefore = liveHeapBytes();
                blocksBefore = liveHeapBlocks();
            }
            PluginHost host(2400, pluginPath().c_str());
            const auto start = std::chrono::steady_clock::now();
            const bool opened = host.open();
            milliseconds.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            const std::string problem = recordProblem(opened ? host.effect() : nullptr);
            if (!problem.empty()) {
                if (broken++ == 0) firstProblem = "instance " + std::to_string(i) + ": " + problem;
                continue;
            }
            host.start(44100.0f, 512);
            // An instrument that does not ask for MIDI when resumed gets none
            // from some hosts.
            if (!host.wantMidiRequested() && broken++ == 0)
                firstProblem = "instance " + std::to_string(i) + " never asks the host for MIDI";
            if (!playsABlock(host) && broken++ == 0)
                firstProblem = "instance " + std::to_string(i) + " renders NaN";
        }
        const double growth = static_cast<double>(liveHeapBytes()) - static_cast<double>(heapBefore);
        const long blockGrowth = liveHeapBlocks() - blocksBefore;
        if (broken > 0) report.fail(firstProblem + " (" + std::to_string(broken) + " broken in all)");
        std::sort(milliseconds.begin(), milliseconds.end());
        report.figure("instantiation (main), median of " + std::to_string(inARow),
                      milliseconds[milliseconds.size() / 2], "ms");
        report.figure("instantiation, slowest", milliseconds.back(), "ms");
        const std::string last = std::to_string(inARow - 10);
        report.figure("heap growth over the last " + last + " opened and closed", growth, "bytes", 0);
        // A leaked block per instance shows. Where the interposer counts
        // blocks that count decides, since the allocator's byte statistics
        // drift by a few bytes as its own bookkeeping settles.
        if (heapCallsCounted()) {
            report.figure("  in live blocks", static_cast<double>(blockGrowth), "", 0);
            if (blockGrowth >= 10)
                report.fail(std::to_string(blockGrowth) + " blocks left behind by " + last + " instances");
        } else if (growth > 1024.0) {
            report.fail("the heap grows by " + std::to_string(growth / (inARow - 10)) + " bytes an instance");
        }

        // Three rounds of sixteen side by side: the first may raise the
        // allocator's and the library's high-water marks; after it every
        // round must give back exactly what it took.
        std::vector<std::unique_ptr<PluginHost>> hosts;
        hosts.reserve(kSideBySide);
        std::vector<double> heapAfterRound;
        std::vector<long> blocksAfterRound;
        for (int round = 0; round < 3; ++round) {
            const std::size_t heapAlone = liveHeapBytes();
            const long blocksAlone = liveHeapBlocks();
            const std::size_t residentAlone = residentBytes();
            for (int i = 0; i < kSideBySide; ++i) {
                auto host = std::make_unique<PluginHost>(2400, pluginPath().c_str());
                if (!host->open()) {
                    report.fail("instance " + std::to_string(i) + " of 16 side by side did not open");
                    return;
                }
                host->start(44100.0f, 512);
                hosts.push_back(std::move(host));
            }
            // All sixteen play at once, each its own note.
            for (int i = 0; i < kSideBySide; ++i)
                hosts[i]->sendMidi({{0x90, static_cast<uint8_t>(48 + i), 100}});
            for (int block = 0; block < 20; ++block)
                for (auto& h : hosts) h->render(512);
            for (int i = 0; i < kSideBySide && round == 0; ++i) {
                bool sounds = false;
                for (float s : hosts[i]->left) {
                    if (!std::isfinite(s))
                        report.fail("instance " + std::to_string(i) + " of 16 renders NaN");
                    if (s != 0.0f) sounds = true;
                }
                if (!sounds) report.fail("instance " + std::to_string(i) + " of 16 side by side is silent");
            }
            if (round == 0) {
                const double perInstance =
                    (static_cast<double>(liveHeapBytes()) - static_cast<double>(heapAlone)) / kSideBySide;
                const double residentPer =
                    (static_cast<double>(residentBytes()) - static_cast<double>(residentAlone)) / kSideBySide;
                report.figure("heap per instance (16 side by side)", perInstance / 1.0e6, "MB", 3);
                report.figure("resident memory per instance (16 side by side)", residentPer / 1.0e6, "MB", 3);
            }
            hosts.clear();
            heapAfterRound.push_back(static_cast<double>(liveHeapBytes()) - static_cast<double>(heapAlone));
            blocksAfterRound.push_back(liveHeapBlocks() - blocksAlone);
        }
        report.figure("heap kept by rounds 1, 2, 3 of 16 opened and closed", heapAfterRound[0], "bytes", 0);
        report.figure("  round 2", heapAfterRound[1], "bytes", 0);
        report.figure("  round 3", heapAfterRound[2], "bytes", 0);
        if (heapCallsCounted()) {
            report.figure("  in live blocks, rounds 2 and 3",
                          static_cast<double>(blocksAfterRound[1] + blocksAfterRound[2]), "", 0);
            if (blocksAfterRound[1] + blocksAfterRound[2] >= 4)
                report.fail("every 16 instances opened and closed keep " +
                            std::to_string(blocksAfterRound[2]) + " blocks");
        } else if (heapAfterRound[1] + heapAfterRound[2] > 1024.0)
            report.fail("every 16 instances opened and closed keep " + std::to_string(heapAfterRound[2]) +
                        " bytes");
    }

    // Every handle is closed: the library must be gone from the process.
    const bool resident = libraryResident();
    report.figure("library still mapped after the last dlclose", resident ? 1.0 : 0.0, "", 0);
    if (resident)
        report.fail(
            "the library stays loaded after the last dlclose (a thread-local destructor or a "
            "unique symbol keeps it)");

    // And comes back as new.
    std::string why;
    auto again = openInstance(44100.0f, 512, &why);
    if (!again) {
        report.fail("loading the library again: " + why);
        return;
    }
    const std::string problem = cleanNoteProblem(*again, 44100.0f);
    if (!problem.empty()) report.fail("after loading again: " + problem);
}

const Registration registration(1, "lifecycle", "instances in a row and side by side, memory, unloading",
                                lifecycle);

}  // namespace
}  // namespace kavo::validation
