// Calls no well-behaved host makes, all of which some host has made: every
// dispatcher opcode with null and junk arguments and indexes outside every
// range, parameters outside 0..42 and values outside 0..1 (NaN and infinity
// among them), process calls without buffers or with negative frame counts,
// event lists with holes and events of other types. None may crash, and the
// instance must play a clean note afterwards.
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "validation/Session.h"
#include "validation/Validation.h"

namespace kavo::validation {
namespace {

void dispatcherAbuse(PluginHost& host) {
    const int32_t indexes[] = {-1, 0, 42, 43, 127, 128, INT32_MAX, INT32_MIN};
    const intptr_t values[] = {-1, 0, 1, 128, 1 << 20, INT32_MIN};
    const float opts[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), 1.0e30f};
    alignas(16) char buffer[512];
    // Opcodes whose pointers carry a structure a host must build (an event
    // list, speaker arrangements passed in value and ptr) get only nulls;
    // effClose ends the instance and comes last in any host.
    constexpr int32_t kSetSpeakerArrangement = 42;
    for (int32_t opcode = 0; opcode <= 80; ++opcode) {
        if (opcode == vst::effClose || opcode == kSetSpeakerArrangement) continue;
        for (int32_t index : indexes)
            for (intptr_t value : values)
                for (float opt : opts) {
                    host.dispatch(opcode, index, value, nullptr, opt);
                    // A real buffer, full of text without a terminator in its
                    // first 255 bytes; not for opening an editor, whose
                    // pointer is a window.
                    if (opcode == vst::effEditOpen || opcode == vst::effProcessEvents) continue;
                    std::memset(buffer, 'k', sizeof buffer);
                    buffer[255] = '\0';
                    const intptr_t sized = opcode == vst::effSetChunk ? 256 : value;
                    host.dispatch(opcode, index, sized, buffer, opt);
                }
    }
}

// Counts the parameters that read back non-finite right after a bad write,
// and the blocks that rendered non-finite samples after one.
struct ParameterDamage {
    long readsNonFinite = 0;
    long blocksNonFinite = 0;
};

ParameterDamage parameterAbuse(PluginHost& host) {
    ParameterDamage damage;
    const int32_t indexes[] = {-1, 43, 44, 1000, INT32_MAX, INT32_MIN};
    const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            -1.0e30f,
                            1.0e30f,
                            -1.0f,
                            2.0f,
                            std::numeric_limits<float>::denorm_min()};
    for (int32_t index : indexes)
        for (float v : values) {
            host.setParameter(index, v);
            host.getParameter(index);
        }
    for (int32_t index = 0; index < kParameterCount; ++index)
        for (float v : values) {
            host.setParameter(index, v);
            damage.readsNonFinite += !std::isfinite(host.getParameter(index));
            host.render(64);
            for (int32_t i = 0; i < 64; ++i)
                if (!std::isfinite(host.left[i]) || !std::isfinite(host.right[i])) {
                    ++damage.blocksNonFinite;
                    break;
                }
        }
    return damage;
}

void processAbuse(PluginHost& host) {
    vst::AEffect* e = host.effect();
    std::vector<float> channel(1024, 0.0f);
    float* oneMissing[2] = {channel.data(), nullptr};
    float* noneThere[2] = {nullptr, nullptr};
    for (vst::ProcessProc f : {e->processReplacing, e->process}) {
        for (int32_t frames : {0, -1, -512, INT32_MIN}) {
            float* outputs[2] = {channel.data(), channel.data()};
            f(e, nullptr, outputs, frames);
        }
        f(e, nullptr, nullptr, 64);
        f(e, nullptr, oneMissing, 64);
        f(e, nullptr, noneThere, 64);
    }
}

void eventAbuse(PluginHost& host) {
    host.dispatch(vst::effProcessEvents, 0, 0, nullptr);
    vst::VstMidiEvent note{};
    note.type = vst::kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    vst::VstEvent sysex{};
    sysex.type = vst::kVstSysExType;
    sysex.byteSize = 0;
    vst::VstEvent odd{};
    odd.type = 12345;
    odd.byteSize = -1;
    vst::VstMidiEvent tiny = note;
    tiny.byteSize = 0;
    tiny.deltaFrames = -100000;
    struct {
        int32_t numEvents;
        intptr_t reserved;
        vst::VstEvent* events[6];
    } list{};
    list.events[0] = reinterpret_cast<vst::VstEvent*>(&note);
    list.events[1] = nullptr;
    list.events[2] = &sysex;
    list.events[3] = &odd;
    list.events[4] = reinterpret_cast<vst::VstEvent*>(&tiny);
    list.events[5] = nullptr;
    for (int32_t count : {0, -1, INT32_MIN, 6}) {
        list.numEvents = count;
        host.dispatch(vst::effProcessEvents, 0, 0, &list);
        host.render(256);
    }
    host.sendMidi({{0x80, 60, 0}});
}

void malformed(const Options&, Report& report) {
    std::string why;
    auto host = openInstance(44100.0f, 512, &why);
    if (!host) {
        report.fail(why);
        return;
    }
    host->sendMidi({{0x90, 60, 100}});
    host->render(512);
    dispatcherAbuse(*host);
    const ParameterDamage damage = parameterAbuse(*host);
    if (damage.readsNonFinite > 0)
        report.fail(std::to_string(damage.readsNonFinite) +
                    " parameters read back NaN or infinity after a bad write");
    if (damage.blocksNonFinite > 0)
        report.fail(std::to_string(damage.blocksNonFinite) +
                    " blocks rendered non-finite samples after a bad write");
    processAbuse(*host);
    eventAbuse(*host);
    report.note(
        "dispatcher opcodes 0 to 80 (but effClose and the speaker arrangement) with junk arguments, "
        "parameters and values outside "
        "their ranges, process calls without buffers, event lists with holes: survived");
    const vst::AEffect* e = host->effect();
    if (e->magic != vst::kEffectMagic || e->numParams != kParameterCount || e->numPrograms != kProgramCount ||
        e->numOutputs != 2)
        report.fail("the record changed under malformed calls");
    for (int32_t i = 0; i < kParameterCount; ++i)
        if (!std::isfinite(host->getParameter(i)))
            report.fail("parameter " + std::to_string(i) + " reads " + std::to_string(host->getParameter(i)));
    // The host puts things right again, as it would.
    host->start(44100.0f, 512);
    const std::string problem = cleanNoteProblem(*host, 44100.0f);
    if (!problem.empty()) report.fail("after malformed calls: " + problem);
}

const Registration registration(11, "malformed", "malformed calls of every kind leave the instance working",
                                malformed);

}  // namespace
}  // namespace kavo::validation
