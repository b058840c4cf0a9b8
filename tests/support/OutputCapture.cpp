/*
 * Swaps descriptors 1 and 2 for memory files with dup2 and keeps duplicates of the old ones for
 * restore(). The swap is below stdio, so direct writes are caught too. Text still in a stdio
 * buffer is not seen by the readers until it is flushed, which restore() does.
 */
#include "support/OutputCapture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace kavo::test {

OutputCapture::OutputCapture(Streams streams) {
    // Text buffered before the capture would otherwise be flushed into the memory files later.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 1; fd <= 2; ++fd) {
        saved[fd - 1] = dup(fd);
        if (fd == 2 && streams == Streams::together)
            files[1] = files[0];
        else
            files[fd - 1] = memfd_create(fd == 1 ? "captured-stdout" : "captured-stderr", MFD_CLOEXEC);
        if (files[fd - 1] >= 0) dup2(files[fd - 1], fd);
    }
}

OutputCapture::~OutputCapture() {
    restore();
    if (files[0] >= 0) close(files[0]);
    if (files[1] >= 0 && files[1] != files[0]) close(files[1]);
}

void OutputCapture::restore() {
    if (restored) return;
    restored = true;
    // Flushed while 1 and 2 still lead to the files, or captured text would reach the terminal.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 1; fd <= 2; ++fd) {
        if (saved[fd - 1] >= 0) dup2(saved[fd - 1], fd);
        if (saved[fd - 1] >= 0) close(saved[fd - 1]);
    }
}

long OutputCapture::bytes(int fd) const {
    return files[fd - 1] >= 0 ? lseek(files[fd - 1], 0, SEEK_END) : -1;
}

long OutputCapture::lines(int fd) const {
    if (files[fd - 1] < 0) return -1;
    long count = 0;
    for (char c : text(fd)) count += c == '\n';
    return count;
}

std::string OutputCapture::text(int fd) const {
    std::string written;
    if (files[fd - 1] < 0) return written;
    char buffer[4096];
    // The offset is shared with the captured descriptor; reading on to the end puts it back where
    // the next write belongs.
    lseek(files[fd - 1], 0, SEEK_SET);
    for (ssize_t n; (n = read(files[fd - 1], buffer, sizeof buffer)) > 0;) written.append(buffer, n);
    return written;
}

std::string OutputCapture::takeText(int fd) {
    restore();
    return text(fd);
}

}  // namespace kavo::test
