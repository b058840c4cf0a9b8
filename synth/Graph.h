// The instrument's sound graph: LFO and its 0..1 level stage, the shared
// noise, six voices into the voice mixer, the high-pass filter and the two
// chorus lines into the output module's two channels, wired to the control
// hub. buildGraph runs once from the plug-in object's constructor.
#pragma once

#include <memory>
#include <vector>

#include "engine/GoObject.h"

namespace kavo {

class Attenuator;
class GoEngine;
class HPF;
class KavoArpeggio;
class KavoChorus;
class KavoLfo;
class KavoVoice;
class Mixer;
class ParameterRamps;
class Rand;

// Owns every module that buildGraph creates; frees them in the reverse order
// of their creation. The output module is created (and owned) by the caller.
struct KavoGraph {
    KavoGraph();
    ~KavoGraph();
    KavoGraph(const KavoGraph&) = delete;
    KavoGraph& operator=(const KavoGraph&) = delete;

    std::unique_ptr<KavoLfo> lfo;
    std::unique_ptr<Attenuator> lfoOffset;  // 0.5 * LFO + 0.5, the PWM source
    std::unique_ptr<Rand> noise;
    std::unique_ptr<Mixer> voiceMixer;
    std::unique_ptr<HPF> highPass;
    std::vector<std::unique_ptr<KavoVoice>> voices;
    std::unique_ptr<KavoArpeggio> arpeggio;
    std::unique_ptr<KavoChorus> chorusLeft;   // output channel 0
    std::unique_ptr<KavoChorus> chorusRight;  // output channel 1
    // Between the hub and the readers of the smoothed parameters.
    std::unique_ptr<ParameterRamps> ramps;
    // Stands on the sample list for the modules that end it (the high-pass
    // filter, the voice mixer, the noise, the LFO's level stage and
    // oscillator, the output module) and runs them in that order; null
    // when they did not stand so and run on their own.
    std::unique_ptr<QorlObject> tail;
    // The voices' level followers, run by one entry (see buildGraph).
    std::unique_ptr<QorlObject> followers;
};

// output: the output module, already created as the graph's first module
// (inputs "sig0", "amp0", "sig1", "amp1"). Every voice's key pitch starts at
// 666 / controlRate until the first note.
void buildGraph(KavoGraph& graph, GoEngine* engine, ConnectionManager* connections, QorlObject* control,
                QorlObject* output, int voiceCount);

// All sound off: every voice silent, the voice mix, the high-pass filter and
// both chorus sections emptied, so that from the next sample nothing of what
// sounded is heard. Callers hold the instrument lock.
void silence(KavoGraph& graph);

}  // namespace kavo
