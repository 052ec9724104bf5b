// Tests never touch a real user folder, and test processes that ctest runs side by side never share one: each
// process gets a fresh folder of its own, inside the runner's VARNHOLD_USER_DIR when it set one (test.sh does),
// else in the temporary folder.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
const bool g_userFolderChosen = [] {
    const char* chosen = std::getenv("VARNHOLD_USER_DIR");
    const std::filesystem::path base = chosen != nullptr && chosen[0] != '\0'
                                           ? std::filesystem::path(chosen)
                                           : std::filesystem::temp_directory_path();
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    std::string pattern = (base / "varnhold-user-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    ::setenv("VARNHOLD_USER_DIR", pattern.c_str(), 1);
    return true;
}();
}
