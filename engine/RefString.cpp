/*
 * Keeps text in a heap block that copies share through a reference count, and gives a value its
 * own block just before it is changed. The changing methods go through makePrivate, so other
 * holders keep the old text; reserve and vformat then grow the buffer by doubling. The + operators
 * build a new value by appending to an empty one, and formatting first estimates the length, then
 * prints into a new buffer. Between calls a value has a block whose capacity has room for the
 * length and a terminator.
 */
#include "engine/RefString.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kavo {

RefString::Block* RefString::newBlock(int capacity) {
    // At least one byte, for the terminator, and because doubling a capacity of 0 would never end.
    if (capacity < 1) capacity = 1;
    Block* b = new Block;
    b->references = 1;
    b->buffer = new char[capacity];
    b->buffer[0] = '\0';
    b->length = 0;
    b->capacity = capacity;
    return b;
}

RefString::RefString(const char* text, int minimumCapacity) {
    const int length = text ? static_cast<int>(std::strlen(text)) : 0;
    block = newBlock(length + 1 > minimumCapacity ? length + 1 : minimumCapacity);
    if (length > 0) std::memcpy(block->buffer, text, static_cast<size_t>(length));
    block->buffer[length] = '\0';
    block->length = length;
}

RefString::RefString(int number) {
    // estimateLength counts 32 for "%d", so vformat wants 33 bytes and the capacity ends at 64.
    block = newBlock(32);
    format("%d", number);
}

RefString::RefString(const RefString& other) : block(other.block) {
    ++block->references;
}

RefString& RefString::operator=(const RefString& other) {
    // Comparing blocks covers self-assignment as well as two values that already share their text.
    if (block != other.block) {
        ++other.block->references;
        release();
        block = other.block;
    }
    return *this;
}

RefString::~RefString() {
    release();
}

// Leaves block null, which the accessors would dereference: the caller must set a new block at
// once or be the destructor.
void RefString::release() {
    if (--block->references == 0) {
        delete[] block->buffer;
        delete block;
    }
    block = nullptr;
}

// The copy keeps the capacity, not just the length. The old count was above 1, so lowering it
// cannot reach zero and nothing needs freeing here.
void RefString::makePrivate() {
    if (block->references == 1) return;
    Block* copy = newBlock(block->capacity);
    std::memcpy(copy->buffer, block->buffer, static_cast<size_t>(block->length) + 1);
    copy->length = block->length;
    --block->references;
    block = copy;
}

// n includes the terminator. The value becomes private even when the capacity already suffices.
// From capacity 10, reserve(25) goes to 20, then 40; growing invalidates pointers taken from
// c_str().
void RefString::reserve(int n) {
    makePrivate();
    if (block->capacity >= n) return;
    int capacity = block->capacity;
    while (capacity < n) capacity *= 2;
    char* buffer = new char[capacity];
    std::memcpy(buffer, block->buffer, static_cast<size_t>(block->length));
    buffer[block->length] = '\0';
    delete[] block->buffer;
    block->buffer = buffer;
    block->capacity = capacity;
}

void RefString::append(const char* text, int count) {
    if (text == nullptr || count <= 0) return;
    // If the block was shared, text may lie in the old one, which its other holders keep alive;
    // the test below then finds it is not part of the new buffer, and the pointer stays good.
    makePrivate();
    // Appending a piece of its own text: growing frees the buffer it lies in.
    const bool own = text >= block->buffer && text < block->buffer + block->capacity;
    const ptrdiff_t offset = own ? text - block->buffer : 0;
    reserve(block->length + count + 1);
    // The offset carries over to the new buffer: a text that began at character 2 is read from
    // character 2 again.
    if (own) text = block->buffer + offset;
    // memmove, because a source inside this buffer may overlap the destination.
    std::memmove(block->buffer + block->length, text, static_cast<size_t>(count));
    block->length += count;
    block->buffer[block->length] = '\0';
}

void RefString::append(const char* text) {
    if (text != nullptr) append(text, static_cast<int>(std::strlen(text)));
}

RefString RefString::operator+(const RefString& other) const {
    // Reserving both lengths and the terminator up front means the two appends need not grow the
    // buffer.
    RefString result(nullptr, length() + other.length() + 1);
    result.append(c_str(), length());
    result.append(other.c_str(), other.length());
    return result;
}

RefString RefString::operator+(const char* text) const {
    const int added = text ? static_cast<int>(std::strlen(text)) : 0;
    RefString result(nullptr, length() + added + 1);
    result.append(c_str(), length());
    result.append(text, added);
    return result;
}

RefString RefString::operator+(int number) const {
    RefString digits(number);
    // Leaves out the terminator, so the last append doubles the buffer: "voice" + 12 starts at 7,
    // needs 8 and ends at 14.
    const int capacity = length() + digits.length();
    RefString result(nullptr, capacity < 1 ? 1 : capacity);
    result.append(c_str(), length());
    result.append(digits.c_str(), digits.length());
    return result;
}

// Walks the format and takes each argument in step with its conversion, from a copy of args so
// that the caller can still format with the original. "voice%d_pitch" gives 5 + 32 + 6 = 43.
int RefString::estimateLength(const char* format, va_list args) {
    va_list ap;
    va_copy(ap, args);
    int estimate = 0;
    const char* p = format;
    // Reads a width or precision, either as digits or, for '*', from the next argument, which must
    // be consumed here to keep the later ones aligned.
    auto readNumber = [&](int& value) {
        if (*p == '*') {
            value = va_arg(ap, int);
            ++p;
            return;
        }
        while (std::isdigit(static_cast<unsigned char>(*p))) value = value * 10 + (*p++ - '0');
    };
    while (*p != '\0') {
        if (*p != '%') {
            ++estimate;
            ++p;
            continue;
        }
        ++p;
        if (*p == '%') {
            ++estimate;
            ++p;
            continue;
        }
        for (;; ++p) {
            if (*p == '#')
                estimate += 2;
            else if (*p == '+')
                estimate += 1;
            else if (*p != '-' && *p != ' ' && *p != '0')
                break;
        }
        int width = 0;
        int precision = -1;
        readNumber(width);
        if (*p == '.') {
            ++p;
            precision = 0;
            readNumber(precision);
        }
        // Skips one length letter only, so "%lld" reaches the switch at its second 'l' and is
        // refused.
        if (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'q' || *p == 'Z') ++p;
        const int wp = width + (precision > 0 ? precision : 0);
        switch (*p) {
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                estimate += wp > 32 ? wp : 32;
                (void)va_arg(ap, int);
                break;
            case 'p':
                estimate += wp > 32 ? wp : 32;
                (void)va_arg(ap, void*);
                break;
            case 'e':
            case 'f':
            case 'g':
            case 'E':
            case 'G':
                // "%.2f" counts 2 + 32 = 34, plain "%f" 6 + 32 = 38.
                estimate += (precision >= 0 ? precision : 6) + (width > 32 ? width : 32);
                (void)va_arg(ap, double);
                break;
            case 's': {
                const char* s = va_arg(ap, const char*);
                // Width is not counted, so a padded short text may exceed the estimate; vformat
                // then formats a second time.
                estimate += s ? static_cast<int>(std::strlen(s)) : 6;  // "(null)"
                break;
            }
            case 'c':
                estimate += 1;
                (void)va_arg(ap, int);
                break;
            // Also reached when the format ends right after a '%' or its flags.
            default:
                va_end(ap);
                return -1;
        }
        ++p;
    }
    va_end(ap);
    return estimate;
}

int RefString::vformat(const char* format, va_list args) {
    if (format == nullptr) return -1;
    const int estimate = estimateLength(format, args);
    // Refused before anything is touched, so the old text stays.
    if (estimate < 0) return -1;
    makePrivate();
    // The result goes into a fresh buffer, grown by doubling like reserve,
    // and the old one is freed only afterwards: an argument may be this
    // value's own text.
    int capacity = block->capacity;
    while (capacity < estimate + 1) capacity *= 2;
    char* buffer = new char[capacity];
    va_list ap;
    va_copy(ap, args);
    int produced = std::vsnprintf(buffer, static_cast<size_t>(capacity), format, ap);
    va_end(ap);
    // vsnprintf answers the full length even when it cuts. 1e300 with "%f" takes 308 characters
    // against an estimate of 38, so a capacity of 64 doubles to 512. The first pass used up ap,
    // hence the second va_copy.
    if (produced >= capacity) {
        // Longer than estimated (a float with many integer digits): grow and
        // format again so the whole result is kept.
        while (capacity < produced + 1) capacity *= 2;
        delete[] buffer;
        buffer = new char[capacity];
        va_copy(ap, args);
        produced = std::vsnprintf(buffer, static_cast<size_t>(capacity), format, ap);
        va_end(ap);
    }
    delete[] block->buffer;
    block->buffer = buffer;
    block->capacity = capacity;
    // A failure inside vsnprintf, unlike a refused conversion, leaves the text empty.
    if (produced < 0) {
        block->length = 0;
        block->buffer[0] = '\0';
        return -1;
    }
    block->length = produced;
    return produced;
}

int RefString::format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int produced = vformat(format, args);
    va_end(args);
    return produced;
}

}  // namespace kavo
