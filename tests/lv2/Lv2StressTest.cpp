// A host saving the session while the audio thread plays: LV2 allows the
// state save during a run, so the two meet under the instrument lock. Run
// under ThreadSanitizer by CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Lv2Host.h"

namespace kavo::test {
namespace {

TEST(Lv2Stress, SavingStateWhileTheAudioThreadPlaysTakesTurnsWithIt) {
    Lv2World::get();  // loaded before the threads start
    Lv2Instance synth(44100.0);
    ASSERT_TRUE(synth.ok());
    std::atomic<bool> playing{true};
    std::thread audio([&] {
        for (int block = 0; block < 400; ++block) {
            const uint8_t program = static_cast<uint8_t>(block % 128);
            const uint8_t volume = static_cast<uint8_t>(block % 128);
            synth.run(
                128,
                {{0, {0x90, 60, 100}}, {10, {0xC0, program}}, {20, {0xB0, 7, volume}}, {100, {0x80, 60, 0}}});
        }
        playing = false;
    });
    int saves = 0;
    while (playing) {
        const auto values = synth.savedValues();
        ASSERT_EQ(values.size(), 43u);
        const double volume = values.at("volume");
        EXPECT_TRUE(volume >= 0.0 && volume <= 1.0) << volume;
        ++saves;
    }
    audio.join();
    EXPECT_GT(saves, 0);
}

}  // namespace
}  // namespace kavo::test
