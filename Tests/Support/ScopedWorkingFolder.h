#pragma once  // Tests/Support/ScopedWorkingFolder.h
#include <filesystem>
#include <string>

namespace TestSupport
{
// Makes a folder the working folder and puts the previous one back at the end. The game reads "Data/..." from the
// working folder, which under CTest is the tests' own build folder, not the one holding the built data.
class ScopedWorkingFolder
{
public:
    explicit ScopedWorkingFolder(const std::string& folder);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path m_previous;
};
}
