// The program operations of the plug-in object: selecting, naming and
// listing the 128 programs of its private bank. Loading a program is the
// patch section's work; selecting one only writes its number to the hub.
#include <cstring>

#include "engine/Log.h"
#include "host/KavoSynth.h"
#include "vst/AEffEditor.h"

namespace kavo {

namespace {

constexpr size_t kNameField = sizeof(ProgramRecord::name);  // 40 bytes, always terminated

// Copies a record's name with its terminator; never reads past the field.
void copyName(char* destination, const char (&field)[kNameField]) {
    const size_t length = strnlen(field, kNameField - 1);
    std::memcpy(destination, field, length);
    destination[length] = '\0';
}

}  // namespace

void KavoSynth::pushValuesToEditor() {
    if (editor == nullptr || !hub) return;
    const int count = hub->outputCount();
    for (int i = 0; i < count; ++i) editor->setParameter(i, editorValue(i));
}

void KavoSynth::setProgram(int32_t program) {
    AudioThreadScope audioThread;
    LockGuard guard(lock);
    if (!hub || program < 0 || program >= kProgramCount) return;
    curProgram = program;
    setOutputValue(hub->getOutputAt(KavoControl::kPatchChange), static_cast<double>(program));
    pushValuesToEditor();
}

void KavoSynth::setProgramName(char* name) {
    if (name == nullptr) return;
    LockGuard guard(lock);
    if (!programBank || curProgram < 0 || curProgram >= kProgramCount) return;
    char* field = programBank[curProgram].name;
    // At most 39 characters, so the field always ends in a terminator; a
    // name without one is read no further than that.
    const size_t length = strnlen(name, kNameField - 1);
    std::memcpy(field, name, length);
    std::memset(field + length, 0, kNameField - length);
    midiNamesChanged = 0xFFFFu;  // every channel shows the same names
}

void KavoSynth::getProgramName(char* name) {
    if (name == nullptr) return;
    LockGuard guard(lock);
    if (!programBank || curProgram < 0 || curProgram >= kProgramCount) {
        name[0] = '\0';
        return;
    }
    copyName(name, programBank[curProgram].name);
}

bool KavoSynth::getProgramNameIndexed(int32_t category, int32_t index, char* text) {
    (void)category;
    if (text == nullptr || index < 0 || index >= kProgramCount) return false;
    LockGuard guard(lock);
    if (!programBank) return false;
    copyName(text, programBank[index].name);
    return true;
}

}  // namespace kavo
