/*
 * Finds game records by name and turns them into cached objects, working from pairs of database
 * files: a table of contents that names the records and a record database that holds their
 * streams. Startup fills a name-to-id map from the tables of contents. A request then goes from
 * name to id, to the cache, and on a miss to the stream in the record database. Reading a record
 * can call back in here for the records it refers to, so the cache, the list of records being
 * built and the nesting counters are shared by loads that are still running.
 */
#include "Database/CDataSheetManager.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Database/DataFile.h"
#include "Database/DataFileRegistry.h"
#include "Database/DataSheetSerializer.h"
#include "Database/LocalizedStringManager.h"
#include "Platform/Win32/Files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

using DataSheetSerializer::DataFile;
using DataSheetSerializer::Table;

namespace
{
constexpr std::string_view TOC_ENDING = "_toc.db";

// Packing and unpacking of ids both come from the registry, so the layout is defined in one place.
constexpr auto MakeSheetId = &DataFileRegistry::MakeRowId;
constexpr auto FileIndexOf = &DataFileRegistry::FileIndexOf;
constexpr auto RowOf = &DataFileRegistry::RowOf;

// A missing table or cell reads as "", so the result can go straight to strcmp, and two files
// without the text count as equal. The pointer is only good while the file stays registered.
const char* InfoText(const DataFile& file)
{
    const Table* info = file.GetTable("Info");
    const char* text = info != nullptr ? info->GetText(0, 0) : nullptr;
    return text != nullptr ? text : "";
}
}

CDataSheetManager::CDataSheetManager() = default;

CDataSheetManager::~CDataSheetManager()
{
    // The localized-string manager outlives this object and was given a pointer to it in Init, so
    // that pointer is cleared before anything is torn down.
    if (m_localized != nullptr)
        m_localized->SetDataSheetManager(nullptr);
    m_cache.clear();  // records first: they point into nothing the registry holds, but keep the order fixed
    m_registry.reset();
    m_sheetIds.clear();
}

bool CDataSheetManager::Init(LocalizedStringManager* localized)
{
    return Init(localized, {}, &CreateDataSheet);
}

bool CDataSheetManager::Init(LocalizedStringManager* localized, std::string_view dataRoot, SheetFactory factory)
{
    // A second Init destroys the cached records, so record pointers handed out earlier must not be
    // used after it.
    m_cache.clear();
    m_failed.clear();
    m_registry = std::make_unique<DataFileRegistry>();
    m_localized = localized;
    m_factory = factory != nullptr ? factory : &CreateDataSheet;
    // Root, registry and localized-string manager must be set before LoadAllDatabases, because
    // LoadDatabase uses all three.
    m_root = dataRoot;
    if (m_localized != nullptr)
        m_localized->SetDataSheetManager(this);
    LoadAllDatabases();
    return true;
}

// Works in passes: gather and sort names, load and compare the files, map record names to ids,
// then check dependencies. The map is cleared first and filled only after the whole set has passed
// the comparison, so an early return leaves it empty and every name lookup gives -1.
void CDataSheetManager::LoadAllDatabases()
{
    m_sheetIds.clear();
    if (m_registry == nullptr)
        return;

    std::vector<std::string> names;
    std::error_code error;
    const std::string folder = Win32::ResolvePath(m_root + "Data/DataSheet/");
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        std::fprintf(stderr, "Couldn't open the directory: %s\n", error.message().c_str());
    // A failing increment sets the error and ends the loop; the names gathered up to then are
    // still used.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
    {
        std::string name = it->path().filename().string();
        if (name.ends_with(TOC_ENDING))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());  // byte order, as the ids and the checksum depend on it

    // Files that could not be read at all have no contents to judge: they drop out here (the registry logged).
    std::vector<const DataFile*> tocs;
    bool inconsistent = false;
    const char* reference = nullptr;
    for (const std::string& name : names)
    {
        // On a repeated call, files already registered are kept as they are and not read from disk
        // again.
        if (m_registry->FindIndex(name) < 0)
            LoadDatabase(name.c_str());
        const DataFile* file = m_registry->Find(name);
        if (file == nullptr)
            continue;
        // A damaged file is not a set built for another data definition: it drops out alone.
        if (file->IsDamaged())
        {
            Common::DebugPrint("(DataSheetManager) ERROR: The DataSheet's database '%s' is damaged; its records are "
                               "left out.\n",
                               name.c_str());
            continue;
        }
        // Files of another storage or version are added before they are tested, so the report
        // below can list them. The mapping passes never see them, as such a file makes the
        // function return first.
        tocs.push_back(file);
        if (file->IsBadFormat() || file->IsObsoleteVersion())
        {
            Common::DebugPrint("(DataSheetManager) ERROR: The DataSheet's database '%s' use a different database "
                               "storage thant the current application.\n",
                               name.c_str());
            inconsistent = true;
            continue;
        }
        // The first usable file in name order sets the text that the others must match.
        if (reference == nullptr)
            reference = InfoText(*file);
        else if (std::strcmp(reference, InfoText(*file)) != 0)
            inconsistent = true;
    }

    if (inconsistent)
    {
        Common::DebugPrint("\n(DataSheetManager) ERROR: All sheet's databases should have the same data-structure "
                           "but some use different definition of data. You should think of doing an update or if "
                           "you have local datasheet modification you should rebuild some database.\n");
        // Each file is judged again by the same tests in the same order; the format test comes
        // first, so the text of a file in another format is not compared.
        for (const DataFile* file : tocs)
        {
            const char* name = file->FileName().c_str();
            if (file->IsBadFormat() || file->IsObsoleteVersion())
                Common::DebugPrint("KO %s: Obsolete Version= '%s %s'\n", name, file->FormatText().c_str(),
                                   file->VersionText().c_str());
            else if (reference != nullptr && std::strcmp(reference, InfoText(*file)) != 0)
                Common::DebugPrint("KO %s: MD5=%s\n", name, InfoText(*file));
            else
                Common::DebugPrint("OK %s: MD5=%s\n", name, InfoText(*file));
        }
        return;
    }

    for (const DataFile* file : tocs)
    {
        const Table* entries = file->GetTable("Entries");
        if (entries == nullptr)
            continue;
        // A table that is too long is skipped whole, not cut, so none of its records can be found
        // by name.
        if (entries->NumRows() > MAX_TOC_ROWS)
        {
            Common::DebugPrint("(DataSheetManager) ERROR: '%s' lists %d records, more than %d\n",
                               file->FileName().c_str(), entries->NumRows(), MAX_TOC_ROWS);
            continue;
        }
        for (std::int32_t row = 0; row < entries->NumRows(); ++row)
        {
            const char* sheetName = entries->GetText(row, 0);
            if (sheetName == nullptr)
                continue;
            auto found = m_sheetIds.find(sheetName);
            if (found != m_sheetIds.end())
            {
                const DataFile* holder = m_registry->Get(FileIndexOf(found->second));
                Common::DebugPrint("(DataSheetManager) ERROR: The Sheet '%s' is present in more than one database "
                                   "(in '%s' and '%s')",
                                   sheetName, holder != nullptr ? holder->FileName().c_str() : "",
                                   file->FileName().c_str());
                // The later file in name order wins. If "a_toc.db" has the name in row 3 and
                // "b_toc.db" has it in row 7, the map ends up with the id for row 7 of "b_toc.db".
                found->second = MakeSheetId(file->RegistryIndex(), row);
            }
            else
                m_sheetIds.emplace(sheetName, MakeSheetId(file->RegistryIndex(), row));
        }
    }

    // Needs a pass of its own, since a file may depend on a record listed by a file that comes
    // later in the order. A missing dependency is only logged; the map keeps its entries.
    for (const DataFile* file : tocs)
    {
        const Table* dependencies = file->GetTable("Dependencies");
        for (std::int32_t row = 0; dependencies != nullptr && row < dependencies->NumRows(); ++row)
        {
            const char* sheetName = dependencies->GetText(row, 0);
            if (sheetName != nullptr && GetSheetId(sheetName) == -1)
                Common::DebugPrint("(DataSheetManager) ERROR: The Sheet '%s' is referenced by database '%s' but can "
                                   "not be found in any database.",
                                   sheetName, file->FileName().c_str());
        }
    }
}

bool CDataSheetManager::LoadDatabase(const char* name)
{
    if (m_registry == nullptr || name == nullptr || m_registry->FindIndex(name) >= 0)
        return false;
    const std::string_view nameView(name);
    const std::string relative = std::string("Data/DataSheet/") + name;
    // The folder prefix counts towards the limit but the data root does not: with 15 characters of
    // prefix, a name may have at most 240. This also keeps the derived name built below within its
    // buffer.
    if (relative.size() > NAME_LIMIT)
    {
        Common::DebugPrint("(DataSheetManager) path of %zu characters is longer than %zu: %.64s...\n",
                           relative.size(), NAME_LIMIT, relative.c_str());
        return false;
    }
    std::vector<std::uint8_t> image;
    if (m_registry->Load(nameView, m_root + relative, &image) == nullptr)
        return false;
    // Each successful load overwrites the checksum, including a record database loaded on demand
    // by GetDataFile, so the value changes as play requests new databases.
    m_databaseChecksum = Crc32Buffer(static_cast<std::uint32_t>(image.size()), image.data());

    // For "Items_toc.db" the ending is found at 5, so the localized table asked for is
    // "Items_loc_toc.db".
    const std::size_t at = nameView.find(TOC_ENDING);
    if (at != std::string_view::npos && m_localized != nullptr)
    {
        char locToc[NAME_LIMIT + 1];
        std::snprintf(locToc, sizeof(locToc), "%.*s_loc_toc.db", static_cast<int>(at), name);
        m_localized->LoadToc(locToc);
    }
    return true;
}

std::int32_t CDataSheetManager::GetSheetId(const char* name) const
{
    if (name == nullptr)
        return -1;
    const auto found = m_sheetIds.find(std::string_view(name));
    return found != m_sheetIds.end() ? found->second : -1;
}

bool CDataSheetManager::GetTocEntry(std::int32_t id, TocEntry& out) const
{
    // The output is reset before any test, so a caller never sees values from an earlier call
    // after a failure.
    out.row = -1;
    out.sheetName[0] = '\0';
    out.tocFileName[0] = '\0';
    const DataFile* toc = id != -1 && m_registry != nullptr ? m_registry->Get(FileIndexOf(id)) : nullptr;
    if (toc == nullptr)
        return false;
    const Table* entries = toc->GetTable("Entries");
    const std::int32_t row = RowOf(id);
    const char* sheetName =
        entries != nullptr ? entries->GetText(row, entries->GetColumnIndex("DataSheetName")) : nullptr;
    if (entries == nullptr || row < 0 || row >= entries->NumRows() || sheetName == nullptr)
    {
        Common::DebugPrint("The SheedId id seems valid but there is no such entry in table of content of %s",
                           toc->FileName().c_str());
        return false;
    }
    // Names longer than 255 characters are cut to fit the fixed buffers.
    std::snprintf(out.sheetName, sizeof(out.sheetName), "%s", sheetName);
    std::snprintf(out.tocFileName, sizeof(out.tocFileName), "%s", toc->FileName().c_str());
    out.row = row;
    return true;
}

// The id only names a table of contents; the record database is found by swapping the ending.
// "Items_toc.db" has 12 characters, less 7 for the ending leaves 5, which gives "Items.db".
DataFile* CDataSheetManager::GetDataFile(std::int32_t id)
{
    const DataFile* toc = id != -1 && m_registry != nullptr ? m_registry->Get(FileIndexOf(id)) : nullptr;
    if (toc == nullptr)
        return nullptr;
    const std::string& tocName = toc->FileName();
    const std::size_t baseLength = tocName.size() >= TOC_ENDING.size() ? tocName.size() - TOC_ENDING.size() : 0;
    char name[NAME_LIMIT + 1];
    std::snprintf(name, sizeof(name), "%.*s.db", static_cast<int>(baseLength), tocName.c_str());
    DataFile* file = m_registry->Find(name);
    if (file == nullptr)
    {
        LoadDatabase(name);  // a database that cannot be read is skipped: its records are not found
        file = m_registry->Find(name);
    }
    return file;
}

// The row number from the id is used for both files, so a record must sit in the same row of
// "Contents" here as in "Entries" of the table of contents. An empty stream counts as missing. The
// span owns no bytes and depends on the database staying loaded.
bool CDataSheetManager::FindStream(std::int32_t id, std::span<const std::uint8_t>& outStream)
{
    outStream = {};
    const DataFile* file = GetDataFile(id);
    const Table* contents = file != nullptr ? file->GetTable("Contents") : nullptr;
    if (contents == nullptr)
        return false;
    const std::int32_t row = RowOf(id);
    if (row < 0 || row >= contents->NumRows())
        return false;
    if (contents->GetText(row, contents->GetColumnIndex("DataSheetName")) == nullptr)
        return false;
    return contents->GetBlob(row, contents->GetColumnIndex("DataStream"), outStream) && !outStream.empty();
}

bool CDataSheetManager::LoadSheet(CDataSheet* record, std::int32_t id, bool cacheFirst)
{
    std::span<const std::uint8_t> stream;
    if (!FindStream(id, stream))
        return false;
    DataSheetReadFileSerializer reader(stream);
    // Two things can fail separately: the read can be refused, or it can finish while the reader
    // has run into bad data. Only the second is logged here, and both give false.
    const bool read = ReadBinary(reader, record, id, cacheFirst);
    if (read && reader.HasFailed())
        Common::DebugPrint("(DataSheetManager) record %d of class %d is broken\n", id, record->GetClassId());
    return read && !reader.HasFailed();
}

bool CDataSheetManager::ReloadSheet(CDataSheet& record, VisitedSheets& visited)
{
    const std::int32_t id = GetSheetId(record.GetName());
    if (id == -1)
        return false;
    // The id is marked before the stream is read, which ends circular references: if A refers to B
    // and B back to A, the second visit to A returns true at once instead of recursing.
    if (!visited.insert(id).second)
        return true;
    std::span<const std::uint8_t> stream;
    if (!FindStream(id, stream))
        return false;
    // Each successful EnterNestedLoad needs exactly one LeaveNestedLoad, with no return in
    // between, or the depth stays wrong for all later loads. After a refused enter, leave must not
    // be called.
    if (!EnterNestedLoad(record.GetName()))
        return false;
    DataSheetReadFileSerializer reader(stream);
    const bool read = ReadBinaryInto(reader, &record, id, visited);
    const bool refused = LeaveNestedLoad();
    return read && !reader.HasFailed() && !refused;
}

bool CDataSheetManager::EnterNestedLoad(const char* name)
{
    if (m_loadDepth >= MAX_REFERENCE_DEPTH)
    {
        m_refusedLevels = m_loadDepth;  // every load in progress fails; a sibling loaded later does not
        return false;
    }
    if (m_loadDepth == 0)
        m_chainHead = name != nullptr ? name : "";
    ++m_loadDepth;
    return true;
}

bool CDataSheetManager::LeaveNestedLoad()
{
    --m_loadDepth;
    // With 256 loads open, a refusal sets the mark to 256. The innermost leave drops the depth to
    // 255, below the mark, so that load fails and the mark becomes 255. A sibling loaded next goes
    // to 256 and back to 255, which is not below 255, so it passes. Its parent then drops to 254
    // and fails, and so on out to the first load.
    const bool refused = m_loadDepth < m_refusedLevels;
    if (!refused)
        return false;
    m_refusedLevels = m_loadDepth;
    if (m_loadDepth == 0)
        Common::DebugPrint("(DataSheetManager) references nested deeper than %d; '%s' is refused\n",
                           MAX_REFERENCE_DEPTH, m_chainHead.c_str());
    return true;
}

// May return a record that is still being read, once it has been cached. That is how circular
// references resolve: the inner record gets the pointer before the outer one is complete.
CDataSheet* CDataSheetManager::CachedAs(std::int32_t id, std::int32_t classId) const
{
    const auto found = m_cache.find(id);
    if (found == m_cache.end() || std::binary_search(m_failed.begin(), m_failed.end(), id))
        return nullptr;
    if (found->second->GetClassId() != classId)
    {
        // Handing it out would let the caller use it as a record of a class it is not.
        Common::DebugPrint("(DataSheetManager) record '%s' is of class %d, not of the class %d asked for\n",
                           found->second->GetName(), found->second->GetClassId(), classId);
        return nullptr;
    }
    return found->second.get();
}

// While it is read, the new record is owned by m_building, and CacheSheet moves it from there into
// the cache. Where it is found afterwards tells whether other records may already point to it, and
// so whether a failed one can be deleted.
CDataSheet* CDataSheetManager::LoadNew(std::int32_t id, const char* name, std::unique_ptr<CDataSheet> fresh)
{
    // The record is null when the factory made nothing for the class id.
    if (fresh == nullptr || !EnterNestedLoad(name))
        return nullptr;
    CDataSheet* record = fresh.get();
    m_building.push_back(std::move(fresh));
    const bool read = LoadSheet(record, id, true);
    const bool refused = LeaveNestedLoad();
    const bool loaded = read && !refused;
    // Still building means never cached: nothing else can hold it, so it goes.
    const auto building = std::find_if(m_building.begin(), m_building.end(),
                                       [record](const auto& owned) { return owned.get() == record; });
    if (building != m_building.end())
    {
        // This deletes the record. Its id is in neither the cache nor m_failed, so the next
        // request for the name tries the load again.
        m_building.erase(building);
        return nullptr;
    }
    if (!loaded)
    {
        if (!refused)  // a refused chain has its one line
            Common::DebugPrint("(DataSheetManager) record '%s' failed to load; it stays cached and is not returned\n",
                               name);
        // Inserted at its sorted place because CachedAs uses a binary search. As the id is also in
        // the cache, GetOrLoad does not read it again, and requests give null until the next Init.
        m_failed.insert(std::lower_bound(m_failed.begin(), m_failed.end(), id), id);
        return nullptr;
    }
    // ReloadSheet finds the record's id through this name.
    record->SetName(name);
    return record;
}

CDataSheet* CDataSheetManager::GetOrLoadSheet(std::int32_t classId, const std::string& name)
{
    if (name.empty())
        return nullptr;
    // The factory runs only when the name is known and not yet cached, so a cache hit builds no
    // spare record.
    return GetOrLoad(classId, name.c_str(), [this, classId] { return m_factory(classId); });
}

void CDataSheetManager::CacheSheet(std::int32_t sheetId, CDataSheet& sheet)
{
    const auto building = std::find_if(m_building.begin(), m_building.end(),
                                       [&sheet](const auto& owned) { return owned.get() == &sheet; });
    // A refused record stays in m_building, and LoadNew deletes it when its read ends.
    if (building == m_building.end() || m_cache.find(sheetId) != m_cache.end())
    {
        Common::DebugPrint("(DataSheetManager) record of class %d not taken into the cache as %d\n",
                           sheet.GetClassId(), sheetId);
        return;
    }
    // Only ownership moves; the record keeps its address, so pointers to it stay valid. The move
    // must come before the erase, which would otherwise destroy the record.
    m_cache.emplace(sheetId, std::move(*building));
    m_building.erase(building);
}

// Compares addresses, not contents, and is also true for a cached record whose read failed.
bool CDataSheetManager::IsCachedAs(std::int32_t sheetId, const CDataSheet& sheet) const
{
    const auto found = m_cache.find(sheetId);
    return found != m_cache.end() && found->second.get() == &sheet;
}

const char* CDataSheetManager::TranslateTextKey(const std::string& key)
{
    if (m_localized == nullptr)
        return LocalizedStringManager::UNKNOWN_TRANSLATION;
    return m_localized->GetText(key.c_str());
}

bool CDataSheetManager::ReadBinary(DataSheetSerializer::ISerializer& serializer, CDataSheet* record, std::int32_t id,
                                   bool cacheFirst)
{
    // Passing this manager as the resolver lets the reader come back through GetOrLoadSheet and
    // CacheSheet, which is what makes loads nest.
    return DataSheetRecordForms::ReadBinary(*this, serializer, record, id, cacheFirst);
}

bool CDataSheetManager::ReadBinaryInto(DataSheetSerializer::ISerializer& serializer, CDataSheet* record,
                                       std::int32_t id, VisitedSheets& visited)
{
    // The visited set travels with the read, so that records reached through references share it
    // with the ReloadSheet call that started it.
    return DataSheetRecordForms::ReadBinaryInto(*this, serializer, record, id, visited);
}

bool CDataSheetManager::ReadTagged(CDataSheet* record, DataSheetSerializer::ISerializer& serializer,
                                   bool* outDropped)
{
    return DataSheetRecordForms::ReadTagged(*this, record, serializer, outDropped);
}

bool CDataSheetManager::WriteTagged(CDataSheet* record, DataSheetSerializer::ISerializer& serializer,
                                    const DataSheetRecordForms::ClassIdFilter& filter)
{
    // Unlike the reading forms, writing is given no resolver, so it cannot load or cache records
    // through this manager.
    return DataSheetRecordForms::WriteTagged(record, serializer, filter);
}
