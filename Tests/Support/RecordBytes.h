#pragma once  // Tests/Support/RecordBytes.h
#include "Database/DataSheet.h"
#include "Database/DataSheetResolver.h"
#include "Database/GrowableByteArray.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Little-endian byte images of record forms, spelled out field by field, and a resolver over named records the
// test owns. Header-only so that every record test can build its images the same way.
namespace RecordBytes
{
using Bytes = std::vector<std::uint8_t>;

inline Bytes Written(const GrowableByteArray& array)
{
    return Bytes(array.Data(), array.Data() + array.Count());
}

inline Bytes I32(std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 24)};
}

inline Bytes F32(float v)
{
    return I32(static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(v)));
}

inline Bytes Str(const std::string& s)
{
    Bytes out = I32(static_cast<std::int32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes F64(double v)
{
    const auto u = std::bit_cast<std::uint64_t>(v);
    return Cat({I32(static_cast<std::int32_t>(static_cast<std::uint32_t>(u))),
                I32(static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32)))});
}

// One field of a tagged record: the marker, the name, the value.
inline Bytes Tag(const std::string& name, const Bytes& value)
{
    return Cat({{0x1D}, Str(name), value});
}

inline bool Contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Records by name (not owned), checked against the expected class as the manager does; the cache is a plain map.
class FakeResolver : public IDataSheetResolver
{
public:
    CDataSheet* GetOrLoadSheet(std::int32_t classId, const std::string& name) override
    {
        auto found = m_sheets.find(name);
        return found != m_sheets.end() && found->second->GetClassId() == classId ? found->second : nullptr;
    }
    bool ReloadSheet(CDataSheet& sheet, VisitedSheets&) override
    {
        m_reloaded.push_back(&sheet);
        return true;
    }
    void CacheSheet(std::int32_t sheetId, CDataSheet& sheet) override { m_cache[sheetId] = &sheet; }
    bool IsCachedAs(std::int32_t sheetId, const CDataSheet& sheet) const override
    {
        auto found = m_cache.find(sheetId);
        return found != m_cache.end() && found->second == &sheet;
    }
    const char* TranslateTextKey(const std::string& key) override
    {
        auto found = m_texts.find(key);
        return found != m_texts.end() ? found->second.c_str() : "*** Unknown Translation ***";
    }

    // Names the record and makes it resolvable under that name.
    void Add(CDataSheet& sheet, const char* name)
    {
        sheet.SetName(name);
        m_sheets[name] = &sheet;
    }

    std::map<std::string, CDataSheet*> m_sheets;
    std::map<std::int32_t, CDataSheet*> m_cache;
    std::map<std::string, std::string> m_texts{{"k", "text"}};
    std::vector<CDataSheet*> m_reloaded;
};
}
