/*
 * Ties the frame's lifetime to the host's open window: closing or destroying the editor deletes
 * it, and idle drives it in between.
 */
#include "gui/AEffGUIEditor.h"

namespace kavo {

AEffGUIEditor::AEffGUIEditor(vst::AudioEffect* owner) : AEffEditor(owner) {}

AEffGUIEditor::~AEffGUIEditor() {
    delete frame;
    frame = nullptr;
}

bool AEffGUIEditor::open(void* parent) {
    if (parent == nullptr) return false;
    AEffEditor::open(parent);
    postUpdate();
    return true;
}

void AEffGUIEditor::close() {
    // The member is null before the frame's destructor runs, so a call back into the editor finds
    // no frame.
    CFrame* closing = frame;
    frame = nullptr;
    delete closing;
    AEffEditor::close();
}

void AEffGUIEditor::idle() {
    if (frame == nullptr || inIdle) return;
    inIdle = true;
    // Cleared before the frame runs, so an update posted meanwhile stays pending.
    updateRequested.store(false);
    frame->idle();
    inIdle = false;
}

}  // namespace kavo
