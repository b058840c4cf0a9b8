#include "modules/Mixer.h"

#include <cstdio>

#include "engine/GoEngine.h"

namespace kavo {

Mixer::Mixer(ConnectionManager* connections, GoEngine* engine, int count,
             std::initializer_list<QorlObject*> inputs)
    : QorlObject(engine, connections), n(count > 0 ? count : 0) {
    char name[24];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "amp%d", i);
        addInput(name, nullptr, 0, 0);
        std::snprintf(name, sizeof name, "sig%d", i);
        addInput(name, nullptr, 0, 0);
    }
    // Equal gains of 2 / n: n signals of level 1 sum to 2.
    for (int i = 0; i < n; ++i) setInputValueAt(2 * i, 2.0 / n);
    sigOut = addOutput("sig", nullptr, 0, true);
    const double** table = heldSources;
    if (n > kHeldChannels) {
        sources.assign(2 * n, nullptr);
        table = sources.data();
    }
    for (int i = 0; i < 2 * n; ++i) cacheSource(i, &table[i]);
    engine->scheduleSample(this);
    int i = 0;
    for (QorlObject* source : inputs) {
        if (i >= n) break;
        std::snprintf(name, sizeof name, "sig%d", i++);
        if (source != nullptr) ConnectionManager::connect(source, "sig", this, name);
    }
}

void Mixer::sampleGo() {
    // A voice's four sources, the count that runs through the engine, get a
    // loop of fixed length, which the compiler unrolls (the voice mixer and
    // the chorus sums run inside the entries that stand in for them, see
    // mix); the order of the sum is the same for every count.
    if (n != 4) {
        mixAnyCount();
        return;
    }
    publish(sumOf<4>(heldSources));
}

void Mixer::mixAnyCount() {
    const double* const* s = sourceTable();
    double sum = 0.0;
    for (int i = n - 1; i >= 0; --i) sum += *s[2 * i] * *s[2 * i + 1];
    publish(sum);
}

}  // namespace kavo
