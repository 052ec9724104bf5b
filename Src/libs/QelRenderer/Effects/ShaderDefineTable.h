#pragma once  // Src/libs/QelRenderer/Effects/ShaderDefineTable.h
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QelRenderer
{
// The process-wide global shader defines, keyed by the name hash of their names (so listed in ascending order of
// those hashes). Written on the main thread, read wherever define lists are built: every call takes the lock.
// A change reaches effects only when they are rebuilt with reparse.
class ShaderDefineTable
{
public:
    static ShaderDefineTable& GetInstance();

    // Replaces a define of the same name; both texts are copied. A null name or value does nothing.
    void SetDefine(const char* name, const char* value);
    // The defines as (name, value), in ascending order of name hash.
    std::vector<std::pair<std::string, std::string>> GetDefines() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::map<std::uint32_t, std::pair<std::string, std::string>> m_defines;
};

// The global defines, in the table's order.
std::vector<std::pair<std::string, std::string>> GetGlobalShaderDefines();
}
