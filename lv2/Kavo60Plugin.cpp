// The instrument as an LV2 plug-in: a thin shell around the same
// KavoInstrument the VST 2 library builds on. The host's control ports are applied
// when their value changes, MIDI from the atom input reaches the
// instrument at its frame, and what the instrument changes itself (a MIDI
// program change, controllers 7 and 10, pitch bend) goes out as patch:Set
// messages on the notify port, for the panel, and into the saved state,
// for the session: control input ports belong to the host, which never
// hears from the plug-in through them.
//
// Threads: run is the audio thread and holds the instrument lock for the
// whole call, as the VST 2 entry points do. Saving state may happen during
// a run and takes the same lock; restoring never does.
//
// The log: what the instrument logs during a run waits in its queue, as in
// the VST 2 build's audio-thread calls; the calls a host makes elsewhere
// (instantiation, activation, state, clean-up) write it out.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "engine/Lock.h"
#include "engine/Log.h"
#include "host/KavoInstrument.h"
#include "lv2/Lv2Ports.h"
#include "synth/MidiMessage.h"

namespace kavo::lv2 {

namespace {

struct Uris {
    LV2_URID atomDouble, atomFloat, atomInt, atomObject, atomString, atomUrid, atomSequence;
    LV2_URID midiEvent, patchGet, patchSet, patchProperty, patchValue;
    LV2_URID parameter[kParameterCount];

    void map(const LV2_URID_Map* m) {
        atomDouble = m->map(m->handle, LV2_ATOM__Double);
        atomFloat = m->map(m->handle, LV2_ATOM__Float);
        atomInt = m->map(m->handle, LV2_ATOM__Int);
        atomObject = m->map(m->handle, LV2_ATOM__Object);
        atomString = m->map(m->handle, LV2_ATOM__String);
        atomUrid = m->map(m->handle, LV2_ATOM__URID);
        atomSequence = m->map(m->handle, LV2_ATOM__Sequence);
        midiEvent = m->map(m->handle, LV2_MIDI__MidiEvent);
        patchGet = m->map(m->handle, LV2_PATCH__Get);
        patchSet = m->map(m->handle, LV2_PATCH__Set);
        patchProperty = m->map(m->handle, LV2_PATCH__property);
        patchValue = m->map(m->handle, LV2_PATCH__value);
        for (int i = 0; i < kParameterCount; ++i)
            parameter[i] =
                m->map(m->handle, (std::string(kParameterPrefix) + parameterTable[i].name).c_str());
    }
};

// A whole decimal number, or NaN for anything else. The C locale's
// decimal point, whatever the host's locale is.
double readNumber(const char* text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = NAN;
    if (!(in >> value)) return NAN;
    in >> std::ws;
    return in.eof() ? value : NAN;
}

class Kavo60Plugin {
public:
    Kavo60Plugin(double rate, const LV2_URID_Map* map) {
        // Program 0, as a new VST 2 instance starts with it.
        instrument.selectProgram(0);
        uris.map(map);
        lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(map));
        instrument.setSampleRate(static_cast<float>(rate));
        std::fill(std::begin(seen), std::end(seen), NAN);
        for (int i = 0; i < kParameterCount; ++i) reported[i] = hubValue(i);
    }

    void connect(uint32_t port, void* data) {
        if (port < kControlPortCount)
            controls[port] = static_cast<const float*>(data);
        else if (port == kEventsInPort)
            events = static_cast<const LV2_Atom_Sequence*>(data);
        else if (port == kNotifyPort)
            notify = static_cast<LV2_Atom_Sequence*>(data);
        else if (port == kLeftOutPort)
            outputs[0] = static_cast<float*>(data);
        else if (port == kRightOutPort)
            outputs[1] = static_cast<float*>(data);
    }

    void run(uint32_t frames) {
        AudioThreadScope audioThread;
        LockGuard guard(instrument.instrumentLock());
        applyControlPorts();
        // The block is rendered in pieces, each event applied at the start
        // of the piece that begins at its frame; events out of order or past
        // the block are applied where the previous one was, or at its end.
        uint32_t done = 0;
        if (events != nullptr && events->atom.type == uris.atomSequence) {
            LV2_ATOM_SEQUENCE_FOREACH(events, event) {
                const int64_t at = std::clamp<int64_t>(event->time.frames, done, frames);
                render(done, static_cast<uint32_t>(at));
                done = static_cast<uint32_t>(at);
                handleEvent(event->body);
            }
        }
        render(done, frames);
        reportChanges();
    }

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) {
        drainLog();
        double values[kParameterCount];
        {
            LockGuard guard(instrument.instrumentLock());
            for (int i = 0; i < kParameterCount; ++i) values[i] = hubValue(i);
        }
        // As text with 17 significant digits, which reads back as the same
        // double: hosts write numbers into their session files with fewer,
        // and the values the MIDI input makes (99 / 127) need them all.
        for (int i = 0; i < kParameterCount; ++i) {
            std::ostringstream out;
            out.imbue(std::locale::classic());
            out.precision(17);
            out << values[i];
            const std::string text = out.str();
            store(handle, uris.parameter[i], text.c_str(), text.size() + 1, uris.atomString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        }
        return LV2_STATE_SUCCESS;
    }

    // A saved session's values win over the control ports the host sets
    // beside them: those may be older than the instrument's own changes.
    // A state with none of the values (a preset, which holds port values
    // only) lets every port value count again at the next run.
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
        drainLog();
        LockGuard guard(instrument.instrumentLock());
        bool any = false;
        for (int i = 0; i < kParameterCount; ++i) {
            size_t size = 0;
            uint32_t type = 0, flags = 0;
            const void* data = retrieve(handle, uris.parameter[i], &size, &type, &flags);
            double value = NAN;
            if (data != nullptr && type == uris.atomString && size > 1 && size < 64 &&
                static_cast<const char*>(data)[size - 1] == '\0')
                value = readNumber(static_cast<const char*>(data));
            else if (data != nullptr && type == uris.atomDouble && size == sizeof(double))
                std::memcpy(&value, data, sizeof(double));
            else if (data != nullptr && type == uris.atomFloat && size == sizeof(float))
                value = *static_cast<const float*>(data);
            if (!std::isfinite(value)) continue;
            any = true;
            writeParameter(i, portToModule(i, value));
        }
        if (any)
            adoptPorts = true;
        else
            applyAllPorts = true;
        return LV2_STATE_SUCCESS;
    }

private:
    double hubValue(int index) { return instrument.control()->getOutputAt(index)->value; }

    void writeParameter(int index, double value) {
        if (index == kChorusOffParameter) {
            // A push button, as in the VST 2 build: it turns both chorus
            // lines off and is itself never on, so the two chorus switches
            // alone say what the chorus does.
            if (value != 0.0) {
                writeParameter(kChorusIParameter, 0.0);
                writeParameter(kChorusIIParameter, 0.0);
            }
            return;
        }
        Output* output = instrument.control()->getOutputAt(index);
        if (output->value != value) setOutputValue(output, value);
    }

    void applyControlPorts() {
        for (int i = 0; i < kParameterCount; ++i) {
            if (controls[i] == nullptr) continue;
            const float value = *controls[i];
            if (std::isnan(value)) continue;
            if (adoptPorts || (!applyAllPorts && value == seen[i])) {
                seen[i] = value;
                continue;
            }
            seen[i] = value;
            writeParameter(i, portToModule(i, value));
            // The host knows this one; only what the instrument makes of
            // the rest is news.
            reported[i] = hubValue(i);
        }
        adoptPorts = applyAllPorts = false;
    }

    void render(uint32_t from, uint32_t to) {
        if (to <= from || outputs[0] == nullptr || outputs[1] == nullptr) return;
        instrument.render(outputs[0] + from, outputs[1] + from, static_cast<int32_t>(to - from));
    }

    void handleEvent(const LV2_Atom& atom) {
        if (atom.type == uris.midiEvent) {
            handleMidi(reinterpret_cast<const uint8_t*>(&atom + 1), atom.size);
        } else if (atom.type == uris.atomObject) {
            const auto& object = reinterpret_cast<const LV2_Atom_Object&>(atom);
            if (object.body.otype == uris.patchGet) reportAll = true;
        }
    }

    // One complete channel message with data bytes below 128; anything
    // else is dropped, never guessed at.
    void handleMidi(const uint8_t* bytes, uint32_t size) {
        MidiMessage message;
        if (!parseChannelMessage(bytes, size, message)) return;
        instrument.queueMidi(0, message.bytes[0], message.bytes[1], message.bytes[2]);
    }

    // One patch:Set per parameter whose value the host has not seen; what
    // does not fit the notify buffer goes out with the next run.
    void reportChanges() {
        if (notify == nullptr) return;
        const uint32_t capacity = notify->atom.size;
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(notify), capacity);
        LV2_Atom_Forge_Frame sequence;
        if (lv2_atom_forge_sequence_head(&forge, &sequence, 0) == 0) return;
        bool complete = true;
        for (int i = 0; i < kParameterCount; ++i) {
            const double value = hubValue(i);
            if (!reportAll && value == reported[i]) continue;
            if (!forgeSet(i, static_cast<float>(value))) {
                complete = false;
                break;
            }
            reported[i] = value;
        }
        if (complete) reportAll = false;
        lv2_atom_forge_pop(&forge, &sequence);
    }

    bool forgeSet(int index, float value) {
        LV2_Atom_Forge_Frame object;
        if (lv2_atom_forge_frame_time(&forge, 0) == 0) return false;
        if (lv2_atom_forge_object(&forge, &object, 0, uris.patchSet) == 0) return false;
        const bool ok = lv2_atom_forge_key(&forge, uris.patchProperty) != 0 &&
                        lv2_atom_forge_urid(&forge, uris.parameter[index]) != 0 &&
                        lv2_atom_forge_key(&forge, uris.patchValue) != 0 &&
                        lv2_atom_forge_float(&forge, value) != 0;
        lv2_atom_forge_pop(&forge, &object);
        return ok;
    }

    KavoInstrument instrument;
    Uris uris{};
    LV2_Atom_Forge forge{};
    const float* controls[kControlPortCount] = {};
    const LV2_Atom_Sequence* events = nullptr;
    LV2_Atom_Sequence* notify = nullptr;
    float* outputs[2] = {nullptr, nullptr};
    // The last value read from each control port: a port is applied when
    // it changes, so that the instrument's own changes stand until the host
    // moves that control.
    float seen[kControlPortCount];
    // The value of each parameter the host or the panel last heard of.
    double reported[kControlPortCount];
    bool applyAllPorts = true;  // the first run takes every port
    bool adoptPorts = false;
    bool reportAll = false;
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    static const LV2_Feature* const none[] = {nullptr};
    const LV2_URID_Map* map = nullptr;
    LV2_Log_Log* log = nullptr;
    const char* missing = lv2_features_query(features != nullptr ? features : none, LV2_LOG__log, &log, false,
                                             LV2_URID__map, &map, true, nullptr);
    LV2_Log_Logger logger{};
    lv2_log_logger_init(&logger, nullptr, nullptr);
    if (log != nullptr && map != nullptr) lv2_log_logger_init(&logger, const_cast<LV2_URID_Map*>(map), log);
    if (missing != nullptr) {
        lv2_log_error(&logger, "Kavo 60: the host does not offer %s, which the plug-in needs\n", missing);
        return nullptr;
    }
    if (!std::isfinite(rate) || rate < 1.0 || rate > 4.0e6) {
        lv2_log_error(&logger, "Kavo 60: cannot run at a sample rate of %g Hz\n", rate);
        return nullptr;
    }
    try {
        return new Kavo60Plugin(rate, map);
    } catch (...) {
        lv2_log_error(&logger, "Kavo 60: not enough memory for the instrument\n");
        return nullptr;
    }
}

Kavo60Plugin* self(LV2_Handle handle) {
    return static_cast<Kavo60Plugin*>(handle);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    self(handle)->connect(port, data);
}

void run(LV2_Handle handle, uint32_t frames) {
    self(handle)->run(frames);
}

// Activation and deactivation only write out the log.
void activate(LV2_Handle) {
    drainLog();
}

void deactivate(LV2_Handle) {
    drainLog();
}

void cleanup(LV2_Handle handle) {
    delete self(handle);
    drainLog();
}

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                           uint32_t, const LV2_Feature* const*) {
    return self(handle)->save(store, state);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                              uint32_t, const LV2_Feature* const*) {
    return self(handle)->restore(retrieve, state);
}

const void* extensionData(const char* uri) {
    static const LV2_State_Interface state = {saveState, restoreState};
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor descriptor = {
    kPluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

}  // namespace kavo::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &kavo::lv2::descriptor : nullptr;
}
