// Concurrency proof for the instrument-wide lock: one thread renders blocks
// with notes going on and off while another sets random parameters, reads
// their displays and now and then selects a program, as hosts do. Built to run under
// ThreadSanitizer, which reports any unguarded access between the two.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>

#include "support/NamedParameters.h"
#include "support/PluginHost.h"

namespace kavo::test {
namespace {

constexpr int32_t kBlock = 256;
constexpr auto kDuration = std::chrono::seconds(3);

TEST(Stress, RenderingWhileParametersChangeStaysFinite) {
    PluginHost host;
    ASSERT_TRUE(host.open()) << host.error();
    host.start(44100.0f, kBlock);
    // Audible settings to start from, so notes sound once voices exist.
    setParameter(host, "Volume", 0.8f);
    setParameter(host, "Release", 0.3f);
    setParameter(host, "Sawtooth", 1.0f);

    std::atomic<bool> stop{false};
    std::atomic<long> parameterCalls{0};
    std::thread parameters([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int32_t> index(0, 42);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        while (!stop.load()) {
            const int32_t i = index(random);
            host.setParameter(i, value(random));
            if (parameterCalls.load() % 64 == 0) host.dispatch(vst::effSetProgram, 0, index(random));
            const float read = host.getParameter(i);
            const std::string shown = host.parameterDisplay(i);
            if (!std::isfinite(read) || shown.empty())
                ADD_FAILURE() << "parameter " << i << " reads " << read;
            parameterCalls.fetch_add(1);
        }
    });

    std::mt19937 random(11);
    std::uniform_int_distribution<int> note(36, 96);
    std::uniform_int_distribution<int> velocity(1, 127);
    long blocks = 0;
    long nonZero = 0;
    long nonFinite = 0;
    const auto end = std::chrono::steady_clock::now() + kDuration;
    int held[4] = {60, 64, 67, 72};
    while (std::chrono::steady_clock::now() < end) {
        const int slot = static_cast<int>(blocks % 4);
        const int next = note(random);
        host.sendMidi({{0x80, static_cast<uint8_t>(held[slot]), 0},
                       {0x90, static_cast<uint8_t>(next), static_cast<uint8_t>(velocity(random))}});
        held[slot] = next;
        host.render(kBlock);
        for (int32_t i = 0; i < kBlock; ++i) {
            for (float s : {host.left[i], host.right[i]}) {
                if (!std::isfinite(s)) ++nonFinite;
                if (s != 0.0f) ++nonZero;
            }
        }
        ++blocks;
    }
    stop = true;
    parameters.join();
    host.sendMidi({{0xB0, 123, 0}});  // all notes off
    host.render(kBlock);

    EXPECT_EQ(nonFinite, 0) << "in " << blocks << " blocks";
    EXPECT_GT(blocks, 10);
    EXPECT_GT(parameterCalls.load(), 10);
    std::printf("%ld blocks of %d frames, %ld parameter changes, %ld non-zero samples\n", blocks, kBlock,
                parameterCalls.load(), nonZero);
    if (nonZero == 0) GTEST_SKIP() << "the plug-in renders only silence yet: sound was not checked";
}

}  // namespace
}  // namespace kavo::test
