/*
 * Keeps the editor's zoom in a one-line text file in the user's configuration folder. The platform
 * blocks supply the same small set of helpers for finding the folder, opening a file and making a
 * folder, so the functions below them are nearly free of platform code. Loading goes from path to
 * file start to parseEditorZoom(), and each failure on the way ends in the caller's fallback.
 * Saving accepts only the zooms the parser recognises and replaces the old file in one step. No
 * state is held in memory between calls.
 */
#include "editor/EditorSettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace kavo {

namespace {

constexpr const char* kFolder = "Kavo60";
constexpr const char* kFile = "editor.conf";
// How much of the settings file is read.
constexpr std::size_t kLongestFile = 256;

#ifdef _WIN32
// Paths travel as UTF-8 and become wide strings for the file calls, so a
// user name outside the local code page works.
std::wstring wide(const std::string& text) {
    // With length -1 the count includes the terminator: "abc" gives 4, and the resize below cuts
    // the string back to 3. A result of 0 means the conversion failed.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

std::string configFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", buffer, MAX_PATH);
    // 0 means unset or failed. A value of MAX_PATH or more is the size that would have been
    // needed, and the buffer then holds no usable path.
    if (n == 0 || n >= MAX_PATH) return std::string();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer, -1, &out[0], bytes, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes - 1));
    return out;
}

constexpr char kSeparator = '\\';

std::FILE* openFile(const std::string& path, const wchar_t* mode) {
    return _wfopen(wide(path).c_str(), mode);
}

// The result is ignored because an existing folder also counts as a failure; a folder that is
// really missing shows up when the file is opened.
void makeFolder(const std::string& path) {
    CreateDirectoryW(wide(path).c_str(), nullptr);
}
#else
std::string configFolder() {
    // The XDG rule: an absolute $XDG_CONFIG_HOME, else ~/.config.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is skipped and HOME is tried next.
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
    return std::string();
}

constexpr char kSeparator = '/';

std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

// Creates one level only, so the caller makes the parent first. As on Windows, an existing folder
// is no problem.
void makeFolder(const std::string& path) {
    mkdir(path.c_str(), 0755);
}
#endif

#ifdef _WIN32
// Pastes an L onto the mode, turning "rb" into L"rb" for the wide file call; the argument must
// therefore be a string literal.
#define KAVO_MODE(m) L##m
#else
#define KAVO_MODE(m) m
#endif

}  // namespace

bool isEditorZoom(int percent) {
    return percent == 100 || percent == 150 || percent == 200;
}

std::string editorSettingsPath() {
    const std::string folder = configFolder();
    // Without this check an empty folder would yield a path starting at the root.
    if (folder.empty()) return folder;
    return folder + kSeparator + kFolder + kSeparator + kFile;
}

// The first line starting with "zoom=" decides, even when its value is bad: "zoom=120" followed by
// "zoom=150" gives the fallback. The number is compared as text, so "0150" or a trailing space is
// refused too.
int parseEditorZoom(const std::string& text, int fallback) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline still counts; start then moves past the end and the loop
        // stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Accepts files saved with Windows line endings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // On a line shorter than five characters compare() looks at what is there and reports a
        // difference, so no length check is needed.
        if (line.compare(0, 5, "zoom=") == 0) {
            const std::string number = line.substr(5);
            for (int zoom : {100, 150, 200})
                if (number == std::to_string(zoom)) return zoom;
            return fallback;
        }
        start = end + 1;
    }
    return fallback;
}

int loadEditorZoom(int fallback) {
    const std::string path = editorSettingsPath();
    if (path.empty()) return fallback;
    std::FILE* file = openFile(path, KAVO_MODE("rb"));
    if (file == nullptr) return fallback;
    // Only the file's start is read: a line or two is all it holds.
    char buffer[kLongestFile];
    // A short read is fine: the parser gets exactly the n bytes that arrived, and the buffer needs
    // no terminator.
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    return parseEditorZoom(std::string(buffer, n), fallback);
}

bool saveEditorZoom(int percent) {
    if (!isEditorZoom(percent)) return false;
    const std::string folder = configFolder();
    if (folder.empty()) return false;
    makeFolder(folder);  // ~/.config may not exist yet
    const std::string ours = folder + kSeparator + kFolder;
    makeFolder(ours);
    // Written beside the file and renamed over it, so that a reader never
    // sees half a file.
    const std::string path = ours + kSeparator + kFile;
    // In the same folder, so the rename stays within one file system and can replace the file in a
    // single step.
    const std::string temporary = path + ".new";
    std::FILE* file = openFile(temporary, KAVO_MODE("wb"));
    if (file == nullptr) return false;
    const std::string text = "zoom=" + std::to_string(percent) + "\n";
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered data may reach the disk only at the close, so its result counts as well. fclose()
    // stands first in the expression so that the file is closed even after a failed write.
    ok = std::fclose(file) == 0 && ok;
#ifdef _WIN32
    // Unlike rename() on the other branch, this call replaces an existing file only when given the
    // flag. If anything failed, the temporary file is removed and the previous settings stay as
    // they were.
    ok = ok && MoveFileExW(wide(temporary).c_str(), wide(path).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) DeleteFileW(wide(temporary).c_str());
#else
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
#endif
    return ok;
}

}  // namespace kavo
