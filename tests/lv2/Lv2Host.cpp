/*
 * Drives the plug-in through lilv for the tests. One shared world, built on first use, holds the
 * loaded bundle and the URID map that instances and state calls go through. An instance connects
 * its control ports to a vector of floats, so a value written there reaches the plug-in at the
 * next run. Each run writes the events into the input buffer, runs the plug-in and turns the
 * patch:Set messages on the notify port into reports. Presets and sessions come back through the
 * same port values, so a run must follow before the instrument acts on them.
 */
#include "Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kavo::test {

namespace {

constexpr const char* kPluginUri = "urn:velmora:kavo60";
constexpr const char* kParameterPrefix = "urn:velmora:kavo60#";
constexpr uint32_t kControlPorts = 43;
// The control ports are 0 to 42, so the first index after them, 43, is also their count; the
// checks against kControlPorts rely on that layout.
constexpr uint32_t kEventsIn = 43, kNotify = 44, kLeft = 45, kRight = 46, kPorts = 47;
constexpr size_t kAtomBytes = 16384;

}  // namespace

// The lambdas capture nothing, so they convert to the plain C function pointers that LV2 expects,
// and the handle carries this. The object must therefore stay at one address while a plug-in holds
// the features.
UridMap::UridMap() {
    uris.emplace_back();  // 0 is no URID
    mapData.handle = this;
    mapData.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); };
    unmapData.handle = this;
    unmapData.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) {
        return static_cast<UridMap*>(h)->unmap(id);
    };
}

LV2_URID UridMap::map(const std::string& uri) {
    std::lock_guard<std::mutex> guard(lock);
    auto found = ids.find(uri);
    if (found != ids.end()) return found->second;
    // The next id is the number of entries so far: with the empty entry at 0, the first URI gets
    // 1, the second 2. The lock covers both containers, so they cannot disagree.
    const auto id = static_cast<LV2_URID>(uris.size());
    uris.push_back(uri);
    ids.emplace(uri, id);
    return id;
}

const char* UridMap::unmap(LV2_URID id) const {
    std::lock_guard<std::mutex> guard(lock);
    // The pointer outlives the lock because entries are never removed or changed. Id 0 and ids not
    // handed out yet give null.
    return id > 0 && id < uris.size() ? uris[id].c_str() : nullptr;
}

Lv2World& Lv2World::get() {
    static Lv2World world;
    return world;
}

Lv2World::Lv2World() : lilvWorld(lilv_world_new()) {
    // The system's LV2 schemas for the classes, and the built bundle
    // alone, whatever else LV2_PATH offers.
    LilvNode* path = lilv_new_string(lilvWorld, KAVO_LV2_SCHEMA_PATH);
    // The path must be set before lilv_world_load_all, which searches it.
    lilv_world_set_option(lilvWorld, LILV_OPTION_LV2_PATH, path);
    lilv_node_free(path);
    lilv_world_load_all(lilvWorld);
    // lilv wants the URI of a bundle directory with its trailing slash.
    const std::string bundle = std::string("file://") + KAVO_LV2_BUNDLE + "/";
    LilvNode* bundleUri = lilv_new_uri(lilvWorld, bundle.c_str());
    lilv_world_load_bundle(lilvWorld, bundleUri);
    lilv_node_free(bundleUri);
    LilvNode* pluginUri = lilv_new_uri(lilvWorld, kPluginUri);
    // This is null when the bundle did not provide the plug-in; the constructor does not fail, so
    // callers check plugin() first. The world owns the object.
    kavo = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lilvWorld), pluginUri);
    lilv_node_free(pluginUri);
}

std::vector<std::string> Lv2World::presetUris() {
    std::vector<std::string> result;
    LilvNode* preset = uri(LV2_PRESETS__Preset);
    LilvNodes* related = lilv_plugin_get_related(kavo, preset);
    LILV_FOREACH(nodes, i, related)
    result.emplace_back(lilv_node_as_uri(lilv_nodes_get(related, i)));
    lilv_nodes_free(related);
    lilv_node_free(preset);
    // Tests use the position in this list as the program number, so the order must not depend on
    // how lilv stores its nodes.
    std::sort(result.begin(), result.end());
    return result;
}

// An early return leaves instance null, which ok() reports. controls gets its full size before any
// port is connected and is never resized, since the plug-in keeps pointers into it.
Lv2Instance::Lv2Instance(double rate, bool withFeatures) : controls(kControlPorts, 0.0f) {
    Lv2World& w = Lv2World::get();
    if (w.plugin() == nullptr) return;
    mapFeature = {LV2_URID__map, w.urids().mapFeature()};
    unmapFeature = {LV2_URID__unmap, w.urids().unmapFeature()};
    const LV2_Feature* features[] = {&mapFeature, &unmapFeature, nullptr};
    const LV2_Feature* none[] = {nullptr};
    instance = lilv_plugin_instantiate(w.plugin(), rate, withFeatures ? features : none);
    if (instance == nullptr) return;
    // lilv writes one value per port, audio and atom ports included, so the array has room for all
    // of them although only the control ports' defaults are copied.
    std::vector<float> defaults(lilv_plugin_get_num_ports(w.plugin()));
    lilv_plugin_get_port_ranges_float(w.plugin(), nullptr, nullptr, defaults.data());
    for (uint32_t i = 0; i < kControlPorts; ++i) {
        controls[i] = defaults[i];
        lilv_instance_connect_port(instance, i, &controls[i]);
    }
    // The buffers count in 8-byte words: 16384 / 8 = 2048 elements.
    eventsIn.assign(kAtomBytes / 8, 0);
    notifyOut.assign(kAtomBytes / 8, 0);
    lilv_instance_connect_port(instance, kEventsIn, eventsIn.data());
    lilv_instance_connect_port(instance, kNotify, notifyOut.data());
    lilv_instance_activate(instance);
}

Lv2Instance::~Lv2Instance() {
    if (instance != nullptr) {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}

uint32_t Lv2Instance::portIndex(const std::string& symbol) const {
    Lv2World& w = Lv2World::get();
    LilvNode* s = lilv_new_string(w.world(), symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(w.plugin(), s);
    lilv_node_free(s);
    // setPortValue catches this exception to skip symbols the plug-in does not know.
    if (port == nullptr) throw std::out_of_range("no port " + symbol);
    return lilv_port_get_index(w.plugin(), port);
}

float& Lv2Instance::control(const std::string& symbol) {
    // at() also throws std::out_of_range for a port that exists but is not a control, such as an
    // audio output.
    return controls.at(portIndex(symbol));
}

// The events must be in ascending frame order, as they are written to the sequence just as they
// come. left and right are overwritten by each call, while reports grows until the caller clears
// it.
void Lv2Instance::run(uint32_t frames, const std::vector<AtomEvent>& events) {
    UridMap& urids = Lv2World::get().urids();
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, urids.mapFeature());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(eventsIn.data()), kAtomBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    for (const AtomEvent& e : events) {
        lv2_atom_forge_frame_time(&forge, e.frame);
        // A three-byte MIDI message takes 8 bytes of time, 8 of atom header and 3 of body, padded
        // from 19 to 24.
        lv2_atom_forge_atom(&forge, static_cast<uint32_t>(e.bytes.size()), urids.map(e.type));
        // forge_write pads the body to the next event.
        if (!e.bytes.empty())
            lv2_atom_forge_write(&forge, e.bytes.data(), static_cast<uint32_t>(e.bytes.size()));
    }
    lv2_atom_forge_pop(&forge, &sequence);

    auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notifyOut.data());
    // By LV2 convention the host offers an output atom port as a chunk whose size is the room
    // after the header, here 16384 - 8 = 16376. The plug-in overwrites both fields, so they are
    // set again before each run.
    notify->atom.type = urids.map(LV2_ATOM__Chunk);
    notify->atom.size = kAtomBytes - sizeof(LV2_Atom);

    // The fill value lies far outside the range of audio, so a frame the plug-in does not write
    // stands out instead of passing for silence.
    left.assign(frames, -12345.0f);
    right.assign(frames, -12345.0f);
    // assign may move the storage when the block grows, so the audio ports are connected anew for
    // each run.
    lilv_instance_connect_port(instance, kLeft, left.data());
    lilv_instance_connect_port(instance, kRight, right.data());
    if (aroundRun != nullptr) aroundRun(true);
    lilv_instance_run(instance, frames);
    if (aroundRun != nullptr) aroundRun(false);

    // A type other than a sequence means the plug-in wrote no events for this block.
    if (notify->atom.type != urids.map(LV2_ATOM__Sequence)) return;
    const LV2_URID set = urids.map(LV2_PATCH__Set), property = urids.map(LV2_PATCH__property),
                   value = urids.map(LV2_PATCH__value), object = urids.map(LV2_ATOM__Object),
                   floatType = urids.map(LV2_ATOM__Float);
    LV2_ATOM_SEQUENCE_FOREACH(notify, event) {
        if (event->body.type != object) continue;
        const auto* o = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (o->body.otype != set) continue;
        const LV2_Atom* p = nullptr;
        const LV2_Atom* v = nullptr;
        // The list of keys ends with 0; a key the object lacks leaves its pointer null, and the
        // message is then skipped.
        lv2_atom_object_get(o, property, &p, value, &v, 0);
        if (p == nullptr || v == nullptr || v->type != floatType) continue;
        const char* uri = urids.unmap(reinterpret_cast<const LV2_Atom_URID*>(p)->body);
        std::string name = uri != nullptr ? uri : "";
        // The URI urn:velmora:kavo60#volume becomes volume, the form the tests use for port
        // symbols too.
        if (name.rfind(kParameterPrefix, 0) == 0) name = name.substr(std::strlen(kParameterPrefix));
        reports.push_back({name, reinterpret_cast<const LV2_Atom_Float*>(v)->body});
    }
}

// blockSize must be above 0, as the loop advances by it. The last block is cut to fit: 22050
// frames in blocks of 512 make 43 full ones and one of 34. The right channel is appended to what
// rightOut already holds.
std::vector<double> Lv2Instance::render(uint32_t frames, uint32_t blockSize, std::vector<double>* rightOut) {
    std::vector<double> result;
    for (uint32_t done = 0; done < frames; done += blockSize) {
        run(std::min(blockSize, frames - done));
        result.insert(result.end(), left.begin(), left.end());
        if (rightOut != nullptr) rightOut->insert(rightOut->end(), right.begin(), right.end());
    }
    return result;
}

std::map<std::string, double> Lv2Instance::savedValues() {
    std::map<std::string, double> values;
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    if (state == nullptr) return values;
    struct Store {
        std::map<std::string, double>* values;
        UridMap* urids;
    } store{&values, &Lv2World::get().urids()};
    // The callback cannot capture, so the map and the URID map travel through the handle.
    auto function = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                       uint32_t) -> LV2_State_Status {
        auto* s = static_cast<Store*>(handle);
        std::string name = s->urids->unmap(key);
        if (name.rfind(kParameterPrefix, 0) == 0) name = name.substr(std::strlen(kParameterPrefix));
        // Values arrive as text and are parsed to numbers; properties of other types are passed
        // over, yet still answered with success so that the save goes on.
        if (type == s->urids->map(LV2_ATOM__String) && size > 0)
            (*s->values)[name] = std::strtod(static_cast<const char*>(value), nullptr);
        return LV2_STATE_SUCCESS;
    };
    state->save(lilv_instance_get_handle(instance), function, &store, LV2_STATE_IS_POD, nullptr);
    return values;
}

void Lv2Instance::setPortValue(const char* symbol, void* user, const void* value, uint32_t size,
                               uint32_t type) {
    auto* self = static_cast<Lv2Instance*>(user);
    UridMap& urids = Lv2World::get().urids();
    float v = 0.0f;
    // Type and size must both match before the value is read. A number may come as float, double
    // or integer and ends up as the port's float; other types leave the port alone.
    if (type == urids.map(LV2_ATOM__Float) && size == sizeof(float))
        v = *static_cast<const float*>(value);
    else if (type == urids.map(LV2_ATOM__Double) && size == sizeof(double))
        v = static_cast<float>(*static_cast<const double*>(value));
    else if (type == urids.map(LV2_ATOM__Int) && size == sizeof(int32_t))
        v = static_cast<float>(*static_cast<const int32_t*>(value));
    else
        return;
    // A host ignores values for ports the plug-in does not have.
    try {
        const uint32_t index = self->portIndex(symbol);
        if (index < kControlPorts) self->controls[index] = v;
    } catch (const std::out_of_range&) {
    }
}

const void* Lv2Instance::getPortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
    auto* self = static_cast<Lv2Instance*>(user);
    const uint32_t index = self->portIndex(symbol);
    if (index >= kControlPorts) return nullptr;
    *size = sizeof(float);
    *type = Lv2World::get().urids().map(LV2_ATOM__Float);
    // lilv reads the value through this pointer into the port's own storage.
    return &self->controls[index];
}

std::string Lv2Instance::saveState() {
    Lv2World& w = Lv2World::get();
    LilvState* state =
        lilv_state_new_from_instance(w.plugin(), instance, w.urids().mapFeature(), nullptr, nullptr, nullptr,
                                     nullptr, &Lv2Instance::getPortValue, this, LV2_STATE_IS_POD, nullptr);
    if (state == nullptr) return {};
    // lilv needs a URI to name the state in the Turtle text. The text is lilv's allocation, hence
    // lilv_free below.
    char* text = lilv_state_to_string(w.world(), w.urids().mapFeature(), w.urids().unmapFeature(), state,
                                      "urn:kavo60-test:session", nullptr);
    std::string result = text != nullptr ? text : "";
    lilv_free(text);
    lilv_state_free(state);
    return result;
}

// False means that no state could be read from the text. Otherwise lilv hands the port values to
// setPortValue and calls the plug-in's own restore.
bool Lv2Instance::restoreState(const std::string& turtle) {
    Lv2World& w = Lv2World::get();
    LilvState* state = lilv_state_new_from_string(w.world(), w.urids().mapFeature(), turtle.c_str());
    if (state == nullptr) return false;
    const LV2_Feature* features[] = {&mapFeature, &unmapFeature, nullptr};
    lilv_state_restore(state, instance, &Lv2Instance::setPortValue, this, 0, features);
    lilv_state_free(state);
    return true;
}

bool Lv2Instance::loadPreset(const std::string& uri) {
    Lv2World& w = Lv2World::get();
    LilvNode* node = w.uri(uri.c_str());
    // A preset's contents can lie in a separate file that loading the bundle only refers to, so
    // they are read before the state is built from them.
    lilv_world_load_resource(w.world(), node);
    LilvState* state = lilv_state_new_from_world(w.world(), w.urids().mapFeature(), node);
    lilv_node_free(node);
    if (state == nullptr) return false;
    const LV2_Feature* features[] = {&mapFeature, &unmapFeature, nullptr};
    lilv_state_restore(state, instance, &Lv2Instance::setPortValue, this, 0, features);
    lilv_state_free(state);
    return true;
}

}  // namespace kavo::test
