// The arpeggiator: follows every voice's key pitch and gate on the control
// hub, keeps the held notes sorted by pitch and, clocked at control rate,
// sounds them one at a time over one to three octaves, up, down or up and
// down. While "arpeggio_switch" is on the voices take their pitch and gate
// from its outputs; its clock runs whenever notes are held either way.
//
// Locks: the note list has a re-entrant lock of its own, taken by the gate
// handlers and by the clock; the engine's lock is only ever taken inside it
// (scheduling), never around it.
#pragma once

#include <vector>

#include "engine/GoObject.h"
#include "engine/Lock.h"

namespace kavo {

class KavoVoice;

class KavoArpeggio : public QorlObject {
public:
    enum Mode { Up = 0, Down = 1, UpDown = 2 };

    // voices: the graph's voices table, voiceCount entries (copied); control:
    // the hub, whose "voice<i>_pitch", "voice<i>_gate" and four arpeggio
    // parameters it listens to.
    KavoArpeggio(ConnectionManager* connections, int voiceCount, QorlObject* control,
                 KavoVoice* const* voices, GoEngine* engine);
    ~KavoArpeggio() override;

    // The clock: one stepIncrement per control period, a step at 1.0.
    void controlGo() override;
    // The step keeps its time in seconds: the increment per control period
    // follows the rate.
    void sampleRateChanged() override;
    const char* className() const override { return "KavoArpeggio"; }

    int mode() const { return arpMode; }
    int range() const { return octaveRange; }
    double stepIncrement() const { return increment; }
    int octave() const { return currentOctave; }
    // Voice of the note now sounding, -1 while idle.
    int currentVoice();
    // Number of entries in the note list.
    int noteCount();

private:
    struct Entry {
        int released = 0;  // 1: key up, the note stays until the next step
        int voice = 0;
        Entry* lower = nullptr;  // in the note list; lower also links the free records
        Entry* higher = nullptr;
    };

    static void onGate(QorlObject* owner, int voice, double value);
    static void onSwitch(QorlObject* owner, int userArg, double value);
    static void onMode(QorlObject* owner, int userArg, double value);
    static void onRange(QorlObject* owner, int userArg, double value);
    static void onRate(QorlObject* owner, int userArg, double value);

    void noteGate(int voice, double value);
    void start();
    void step();
    double pitchOf(const Entry* entry) const;
    void sound(Entry* entry);
    void insertBefore(Entry* next, Entry* entry);  // next null: append
    void unlink(Entry* entry);
    Entry* takeEntry(int voice);  // null when every record is in the list
    void giveBack(Entry* entry);

    int voiceCount;
    QorlObject* control;
    std::vector<KavoVoice*> voiceTable;
    Entry* lowest = nullptr;  // the note list, ascending by pitch
    Entry* highest = nullptr;
    RecursiveLock listLock;
    double increment = 0.001;
    double rateValue = 0.0;  // "arpeggio_rate" held to 0..1
    int arpMode = Down;
    int octaveRange = 3;
    double phase = 0.0;
    Entry* current = nullptr;
    int currentOctave = 0;
    int direction = 1;
    std::vector<const double*> pitchSources;
    // What the voices take their pitch and gate from: the hub or this
    // module; none until the switch's first value arrives.
    QorlObject* keySource = nullptr;
    std::vector<Output*> pitchOutputs;
    std::vector<Output*> gateOutputs;
    // The note list's records, one per voice, made with the arpeggiator so
    // that keys going down and up on the audio thread never touch the heap.
    // One per voice is all the list needs: an entry's pitch is its voice's
    // key pitch, and a pitch already in the list is not entered again. Only
    // a pitch that equals nothing (not a number) could ask for more; such a
    // key joins no arpeggio, and the log says so.
    std::vector<Entry> entries;
    Entry* freeEntries = nullptr;
};

}  // namespace kavo
