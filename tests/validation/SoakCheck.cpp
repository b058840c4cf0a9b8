// A long session compressed: random MIDI, automation, host and MIDI program
// changes and block sizes for a stretch of wall time. The output stays
// finite and never runs away, and the heap stays flat (compared from the end
// of the first tenth to the end).
#include <chrono>
#include <cmath>
#include <random>

#include "validation/Heap.h"
#include "validation/Session.h"
#include "validation/Validation.h"

namespace kavo::validation {
namespace {

void soak(const Options& options, Report& report) {
    std::string why;
    constexpr int32_t kMaxBlock = 4096;
    auto host = openInstance(44100.0f, kMaxBlock, &why);
    if (!host) {
        report.fail(why);
        return;
    }
    std::mt19937 random(42);
    std::uniform_int_distribution<int32_t> blockSize(1, kMaxBlock);
    std::uniform_int_distribution<int> key(24, 108), velocity(0, 127), byte(0, 127), percent(0, 99);
    std::uniform_int_distribution<int32_t> parameter(0, kParameterCount - 1), program(0, kProgramCount - 1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> left(kMaxBlock), right(kMaxBlock);
    std::vector<MidiMessage> events;
    events.reserve(64);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto length = std::chrono::duration<double>(options.soakSeconds);
    bool baselineTaken = false;
    std::size_t heapBaseline = 0, residentBaseline = 0;
    long blocks = 0, nonFinite = 0;
    double frames = 0.0, peak = 0.0;
    while (Clock::now() - start < length) {
        if (!baselineTaken && Clock::now() - start >= length / 10) {
            heapBaseline = liveHeapBytes();
            residentBaseline = residentBytes();
            baselineTaken = true;
        }
        const int32_t size = blockSize(random);
        events.clear();
        std::uniform_int_distribution<int32_t> at(0, size - 1);
        const int count = percent(random) < 50 ? percent(random) % 12 : 0;
        for (int i = 0; i < count; ++i) {
            const int kind = percent(random);
            const uint8_t channel = static_cast<uint8_t>(percent(random) % 16);
            if (kind < 40)
                events.push_back({static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key(random)),
                                  static_cast<uint8_t>(velocity(random)), at(random)});
            else if (kind < 80)
                events.push_back(
                    {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key(random)), 0, at(random)});
            else if (kind < 88)
                events.push_back({static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(byte(random)),
                                  static_cast<uint8_t>(byte(random)), at(random)});
            else if (kind < 95)
                events.push_back({static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(byte(random)),
                                  static_cast<uint8_t>(byte(random)), at(random)});
            else
                events.push_back({static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(byte(random)), 0,
                                  at(random)});
        }
        if (!events.empty()) host->sendMidi(events);
        if (percent(random) < 30) host->setParameter(parameter(random), value(random));
        if (percent(random) == 0) host->dispatch(vst::effSetProgram, 0, program(random));
        // Now and then everything stops, as at the end of a song.
        if (percent(random) == 0 && percent(random) < 20) releaseEverything(*host);
        host->renderInto(left.data(), right.data(), size, percent(random) < 80);
        for (int32_t i = 0; i < size; ++i)
            for (float s : {left[i], right[i]}) {
                if (!std::isfinite(s))
                    ++nonFinite;
                else
                    peak = std::max(peak, static_cast<double>(std::fabs(s)));
            }
        ++blocks;
        frames += size;
    }
    const double heapGrowth = static_cast<double>(liveHeapBytes()) - static_cast<double>(heapBaseline);
    const double residentGrowth =
        static_cast<double>(residentBytes()) - static_cast<double>(residentBaseline);
    report.figure("wall time", std::chrono::duration<double>(Clock::now() - start).count(), "s", 1);
    report.figure("audio rendered", frames / 44100.0, "s", 1);
    report.figure("blocks", blocks, "", 0);
    report.figure("peak", dbfs(peak), "dBFS", 1);
    report.figure("heap growth after the first tenth", heapGrowth / 1024.0, "kB", 1);
    report.figure("resident memory growth after the first tenth", residentGrowth / 1024.0, "kB", 1);
    report.figure("resident memory at the end", static_cast<double>(residentBytes()) / 1.0e6, "MB", 1);
    if (nonFinite > 0) report.fail(std::to_string(nonFinite) + " samples not finite");
    // How loud random settings may legitimately get is the automation
    // check's to judge, on a fixed sequence; here the length of the
    // session depends on the machine, so only a runaway (a filter or an
    // envelope gone unstable, +40 dBFS and up) fails it.
    if (peak > 100.0) report.fail("the output runs away to " + std::to_string(peak));
    // Flat: less than one voice's worth of memory gained over the session.
    if (heapGrowth > 64.0 * 1024.0)
        report.fail("the heap grew by " + std::to_string(heapGrowth / 1024.0) + " kB");
    const std::string problem = cleanNoteProblem(*host, 44100.0f);
    if (!problem.empty()) report.fail("after the soak: " + problem);
}

const Registration registration(10, "soak",
                                "random MIDI, automation, programs and block sizes for a long stretch", soak);

}  // namespace
}  // namespace kavo::validation
