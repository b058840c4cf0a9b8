// A small LV2 host for the tests, built on lilv: it loads the built bundle
// (and nothing else but the system's LV2 schemas), instantiates the
// plug-in with a URID map, connects every port, runs blocks with MIDI and
// other atoms at chosen frames, collects what the plug-in says on its
// notify port, and saves and restores state as session-keeping hosts do.
#pragma once

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavo::test {

// Maps URIs to numbers, and back, for one world; from any thread, as
// LV2 allows.
class UridMap {
public:
    UridMap();
    LV2_URID map(const std::string& uri);
    const char* unmap(LV2_URID id) const;
    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    mutable std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::deque<std::string> uris;  // stable addresses for unmap's answers
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};

// The world with the bundle loaded; one per test process.
class Lv2World {
public:
    static Lv2World& get();
    LilvWorld* world() const { return lilvWorld; }
    const LilvPlugin* plugin() const { return kavo; }
    UridMap& urids() { return idMap; }
    LilvNode* uri(const char* text) { return lilv_new_uri(lilvWorld, text); }
    // The presets of the plug-in, in the order of their URIs (program
    // number order).
    std::vector<std::string> presetUris();

private:
    Lv2World();
    LilvWorld* lilvWorld;
    const LilvPlugin* kavo = nullptr;
    UridMap idMap;
};

// One event for run(): MIDI bytes, or any other atom type with a body.
struct AtomEvent {
    int64_t frame;
    std::vector<uint8_t> bytes;
    std::string type = "http://lv2plug.in/ns/ext/midi#MidiEvent";
};

// A patch:Set the plug-in sent: the parameter's internal name and value.
struct ParameterReport {
    std::string parameter;
    float value;
};

class Lv2Instance {
public:
    // Instantiates at rate with urid:map and urid:unmap (or with no
    // features at all); connects every port.
    explicit Lv2Instance(double rate = 44100.0, bool withFeatures = true);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool ok() const { return instance != nullptr; }
    LilvInstance* lilv() const { return instance; }

    // Control ports by index (0..42) or symbol; start at their defaults.
    float& control(uint32_t index) { return controls[index]; }
    float& control(const std::string& symbol);
    uint32_t portIndex(const std::string& symbol) const;

    // One block: the events into the atom input, the plug-in run, its
    // notify messages appended to reports. left and right hold the block.
    void run(uint32_t frames, const std::vector<AtomEvent>& events = {});
    // Runs frames in blocks of blockSize and returns the left channel
    // (and the right one into *right when given).
    std::vector<double> render(uint32_t frames, uint32_t blockSize = 512,
                               std::vector<double>* right = nullptr);
    std::vector<float> left, right;
    std::vector<ParameterReport> reports;
    // Called with true just before the plug-in's run and with false just
    // after, on the thread that runs it.
    static inline void (*aroundRun)(bool entering) = nullptr;

    // The instrument's own values, as its state interface saves them: the
    // parameter's internal name and its value (saved as text).
    std::map<std::string, double> savedValues();

    // Saving a session: the state with the port values, as Turtle text;
    // restoring it into this instance.
    std::string saveState();
    bool restoreState(const std::string& turtle);
    // Loads a preset by URI as hosts do: its port values set through the
    // host and the plug-in's restore called.
    bool loadPreset(const std::string& uri);

private:
    static void setPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type);
    static const void* getPortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type);

    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<uint64_t> eventsIn;  // 8-byte aligned atom buffers
    std::vector<uint64_t> notifyOut;
    LV2_Feature mapFeature{}, unmapFeature{};
};

}  // namespace kavo::test
