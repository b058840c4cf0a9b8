// The validation program's frame: a check is a named function that drives
// fresh plug-in instances through their entry point, prints what it measured
// as figures and ends with a verdict (passed, or the reasons it failed).
// Times are printed as figures only; no verdict depends on how fast the
// machine is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kavo::validation {

struct Options {
    bool full = false;          // the long versions, for a release
    double soakSeconds = 60.0;  // wall time of the soak
    double threadSeconds = 4.0;
};

class Report {
public:
    explicit Report(std::string checkName) : name(std::move(checkName)) {}
    // "  <what>: <value> <unit>" on standard output, flushed.
    void figure(const std::string& what, double value, const std::string& unit = "", int decimals = 3);
    void note(const std::string& text);
    // A reason for the verdict FAIL; printed at once, so that a check that
    // goes on shows where it stood.
    void fail(const std::string& why);
    bool passed() const { return failures.empty(); }
    const std::vector<std::string>& reasons() const { return failures; }

private:
    std::string name;
    std::vector<std::string> failures;
};

using CheckFunction = void (*)(const Options&, Report&);

struct Check {
    int order;         // place in a full run
    const char* name;  // as given on the command line
    const char* what;  // one line for --list
    CheckFunction run;
};

std::vector<Check>& registry();

// Where the report goes: the process's standard output as it was at start,
// while descriptors 1 and 2 collect what the plug-in writes.
std::FILE* report();

// Registers a check from the file that defines it.
struct Registration {
    Registration(int order, const char* name, const char* what, CheckFunction run) {
        registry().push_back({order, name, what, run});
    }
};

}  // namespace kavo::validation
