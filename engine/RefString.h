// A small reference-counted, copy-on-write text, used while building the
// names of generated ports such as voice0_pitch and control127_change.
// Counts are not atomic: a value and its copies belong to one thread.
#pragma once

#include <cstdarg>

namespace kavo {

class RefString {
public:
    // From a C string (null gives empty) with a minimum capacity; -1 asks
    // for exactly length + 1.
    explicit RefString(const char* text = nullptr, int minimumCapacity = -1);
    // An empty block of capacity 32, then formatted with "%d".
    explicit RefString(int number);
    RefString(const RefString& other);
    RefString& operator=(const RefString& other);
    ~RefString();

    const char* c_str() const { return block->buffer; }
    int length() const { return block->length; }
    int capacity() const { return block->capacity; }
    int referenceCount() const { return block->references; }

    RefString operator+(const RefString& other) const;
    RefString operator+(const char* text) const;
    RefString operator+(int number) const;

    // In place: make private, reserve length + added + 1, copy, terminate.
    void append(const char* text, int count);
    void append(const char* text);
    // While capacity < n: double it.
    void reserve(int n);
    // printf-style, replacing the text. Answers the length produced, or -1
    // (text unchanged) for a conversion outside d i o u x X p e f g E G s c %.
    int format(const char* format, ...);
    int vformat(const char* format, va_list args);

    // Length estimate used by format: -1 for an unknown conversion.
    static int estimateLength(const char* format, va_list args);

private:
    struct Block {
        int references;
        char* buffer;
        int length;
        int capacity;
    };
    static Block* newBlock(int capacity);
    void release();
    void makePrivate();

    Block* block;
};

}  // namespace kavo
