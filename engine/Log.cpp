/*
 * Turns a message into one finished line and sends it one of two ways, chosen by a per-thread
 * depth counter: straight to standard error, or into a queue shared by the whole process.
 * logMessage tests the mask, formats the text, and composeLine adds the ending. The queue takes
 * the line while the thread's depth is above zero; otherwise drainQueue empties the queue first,
 * so older lines come out before the new one. The mask and the drop counters are relaxed atomics,
 * since no other data depends on them; only the cells' sequence numbers order memory between
 * threads.
 */
#include "engine/Log.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kavo {

namespace {

std::atomic<int> mask{0};
// Per thread, so a scope open on one thread leaves logging on the others direct. A count rather
// than a flag, so that leaving an inner scope does not end the outer one.
thread_local int audioScopeDepth = 0;

// A bounded queue for many producers and many consumers, without locks: each
// cell's sequence number says whose turn it is. A cell at position p is free
// for the producer of position p when its sequence is p, and holds a line for
// the consumer of position p when it is p + 1; taking the line hands the cell
// on to the producer one lap later (p + capacity).
class LineQueue {
public:
    static constexpr size_t kCapacity = kLogQueueLines;
    // Indexing masks with kCapacity - 1 instead of dividing, which works only for a power of two:
    // with 256 cells, position 300 lands in cell 300 & 255 = 44.
    static_assert((kCapacity & (kCapacity - 1)) == 0, "the capacity is a power of two");

    // Cell i starts with sequence i, which marks it free for the producer of position i on the
    // first lap.
    LineQueue() {
        for (size_t i = 0; i < kCapacity; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    // Never fails: a full queue gives up its oldest line first.
    void push(const char* text, size_t length) {
        if (length > kLogLineBytes) length = kLogLineBytes;
        size_t position = enqueuePosition.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells[position & (kCapacity - 1)];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            // Subtracting unsigned and then reading the result as signed keeps the comparison
            // right even when the positions wrap around.
            const auto difference = static_cast<std::ptrdiff_t>(sequence - position);
            if (difference == 0) {
                // Winning this exchange makes the cell this thread's own until the sequence is
                // stored. A failed exchange, spurious ones included, reloads position, and the
                // loop tries again.
                if (enqueuePosition.compare_exchange_weak(position, position + 1,
                                                          std::memory_order_relaxed)) {
                    std::memcpy(cell.text, text, length);
                    cell.length = length;
                    // The release store pairs with the acquire load in pop: a consumer that sees
                    // position + 1 also sees the text and length. It must stay after the copy.
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return;
                }
            } else if (difference < 0) {
                // Full: the cell still holds the line of one lap ago.
                if (pop(nullptr, nullptr)) dropped.fetch_add(1, std::memory_order_relaxed);
                position = enqueuePosition.load(std::memory_order_relaxed);
            } else {
                // Another producer has already taken this position, so start again from the
                // current one.
                position = enqueuePosition.load(std::memory_order_relaxed);
            }
        }
    }

    // The oldest line into text (kLogLineBytes) and its length, or discarded
    // when text is null. False when the queue is empty.
    bool pop(char* text, size_t* length) {
        size_t position = dequeuePosition.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells[position & (kCapacity - 1)];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            // Negative also when a producer has claimed the cell but not yet stored its sequence.
            // Such a line counts as absent and waits for a later pop.
            const auto difference = static_cast<std::ptrdiff_t>(sequence - (position + 1));
            if (difference == 0) {
                if (dequeuePosition.compare_exchange_weak(position, position + 1,
                                                          std::memory_order_relaxed)) {
                    if (text != nullptr) {
                        std::memcpy(text, cell.text, cell.length);
                        *length = cell.length;
                    }
                    // Frees the cell for the next lap, after the text has been copied out: cell 0,
                    // emptied at position 0, gets sequence 256, just what the producer of position
                    // 256 looks for.
                    cell.sequence.store(position + kCapacity, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;
            } else {
                position = dequeuePosition.load(std::memory_order_relaxed);
            }
        }
    }

    // A snapshot only: other threads may push or pop right after it.
    bool empty() const {
        return dequeuePosition.load(std::memory_order_relaxed) ==
               enqueuePosition.load(std::memory_order_relaxed);
    }

    std::atomic<unsigned long> dropped{0};
    // The value of dropped at the last drain; the difference between the two is what drainQueue
    // announces.
    std::atomic<unsigned long> droppedReported{0};

private:
    struct Cell {
        std::atomic<size_t> sequence{0};
        size_t length = 0;
        char text[kLogLineBytes];
    };
    Cell cells[kCapacity];
    std::atomic<size_t> enqueuePosition{0};
    std::atomic<size_t> dequeuePosition{0};
};

LineQueue queue;

// Goes by length, because queued lines are stored without a terminator.
void writeLine(const char* text, size_t length) {
    std::fwrite(text, 1, length, stderr);
}

// The line as it is written: the message and a newline, or in the perror
// form the message, ": ", the description of errorNumber and a newline.
size_t composeLine(char* line, size_t size, int level, const char* message, int errorNumber) {
    int n;
    if (level == kLogPerror)
        n = std::snprintf(line, size, "%s: %s\n", message, std::strerror(errorNumber));
    else
        n = std::snprintf(line, size, "%s\n", message);
    if (n < 0) return 0;
    // snprintf answers the length it wanted, so n >= size means the line was cut and its newline
    // lost. The last character kept is replaced by one: with size 1152, index 1150 becomes the
    // newline and 1151 bytes are written.
    if (static_cast<size_t>(n) >= size) {
        line[size - 2] = '\n';
        return size - 1;
    }
    return static_cast<size_t>(n);
}

void drainQueue() {
    const unsigned long dropped = queue.dropped.load(std::memory_order_relaxed);
    const unsigned long reported = queue.droppedReported.exchange(dropped, std::memory_order_relaxed);
    if (dropped != reported) std::fprintf(stderr, "[log: %lu lines dropped]\n", dropped - reported);
    if (queue.empty()) return;
    char line[kLogLineBytes];
    size_t length = 0;
    while (queue.pop(line, &length)) writeLine(line, length);
}

}  // namespace

int logMask() {
    return mask.load(std::memory_order_relaxed);
}

void setLogMask(int newMask) {
    mask.store(newMask, std::memory_order_relaxed);
}

// Splits the text at separators and ORs together what the pieces name: "trace,warn" gives 2 | 16 =
// 18. Words match in lower case only.
int logMaskFromText(const char* text) {
    if (text == nullptr) return 0;
    struct Name {
        const char* word;
        int levels;
    };
    static const Name names[] = {{"trace", kLogTrace},
                                 {"warning", kLogWarning},
                                 {"warn", kLogWarning},
                                 {"error", kLogPerror},
                                 {"all", ~0},
                                 {"off", 0},
                                 {"none", 0}};
    int result = 0;
    const char* p = text;
    while (*p != '\0') {
        while (*p == ',' || *p == ' ' || *p == '+' || *p == '|') ++p;
        const char* start = p;
        while (*p != '\0' && *p != ',' && *p != ' ' && *p != '+' && *p != '|') ++p;
        const size_t length = static_cast<size_t>(p - start);
        // Trailing separators leave an empty piece; the outer loop then ends at the terminator.
        if (length == 0) continue;
        if (std::isdigit(static_cast<unsigned char>(*start))) {
            char* end = nullptr;
            const long number = std::strtol(start, &end, 10);
            // The number counts only if its digits fill the whole piece, so "18x" adds nothing.
            if (end == p) result |= static_cast<int>(number);
            continue;
        }
        for (const Name& name : names)
            if (std::strlen(name.word) == length && std::strncmp(name.word, start, length) == 0)
                result |= name.levels;
    }
    return result;
}

// An unset variable gives null and so mask 0, replacing any mask set before.
void configureLogFromEnvironment() {
    setLogMask(logMaskFromText(std::getenv("KAVO60_LOG")));
}

void logMessage(int level, const char* format, ...) {
    // Taken before anything else, since the formatting and stdio calls below may change errno, and
    // the perror form must describe the caller's value.
    const int savedErrno = errno;
    if ((level & logMask()) != 0 && format != nullptr) {
        char message[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        char line[kLogLineBytes];
        const size_t length = composeLine(line, sizeof line, level, message, savedErrno);
        if (audioScopeDepth > 0) {
            queue.push(line, length);
        } else {
            drainQueue();
            writeLine(line, length);
            std::fflush(stderr);
        }
    }
    errno = savedErrno;
}

AudioThreadScope::AudioThreadScope() {
    ++audioScopeDepth;
}

AudioThreadScope::~AudioThreadScope() {
    --audioScopeDepth;
}

bool inAudioThreadScope() {
    return audioScopeDepth > 0;
}

void drainLog() {
    // Inside a scope the queue is left as it is, since writing it out here would do the terminal
    // output that the scope holds back.
    if (audioScopeDepth > 0) return;
    const int savedErrno = errno;
    drainQueue();
    std::fflush(stderr);
    errno = savedErrno;
}

// A running total that draining does not reset.
unsigned long droppedLogLines() {
    return queue.dropped.load(std::memory_order_relaxed);
}

}  // namespace kavo
