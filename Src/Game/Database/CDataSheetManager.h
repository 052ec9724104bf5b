#pragma once  // Src/Game/Database/CDataSheetManager.h
#include "Database/DataFileRegistry.h"
#include "Database/DataSheet.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Lists.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_Sound.h"
#include "Database/GameDesignData.h"
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetResolver.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class LocalizedStringManager;
namespace DataSheetSerializer
{
class DataFile;
class ISerializer;
}

// The game's static database. Init loads every table of contents of "Data/DataSheet/" (in name order) and maps
// record names to sheet ids: the table of contents' registry index in the top 8 bits, the record's row + 1 in the
// low 24 bits, -1 for none. Record databases load on first need; records are read on first request and cached
// (owned here) until the manager is destroyed. Main thread only.
class CDataSheetManager : public IDataSheetResolver
{
public:
    static constexpr std::size_t NAME_LIMIT = 255;
    // Rows a table of contents may list, so that every row has a sheet id.
    static constexpr std::int32_t MAX_TOC_ROWS = DataFileRegistry::MAX_ID_ROWS;
    // Record loads (and reloads) one chain of references may nest; the next is refused, which fails every record
    // of the chain, as a deeper chain would exhaust the stack.
    static constexpr std::int32_t MAX_REFERENCE_DEPTH = 256;

    // What builds a default record for a class id met in a reference; CreateDataSheet unless a test adds its own.
    using SheetFactory = std::unique_ptr<CDataSheet> (*)(std::int32_t classId);

    struct TocEntry
    {
        std::int32_t row = -1;
        char sheetName[256] = {};
        char tocFileName[256] = {};
    };

    CDataSheetManager();
    // Deletes every loaded file and cached record and unlinks itself from the localized-string manager.
    ~CDataSheetManager() override;
    CDataSheetManager(const CDataSheetManager&) = delete;
    CDataSheetManager& operator=(const CDataSheetManager&) = delete;

    // Creates the registry, empties the cache, links the localized-string manager (not owned, must outlive this
    // manager; [opt] null: no localisation tables are loaded, text keys read as UNKNOWN) and loads all tables of
    // contents from below the current folder. Always true; problems are logged.
    bool Init(LocalizedStringManager* localized);
    // As Init, reading below dataRoot (a folder path ending in '/', or empty) and building referenced records
    // with factory.
    bool Init(LocalizedStringManager* localized, std::string_view dataRoot, SheetFactory factory = &CreateDataSheet);

    // Lists "Data/DataSheet/", loads every "*_toc.db" in name order, checks that all carry the same "Info" text
    // and builds the name map; an inconsistent set (another storage, another version or another "Info" text)
    // leaves the map empty. A damaged file (DataFile::IsDamaged) is only left out. Logs every problem.
    void LoadAllDatabases();
    // Loads "Data/DataSheet/<name>" unless already registered. False (the cause logged) for a null or over-long
    // name, a file already registered, or one that cannot be read; a file refused as bad-format or obsolete is
    // still registered and gives true. Updates the database checksum, and for a "_toc.db" has its "_loc_toc.db"
    // loaded by the localized-string manager.
    bool LoadDatabase(const char* name);

    // -1 for a null name or one not in the map.
    std::int32_t GetSheetId(const char* name) const;
    // False (out.row -1) for -1 or an id whose table of contents or row does not exist (one log line for a
    // missing row).
    bool GetTocEntry(std::int32_t id, TocEntry& out) const;
    // The record database holding the id, loaded on first need; null for -1 or when it cannot be loaded. Owned
    // by the manager.
    DataSheetSerializer::DataFile* GetDataFile(std::int32_t id);

    // Reads the record of id into record. With cacheFirst the record must be one the get-or-load family is
    // building (others are not taken into the cache, one log line). False when the database, its row or its
    // stream is missing, or the stream is refused or broken.
    bool LoadSheet(CDataSheet* record, std::int32_t id, bool cacheFirst);
    // Re-reads a cached record and, through the same visited set, every record it refers to; each id once per
    // set. False for a record the map or its database does not hold, or a refused or broken stream.
    bool ReloadSheet(CDataSheet& record, VisitedSheets& visited) override;

    // The cached record of this name, read on first request; null for an unknown name, a record of another
    // class (one log line when it is cached as that class), or one whose read failed (a record cached before its read failed stays cached, as other records
    // may hold it, but is never returned). Owned by the manager.
    template <typename T>
    T* GetDataSheet(const char* name)
    {
        return static_cast<T*>(GetOrLoad(T::CLASS_ID, name, [] { return std::unique_ptr<CDataSheet>(new T()); }));
    }

    // The get-or-load of some classes under names of their own, and of the records the game names itself.
    DataSheet_Sound* GetSoundSheet(const char* name) { return GetDataSheet<DataSheet_Sound>(name); }
    DataSheet_Map* GetOrLoadMap(const char* name) { return GetDataSheet<DataSheet_Map>(name); }
    GameDesignData* GetGameDesignData() { return GetDataSheet<GameDesignData>(GameDesignData::RECORD_NAME); }
    DataSheet_CodexListFaction* GetCodexFactionList()
    {
        return GetDataSheet<DataSheet_CodexListFaction>(DataSheet_CodexListFaction::RECORD_NAME);
    }
    DataSheet_CodexListChapter* GetCodexChapterList()
    {
        return GetDataSheet<DataSheet_CodexListChapter>(DataSheet_CodexListChapter::RECORD_NAME);
    }
    DataSheet_CodexGallery* GetCodexGallery()
    {
        return GetDataSheet<DataSheet_CodexGallery>(DataSheet_CodexGallery::RECORD_NAME);
    }
    DataSheet_Tips* GetLoadingTips() { return GetDataSheet<DataSheet_Tips>(DataSheet_Tips::RECORD_NAME); }
    UnitList* GetAnimViewerUnitList() { return GetDataSheet<UnitList>(UnitList::ANIM_VIEWER_RECORD_NAME); }
    SoundList* GetActivableSoundList() { return GetDataSheet<SoundList>(SoundList::ACTIVABLES_RECORD_NAME); }

    // Crc32Buffer of the whole image of the last database file loaded; 0 before any.
    std::uint32_t GetDatabaseChecksum() const { return m_databaseChecksum; }
    // Sent to a peer with the checksum; always 0.
    std::int32_t GetReserved() const { return m_reserved; }

    // The record forms, with this manager resolving references and texts (see DataSheetRecordForms.h).
    bool ReadBinary(DataSheetSerializer::ISerializer& serializer, CDataSheet* record, std::int32_t id,
                    bool cacheFirst);
    bool ReadBinaryInto(DataSheetSerializer::ISerializer& serializer, CDataSheet* record, std::int32_t id,
                        VisitedSheets& visited);
    bool ReadTagged(CDataSheet* record, DataSheetSerializer::ISerializer& serializer, bool* outDropped = nullptr);
    bool WriteTagged(CDataSheet* record, DataSheetSerializer::ISerializer& serializer,
                     const DataSheetRecordForms::ClassIdFilter& filter);

    // IDataSheetResolver.
    CDataSheet* GetOrLoadSheet(std::int32_t classId, const std::string& name) override;
    void CacheSheet(std::int32_t sheetId, CDataSheet& sheet) override;
    bool IsCachedAs(std::int32_t sheetId, const CDataSheet& sheet) const override;
    const char* TranslateTextKey(const std::string& key) override;

private:
    template <typename Make>
    CDataSheet* GetOrLoad(std::int32_t classId, const char* name, Make make)
    {
        const std::int32_t id = GetSheetId(name);
        if (id == -1)
            return nullptr;
        if (m_cache.find(id) != m_cache.end())
            return CachedAs(id, classId);
        return LoadNew(id, name, make());
    }
    CDataSheet* CachedAs(std::int32_t id, std::int32_t classId) const;
    CDataSheet* LoadNew(std::int32_t id, const char* name, std::unique_ptr<CDataSheet> fresh);
    // The stream of the record id in its database; false when any part is missing.
    bool FindStream(std::int32_t id, std::span<const std::uint8_t>& outStream);
    // Counts a nested load of the named record; false (and the whole chain marked refused) past the depth limit.
    bool EnterNestedLoad(const char* name);
    // Ends a nested load; true when the chain it belongs to was refused. The outermost load logs the refusal.
    bool LeaveNestedLoad();

    std::unique_ptr<DataFileRegistry> m_registry;
    std::int32_t m_reserved = 0;
    std::uint32_t m_databaseChecksum = 0;
    LocalizedStringManager* m_localized = nullptr;
    SheetFactory m_factory = &CreateDataSheet;
    std::string m_root;
    std::map<std::string, std::int32_t, std::less<>> m_sheetIds;
    std::map<std::int32_t, std::unique_ptr<CDataSheet>> m_cache;
    std::vector<std::int32_t> m_failed;  // sorted ids whose first read failed
    std::vector<std::unique_ptr<CDataSheet>> m_building;  // records being read, not yet cached
    std::int32_t m_loadDepth = 0;
    std::int32_t m_refusedLevels = 0;  // loads in progress, from the outermost, that a refusal failed
    std::string m_chainHead;  // the outermost record of the chain being loaded
};
