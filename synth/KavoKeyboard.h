// The patch and bender section: turns a program number written to the hub's
// "patch_change" into the 36 parameter values of that program record, and
// carries the MIDI input's pitch bend to the hub's "bender". It makes no
// sound and is never scheduled.
#pragma once

#include "engine/GoObject.h"
#include "synth/ParameterTable.h"
#include "synth/ProgramRecord.h"

namespace kavo {

class KavoControl;

class KavoKeyboard : public QorlObject {
public:
    // programBank: kProgramCount records, not owned, read on every load.
    // midiInput: the module whose output "bend" (-1 .. +1) drives the bender.
    // Connecting both inputs runs their handlers once; the program handler
    // ignores that call (not ready yet), the bender handler copies the
    // current bend to the hub.
    KavoKeyboard(ConnectionManager* connections, int voiceCount, KavoControl* control, QorlObject* midiInput,
                 const ProgramRecord* programBank, GoEngine* engine);

    const char* className() const override { return "KavoKeyboard"; }

    // Loads the program whose number the hub's "patch_change" holds, truncated
    // toward zero (3.7 loads 3, -0.5 loads 0): the 36 slot values are
    // published in slot order, "bender_dco" first, "unisono" last, each
    // running its handlers before the next. Above 127 it logs the warning
    // "can't change. highest patch number is 128"; below 0, NaN
    // and infinities load nothing. Nothing happens before construction ends.
    void changePatch();

    bool isReady() const { return ready; }
    int voices() const { return voiceCount; }

private:
    static void onPatchChange(QorlObject* owner, int userArg, double value);
    static void onBender(QorlObject* owner, int userArg, double value);

    KavoControl* control;
    QorlObject* midiInput;
    const ProgramRecord* programBank;
    int voiceCount;
    bool ready = false;
    // Hub outputs looked up once: the hub's output set is complete before
    // this module is built. A missing one is reported then and skipped.
    Output* patchChange = nullptr;
    Output* bender = nullptr;
    Output* slotOutputs[kProgramSlotCount] = {};
};

}  // namespace kavo
