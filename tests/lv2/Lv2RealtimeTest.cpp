// The LV2 shell's run never allocates: every operator new of the process
// is counted while the test host is inside the plug-in's run, after a
// warm-up, for what the shell itself handles: control ports, controllers
// and pitch bend, events it rejects, the panel's request and the reports
// on the notify port. Note-ons and program changes are left out: inside
// the instrument the arpeggiator's note list and the rewiring of switches
// still allocate, in the VST 2 build alike.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Lv2Host.h"

namespace {

thread_local bool insideRun = false;
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
    if (insideRun) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace kavo::test {
namespace {

TEST(Lv2Realtime, TheShellsRunAllocatesNothing) {
    Lv2Instance synth(44100.0);
    ASSERT_TRUE(synth.ok());
    Lv2Instance::aroundRun = [](bool entering) { insideRun = entering; };
    UridMap& urids = Lv2World::get().urids();
    struct {
        uint32_t id, otype;
    } get{0, urids.map("http://lv2plug.in/ns/ext/patch#Get")};
    AtomEvent request{0, std::vector<uint8_t>(sizeof get), LV2_ATOM__Object};
    std::memcpy(request.bytes.data(), &get, sizeof get);
    const std::vector<AtomEvent> story = {
        {9, {0xB0, 7, 90}},  {17, {0xB0, 10, 30}},  {33, {0xE0, 0, 70}},
        {40, {0x90, 60}},    {41, {0x90, 61, 200}}, {42, {0x90, 62, 1}, LV2_ATOM__Int},
        {64, {0x80, 60, 0}}, {90, {0x80, 64, 0}},   request,
    };
    for (int warmUp = 0; warmUp < 4; ++warmUp) synth.run(256, story);
    allocations = 0;
    for (int block = 0; block < 50; ++block) {
        synth.control("vcf_frq") = 0.01f * static_cast<float>(block);
        synth.run(256, story);
    }
    Lv2Instance::aroundRun = nullptr;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_FALSE(synth.reports.empty()) << "the runs reported nothing: the story did not reach the plug-in";
}

}  // namespace
}  // namespace kavo::test
