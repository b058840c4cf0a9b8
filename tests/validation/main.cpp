// kavo60-validate: loads the built plug-in through its entry point, as every
// host does, and runs the checks a careful host would put it through.
//
//     kavo60-validate [--full] [--soak-seconds S] [--thread-seconds S]
//                     [--plugin LIBRARY] [--plugin-output FILE] [--list] [check ...]
//
// Without check names every check runs. The report goes to standard output;
// what the plug-in itself writes to standard output and error goes to the
// file given (by default nowhere), so that the report stays readable. The quick mode (the default) is
// bounded for continuous integration; --full runs the long versions. Exit
// status: 0 every check passed, 1 a check failed, 2 bad command line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "validation/Session.h"
#include "validation/Validation.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace kavo::validation {

namespace {
std::FILE* reportStream = stdout;
}

std::FILE* report() {
    return reportStream;
}

std::vector<Check>& registry() {
    static std::vector<Check> checks;
    return checks;
}

void Report::figure(const std::string& what, double value, const std::string& unit, int decimals) {
    std::fprintf(reportStream, "  %s: %.*f%s%s\n", what.c_str(), decimals, value, unit.empty() ? "" : " ",
                 unit.c_str());
    std::fflush(reportStream);
}

void Report::note(const std::string& text) {
    std::fprintf(reportStream, "  %s\n", text.c_str());
    std::fflush(reportStream);
}

void Report::fail(const std::string& why) {
    failures.push_back(why);
    std::fprintf(reportStream, "  FAIL: %s\n", why.c_str());
    std::fflush(reportStream);
}

// The report keeps the process's standard output (and sanitizer reports
// its standard error); descriptors 1 and 2 then lead to pluginOutput.
bool separateOutputs(const char* pluginOutput) {
    const int reportFd = dup(1);
    const int errorFd = dup(2);
    const int sink = open(pluginOutput, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (reportFd < 0 || errorFd < 0 || sink < 0) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    reportStream = fdopen(reportFd, "w");
    if (reportStream == nullptr) return false;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(errorFd)));
#endif
    dup2(sink, 1);
    dup2(sink, 2);
    close(sink);
    return true;
}

}  // namespace kavo::validation

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: kavo60-validate [--full] [--soak-seconds S] [--thread-seconds S] [--plugin-output FILE]\n"
        "                       [--list] [check ...]\n");
    return 2;
}

bool positiveNumber(const char* text, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v > 0.0) || v > 1.0e5) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kavo::validation;
    std::vector<Check> checks = registry();
    std::sort(checks.begin(), checks.end(), [](const Check& a, const Check& b) { return a.order < b.order; });

    Options options;
    bool soakGiven = false;
    bool threadGiven = false;
    std::vector<std::string> chosen;
    const char* pluginOutput = "/dev/null";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--full") {
            options.full = true;
        } else if (arg == "--soak-seconds" && i + 1 < argc) {
            if (!positiveNumber(argv[++i], options.soakSeconds)) return usage();
            soakGiven = true;
        } else if (arg == "--thread-seconds" && i + 1 < argc) {
            if (!positiveNumber(argv[++i], options.threadSeconds)) return usage();
            threadGiven = true;
        } else if (arg == "--plugin" && i + 1 < argc) {
            pluginPath() = argv[++i];
        } else if (arg == "--plugin-output" && i + 1 < argc) {
            pluginOutput = argv[++i];
        } else if (arg == "--list") {
            for (const Check& c : checks) std::printf("%-12s %s\n", c.name, c.what);
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            const bool known =
                std::any_of(checks.begin(), checks.end(), [&](const Check& c) { return arg == c.name; });
            if (!known) {
                std::fprintf(stderr, "kavo60-validate: no check named %s (--list shows them)\n", arg.c_str());
                return 2;
            }
            chosen.push_back(arg);
        }
    }
    if (options.full) {
        if (!soakGiven) options.soakSeconds = 600.0;
        if (!threadGiven) options.threadSeconds = 30.0;
    }

    if (!separateOutputs(pluginOutput)) {
        std::fprintf(stderr, "kavo60-validate: cannot open %s for the plug-in's output\n", pluginOutput);
        return 2;
    }
    std::FILE* out = report();

    const auto begin = std::chrono::steady_clock::now();
    int passed = 0;
    std::vector<std::string> failed;
    for (const Check& c : checks) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), c.name) == chosen.end()) continue;
        std::fprintf(out, "=== %s: %s (%s mode)\n", c.name, c.what, options.full ? "full" : "quick");
        std::fflush(out);
        Report report(c.name);
        const auto start = std::chrono::steady_clock::now();
        c.run(options, report);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(out, "=== %s: %s (%.1f s)\n", c.name, report.passed() ? "PASS" : "FAIL", seconds);
        std::fflush(out);
        if (report.passed())
            ++passed;
        else
            failed.push_back(c.name);
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::fprintf(out, "checks: %d passed, %zu failed", passed, failed.size());
    for (const std::string& name : failed) std::fprintf(out, " %s", name.c_str());
    std::fprintf(out, " (%.1f s in all)\n", total);
    std::fflush(out);
    return failed.empty() ? 0 : 1;
}
