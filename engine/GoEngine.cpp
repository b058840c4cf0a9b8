#include "engine/GoEngine.h"

#include "engine/Log.h"
#include "engine/SampleChain.h"

namespace kavo {

GoEngine::GoEngine() : sampleOrder(1, nullptr) {
    controlList.next = controlList.previous = &controlList;
    sampleList.next = sampleList.previous = &sampleList;
    moduleList.next = moduleList.previous = &moduleList;
}

GoEngine::~GoEngine() {
    for (ScheduleLink* l = moduleList.next; l != &moduleList;) {
        ScheduleLink* next = l->next;
        l->next = l->previous = nullptr;
        l = next;
    }
    moduleList.next = moduleList.previous = &moduleList;
}

void GoEngine::addModule(GoObject* module) {
    ScheduleLink& link = module->moduleLink;
    link.module = module;
    link.next = &moduleList;
    link.previous = moduleList.previous;
    moduleList.previous->next = &link;
    moduleList.previous = &link;
    // Every module may be on the sample list once; one more entry for the
    // null at the end. A module made during a pass over the array (nothing
    // of the instrument does that) gets its room when the array is made
    // next, since the pass still reads the array it has.
    ++moduleCount;
    if (!arrayPass) makeSampleOrderRoom();
}

void GoEngine::makeSampleOrderRoom() {
    if (static_cast<int>(sampleOrder.size()) < moduleCount + 1) {
        sampleOrder.resize(moduleCount + 1, nullptr);
        passCursors.resize(moduleCount + 1, nullptr);
    }
}

void GoEngine::removeModule(GoObject* module) {
    ScheduleLink& link = module->moduleLink;
    if (link.next == nullptr) return;
    link.previous->next = link.next;
    link.next->previous = link.previous;
    link.next = link.previous = nullptr;
    --moduleCount;
}

void GoEngine::setSampleRate(int rate) {
    const bool changed = rate != sampleRate;
    sampleRate = rate;
    controlRate = static_cast<double>(rate / controlPeriod);
    nyquist = static_cast<double>(rate / 2);
    if (!changed) return;
    for (ScheduleLink* l = moduleList.next; l != &moduleList; l = l->next) l->module->sampleRateChanged();
}

void GoEngine::schedule(ScheduleLink& head, ScheduleLink& link) {
    if (link.next != nullptr) return;
    LockGuard guard(lock);
    if (link.next != nullptr) {
        logMessage(kLogWarning, "Warn: obj already on scheduling list");
        return;
    }
    if (&head == &sampleList) {
        sampleListChanging();
        ++sampleAdditions;
    }
    link.next = head.next;
    link.previous = &head;
    head.next->previous = &link;
    head.next = &link;
}

void GoEngine::unschedule(ScheduleLink& link) {
    if (link.next == nullptr) return;
    LockGuard guard(lock);
    if (link.next == nullptr) {
        logMessage(kLogWarning, "Warn: obj not on scheduling list");
        return;
    }
    if (&link == &link.module->sampleLink) {
        sampleListChanging();
        if (passCut)
            for (int k = 0; k < sampleOrderCount; ++k)
                if (passCursors[k] == &link) passCursors[k] = link.previous;
    }
    if (cursor == &link) cursor = link.previous;
    link.previous->next = link.next;
    link.next->previous = link.previous;
    link.next = link.previous = nullptr;
}

void GoEngine::addToControlList(GoObject* module) {
    module->controlLink.module = module;
    schedule(controlList, module->controlLink);
}

void GoEngine::addToSampleList(GoObject* module) {
    module->sampleLink.module = module;
    schedule(sampleList, module->sampleLink);
}

template <void (GoObject::*Operation)()>
void GoEngine::runList(ScheduleLink& head) {
    // The cursor is read again after every call: a module that takes itself
    // (or the one under the cursor) off the list moves it back one place.
    cursor = head.next;
    while (cursor != &head) {
        (cursor->module->*Operation)();
        cursor = cursor->next;
    }
    cursor = nullptr;
}

void GoEngine::sampleListChanging() {
    sampleOrderStale = true;
    if (!arrayPass || passCut) return;
    // A pass over the array is running, at an entry it has not noted: each
    // entry gets the cursor of a list walk standing on it, and the array is
    // emptied, so that the pass leaves it when the module that runs returns.
    passCut = true;
    for (int k = 0; k < sampleOrderCount; ++k) {
        // A chain stands on the member it runs (of the others, only the
        // entry that runs is ever read).
        const SampleChain* chain = sampleOrder[k]->asChain;
        passCursors[k] =
            chain != nullptr ? &chain->members[chain->at]->sampleLink : &sampleOrder[k]->sampleLink;
        sampleOrder[k] = nullptr;
    }
}

SampleChain* GoEngine::chainStandingAt(const ScheduleLink* link) const {
    for (SampleChain* chain = link->module->chains; chain != nullptr; chain = chain->nextWithHead) {
        const ScheduleLink* l = link;
        int j = 1;
        for (; j < chain->count; ++j) {
            l = l->next;
            if (l == &sampleList || l->module != chain->members[j]) break;
        }
        if (j == chain->count) return chain;
    }
    return nullptr;
}

bool GoEngine::makeSampleOrder() {
    makeSampleOrderRoom();
    const int room = static_cast<int>(sampleOrder.size()) - 1;
    int n = 0;
    for (ScheduleLink* l = sampleList.next; l != &sampleList; l = l->next) {
        // A module of another engine put on this list: no room was made for
        // it, and the list is walked instead.
        if (n == room) return false;
        SampleChain* chain = l->module->chains != nullptr ? chainStandingAt(l) : nullptr;
        if (chain == nullptr) {
            sampleOrder[n++] = l->module;
            continue;
        }
        sampleOrder[n++] = chain;
        for (int j = 1; j < chain->count; ++j) l = l->next;
    }
    sampleOrder[n] = nullptr;
    sampleOrderCount = n;
    sampleOrderStale = false;
    return true;
}

void GoEngine::finishSamplePass() {
    if (cursor == nullptr) return;
    // The list changed during the pass: the rest of it as a list walk.
    cursor = cursor->next;
    while (cursor != &sampleList) {
        cursor->module->sampleGo();
        cursor = cursor->next;
    }
    cursor = nullptr;
}

void GoEngine::runControlPass() {
    runList<&GoObject::controlGo>(controlList);
    ++controlTicks;
}

void GoEngine::runSamplePasses(int frames) {
    for (int i = 0; i < frames; ++i) {
        if (sampleOrderStale && !makeSampleOrder()) {
            runList<&GoObject::sampleGo>(sampleList);
            continue;
        }
        // The next entry is read again after every call: a change of the
        // list during the call empties the array.
        GoObject** const order = sampleOrder.data();
        GoObject** p = order;
        arrayPass = true;
        for (GoObject* module = *p; module != nullptr; module = *++p) module->sampleGo();
        arrayPass = false;
        if (passCut) {
            // The pass left the array after the module that changed the list.
            passCut = false;
            cursor = passCursors[p - order - 1];
            finishSamplePass();
        }
    }
}

void GoEngine::runBlock(int frames) {
    for (int i = 0; i < frames; ++i) {
        if (countdown == 0) {
            runControlPass();
            countdown = controlPeriod;
        }
        --countdown;
        runSamplePasses(1);
    }
}

static int listSize(const ScheduleLink& head) {
    int n = 0;
    for (const ScheduleLink* l = head.next; l != &head; l = l->next) ++n;
    return n;
}

int GoEngine::controlListSize() const {
    return listSize(controlList);
}
int GoEngine::sampleListSize() const {
    return listSize(sampleList);
}

GoObject* GoEngine::sampleListAt(int i) const {
    const ScheduleLink* l = sampleList.next;
    for (; l != &sampleList && i > 0; l = l->next) --i;
    return l == &sampleList ? nullptr : l->module;
}

bool GoEngine::sampleListHolds(int first, GoObject* const* modules, int count) const {
    if (first < 0) first += sampleListSize();
    if (first < 0 || count < 0) return false;
    const ScheduleLink* l = sampleList.next;
    for (; l != &sampleList && first > 0; l = l->next) --first;
    for (int k = 0; k < count; ++k, l = l->next)
        if (l == &sampleList || l->module != modules[k]) return false;
    return true;
}

}  // namespace kavo
