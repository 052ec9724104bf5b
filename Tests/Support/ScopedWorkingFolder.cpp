/*
 * Switches the working folder for the whole process and restores it on destruction, so nested
 * objects must end in reverse order.
 */
#include "Support/ScopedWorkingFolder.h"

namespace TestSupport
{
ScopedWorkingFolder::ScopedWorkingFolder(const std::string& folder) : m_previous(std::filesystem::current_path())
{
    // Throws if the folder cannot be entered; the destructor then does not run.
    std::filesystem::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder()
{
    std::filesystem::current_path(m_previous);
}
}
