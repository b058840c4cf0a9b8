// A fresh folder under the test temporary directory for the files a test
// writes, removed with all it holds at the end of the scope.
#pragma once

#include <string>
#include <vector>

namespace kavo::test {

class ScratchFolder {
public:
    ScratchFolder();  // aborts the test program when no folder can be made
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    std::vector<std::string> list() const;  // the names in it, sorted

private:
    std::string dir;
};

}  // namespace kavo::test
