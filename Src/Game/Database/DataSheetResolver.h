#pragma once  // Src/Game/Database/DataSheetResolver.h
#include <cstdint>
#include <set>
#include <string>

class CDataSheet;

// Sheet ids already reloaded in one reload pass.
using VisitedSheets = std::set<std::int32_t>;

// What the record forms need of the data-sheet manager: references by name, the cache and localized texts.
// Main thread only.
class IDataSheetResolver
{
public:
    virtual ~IDataSheetResolver() = default;
    // The cached record of that class and name, loaded on first use; null for an empty name, a name the database
    // does not hold, or a record of another class. The record stays owned by the resolver.
    virtual CDataSheet* GetOrLoadSheet(std::int32_t classId, const std::string& name) = 0;
    // Reads a cached record again from its database, once per visited set; false when it cannot.
    virtual bool ReloadSheet(CDataSheet& sheet, VisitedSheets& visited) = 0;
    // Takes the record into the cache under sheetId before its fields are read (so a reference back finds it).
    virtual void CacheSheet(std::int32_t sheetId, CDataSheet& sheet) = 0;
    // Whether the cache holds this very record under sheetId.
    virtual bool IsCachedAs(std::int32_t sheetId, const CDataSheet& sheet) const = 0;
    // The localized text of a key, owned by the localized-text store; never null.
    virtual const char* TranslateTextKey(const std::string& key) = 0;
};
