/*
 * Gives tests two routes to a result: rendering inside the test process through a loaded plug-in,
 * or starting the built tool as a child process and collecting its exit code and output. Both
 * report failure in the returned struct rather than by a test assertion, so the caller has to look
 * at `ok` or `code` first.
 */
#include "ToolTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kavo {

Captured renderWith(const std::string& pluginPath, const Sequence& sequence, const RenderOptions& options,
                    const std::vector<std::pair<int, float>>& parameters) {
    Captured captured;
    std::unique_ptr<PluginHost> host = PluginHost::load(pluginPath, false, captured.error);
    if (!host) return captured;
    host->start(options.sampleRate, options.blockSize);
    for (const auto& p : parameters) host->setParameter(p.first, p.second);
    // Appends each block, so the two vectors end up holding the whole render without gaps.
    auto sink = [&](const float* l, const float* r, int n) {
        captured.left.insert(captured.left.end(), l, l + n);
        captured.right.insert(captured.right.end(), r, r + n);
        return true;
    };
    captured.ok = renderSequence(*host, sequence, options, sink, nullptr, captured.stats, captured.error);
    return captured;
}

static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Output goes to files in `cwd` rather than pipes, so a child that prints a lot can't stall while
// the parent waits for it. Two runs at once in one folder would overwrite each other's files. If
// fork or waitpid fails, `code` stays -1.
ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd) {
    ToolRun run;
    const std::string outPath = cwd + "/.tool-stdout", errPath = cwd + "/.tool-stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        // The change of folder comes after the opens, so that a relative `cwd` in the output paths
        // still resolves. _exit skips the exit handlers and buffered output inherited from the
        // test process.
        if (out < 0 || err < 0 || in < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        std::string tool = KAVO_RENDER_PATH;
        argv.push_back(tool.data());
        // execv takes pointers to mutable characters, so the arguments are copied first. `copies`
        // must not grow once the pointers are taken.
        std::vector<std::string> copies(args);
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return run;
    // A child ended by signal 11, for instance, gives 128 + 11 = 139.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return run;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace kavo
