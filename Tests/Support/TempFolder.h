#pragma once  // Tests/Support/TempFolder.h
#include <filesystem>
#include <string>

namespace TestSupport
{
// A fresh empty folder for one test, removed with everything in it when the test ends.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // The folder joined with a relative name.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    static void WriteFile(const std::string& path, const std::string& contents);
    static std::string ReadFile(const std::string& path);

private:
    std::string m_path;
};
}
