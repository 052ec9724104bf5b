/*
 * Settles the user folder once, from the environment or the documents folder, creates it on disk
 * and hands the same record to later callers.
 */
#include "Shell/ShellSettings.h"

#include "Common/Path.h"
#include "Platform/Win32/Files.h"

#include <cstdlib>
#include <memory>

const CShellSettings& CShellSettings::Get()
{
    static const CShellSettings s_settings = [] {
        CShellSettings settings;
        const char* overrideFolder = std::getenv("VARNHOLD_USER_DIR");
        settings.userFolder = overrideFolder != nullptr && overrideFolder[0] != '\0'
                                  ? std::string(overrideFolder)
                                  : ::Win32::GetDocumentsFolder() + "/Varnhold";
        // "/tmp/v//" becomes "/tmp/v"; the size test keeps a lone "/" from shrinking to an empty
        // path.
        while (settings.userFolder.size() > 1 && settings.userFolder.back() == '/')
            settings.userFolder.pop_back();
        auto path = std::make_unique<Common::PathBuffer>();
        path->Set(settings.userFolder.c_str());
        Common::CreateDirectoryRecursive(*path);  // false when it exists already: nothing to do either way
        return settings;
    }();
    return s_settings;
}
