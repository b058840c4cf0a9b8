#include "tools/AudioFile.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kavo {

AtomicOutput::~AtomicOutput() {
    discard();
}

bool AtomicOutput::open(const std::string& path, std::string& error) {
    discard();
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "cannot write " + path + ": it is a directory";
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty()) {
        error = "cannot write " + path + ": no file name";
        return false;
    }
    std::string pattern = folder + "/." + leaf + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    temporary = name.data();
    finalPath = path;
    // mkstemp makes the file private; a finished render is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return true;
}

bool AtomicOutput::commit(std::string& error) {
    if (fd < 0) {
        error = "cannot write " + finalPath + ": not open";
        return false;
    }
    const bool closed = ::close(fd) == 0;
    fd = -1;
    if (!closed || ::rename(temporary.c_str(), finalPath.c_str()) != 0) {
        error = "cannot write " + finalPath + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        temporary.clear();
        return false;
    }
    temporary.clear();
    return true;
}

void AtomicOutput::discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
}

bool parseSampleFormat(const std::string& text, SampleFormat& format) {
    if (text == "16") {
        format = SampleFormat::Pcm16;
    } else if (text == "24") {
        format = SampleFormat::Pcm24;
    } else if (text == "float" || text == "32f") {
        format = SampleFormat::Float32;
    } else {
        return false;
    }
    return true;
}

const char* sampleFormatName(SampleFormat format) {
    switch (format) {
        case SampleFormat::Pcm16:
            return "16-bit";
        case SampleFormat::Pcm24:
            return "24-bit";
        case SampleFormat::Float32:
            return "32-bit float";
    }
    return "";
}

WavWriter::~WavWriter() {
    if (sound != nullptr) sf_close(sound);
}

bool WavWriter::open(const std::string& path, int sampleRate, SampleFormat format, std::string& error) {
    if (!output.open(path, error)) return false;
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | (format == SampleFormat::Pcm16   ? SF_FORMAT_PCM_16
                                   : format == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                                   : SF_FORMAT_FLOAT);
    sound = sf_open_fd(output.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (sound == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        output.discard();
        return false;
    }
    sf_command(sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool WavWriter::write(const float* left, const float* right, int frames) {
    if (sound == nullptr) return false;
    interleaved.resize(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        interleaved[2 * static_cast<size_t>(i)] = left[i];
        interleaved[2 * static_cast<size_t>(i) + 1] = right[i];
    }
    if (sf_writef_float(sound, interleaved.data(), frames) != frames) {
        failure = sf_strerror(sound);
        return false;
    }
    return true;
}

bool WavWriter::commit(std::string& error) {
    if (sound == nullptr) {
        error = "no audio file open";
        return false;
    }
    sf_write_sync(sound);
    const int status = sf_close(sound);
    sound = nullptr;
    if (status != 0) {
        error = std::string("cannot finish the audio file: ") + sf_error_number(status);
        output.discard();
        return false;
    }
    return output.commit(error);
}

bool AtomicOutput::write(const std::vector<uint8_t>& bytes, std::string& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write " + finalPath + ": " + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    AtomicOutput output;
    return output.open(path, error) && output.write(bytes, error) && output.commit(error);
}

}  // namespace kavo
