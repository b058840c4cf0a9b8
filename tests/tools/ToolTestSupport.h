// Helpers for the command-line host's tests: rendering a sequence through a
// plug-in into memory, running the built tool, and scratch folders.
#pragma once

#include <string>
#include <vector>

#include "tools/Renderer.h"

namespace kavo {

struct Captured {
    bool ok = false;
    std::string error;
    RenderStats stats;
    std::vector<float> left, right;
};

// Loads the plug-in at `pluginPath` (its output hidden), starts it with the
// options' rate and block, sets the given parameters by index, and renders.
Captured renderWith(const std::string& pluginPath, const Sequence& sequence, const RenderOptions& options,
                    const std::vector<std::pair<int, float>>& parameters = {});

struct ToolRun {
    int code = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// Runs the built kavo60-render with `args` in the folder `cwd`.
ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd);

// A fresh folder under the test temporary directory, removed with its
// contents at the end of the scope.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    std::vector<std::string> list() const;  // names, sorted

private:
    std::string dir;
};

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace kavo
