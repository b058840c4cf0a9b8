/*
 * Links a hub output to a set of other hub outputs. A write to the patch number reaches a static
 * handler, which casts the owner back to this class and calls the loader; the loader reads the
 * number from the hub output, picks a record and writes its slots to the outputs cached by the
 * constructor. Pitch bend takes a shorter path, straight from handler to hub.
 */
#include "synth/KavoKeyboard.h"

#include <cmath>

#include "engine/ConnectionManager.h"
#include "engine/Log.h"
#include "synth/KavoControl.h"

namespace kavo {

// The record's value slots run from kFirstProgramSlot; it must hold every
// slot the parameter table gives out.
static_assert(kLastProgramSlot < kFirstProgramSlot + static_cast<int>(sizeof ProgramRecord::value /
                                                                      sizeof ProgramRecord::value[0]),
              "every program slot of the parameter table is in the program record");

KavoKeyboard::KavoKeyboard(ConnectionManager* connections, int voiceCount, KavoControl* control,
                           QorlObject* midiInput, const ProgramRecord* programBank, GoEngine* engine)
    : QorlObject(engine, connections),
      control(control),
      midiInput(midiInput),
      programBank(programBank),
      voiceCount(voiceCount) {
    if (control != nullptr) {
        patchChange = control->getOutput("patch_change");
        bender = control->getOutput("bender");
        // Entry i belongs to program slot kFirstProgramSlot + i, the same pairing changePatch uses
        // to read the record.
        for (int i = 0; i < kProgramSlotCount; ++i)
            slotOutputs[i] = control->getOutput(parameterTable[programSlotParameter[i]].name);
    }
    addInput("patch_change", onPatchChange, 0, 1);
    ConnectionManager::connect(control, "patch_change", this, "patch_change");
    addInput("bender_in", onBender, 0, 1);
    ConnectionManager::connect(midiInput, "bend", this, "bender_in");
    // Must stay after both connects: set earlier, the first handler call could load a program over
    // the hub's starting values.
    ready = true;
}

void KavoKeyboard::onPatchChange(QorlObject* owner, int, double) {
    static_cast<KavoKeyboard*>(owner)->changePatch();
}

void KavoKeyboard::onBender(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoKeyboard*>(owner);
    if (self->bender != nullptr) setOutputValue(self->bender, value);
}

void KavoKeyboard::changePatch() {
    if (!ready || patchChange == nullptr || programBank == nullptr) return;
    const double requested = patchChange->value;
    // Compared as a double before any conversion: an int cast of a value
    // outside int's range is undefined.
    if (!std::isfinite(requested) || requested <= -1.0) return;
    // Tested before truncation: 127.9 still loads record 127, while 128.0 is refused and leaves
    // every parameter as it was.
    if (requested >= kProgramCount) {
        logMessage(kLogWarning, "can't change. highest patch number is %d", kProgramCount);
        return;
    }
    const ProgramRecord& record = programBank[static_cast<int>(requested)];
    // While slot i's handlers run, later slots still hold their previous values.
    for (int i = 0; i < kProgramSlotCount; ++i)
        if (slotOutputs[i] != nullptr)
            setOutputValue(slotOutputs[i], static_cast<double>(record.slot(kFirstProgramSlot + i)));
}

}  // namespace kavo
