// The panel and control pictures on Windows: BITMAP resources of the plug-in
// DLL (IDs 2200 to 2219), found by ID through the module handle that the
// load hook recorded. A BITMAP resource is a BMP file without its 14-byte
// file header, so each picture is given that header once, on first use, and
// kept for the life of the DLL; the toolkit then reads it like any BMP file.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "engine/Lock.h"
#include "gui/win32/Win32Window.h"
#include "resources/BitmapResources.h"

namespace kavo {

namespace {

constexpr int kBitmapCount = kLastBitmapId - kFirstBitmapId + 1;
constexpr std::size_t kFileHeaderSize = 14;

struct BitmapTable {
    RecursiveLock lock;
    bool loaded = false;
    BitmapResource entries[kBitmapCount] = {};
    unsigned char* files[kBitmapCount] = {};

    ~BitmapTable() {
        for (unsigned char* file : files) delete[] file;
    }
};

BitmapTable& bitmapTable() {
    static BitmapTable table;
    return table;
}

void putLittleEndian(unsigned char* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t readLittleEndian(const unsigned char* at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

// Where the pixels start within the resource: after the info header, the
// colour masks of a 40-byte header with bit fields, and the palette.
bool pixelOffset(const unsigned char* dib, std::size_t size, uint32_t* offset) {
    if (size < 40) return false;
    const uint32_t headerSize = readLittleEndian(dib, 4);
    if (headerSize < 40 || headerSize > size) return false;
    const uint32_t bitsPerPixel = readLittleEndian(dib + 14, 2);
    const uint32_t compression = readLittleEndian(dib + 16, 4);
    uint32_t colours = readLittleEndian(dib + 32, 4);
    if (colours == 0 && bitsPerPixel <= 8) colours = 1u << bitsPerPixel;
    if (colours > 256) return false;
    uint32_t at = headerSize + colours * 4;
    if (headerSize == 40 && (compression == BI_BITFIELDS || compression == 6 /* alpha bit fields */))
        at += compression == 6 ? 16 : 12;
    if (at > size) return false;
    *offset = at;
    return true;
}

// A whole BMP file built from resource id of the module, or null.
unsigned char* loadBitmapFile(HMODULE module, int id, std::size_t* fileSize) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
    if (found == nullptr) return nullptr;
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr || size == 0) return nullptr;
    const auto* dib = static_cast<const unsigned char*>(LockResource(loaded));
    uint32_t offset = 0;
    if (dib == nullptr || !pixelOffset(dib, size, &offset)) return nullptr;

    const std::size_t total = kFileHeaderSize + size;
    auto* file = new (std::nothrow) unsigned char[total];
    if (file == nullptr) return nullptr;
    file[0] = 'B';
    file[1] = 'M';
    putLittleEndian(file + 2, static_cast<uint32_t>(total), 4);
    putLittleEndian(file + 6, 0, 4);
    putLittleEndian(file + 10, static_cast<uint32_t>(kFileHeaderSize + offset), 4);
    std::memcpy(file + kFileHeaderSize, dib, size);
    *fileSize = total;
    return file;
}

}  // namespace

const BitmapResource* findBitmapResource(int id) {
    if (id < kFirstBitmapId || id > kLastBitmapId) return nullptr;
    BitmapTable& table = bitmapTable();
    LockGuard guard(table.lock);
    if (!table.loaded) {
        // Without a recorded handle (the instrument linked into a program
        // rather than loaded as a DLL) the program's own resources are used.
        auto module = static_cast<HMODULE>(editorModuleHandle());
        if (module == nullptr) module = GetModuleHandleW(nullptr);
        for (int i = 0; i < kBitmapCount; ++i) {
            std::size_t size = 0;
            table.files[i] = loadBitmapFile(module, kFirstBitmapId + i, &size);
            table.entries[i] = {kFirstBitmapId + i, table.files[i], size};
        }
        table.loaded = true;
    }
    const BitmapResource& entry = table.entries[id - kFirstBitmapId];
    return entry.data != nullptr ? &entry : nullptr;
}

}  // namespace kavo
