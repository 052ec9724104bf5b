// Tests never touch a real user folder: when the runner did not choose one, a fresh temporary folder is used.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
const bool g_userFolderChosen = [] {
    const char* chosen = std::getenv("VARNHOLD_USER_DIR");
    if (chosen != nullptr && chosen[0] != '\0')
        return true;
    std::string pattern = (std::filesystem::temp_directory_path() / "varnhold-user-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    ::setenv("VARNHOLD_USER_DIR", pattern.c_str(), 1);
    return true;
}();
}
