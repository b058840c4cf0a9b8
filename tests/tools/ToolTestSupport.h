// Helpers for the command-line host's tests: rendering a sequence through a
// plug-in into memory, running the built tool, and writing a file.
#pragma once

#include <string>
#include <vector>

#include "support/ScratchFolder.h"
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

using test::ScratchFolder;

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace kavo
