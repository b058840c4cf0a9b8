#include "engine/GoEngine.h"

#include "engine/Log.h"

namespace kavo {

GoEngine::GoEngine() {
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
}

void GoEngine::removeModule(GoObject* module) {
    ScheduleLink& link = module->moduleLink;
    if (link.next == nullptr) return;
    link.previous->next = link.next;
    link.next->previous = link.previous;
    link.next = link.previous = nullptr;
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
    if (cursor == &link) cursor = link.previous;
    link.previous->next = link.next;
    link.next->previous = link.previous;
    link.next = link.previous = nullptr;
}

void GoEngine::scheduleControl(GoObject* module) {
    if (module == nullptr) return;
    module->controlLink.module = module;
    schedule(controlList, module->controlLink);
}

void GoEngine::scheduleSample(GoObject* module) {
    if (module == nullptr) return;
    module->sampleLink.module = module;
    schedule(sampleList, module->sampleLink);
}

void GoEngine::unscheduleControl(GoObject* module) {
    if (module != nullptr) unschedule(module->controlLink);
}

void GoEngine::unscheduleSample(GoObject* module) {
    if (module != nullptr) unschedule(module->sampleLink);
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

void GoEngine::runControlPass() {
    runList<&GoObject::controlGo>(controlList);
    ++controlTicks;
}

void GoEngine::runSamplePasses(int frames) {
    for (int i = 0; i < frames; ++i) runList<&GoObject::sampleGo>(sampleList);
}

void GoEngine::runBlock(int frames) {
    for (int i = 0; i < frames; ++i) {
        if (countdown == 0) {
            runControlPass();
            countdown = controlPeriod;
        }
        --countdown;
        runList<&GoObject::sampleGo>(sampleList);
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

}  // namespace kavo
