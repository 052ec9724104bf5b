/*
 * Holds the global defines in one locked map, which SetDefine fills and from which whole lists are
 * copied out.
 */
#include "QelRenderer/Effects/ShaderDefineTable.h"

#include "QelRenderer/Core/NameHash.h"

namespace QelRenderer
{
ShaderDefineTable& ShaderDefineTable::GetInstance()
{
    // Built on the first call; the language makes that initialisation thread-safe.
    static ShaderDefineTable table;
    return table;
}

void ShaderDefineTable::SetDefine(const char* name, const char* value)
{
    if (name == nullptr || value == nullptr)
        return;
    std::lock_guard lock(m_lock);
    m_defines[NameHash(name)] = {name, value};
}

std::vector<std::pair<std::string, std::string>> ShaderDefineTable::GetDefines() const
{
    std::lock_guard lock(m_lock);
    // A copy made under the lock, so the caller can walk it while others change the table.
    std::vector<std::pair<std::string, std::string>> defines;
    for (const auto& [hash, define] : m_defines)
        defines.push_back(define);
    return defines;
}

void ShaderDefineTable::Clear()
{
    std::lock_guard lock(m_lock);
    m_defines.clear();
}

std::vector<std::pair<std::string, std::string>> GetGlobalShaderDefines()
{
    return ShaderDefineTable::GetInstance().GetDefines();
}
}
