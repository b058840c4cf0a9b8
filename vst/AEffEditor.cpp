/*
 * Tracks whether the editor is open by holding the host's parent window pointer.
 */
#include "vst/AEffEditor.h"

namespace vst {

AEffEditor::AEffEditor(AudioEffect* owner) : effect(owner) {}

// The pointer handed out is valid only while this editor lives.
bool AEffEditor::getRect(ERect** rectOut) {
    if (rectOut == nullptr) return false;
    *rectOut = &rect;
    return true;
}

bool AEffEditor::open(void* parent) {
    systemWindow = parent;
    return true;
}

void AEffEditor::close() {
    systemWindow = nullptr;
}

}  // namespace vst
