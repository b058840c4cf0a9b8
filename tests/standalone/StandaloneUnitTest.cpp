// kavo60's MIDI plumbing on its own: the period's events split into lists
// the plug-in takes, the checks that keep malformed MIDI out, the
// conversion of ALSA sequencer events, the ring between the ALSA thread
// and the audio thread, and the file that remembers the last run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "standalone/AlsaMidiInput.h"
#include "standalone/BlockEvents.h"
#include "standalone/MidiRing.h"
#include "standalone/StateFile.h"
#include "synth/MidiMessage.h"

namespace kavo {
namespace {

// Runs the plumbing directly, with no JACK server, ALSA device or child process. noteOn makes
// numbered messages for the queue and ring tests: the number goes into data byte 1, cut to seven
// bits, so the order of arrival can be read back from it. play passes one period of a BlockEvents
// through two recording callbacks and answers a Played, which the block tests hold against the
// expected stretches and notes. The parsing tests set input against expected bytes, and the state
// file tests each work in a temporary folder of their own.
MidiMessage noteOn(int note) {
    MidiMessage m;
    m.bytes[0] = 0x90;
    m.bytes[1] = uint8_t(note & 0x7F);
    m.bytes[2] = 100;
    m.size = 3;
    return m;
}

// What the plug-in saw of one period: the lists with the stretch rendered
// after each, and every message at its absolute frame in arrival order.
struct Played {
    // The offset counts frames from the period's start. The events figure is the size of the list
    // handed over just before this stretch, or 0 when it was rendered without one.
    struct Stretch {
        int offset, length, events;
    };
    std::vector<Stretch> stretches;
    std::vector<int> notes;   // data byte 1 of every message delivered
    std::vector<int> frames;  // offset + deltaFrames
    // Starts true and is only ever cleared, so a single delta outside its stretch marks the whole
    // period.
    bool deltasInside = true;
};

Played play(BlockEvents& events, int frames) {
    Played played;
    // The two callbacks below share this count and the deltas: the list callback fills them, and
    // the render callback that follows uses them up. The absolute frames have to wait for the
    // render, because only that call tells the offset which the deltas count from.
    int pendingEvents = 0;
    std::vector<int> deltas;
    events.play(
        frames,
        [&](vst::VstEvents* list) {
            pendingEvents = list->numEvents;
            deltas.clear();
            for (int i = 0; i < list->numEvents; ++i) {
                const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(list->events[i]);
                played.notes.push_back(midi->midiData[1]);
                deltas.push_back(midi->deltaFrames);
            }
        },
        [&](int offset, int length) {
            // A stretch is recorded with the list that came before it, so the order of the
            // callbacks matters: a list delivered after its render would be counted for the next
            // stretch.
            played.stretches.push_back({offset, length, pendingEvents});
            for (int d : deltas) {
                // For example, a delta of 0 in a list rendered from offset 100 is recorded as
                // frame 100 of the period.
                played.frames.push_back(offset + d);
                if (d < 0 || d >= length) played.deltasInside = false;
            }
            // Cleared so that a further render without a new list shows 0 events instead of
            // counting the same list twice.
            pendingEvents = 0;
            deltas.clear();
        });
    return played;
}

TEST(BlockEvents, EveryMessageIsDeliveredInOrderInListsTheStretchesFollow) {
    const int cap = BlockEvents::kListCapacity;
    // The expected stretches follow one another without gaps and add up to the period. In the
    // flood, three full lists take frames 0, 1 and 2, and the last five messages get the remaining
    // 253 frames. Sizes are written in terms of the capacity, so the rows hold if it changes.
    const struct {
        const char* what;
        int frames;
        std::vector<int> eventFrames;
        std::vector<Played::Stretch> expected;
    } table[] = {
        {"no events: the whole period", 256, {}, {{0, 256, 0}}},
        {"a few events: one list, one render", 256, {0, 10, 10, 255}, {{0, 256, 4}}},
        {"a flood at frame 0: a frame per list",
         256,
         std::vector<int>(cap * 3 + 5, 0),
         {{0, 1, cap}, {1, 1, cap}, {2, 1, cap}, {3, 253, 5}}},
        {"the list after the first full one starts at its first message's frame",
         256,
         [] {
             // The full list is rendered up to frame 100, not just past frame 7, so the later
             // message keeps its exact frame; 256 - 100 leaves 156.
             std::vector<int> f(cap, 7);
             f.push_back(100);
             return f;
         }(),
         {{0, 100, cap}, {100, 156, 1}}},
        {"a frame shared across two lists: the first ends on it",
         256,
         [] {
             // The first stretch must include frame 50, so it ends at 51. The two messages left
             // over can then sound no earlier than frame 51, one frame late, and 256 - 51 leaves
             // 205.
             std::vector<int> f(cap + 2, 50);
             return f;
         }(),
         {{0, 51, cap}, {51, 205, 2}}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // A new queue for each row, since undelivered messages would carry over into the next
        // period.
        BlockEvents events;
        for (size_t i = 0; i < row.eventFrames.size(); ++i)
            ASSERT_TRUE(events.add(row.eventFrames[i], noteOn(int(i))));
        const Played played = play(events, row.frames);
        ASSERT_EQ(played.stretches.size(), row.expected.size());
        for (size_t i = 0; i < row.expected.size(); ++i) {
            EXPECT_EQ(played.stretches[i].offset, row.expected[i].offset) << "stretch " << i;
            EXPECT_EQ(played.stretches[i].length, row.expected[i].length) << "stretch " << i;
            EXPECT_EQ(played.stretches[i].events, row.expected[i].events) << "stretch " << i;
        }
        ASSERT_EQ(played.notes.size(), row.eventFrames.size());
        // noteOn keeps seven bits of the number, so the notes wrap: message 130 is expected as
        // note 2. A swap, a gap or a repeat breaks the sequence at that index.
        for (size_t i = 0; i < played.notes.size(); ++i) ASSERT_EQ(played.notes[i], int(i & 0x7F)) << i;
        EXPECT_TRUE(played.deltasInside);
        // Messages keep their frames, or come later only where a list was full.
        for (size_t i = 0; i < played.frames.size(); ++i) EXPECT_GE(played.frames[i], row.eventFrames[i]);
        // Up to one list's worth of messages never has to be split, so here no message may move at
        // all.
        if (row.eventFrames.size() <= size_t(cap)) {
            for (size_t i = 0; i < played.frames.size(); ++i) EXPECT_EQ(played.frames[i], row.eventFrames[i]);
        }
        EXPECT_EQ(events.pending(), 0);
    }
}

// More lists than the period has frames: the rest starts the next period,
// before anything that arrives then.
TEST(BlockEvents, WhatDoesNotFitInAPeriodStartsTheNext) {
    const int cap = BlockEvents::kListCapacity;
    BlockEvents events;
    // The notes stay below 100, so note 120, added later, can be told from everything left over.
    for (int i = 0; i < cap * 3; ++i) ASSERT_TRUE(events.add(0, noteOn(i % 100)));
    // Two frames leave room for two stretches of at least one frame, hence two lists; the third
    // list's messages stay pending.
    Played first = play(events, 2);
    ASSERT_EQ(first.notes.size(), size_t(cap * 2));
    EXPECT_EQ(events.pending(), cap);
    ASSERT_TRUE(events.add(0, noteOn(120)));
    Played second = play(events, 64);
    ASSERT_EQ(second.notes.size(), size_t(cap + 1));
    // The leftovers begin at message cap * 2 of the first batch, and the new message follows them
    // although it has the same frame, 0.
    for (int i = 0; i < cap; ++i) EXPECT_EQ(second.notes[size_t(i)], (cap * 2 + i) % 100);
    EXPECT_EQ(second.notes.back(), 120);
    // Being carried over is not a loss: the count is for messages that add refused.
    EXPECT_EQ(events.lost(), 0u);
}

TEST(BlockEvents, FullStorageRefusesAndCountsWhatIsLost) {
    BlockEvents events;
    // Nothing is played in between, so every message stays in storage until it is full.
    for (int i = 0; i < BlockEvents::kPendingCapacity; ++i) ASSERT_TRUE(events.add(0, noteOn(1)));
    EXPECT_FALSE(events.add(0, noteOn(2)));
    EXPECT_FALSE(events.add(5, noteOn(3)));
    EXPECT_EQ(events.lost(), 2u);
}

TEST(MidiMessage, OnlyWholeChannelMessagesPass) {
    const struct {
        std::vector<uint8_t> bytes;
        bool passes;
    } table[] = {
        {{0x90, 60, 100}, true},
        {{0x8F, 60, 0}, true},
        {{0xB3, 7, 127}, true},
        {{0xE0, 0, 64}, true},
        {{0xC5, 12}, true},
        {{0xD0, 99}, true},
        {{0xA0, 1, 2}, true},
        {{}, false},
        {{0x3C}, false},
        {{0x90}, false},
        {{0x90, 60}, false},
        {{0x90, 60, 100, 1}, false},
        {{0x90, 0xBC, 100}, false},
        {{0x90, 60, 0x80}, false},
        {{0xC0, 0x80}, false},
        {{0xC0, 1, 2}, false},
        {{0xF0, 1, 0xF7}, false},
        {{0xF8}, false},
        {{0xFF}, false},
        {{0x3C, 0x64, 0x90}, false},
    };
    // A message passes only with a channel status byte, exactly the length that status calls for,
    // and data bytes below 0x80. Program change (0xC0) and channel pressure (0xD0) take one data
    // byte, the others two, which is why {0xC0, 1, 2} fails.
    for (const auto& row : table) {
        MidiMessage m;
        const bool passes = parseChannelMessage(row.bytes.data(), row.bytes.size(), m);
        std::string shown;
        for (uint8_t b : row.bytes) shown += std::to_string(b) + " ";
        EXPECT_EQ(passes, row.passes) << shown;
        if (passes) {
            ASSERT_EQ(m.size, row.bytes.size());
            for (size_t i = 0; i < row.bytes.size(); ++i) EXPECT_EQ(m.bytes[i], row.bytes[i]);
        }
    }
    // A null pointer with a length that would suit a note-on: it must be refused before any byte
    // is read.
    MidiMessage untouched;
    EXPECT_FALSE(parseChannelMessage(nullptr, 3, untouched));
}

TEST(AlsaMidiInput, SequencerEventsBecomeTheirChannelMessages) {
    // The casts keep 200 as a key and 16 as a channel, since both fit in eight bits, so refusing
    // them is left to the conversion under test.
    auto note = [](int type, int channel, int key, int velocity) {
        snd_seq_event_t e{};
        e.type = snd_seq_event_type_t(type);
        e.data.note.channel = uint8_t(channel);
        e.data.note.note = uint8_t(key);
        e.data.note.velocity = uint8_t(velocity);
        return e;
    };
    // The value stays a signed int, which lets the table try -1 as a program and -8192 as a bend.
    auto control = [](int type, int channel, unsigned param, int value) {
        snd_seq_event_t e{};
        e.type = snd_seq_event_type_t(type);
        e.data.control.channel = uint8_t(channel);
        e.data.control.param = param;
        e.data.control.value = value;
        return e;
    };
    const struct {
        const char* what;
        snd_seq_event_t event;
        std::vector<uint8_t> bytes;  // empty: not passed on
    } table[] = {
        {"note on", note(SND_SEQ_EVENT_NOTEON, 0, 69, 100), {0x90, 69, 100}},
        {"note off on channel 16", note(SND_SEQ_EVENT_NOTEOFF, 15, 69, 64), {0x8F, 69, 64}},
        {"key pressure", note(SND_SEQ_EVENT_KEYPRESS, 2, 60, 10), {0xA2, 60, 10}},
        {"controller", control(SND_SEQ_EVENT_CONTROLLER, 1, 7, 127), {0xB1, 7, 127}},
        {"program change", control(SND_SEQ_EVENT_PGMCHANGE, 0, 0, 42), {0xC0, 42}},
        {"channel pressure", control(SND_SEQ_EVENT_CHANPRESS, 3, 0, 5), {0xD3, 5}},
        {"bend at the bottom", control(SND_SEQ_EVENT_PITCHBEND, 0, 0, -8192), {0xE0, 0, 0}},
        {"bend at the centre", control(SND_SEQ_EVENT_PITCHBEND, 0, 0, 0), {0xE0, 0, 64}},
        {"bend at the top", control(SND_SEQ_EVENT_PITCHBEND, 0, 0, 8191), {0xE0, 127, 127}},
        {"bend beyond the top", control(SND_SEQ_EVENT_PITCHBEND, 0, 0, 8192), {}},
        {"note number 200", note(SND_SEQ_EVENT_NOTEON, 0, 200, 100), {}},
        {"channel 17", note(SND_SEQ_EVENT_NOTEON, 16, 60, 100), {}},
        {"controller 300", control(SND_SEQ_EVENT_CONTROLLER, 0, 300, 1), {}},
        {"controller value 128", control(SND_SEQ_EVENT_CONTROLLER, 0, 7, 128), {}},
        {"program -1", control(SND_SEQ_EVENT_PGMCHANGE, 0, 0, -1), {}},
        {"clock", control(SND_SEQ_EVENT_CLOCK, 0, 0, 0), {}},
    };
    // ALSA's bend is centred on 0, MIDI's on 8192, and the lower seven bits are sent first. So 0
    // becomes 8192, which is 64 * 128 + 0, or bytes 0 and 64; 8191 becomes 16383, or 127 and 127;
    // 8192 would become 16384, which no longer fits in fourteen bits.
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        MidiMessage m;
        const bool passed = messageFromSequencerEvent(row.event, m);
        ASSERT_EQ(passed, !row.bytes.empty());
        if (!passed) continue;
        ASSERT_EQ(m.size, row.bytes.size());
        for (size_t i = 0; i < row.bytes.size(); ++i) EXPECT_EQ(m.bytes[i], row.bytes[i]) << "byte " << i;
    }
}

// Two threads through the ring: everything arrives once, in order, also
// when the producer finds it full and tries again.
TEST(MidiRing, CarriesEverythingInOrderBetweenTwoThreads) {
    MidiRing ring;
    constexpr int kCount = 100000;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i)
            while (!ring.push(noteOn(i))) std::this_thread::yield();
    });
    int next = 0;
    bool inOrder = true;
    // This thread is the only consumer. It ends after kCount messages, and the check after the
    // join shows that no extra one was delivered.
    while (next < kCount) {
        MidiMessage m;
        if (!ring.pop(m)) {
            std::this_thread::yield();
            continue;
        }
        if (m.bytes[1] != (next & 0x7F)) inOrder = false;
        ++next;
    }
    // Joined before the ring is looked at again: from here on this thread may push as well, as
    // there is still only one producer at a time.
    producer.join();
    EXPECT_TRUE(inOrder);
    MidiMessage m;
    EXPECT_FALSE(ring.pop(m));
    // The ring is empty at this point, so it must take exactly kCapacity messages before it
    // refuses.
    for (size_t i = 0; i < MidiRing::kCapacity; ++i) ASSERT_TRUE(ring.push(noteOn(1)));
    EXPECT_FALSE(ring.push(noteOn(2))) << "a full ring took one more";
}

class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the string itself receives the folder's real
        // name.
        folder = testing::TempDir() + "kavo60-state-XXXXXX";
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        // None of the folders below the temporary one exist yet, so saveState has to create them.
        path = folder + "/nested/kavo60/state";
    }
    void TearDown() override {
        // With an error code remove_all reports trouble there instead of throwing out of the
        // teardown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder, path;
};

TEST_F(StateFileTest, WhatIsSavedIsReadBack) {
    SavedState saved;
    saved.program = 17;
    // The indices are out of order on purpose of the comparison below, which expects the saved
    // order back. The last value needs about nine significant digits in the file to return as the
    // same float.
    saved.values = {{26, 0.25f}, {5, 1.0f}, {42, 0.0f}, {33, 0.123456789f}};
    std::string error;
    ASSERT_TRUE(saveState(path, saved, error)) << error;
    SavedState read;
    std::vector<std::string> warnings;
    ASSERT_TRUE(loadState(path, 128, read, error, warnings)) << error;
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(read.program, 17);
    ASSERT_EQ(read.values.size(), saved.values.size());
    for (size_t i = 0; i < saved.values.size(); ++i) {
        EXPECT_EQ(read.values[i].first, saved.values[i].first);
        EXPECT_EQ(read.values[i].second, saved.values[i].second) << "bit for bit";
    }
}

TEST_F(StateFileTest, ADamagedFileKeepsWhatMakesSenseAndSaysWhatNot) {
    SavedState none;
    std::string error;
    // Saving first creates the nested folders, which an ofstream does not do; the damaged text
    // then replaces that file. The stream is a temporary, so it is closed before loadState reads.
    ASSERT_TRUE(saveState(path, none, error)) << error;
    std::ofstream(path) << "# comment\n"
                           "program 200\n"
                           "program 3\n"
                           "vcf_frq 0.5\n"
                           "VCF Frequency 0.5\n"
                           "volume 1.5\n"
                           "volume nan\n"
                           "wobble 0.5\n"
                           "bender 0.9\n"
                           "env_attack\n"
                           "\n"
                           "env_decay 0.75 extra\n"
                           "env_sustain 0.5\n";
    SavedState read;
    std::vector<std::string> warnings;
    ASSERT_TRUE(loadState(path, 128, read, error, warnings)) << error;
    EXPECT_EQ(read.program, 3);
    ASSERT_EQ(read.values.size(), 2u);
    // Index 26 is vcf_frq and 35 is env_sustain.
    EXPECT_EQ(read.values[0], (std::pair<int, float>{26, 0.5f}));
    EXPECT_EQ(read.values[1], (std::pair<int, float>{35, 0.5f}));
    // Of the thirteen lines three are taken, the comment and the blank line are passed over
    // silently, and each of the other eight gives one warning.
    EXPECT_EQ(warnings.size(), 8u);
    for (const std::string& w : warnings) EXPECT_NE(w.find(path + ":"), std::string::npos) << w;
}

TEST_F(StateFileTest, NoFileIsAnEmptyStateAndAFolderInTheWayIsAnError) {
    SavedState read;
    // Set to something other than -1, so that the check below shows loadState resetting what the
    // caller passed in.
    read.program = 4;
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_TRUE(loadState(folder + "/none", 128, read, error, warnings));
    EXPECT_EQ(read.program, -1);
    EXPECT_FALSE(loadState(folder, 128, read, error, warnings));
    EXPECT_NE(error.find("directory"), std::string::npos) << error;
    SavedState saved;
    EXPECT_FALSE(saveState(folder, saved, error)) << "saved over a folder";
}

}  // namespace
}  // namespace kavo
