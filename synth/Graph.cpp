#include "synth/Graph.h"

#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "engine/NoInline.h"
#include "engine/RefString.h"
#include "modules/Attenuator.h"
#include "modules/Balance.h"
#include "modules/HPF.h"
#include "modules/KavoChorus.h"
#include "modules/Mixer.h"
#include "modules/Rand.h"
#include "synth/KavoArpeggio.h"
#include "synth/KavoLfo.h"
#include "synth/KavoVoice.h"
#include "synth/ParameterRamps.h"

namespace kavo {

// The modules that end the sample list, run by one entry as direct calls in
// the order the engine would run them: the high-pass filter, the voice
// mixer, the noise, the LFO's level stage, the LFO's oscillator and the
// output module. Each was put at the front of the list as it was made (the
// output module first, before the graph), none of them ever leaves the list
// or joins it again, and everything scheduled later goes in front of them:
// they would stay together, last and in that order, for the life of the
// graph. The entry joins the list when the graph starts, right in front of
// the output module, which puts it where the output module stands once the
// parts have left. It stands in for the instrument's own tail, six voices
// into the mixer and white noise; with another count or noise the parts
// run on their own.
class GraphTail : public QorlObject {
public:
    explicit GraphTail(GoEngine* engine) : QorlObject(engine, nullptr) { engine->scheduleSample(this); }

    // Takes the place of the six modules when the list ends with them, in
    // that order, around this entry (the filter to the oscillator in front
    // of it, the output module behind); answers whether it did. Otherwise
    // it leaves the list and they run on their own.
    bool standIn(const KavoGraph& graph, QorlObject* output) {
        highPass = graph.highPass.get();
        voiceMixer = graph.voiceMixer.get();
        noise = graph.noise.get();
        lfoOffset = graph.lfoOffset.get();
        lfoOscillator = graph.lfo->oscillator();
        outputModule = output;
        GoEngine* e = engine();
        GoObject* const order[] = {highPass, voiceMixer, noise, lfoOffset, lfoOscillator, this, outputModule};
        if (voiceMixer->channels() != 6 || noise->noiseMode() != Rand::White ||
            !e->sampleListHolds(-7, order, 7)) {
            e->unscheduleSample(this);
            return false;
        }
        for (GoObject* part : order)
            if (part != this) e->unscheduleSample(part);
        return true;
    }

    void sampleGo() override {
        highPass->run();
        voiceMixer->mix<6>();
        noise->runWhite();
        lfoOffset->run();
        lfoOscillator->run();
        outputModule->sampleGo();
    }
    const char* className() const override { return "GraphTail"; }

private:
    HPF* highPass = nullptr;
    Mixer* voiceMixer = nullptr;
    Rand* noise = nullptr;
    Attenuator* lfoOffset = nullptr;
    Oscillator* lfoOscillator = nullptr;
    QorlObject* outputModule = nullptr;
};

// The voices' level followers, two per voice, run by one entry in place of
// the engine. Each voice's follower pair joins the front of the sample list
// as the voice is made (the reference follower, then the signal follower)
// and, alone of the voice's modules, stays there; nothing of the graph made
// between two voices stays on the list, and neither follower ever leaves it
// or joins it again (a resting voice's followers only count their samples).
// So once the voices are made the followers stand at the head of the list,
// the last voice's signal follower first, and stay together and in that
// order behind everything scheduled later.
//
// Where no follower's level is read through a connection, a follower's
// sample reads only its own input and writes only its own level, and
// nobody hears of it: the order among them makes no difference. The bank
// then steps each voice whose followers are both awake as one packed pair,
// and passes over the voices whose followers both rest: they count their
// samples from the bank's clock, which advances once a pass, and the bank
// has them catch up every kSweepSpan passes so that no catch-up replays
// more than that. Anything else (a level read through a connection, a voice
// with one follower resting) runs every follower in the engine's order as
// it would run on its own, and the clock stands still.
class FollowerBank : public QorlObject {
public:
    static constexpr int kMaxStages = 8;

    explicit FollowerBank(GoEngine* engine) : QorlObject(engine, nullptr) {}
    // The followers count their resting samples themselves again.
    ~FollowerBank() override {
        for (int i = 0; i < count; ++i) followers[i]->useClock(nullptr);
    }

    // Takes the place of the followers when they stand at the head of the
    // list in that order; answers whether it did (otherwise they run on
    // their own and the bank is not scheduled).
    bool standIn(const std::vector<KavoVoice*>& voices) {
        const int n = static_cast<int>(voices.size());
        if (n == 0 || n > kMaxStages) return false;
        GoObject* parts[2 * kMaxStages] = {};
        Rms* order[2 * kMaxStages] = {};
        int k = 0;
        for (auto voice = voices.rbegin(); voice != voices.rend(); ++voice) {
            Balance* stage = (*voice)->balanceStage();
            order[k] = &stage->signalFollower();
            order[k + 1] = &stage->referenceFollower();
            parts[k] = order[k];
            parts[k + 1] = order[k + 1];
            k += 2;
        }
        GoEngine* e = engine();
        if (!e->sampleListHolds(0, parts, k)) return false;
        for (int i = 0; i < k; ++i) {
            followers[i] = order[i];
            e->unscheduleSample(followers[i]);
            followers[i]->useClock(&clock);
        }
        count = k;
        for (int i = 0; i < n; ++i) stages[i] = voices[i]->balanceStage();
        stageCount = n;
        e->scheduleSample(this);
        return true;
    }

    void sampleGo() override {
        if (clock.planStale) return plannedPass();
        if (--clock.left == 0) return sweptPass();
        runPairs();
    }
    const char* className() const override { return "FollowerBank"; }

private:
    // Passes between two catch-ups of the resting followers.
    static constexpr int kSweepSpan = 4096;

    void runPairs() {
        for (Balance* const* stage = pairs; stage != pairsEnd; ++stage) (*stage)->runFollowers();
    }
    // A pass after a change of the followers' states.
    KAVO_NOINLINE void plannedPass() {
        if (!makePlan()) {
            for (int i = 0; i < count; ++i) followers[i]->Rms::sampleGo();
            return;
        }
        if (--clock.left == 0) return sweptPass();
        runPairs();
    }
    // The pass that brings the clock's countdown to 0.
    KAVO_NOINLINE void sweptPass() {
        clock.base += kSweepSpan;
        clock.left = kSweepSpan;
        for (int i = 0; i < stageCount; ++i) stages[i]->catchUpFollowers();
        runPairs();
    }
    // Lists the stages whose followers run as a pair; answers false where
    // a stage's followers can run neither as a pair nor not at all, and
    // leaves planStale raised then, so that every pass plans again until
    // they can.
    bool makePlan() {
        pairsEnd = pairs;
        for (int i = 0; i < stageCount; ++i) {
            if (stages[i]->followersRunAsPair())
                *pairsEnd++ = stages[i];
            else if (!stages[i]->followersResting())
                return false;
        }
        clock.planStale = false;
        return true;
    }

    RmsClock clock{kSweepSpan, kSweepSpan, true};
    // The stages whose followers run as a pair, up to pairsEnd.
    Balance* pairs[kMaxStages] = {};
    Balance** pairsEnd = pairs;
    Balance* stages[kMaxStages] = {};
    int stageCount = 0;
    Rms* followers[2 * kMaxStages] = {};
    int count = 0;
};

KavoGraph::KavoGraph() = default;

KavoGraph::~KavoGraph() {
    tail.reset();
    followers.reset();
    ramps.reset();
    chorusRight.reset();
    chorusLeft.reset();
    arpeggio.reset();
    while (!voices.empty()) voices.pop_back();
    highPass.reset();
    voiceMixer.reset();
    noise.reset();
    lfoOffset.reset();
    lfo.reset();
}

static void connectChorus(QorlObject* control, KavoChorus* chorus, QorlObject* output, int channel) {
    ConnectionManager::connect(control, "chorus_off_switch", chorus, "off");
    ConnectionManager::connect(control, "chorus_I_switch", chorus, "I");
    ConnectionManager::connect(control, "chorus_II_switch", chorus, "II");
    const RefString sig = RefString("sig") + channel;
    const RefString amp = RefString("amp") + channel;
    ConnectionManager::connect(chorus, "sig", output, sig.c_str());
    ConnectionManager::connect(control, "volume", output, amp.c_str());
}

void silence(KavoGraph& graph) {
    for (const auto& voice : graph.voices) voice->silence();
    graph.voiceMixer->getOutputAt(0)->value = 0.0;
    graph.highPass->clear();
    graph.chorusLeft->clear();
    graph.chorusRight->clear();
}

void buildGraph(KavoGraph& graph, GoEngine* engine, ConnectionManager* connections, QorlObject* control,
                QorlObject* output, int voiceCount) {
    auto tail = std::make_unique<GraphTail>(engine);
    graph.lfo = std::make_unique<KavoLfo>(connections, engine, control, voiceCount);
    graph.lfoOffset = std::make_unique<Attenuator>(engine, 0.0, 0.0);
    graph.noise = std::make_unique<Rand>(engine, 0, 1.0);
    graph.voiceMixer = std::make_unique<Mixer>(connections, engine, voiceCount);
    graph.highPass = std::make_unique<HPF>(engine);

    // The level stage maps the LFO's -1..+1 onto 0..1 for the pulse width.
    ConnectionManager::connect(graph.lfo.get(), "sig", graph.lfoOffset.get(), "sig");
    graph.lfoOffset->setInputValue("amp", 0.5);
    graph.lfoOffset->setInputValue("zro", 0.5);

    std::vector<KavoVoice*> table;
    for (int i = 0; i < voiceCount; ++i) {
        graph.voices.push_back(std::make_unique<KavoVoice>(
            engine, control, i, graph.noise.get(), graph.lfo.get(), graph.lfoOffset.get(), connections));
        table.push_back(graph.voices.back().get());
        const RefString sig = RefString("sig") + i;
        ConnectionManager::connect(table.back(), "sig", graph.voiceMixer.get(), sig.c_str());
    }

    auto bank = std::make_unique<FollowerBank>(engine);
    if (bank->standIn(table)) graph.followers = std::move(bank);

    graph.arpeggio = std::make_unique<KavoArpeggio>(connections, voiceCount, control, table.data(), engine);

    ConnectionManager::connect(graph.voiceMixer.get(), "sig", graph.highPass.get(), "sig");
    ConnectionManager::connect(control, "hpf_frq", graph.highPass.get(), "frq");
    graph.highPass->setInputValue("Q", 0.0);

    graph.chorusLeft = std::make_unique<KavoChorus>(graph.highPass.get(), "sig", 0);
    connectChorus(control, graph.chorusLeft.get(), output, 0);
    graph.chorusRight = std::make_unique<KavoChorus>(graph.highPass.get(), "sig", 1);
    connectChorus(control, graph.chorusRight.get(), output, 1);
    // The right channel, made last, stands first on the list: it runs both.
    graph.chorusRight->standInFor(*graph.chorusLeft);

    // Until the first note every voice's key pitch is 666 / controlRate
    // (666 / 1378 at the construction-time 44100 Hz). An engine whose rate was
    // never set has no control rate: the voices then start at 0 rather than
    // on an infinite pitch.
    const RefString voice("voice");
    const double startPitch = engine->controlRate > 0.0 ? 666.0 / engine->controlRate : 0.0;
    for (int i = 0; i < voiceCount; ++i)
        setOutputValue(control->getOutput((voice + i + "_pitch").c_str()), startPitch);

    // The continuous parameters that shape a sounding note reach their
    // readers through the ramps (each connection replaces the one from the
    // hub). Made before the patch section, so that a program load has written
    // all of its values when the ramps hear of it.
    graph.ramps = std::make_unique<ParameterRamps>(engine, connections, control);
    ParameterRamps* ramps = graph.ramps.get();
    for (KavoVoice* v : table) {
        for (const char* name : {"vcf_frq", "vcf_res", "vcf_env", "vcf_lfo", "dco_lfo"})
            ConnectionManager::connect(ramps, name, v, name);
        ConnectionManager::connect(ramps, "dco_pwm", v->pulseWidthLevel(), "amp");
    }
    ConnectionManager::connect(ramps, "volume", output, "amp0");
    ConnectionManager::connect(ramps, "volume", output, "amp1");
    ConnectionManager::connect(ramps, "panning", output, "panning");

    if (tail->standIn(graph, output)) graph.tail = std::move(tail);
}

}  // namespace kavo
