/*
 * Turns text keys into text of one language. FindKey looks a key up in a table of contents and
 * gives an id made of the table's registry index and the row; GetTextById follows that row to a
 * database name, loads the file of the current language on first use and finds the text there.
 * Init has to come first, because without a registry the other calls give up. Tables of contents
 * must be brought in beforehand through LoadToc, since lookups load text files but no tocs.
 */
#include "Database/LocalizedStringManager.h"

#include "Common/DebugOutput.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataFile.h"
#include "Database/DataFileRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

namespace
{
constexpr std::size_t NAME_LIMIT = 255;
constexpr std::string_view TOC_ENDING = "_toc.db";

// Keys whose table lists more rows than ids can name are not handed out at all, as the data-sheet manager does
// with such a table of contents.
const DataSheetSerializer::Table* KeyTable(const DataSheetSerializer::DataFile* file)
{
    // Used both when an id is made and when it is read back, so the two sides refuse the same
    // tables.
    const DataSheetSerializer::Table* entries = file != nullptr ? file->GetTable("Entries") : nullptr;
    return entries != nullptr && entries->NumRows() <= DataFileRegistry::MAX_ID_ROWS ? entries : nullptr;
}
}

LocalizedStringManager::LocalizedStringManager() = default;
LocalizedStringManager::~LocalizedStringManager() = default;

bool LocalizedStringManager::Init(const char* language)
{
    return Init(language, {});
}

bool LocalizedStringManager::Init(const char* language, std::string_view dataRoot)
{
    // m_tocs holds indices into the registry, so the two are renewed together; an index kept from
    // the old registry could name a different file.
    m_registry = std::make_unique<DataFileRegistry>();
    m_tocs.Clear();
    m_root = dataRoot;
    // The length is tested before the letters, so both characters exist when they are read. "EN"
    // and "eng" both fall back to "en", and Init still returns true.
    const bool valid = language != nullptr && std::strlen(language) == 2 && language[0] >= 'a' &&
                       language[0] <= 'z' && language[1] >= 'a' && language[1] <= 'z';
    if (valid)
    {
        m_language[0] = language[0];
        m_language[1] = language[1];
    }
    else
    {
        Common::DebugPrint("LocalizedStringManager: language '%.16s' is not two lower-case letters, using 'en'\n",
                           language != nullptr ? language : "(null)");
        m_language[0] = 'e';
        m_language[1] = 'n';
    }
    m_language[2] = '\0';
    return true;
}

void LocalizedStringManager::LoadDatabase(const char* name)
{
    if (m_registry == nullptr || name == nullptr || m_registry->FindIndex(name) >= 0)
        return;
    // The doubled separator is the path as the data always had it; the resolver collapses it.
    const std::string path = m_root + "Data/Localization//" + name;
    m_registry->Load(name, path);
}

void LocalizedStringManager::LoadToc(const char* name)
{
    if (m_registry == nullptr || name == nullptr || m_registry->FindIndex(name) >= 0)
        return;
    LoadDatabase(name);
    const std::int32_t index = m_registry->FindIndex(name);
    // LoadDatabase returns no result, so a second look in the registry shows whether the file
    // arrived.
    if (index < 0)
    {
        Common::DebugPrint("LocalizedStringManager can not load toc %s.\n", name);
        return;
    }
    const DataSheetSerializer::Table* entries = m_registry->Get(index)->GetTable("Entries");
    if (entries != nullptr && entries->NumRows() > DataFileRegistry::MAX_ID_ROWS)
    {
        Common::DebugPrint("LocalizedStringManager: toc %s lists %d keys, more than %d; its keys are left out\n",
                           name, entries->NumRows(), DataFileRegistry::MAX_ID_ROWS);
        return;
    }
    // A toc over the limit stays registered: keys with a colon still reach it by file name, but
    // keys without one search m_tocs alone.
    if (m_tocs.Count() >= MAX_TOCS)
    {
        Common::DebugPrint("LocalizedStringManager: toc %s loaded but not listed, already %u tocs\n", name,
                           m_tocs.Count());
        return;
    }
    // Adding at the end keeps the order of loading, which is also FindKey's search order: when two
    // tocs hold the same plain key, the one loaded first wins.
    m_tocs.InsertAt(m_tocs.Count(), index);
}

std::int32_t LocalizedStringManager::FindInToc(std::int32_t tocIndex, const char* key) const
{
    const DataSheetSerializer::Table* entries = KeyTable(m_registry->Get(tocIndex));
    if (entries == nullptr)
        return -1;
    // The id names a row of the toc, not of a text file, so it holds no language.
    const std::int32_t row = entries->FindRowByText(entries->GetColumnIndex("Key"), key);
    return row >= 0 ? DataFileRegistry::MakeRowId(tocIndex, row) : -1;
}

std::int32_t LocalizedStringManager::FindKey(const char* key) const
{
    if (m_registry == nullptr || key == nullptr)
        return -1;
    // A key such as "Sword:Name" names its record before the first colon, and that record decides
    // which toc is searched. A plain key tries the listed tocs in turn.
    const char* colon = std::strchr(key, ':');
    if (colon == nullptr)
    {
        for (std::uint32_t i = 0; i < m_tocs.Count(); ++i)
        {
            const std::int32_t id = FindInToc(m_tocs.At(i), key);
            if (id != -1)
                return id;
        }
        return -1;
    }

    const std::string recordName(key, std::min<std::size_t>(static_cast<std::size_t>(colon - key), NAME_LIMIT));
    CDataSheetManager::TocEntry entry;
    const std::int32_t sheetId = m_dataSheets != nullptr ? m_dataSheets->GetSheetId(recordName.c_str()) : -1;
    // Without a data-sheet manager the id is -1, and the first test then keeps the second from
    // using the null pointer.
    if (sheetId == -1 || !m_dataSheets->GetTocEntry(sheetId, entry))
    {
        Common::DebugPrint("LocalizedStringManager can not find database file of '%s'.\n", recordName.c_str());
        return -1;
    }
    // The table of contents' name ends in "_toc.db": its first part names the localisation table too.
    const std::size_t tocLength = std::strlen(entry.tocFileName);
    // The ending has 7 characters, so "units_toc.db" with 12 keeps its first 5 and becomes
    // "units_loc_toc.db".
    const std::size_t baseLength = tocLength >= TOC_ENDING.size() ? tocLength - TOC_ENDING.size() : 0;
    char locToc[NAME_LIMIT + 1];
    std::snprintf(locToc, sizeof(locToc), "%.*s%s", static_cast<int>(baseLength), entry.tocFileName,
                  "_loc_toc.db");
    const std::int32_t tocIndex = m_registry->FindIndex(locToc);
    // The whole key is searched for, record name and colon included.
    const std::int32_t id = tocIndex >= 0 ? FindInToc(tocIndex, key) : -1;
    if (id == -1)
        Common::DebugPrint("LocalizedStringManager can not find '%s' or '%s'\n", locToc, key);
    return id;
}

const char* LocalizedStringManager::GetTextById(std::int32_t id)
{
    if (m_registry == nullptr || id == -1)
        return nullptr;
    const std::int32_t row = DataFileRegistry::RowOf(id);
    const DataSheetSerializer::Table* entries = KeyTable(m_registry->Get(DataFileRegistry::FileIndexOf(id)));
    if (entries == nullptr || row < 0 || row >= entries->NumRows())
        return nullptr;
    const char* database = entries->GetText(row, entries->GetColumnIndex("Database"));
    if (database == nullptr)
        return nullptr;
    char textName[NAME_LIMIT + 1];
    // Database "units" in French gives "units_fr.db".
    std::snprintf(textName, sizeof(textName), "%s_%s.db", database, m_language);
    if (m_registry->FindIndex(textName) < 0)
        LoadDatabase(textName);
    const DataSheetSerializer::DataFile* texts = m_registry->Find(textName);
    const DataSheetSerializer::Table* textEntries = texts != nullptr ? texts->GetTable("Entries") : nullptr;
    if (textEntries == nullptr)
        return nullptr;
    // The text row is found by its Index column, which holds the toc row number; the position of a
    // row in the text file does not matter.
    const std::int32_t textRow = textEntries->FindRowByInt(textEntries->GetColumnIndex("Index"), row);
    if (textRow < 0)
        return nullptr;
    const std::int32_t contentColumn = textEntries->GetColumnIndex("Content");
    std::span<const std::uint8_t> blob;
    // An empty content is an ordinary missing text and returns null without a log line. Only bytes
    // that are present but lack a terminating zero are reported below.
    if (!textEntries->GetBlob(textRow, contentColumn, blob) || blob.empty())
        return nullptr;
    const char* text = textEntries->GetText(textRow, contentColumn);
    if (text == nullptr)
        Common::DebugPrint("LocalizedStringManager: text %d of '%s' holds no terminating zero in its %zu bytes\n",
                           row, textName, blob.size());
    return text;
}

const char* LocalizedStringManager::GetText(const char* key)
{
    const std::int32_t id = FindKey(key);
    if (id == -1)
        return UNKNOWN_TRANSLATION;
    const char* text = GetTextById(id);
    // The two fallbacks tell the cases apart: UNKNOWN_TRANSLATION for a key that no toc lookup
    // resolved, a null key included, and MISSING_TRANSLATION for a known key without usable text
    // in this language.
    return text != nullptr ? text : MISSING_TRANSLATION;
}
