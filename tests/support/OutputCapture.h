// Standard output and standard error (descriptors 1 and 2) led into memory
// files for the life of the object, so that a test can tell whether code it
// calls wrote anything to the terminal, and what.
#pragma once

#include <string>

namespace kavo::test {

class OutputCapture {
public:
    enum class Streams {
        apart,     // a file each: what went to 1 and what went to 2 are told apart
        together,  // one file for both, in the order written; either fd reads it
    };
    // Flushes what stdio holds, then leads 1 and 2 into the memory files. A
    // descriptor whose file cannot be made stays where it was, and bytes()
    // and lines() answer -1 for it.
    explicit OutputCapture(Streams streams = Streams::apart);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Back to the previous descriptors; what was written stays readable.
    void restore();

    // What was written to descriptor fd (1 or 2) while captured.
    long bytes(int fd) const;
    long lines(int fd) const;
    std::string text(int fd) const;
    // restore(), then text(fd).
    std::string takeText(int fd = 1);

private:
    int saved[2] = {-1, -1};
    int files[2] = {-1, -1};
    bool restored = false;
};

}  // namespace kavo::test
