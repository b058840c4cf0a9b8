// The program operations of the plug-in object: selecting, naming and
// listing the 128 programs of the instrument's private bank, and keeping
// the editor in step with a new program.
#include <cstring>

#include "engine/Log.h"
#include "host/KavoSynth.h"
#include "vst/AEffEditor.h"

namespace kavo {

void KavoSynth::pushValuesToEditor() {
    KavoControl* hub = instrument.control();
    if (editor == nullptr || hub == nullptr) return;
    const int count = hub->outputCount();
    for (int i = 0; i < count; ++i) editor->setParameter(i, editorValue(i));
}

void KavoSynth::setProgram(int32_t program) {
    AudioThreadScope audioThread;
    LockGuard guard(instrument.instrumentLock());
    if (instrument.control() == nullptr || program < 0 || program >= kProgramCount) return;
    curProgram = program;
    instrument.selectProgram(program);
    pushValuesToEditor();
}

void KavoSynth::setProgramName(char* name) {
    LockGuard guard(instrument.instrumentLock());
    if (instrument.setProgramName(name)) midiNamesChanged = 0xFFFFu;  // every channel shows the same names
}

void KavoSynth::getProgramName(char* name) {
    if (name == nullptr) return;
    LockGuard guard(instrument.instrumentLock());
    if (!instrument.programName(instrument.currentProgram(), name)) name[0] = '\0';
}

bool KavoSynth::getProgramNameIndexed(int32_t category, int32_t index, char* text) {
    (void)category;
    return instrument.programName(index, text);
}

}  // namespace kavo
