/*
 * Makes a uniquely named directory, lists its entries and deletes it recursively with the object.
 */
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kavo::test {

ScratchFolder::ScratchFolder() {
    std::string pattern = testing::TempDir() + "kavo60-scratch-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    // Copied only now, because mkdtemp writes the unique ending into pattern in place.
    dir = pattern;
}

ScratchFolder::~ScratchFolder() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::vector<std::string> ScratchFolder::list() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kavo::test
