// A start-up check of the base library while the game shell does not exist yet: it exercises the clock, the
// random generator, the hashes, the path resolver and the user folder, and prints what it found.
#include "Common/Clock.h"
#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Common/Path.h"
#include "Common/Sfmt.h"
#include "Platform/Win32/Files.h"

#include <cstdlib>
#include <memory>
#include <string>

int main()
{
    const char* userOverride = std::getenv("VARNHOLD_USER_DIR");
    const std::string userFolder = userOverride != nullptr && userOverride[0] != '\0'
                                       ? std::string(userOverride)
                                       : ::Win32::GetDocumentsFolder() + "/Varnhold";
    auto path = std::make_unique<Common::PathBuffer>();
    path->Set(userFolder.c_str());
    const bool created = Common::CreateDirectoryRecursive(*path);

    const std::uint64_t now = Common::GetTimeMs();
    SfmtSeed(static_cast<std::uint32_t>(now));
    const std::uint32_t draw = SfmtNext32();

    Common::DebugPrint("Varnhold base library check\n");
    Common::DebugPrint("  user folder: %s (%s)\n", ::Win32::ResolvePath(userFolder).c_str(),
                       created ? "created" : "already there");
    Common::DebugPrint("  clock: %llu ms, first draw after seeding with it: %u\n",
                       static_cast<unsigned long long>(now), draw);
    Common::DebugPrint("  CRC-32 of \"abc\": %08X, name hash %08X, buffer checksum %08X\n",
                       Crc32Strings("abc", nullptr, 0), Common::HashString("abc"), Crc32Buffer(3, "abc"));
    Common::DebugPrint("The game itself is not built yet; this run only checked the base library.\n");
    return 0;
}
