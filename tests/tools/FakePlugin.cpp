// Stand-in plug-ins for testing the command-line host without the
// instrument. Built once per FAKE_KIND:
//   1 click:     a synth that marks where each event took effect: 1.0 in the
//                first frame of the block after a note-on, 0.25 while keys
//                are down, then 0.5 for kReleaseFrames after the last key
//                goes up (note-off or controller 123), then silence. Its
//                parameters are named "fake 0" ...
//   2 null:      the entry point returns no plug-in.
//   3 badmagic:  the entry point returns a record without the VstP mark.
//   4 noentry:   a library that exports no entry point at all.
#include <cstring>

#include "vst/AEffect.h"

#ifndef FAKE_KIND
#error FAKE_KIND must be defined
#endif

#if FAKE_KIND == 1
namespace {

constexpr int kReleaseFrames = 1000;

struct Fake {
    vst::AEffect effect;
    int keysDown = 0;
    bool clickPending = false;
    int releaseLeft = 0;
};

Fake* fakeOf(vst::AEffect* e) {
    return static_cast<Fake*>(e->object);
}

void releaseAll(Fake* fake) {
    if (fake->keysDown > 0) fake->releaseLeft = kReleaseFrames;
    fake->keysDown = 0;
}

intptr_t dispatcher(vst::AEffect* e, int32_t opcode, int32_t index, intptr_t, void* ptr, float) {
    Fake* fake = fakeOf(e);
    switch (opcode) {
        case vst::effClose:
            delete fake;
            return 0;
        case vst::effGetParamName:
            std::strcpy(static_cast<char*>(ptr), "fake ");
            static_cast<char*>(ptr)[5] = char('0' + index % 10);
            static_cast<char*>(ptr)[6] = '\0';
            return 0;
        case vst::effProcessEvents: {
            const auto* events = static_cast<const vst::VstEvents*>(ptr);
            for (int i = 0; i < events->numEvents; ++i) {
                const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(events->events[i]);
                const int command = static_cast<unsigned char>(midi->midiData[0]) & 0xF0;
                const int d1 = static_cast<unsigned char>(midi->midiData[1]);
                const int d2 = static_cast<unsigned char>(midi->midiData[2]);
                if (command == 0x90 && d2 > 0) {
                    ++fake->keysDown;
                    fake->clickPending = true;
                } else if ((command == 0x80 || command == 0x90) && fake->keysDown > 0) {
                    if (--fake->keysDown == 0) fake->releaseLeft = kReleaseFrames;
                } else if (command == 0xB0 && d1 == 123) {
                    releaseAll(fake);
                }
            }
            return 1;
        }
        default:
            return 0;
    }
}

void processReplacing(vst::AEffect* e, float**, float** outputs, int32_t frames) {
    Fake* fake = fakeOf(e);
    for (int32_t i = 0; i < frames; ++i) {
        float value = 0.0f;
        if (fake->keysDown > 0) {
            value = 0.25f;
        } else if (fake->releaseLeft > 0) {
            value = 0.5f;
            --fake->releaseLeft;
        }
        if (i == 0 && fake->clickPending) value = 1.0f;
        outputs[0][i] = outputs[1][i] = value;
    }
    fake->clickPending = false;
}

float getParameter(vst::AEffect*, int32_t) {
    return 0.0f;
}
void setParameter(vst::AEffect*, int32_t, float) {}

}  // namespace
#endif

#if FAKE_KIND != 4
extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback host) {
    if (host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
#if FAKE_KIND == 2
    return nullptr;
#elif FAKE_KIND == 3
    static vst::AEffect unmarked;  // static: a host never closes what it rejects
    unmarked.magic = 0;
    return &unmarked;
#else
    Fake* fake = new Fake();
    std::memset(&fake->effect, 0, sizeof fake->effect);
    fake->effect.magic = vst::kEffectMagic;
    fake->effect.dispatcher = dispatcher;
    fake->effect.processReplacing = processReplacing;
    fake->effect.getParameter = getParameter;
    fake->effect.setParameter = setParameter;
    fake->effect.numParams = 43;
    fake->effect.numPrograms = 1;
    fake->effect.numOutputs = 2;
    fake->effect.flags = vst::effFlagsIsSynth | vst::effFlagsCanReplacing;
    fake->effect.object = fake;
    return &fake->effect;
#endif
}
#else
extern "C" __attribute__((visibility("default"))) int notAPlugin() {
    return 0;
}
#endif
