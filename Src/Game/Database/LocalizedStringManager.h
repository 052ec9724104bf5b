#pragma once  // Src/Game/Database/LocalizedStringManager.h
#include "Common/Containers/CList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CDataSheetManager;
class DataFileRegistry;

// Turns text keys into texts of the configured language. Keys live in localisation tables of contents
// ("<db>_loc_toc.db", one per record database, listed by the data-sheet manager as it loads them); texts live in
// "<db>_<lang>.db", loaded on the first text asked for in them. Files come from "Data/Localization/" under the data
// root. Returned texts point into loaded files and stay valid until the manager is destroyed. Main thread only.
class LocalizedStringManager
{
public:
    static constexpr std::uint32_t MAX_TOCS = 128;
    static constexpr const char* UNKNOWN_TRANSLATION = "*** Unknown Translation ***";
    static constexpr const char* MISSING_TRANSLATION = "*** Missing Translation ***";

    LocalizedStringManager();
    ~LocalizedStringManager();
    LocalizedStringManager(const LocalizedStringManager&) = delete;
    LocalizedStringManager& operator=(const LocalizedStringManager&) = delete;

    // Creates the registry and keeps the language: two lower-case letters, anything else (null included) becomes
    // "en" with one log line. Files are read below the current folder. Always true.
    bool Init(const char* language);
    // As Init, with files read below dataRoot (a folder path ending in '/', or empty for the current folder).
    bool Init(const char* language, std::string_view dataRoot);
    // "wk" until Init.
    const char* GetLanguage() const { return m_language; }

    // The data-sheet manager that resolves the record part of prefixed keys ("record:word"); null unlinks it.
    // Set by CDataSheetManager::Init and cleared by its destructor; without it prefixed keys are not found.
    void SetDataSheetManager(const CDataSheetManager* manager) { m_dataSheets = manager; }

    // Loads a localisation table of contents and lists it for keys without prefix. One log line when it cannot be
    // loaded; a table loaded past the first 128 stays loaded but unlisted, with one log line. A table of more keys
    // than ids can name (DataFileRegistry::MAX_ID_ROWS) is not listed, with one log line, and none of its keys is
    // found, prefixed or not. Nothing before Init.
    void LoadToc(const char* name);
    // Loads one file of "Data/Localization/" unless it is already loaded; nothing (the registry logs) when it
    // cannot be read. Nothing before Init or for a null name.
    void LoadDatabase(const char* name);

    // Text id (table index in the top 8 bits, key row + 1 in the low 24 bits) of a key, or -1. A prefixed key is
    // searched only in the table of contents of the database holding its record (one log line when that record or
    // table is not found); a plain key in every listed table, the first listed winning, silently.
    std::int32_t FindKey(const char* key) const;
    // The text of an id in the configured language, loading its text database on first need; null for -1, an id
    // outside its table, a missing text database or row, or an empty text (a text without its terminating zero
    // is refused with one log line).
    const char* GetTextById(std::int32_t id);
    // Never null: UNKNOWN_TRANSLATION for a key not found, MISSING_TRANSLATION for a key without text.
    const char* GetText(const char* key);

private:
    std::int32_t FindInToc(std::int32_t tocIndex, const char* key) const;

    std::unique_ptr<DataFileRegistry> m_registry;
    CList<std::int32_t, MAX_TOCS> m_tocs;
    const CDataSheetManager* m_dataSheets = nullptr;
    std::string m_root;
    char m_language[3] = {'w', 'k', '\0'};
};
