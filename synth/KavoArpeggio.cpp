#include "synth/KavoArpeggio.h"

#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "engine/Log.h"
#include "engine/RefString.h"
#include "synth/KavoVoice.h"

namespace kavo {

namespace {

// Key pitch multiplier of octave 0, 1, 2. Held inside the table even if a
// range change mid-pattern leaves the octave counter outside 0..range-1.
double octaveFactor(int octave) {
    if (octave <= 0) return 1.0;
    if (octave == 1) return 2.0;
    return 4.0;
}

}  // namespace

KavoArpeggio::KavoArpeggio(ConnectionManager* connections, int voiceCount, QorlObject* control,
                           KavoVoice* const* voices, GoEngine* engine)
    : QorlObject(engine, connections),
      voiceCount(voiceCount > 0 ? voiceCount : 0),
      control(control),
      pitchSources(static_cast<size_t>(this->voiceCount), nullptr),
      entries(static_cast<size_t>(this->voiceCount)) {
    for (Entry& entry : entries) giveBack(&entry);
    for (int i = 0; i < this->voiceCount; ++i) voiceTable.push_back(voices ? voices[i] : nullptr);
    const RefString voice("voice");
    for (int i = 0; i < this->voiceCount; ++i) {
        const RefString name = voice + i + "_pitch";
        // Registered before the gates are connected: their handlers read it.
        cacheSource(addInput(name.c_str(), nullptr, 0, 1), &pitchSources[i]);
        ConnectionManager::connect(control, name.c_str(), this, name.c_str());
    }
    for (int i = 0; i < this->voiceCount; ++i) {
        const RefString name = voice + i + "_gate";
        addInput(name.c_str(), onGate, i, 1);
        ConnectionManager::connect(control, name.c_str(), this, name.c_str());
    }
    for (int i = 0; i < this->voiceCount; ++i)
        pitchOutputs.push_back(addOutput((voice + i + "_pitch").c_str(), nullptr, 0, false));
    for (int i = 0; i < this->voiceCount; ++i)
        gateOutputs.push_back(addOutput((voice + i + "_gate").c_str(), nullptr, 0, false));
    addInput("arpeggio_switch", onSwitch, 0, 1);
    addInput("arpeggio_mode", onMode, 0, 1);
    addInput("arpeggio_range", onRange, 0, 1);
    addInput("arpeggio_rate", onRate, 0, 1);
    for (const char* name : {"arpeggio_switch", "arpeggio_mode", "arpeggio_range", "arpeggio_rate"})
        ConnectionManager::connect(control, name, this, name);
}

KavoArpeggio::~KavoArpeggio() = default;

KavoArpeggio::Entry* KavoArpeggio::takeEntry(int voice) {
    Entry* entry = freeEntries;
    if (entry == nullptr) {
        logMessage(kLogWarning, "KavoArpeggio: note list full, voice %d not arpeggiated", voice);
        return nullptr;
    }
    freeEntries = entry->lower;
    *entry = Entry{};
    entry->voice = voice;
    return entry;
}

void KavoArpeggio::giveBack(Entry* entry) {
    entry->higher = nullptr;
    entry->lower = freeEntries;
    freeEntries = entry;
}

int KavoArpeggio::currentVoice() {
    LockGuard guard(listLock);
    return current ? current->voice : -1;
}

int KavoArpeggio::noteCount() {
    LockGuard guard(listLock);
    int n = 0;
    for (const Entry* e = lowest; e != nullptr; e = e->higher) ++n;
    return n;
}

double KavoArpeggio::pitchOf(const Entry* entry) const {
    const double* source = pitchSources[entry->voice];
    return source ? *source : 0.0;
}

void KavoArpeggio::insertBefore(Entry* next, Entry* entry) {
    entry->higher = next;
    entry->lower = next ? next->lower : highest;
    if (entry->lower)
        entry->lower->higher = entry;
    else
        lowest = entry;
    if (next)
        next->lower = entry;
    else
        highest = entry;
}

void KavoArpeggio::unlink(Entry* entry) {
    if (entry->lower)
        entry->lower->higher = entry->higher;
    else
        lowest = entry->higher;
    if (entry->higher)
        entry->higher->lower = entry->lower;
    else
        highest = entry->lower;
    entry->lower = entry->higher = nullptr;
}

void KavoArpeggio::sound(Entry* entry) {
    setOutputValue(pitchOutputs[entry->voice], octaveFactor(currentOctave) * pitchOf(entry));
    setOutputValue(gateOutputs[entry->voice], 1.0);
}

void KavoArpeggio::onGate(QorlObject* owner, int voice, double value) {
    static_cast<KavoArpeggio*>(owner)->noteGate(voice, value);
}

void KavoArpeggio::noteGate(int voice, double value) {
    if (voice < 0 || voice >= voiceCount) return;
    LockGuard guard(listLock);
    const bool pressed = value != 0.0;
    if (!pressed) {
        for (Entry* e = lowest; e != nullptr; e = e->higher) {
            if (e->voice != voice) continue;
            if (e == current) {
                e->released = 1;  // sounds until the next step
            } else {
                unlink(e);
                giveBack(e);
            }
            break;
        }
        // A released key whose pitch was merged into another voice's entry
        // finds nothing here.
    } else {
        const double* source = pitchSources[voice];
        const double pitch = source ? *source : 0.0;
        Entry* e = lowest;
        for (; e != nullptr; e = e->higher) {
            const double other = pitchOf(e);
            if (pitch == other) {
                e->released = 0;
                break;
            }
            if (pitch < other) {
                if (Entry* entry = takeEntry(voice)) insertBefore(e, entry);
                break;
            }
        }
        if (e == nullptr) {
            if (Entry* entry = takeEntry(voice)) insertBefore(nullptr, entry);
        }
        if (current == nullptr) start();
    }
    // The last key up: step at the next control period, which closes the gate
    // and stops the clock.
    if (lowest == nullptr || (lowest == highest && lowest->released == 1)) phase = 1.0;
}

void KavoArpeggio::start() {
    if (lowest == nullptr || isControlScheduled() || current != nullptr) return;
    phase = 0.0;
    if (arpMode == Down) {
        current = highest;
        direction = -1;
        currentOctave = octaveRange - 1;
    } else {
        current = lowest;
        direction = 1;
        currentOctave = 0;
    }
    // The first key sounds at once, without waiting for the clock.
    sound(current);
    engine()->scheduleControl(this);
}

void KavoArpeggio::controlGo() {
    // The phase is shared with the gate handlers, so the whole tick holds the
    // list lock (uncontended on the audio thread).
    LockGuard guard(listLock);
    phase += increment;
    if (phase >= 1.0) step();
}

void KavoArpeggio::step() {
    if (current == nullptr) {
        engine()->unscheduleControl(this);
        return;
    }
    Entry* candidate = direction > 0 ? current->higher : current->lower;
    if (candidate == nullptr) {
        currentOctave += direction;
        if (currentOctave >= octaveRange) {
            // Passed the top.
            if (arpMode == Up) {
                currentOctave = 0;
                candidate = lowest;
            } else {
                currentOctave -= 1;
                direction = -1;
                candidate = current->lower;
                if (candidate == nullptr) {
                    currentOctave -= 1;
                    if (currentOctave == -1) currentOctave = 0;
                    candidate = lowest;
                }
            }
        } else if (currentOctave == -1) {
            // Passed the bottom.
            if (arpMode == Down) {
                currentOctave = octaveRange - 1;
                candidate = highest;
            } else {
                currentOctave = 0;
                direction = 1;
                candidate = current->higher;
                if (candidate == nullptr) {
                    currentOctave = octaveRange == 1 ? 0 : 1;
                    candidate = lowest;
                }
            }
        } else {
            candidate = direction > 0 ? lowest : highest;
        }
    }
    setOutputValue(gateOutputs[current->voice], 0.0);
    if (current->released) {
        Entry* done = current;
        unlink(done);
        giveBack(done);
        if (lowest == nullptr) {
            engine()->unscheduleControl(this);
            current = nullptr;
            return;
        }
        if (candidate == done) candidate = lowest;
    }
    current = candidate;
    sound(current);
    phase = 0.0;
}

void KavoArpeggio::onSwitch(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoArpeggio*>(owner);
    QorlObject* source = value == 0.0 ? self->control : self;
    // Re-attaching would hand every voice its gate again and restart each
    // held note; hosts and program loads write the value the switch already
    // has, so only a real change hands the voices over.
    if (source == self->keySource) return;
    self->keySource = source;
    for (KavoVoice* voice : self->voiceTable)
        if (voice != nullptr) voice->attachKeySource(source);
}

void KavoArpeggio::onMode(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoArpeggio*>(owner);
    self->arpMode = value == -1.0 ? Up : (value == 0.0 ? UpDown : Down);
}

void KavoArpeggio::onRange(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoArpeggio*>(owner);
    self->octaveRange = value == -1.0 ? 1 : (value == 0.0 ? 2 : 3);
}

void KavoArpeggio::onRate(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoArpeggio*>(owner);
    // Held to the panel range: a negative increment would never step again and
    // leave the last note's gate open for good.
    self->rateValue = value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0;
    self->sampleRateChanged();
}

void KavoArpeggio::sampleRateChanged() {
    // At 44100 Hz 1000 control periods a step at 0 (0.73 s), 91 at 1 (66 ms).
    increment = (0.01 * rateValue + 0.001) * engine()->stepScale();
}

}  // namespace kavo
