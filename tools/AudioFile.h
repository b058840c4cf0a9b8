// Output files of the command-line host. Each is written under a temporary
// name in the destination folder and renamed over the real name only when
// complete, so an interrupted or failed run never leaves a half-written file
// under the name the user asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;

namespace kavo {

class AtomicOutput {
public:
    AtomicOutput() = default;
    ~AtomicOutput();  // removes the temporary file unless committed
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Creates the temporary file beside `path`, with the permissions a new
    // file gets under the current umask.
    bool open(const std::string& path, std::string& error);
    int descriptor() const { return fd; }
    const std::string& temporaryPath() const { return temporary; }
    // Writes all of `bytes` at the current position.
    bool write(const std::vector<uint8_t>& bytes, std::string& error);
    // Closes the file and renames it to the final name.
    bool commit(std::string& error);
    void discard();

private:
    std::string finalPath;
    std::string temporary;
    int fd = -1;
};

enum class SampleFormat { Pcm16, Pcm24, Float32 };

// "16", "24" or "float" (also "32f"); false for anything else.
bool parseSampleFormat(const std::string& text, SampleFormat& format);
const char* sampleFormatName(SampleFormat format);

// A stereo WAV file through libsndfile; integer formats clip at full scale
// rather than wrap.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::string& path, int sampleRate, SampleFormat format, std::string& error);
    bool write(const float* left, const float* right, int frames);
    bool commit(std::string& error);
    const std::string& lastError() const { return failure; }

private:
    AtomicOutput output;
    sf_private_tag* sound = nullptr;
    std::vector<float> interleaved;
    std::string failure;
};

// Writes `bytes` to `path` through a temporary file.
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace kavo
