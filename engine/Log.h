// The engine's diagnostic log: one line per message on standard error, for
// developers tracing how the graph was built or catching misuse. It is quiet
// unless the environment variable KAVO60_LOG names the levels to write.
//
// The audio thread never writes to a terminal: a message logged inside an
// AudioThreadScope is formatted into a fixed-size lock-free queue instead,
// and written out by the next log call or drainLog() outside such a scope.
// When the queue is full the oldest queued line is dropped and counted.
#pragma once

namespace kavo {

// Levels in use.
enum LogLevel : int {
    kLogPerror = 1,   // text, ": ", strerror(errno), like perror
    kLogTrace = 2,    // construction and wiring trace
    kLogWarning = 16  // misuse: unknown port, module on the wrong list
};

// Bit mask of the levels that are written; 0 (nothing) until set.
int logMask();
void setLogMask(int mask);

// The mask a KAVO60_LOG text names: level names or numbers separated by
// commas, spaces, '+' or '|': "trace" (2), "warning" or "warn" (16),
// "error" (1, the perror form), "all" (every level), or a number taken as a
// bit mask ("18" is trace and warning). Null, "", "0", "off" and "none" name
// nothing; an unknown word adds nothing.
int logMaskFromText(const char* text);
// setLogMask(logMaskFromText(getenv("KAVO60_LOG"))). The plug-in calls it
// as each instance is constructed; this is the one thing it reads from its
// environment.
void configureLogFromEnvironment();

// printf-style; formats into a 1024-byte buffer (longer messages are cut at
// 1023 characters). Outside an audio-thread scope: writes the queued lines,
// then this one, to standard error and flushes it. Inside: queues the line.
// Callable from any thread; errno is the same after the call as before.
// Neither path allocates.
void logMessage(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Marks the calling thread as being inside an audio-thread call for the
// object's life (scopes nest). The plug-in opens one in every call a host
// may make on its audio thread.
class AudioThreadScope {
public:
    AudioThreadScope();
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;
};
bool inAudioThreadScope();

// Lines the queue holds at most, and the bytes a queued line may take: room
// for the longest message (1023 characters), the perror form's ": " and
// error description, and the newline; anything longer is cut.
constexpr int kLogQueueLines = 256;
constexpr int kLogLineBytes = 1152;

// Writes every queued line to standard error, oldest first, preceded by
// "[log: %lu lines dropped]" when lines were dropped since the last drain.
// Does nothing inside an audio-thread scope. Safe from any thread.
void drainLog();
// Lines dropped from the full queue since the library was loaded.
unsigned long droppedLogLines();

}  // namespace kavo
