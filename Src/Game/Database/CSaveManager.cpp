/*
 * Manages the player's files: a folder for each profile under "Profiles", whose "Saves" folder
 * holds the saved games, the codex and the army colour schemes. SelectProfile sets the current
 * profile and its saves folder, on which the other paths are built, then resets the shared records
 * and loads the codex. Save builds a whole image in memory and writes it in one call. LoadGame
 * goes the other way: it opens and checks the image, finds its maps, replaces the official warband
 * and hands the save to the host. The lists of profiles and saves are snapshots, refreshed after
 * the operations here that change them.
 */
#include "Database/CSaveManager.h"

#include "Common/AtomicFile.h"
#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Common/Path.h"
#include "Common/PathName.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveGame.h"
#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"
#include "Database/ISaveGameHost.h"
#include "Database/SaveGameRecords.h"
#include "Platform/Win32/Files.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace
{
namespace fs = std::filesystem;

// Errors that mean nothing can be found at the path. Others, such as access denied, are left out
// because they can come from something that does exist.
bool IsMissingError(::Win32::DWORD error)
{
    return error == ::Win32::ERROR_FILE_NOT_FOUND || error == ::Win32::ERROR_PATH_NOT_FOUND ||
           error == ::Win32::ERROR_NOT_READY || error == ::Win32::ERROR_BAD_NETPATH ||
           error == ::Win32::ERROR_INVALID_PARAMETER || error == ::Win32::ERROR_INVALID_NAME;
}

bool Exists(const std::string& path)
{
    if (::Win32::GetFileAttributesA(path) != ::Win32::INVALID_FILE_ATTRIBUTES)
        return true;
    // GetLastError has to follow the failed call directly, since another system call could replace
    // the code. A path that exists but may not be queried counts as existing.
    return !IsMissingError(::Win32::GetLastError());
}

// Reports no failure. CreateProfile learns of one through the existence check in SelectProfile,
// and a scheme save through its failing write.
void CreateFolder(const std::string& path)
{
    if (Exists(path))
        return;
    Common::PathBuffer buffer;
    buffer.Set(path.c_str());
    Common::CreateDirectoryRecursive(buffer);
}

// The entry names of a folder in byte order; false (the standard error message) when it cannot be listed.
bool ListFolder(const std::string& folder, std::vector<std::string>& outNames)
{
    // Cleared before anything can fail, so RefreshProfileList can ignore the result and simply see
    // no names.
    outNames.clear();
    std::error_code error;
    fs::directory_iterator it(::Win32::ResolvePath(folder), error);
    if (error)
    {
        std::fprintf(stderr, "Couldn't open the directory: %s\n", error.message().c_str());
        return false;
    }
    // An error partway ends the walk; the names gathered up to then are kept and the call still
    // succeeds.
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        outNames.push_back(it->path().filename().string());
    // A directory iterator promises no order. RefreshSaveList depends on this sort to break ties
    // between equal times.
    std::sort(outNames.begin(), outNames.end());
    return true;
}

// A whole file of at most limit bytes; false (one log line) when it is missing, larger or unreadable.
bool ReadWholeFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& outBytes, bool quiet)
{
    outBytes.clear();
    const std::string resolved = ::Win32::ResolvePath(path);
    std::error_code error;
    const std::uintmax_t size = fs::file_size(resolved, error);
    if (error)
    {
        // The quiet flag silences only this case, for files that may rightly be absent, such as
        // the codex of a new profile. An oversized or unreadable file is still logged.
        if (!quiet)
            Common::DebugPrint("Cannot open %s: %s\n", path.c_str(), error.message().c_str());
        return false;
    }
    // Tested before the buffer is sized, so an oversized file costs no memory.
    if (size > limit)
    {
        Common::DebugPrint("%s is %ju bytes, more than the %ju allowed: not read\n", path.c_str(), size,
                           static_cast<std::uintmax_t>(limit));
        return false;
    }
    std::FILE* file = std::fopen(resolved.c_str(), "rb");
    if (file == nullptr)
    {
        Common::DebugPrint("Cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    outBytes.resize(static_cast<std::size_t>(size));
    // An empty file counts as read, without calling fread on a buffer that may be null.
    const bool read = outBytes.empty() || std::fread(outBytes.data(), 1, outBytes.size(), file) == outBytes.size();
    std::fclose(file);
    if (!read)
    {
        Common::DebugPrint("Cannot read %s whole\n", path.c_str());
        outBytes.clear();
    }
    return read;
}

bool CheckPathLength(const std::string& path)
{
    // The limit itself is allowed, and it counts bytes of the path as given, before ResolvePath.
    if (path.size() <= CSaveManager::PATH_LIMIT)
        return true;
    Common::DebugPrint("Refused path of %zu characters, at most %zu: %.64s...\n", path.size(), CSaveManager::PATH_LIMIT,
                       path.c_str());
    return false;
}

bool WriteAll(const std::string& path, const GrowableByteArray& bytes)
{
    return CheckPathLength(path) &&
           Common::WriteFileAtomically(
               path, std::span<const std::uint8_t>(bytes.Data(), static_cast<std::size_t>(bytes.Count())));
}

// Writes the lowest byte first, as U32At in CSaveGame.cpp reads it: 28 becomes 1C 00 00 00. The
// vector must already reach four bytes past the offset.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The codex parts in file order, each with the class ids its tagged form lets through.
struct CodexPart
{
    std::int32_t classId;
    // Used for writing only; LoadCodex looks at the class id alone.
    DataSheetRecordForms::ClassIdFilter filter;
};

// Built on the first call and shared by saving, loading and resetting. The order fixes how
// SaveCodex lays out the file, while LoadCodex searches by class id and so takes the parts in any
// order.
const std::array<CodexPart, 4>& CodexParts()
{
    static const std::array<CodexPart, 4> parts = {{
        {DataSheet_CodexListFaction::CLASS_ID, {{34, true}, {33, true}, {32, true}}},
        {DataSheet_CodexListChapter::CLASS_ID, {{38, true}, {37, true}, {36, true}}},
        {DataSheet_CodexGallery::CLASS_ID, {{40, true}, {39, true}}},
        {MapList::CLASS_ID, {{31, true}, {30, true}}},
    }};
    return parts;
}

// Each class in CodexParts needs a case here. One without a case gives null, so its part would be
// neither saved nor reset, and on loading it would be read into a record that is thrown away.
CDataSheet* CodexRecord(CDataSheetManager& sheets, std::int32_t classId)
{
    switch (classId)
    {
    case DataSheet_CodexListFaction::CLASS_ID: return sheets.GetCodexFactionList();
    case DataSheet_CodexListChapter::CLASS_ID: return sheets.GetCodexChapterList();
    case DataSheet_CodexGallery::CLASS_ID: return sheets.GetCodexGallery();
    case MapList::CLASS_ID: return sheets.GetDataSheet<MapList>(SaveGameRecords::CHALLENGE_MAP_LIST);
    default: return nullptr;
    }
}
}

CSaveManager::CSaveManager(std::string userFolder, CDataSheetManager* sheets)
    : m_profilesFolder(std::move(userFolder) + "\\Profiles"), m_sheets(sheets)
{
    RefreshProfileList();
    // This also selects the default profile, so its codex is loaded during construction. A folder
    // that already exists is left as it is.
    CreateProfile(DEFAULT_PROFILE);
    RefreshSaveList();
}

CSaveManager::~CSaveManager() = default;

std::string CSaveManager::ProfileFolder(std::string_view name) const
{
    return m_profilesFolder + "\\" + std::string(name);
}

std::string CSaveManager::SavesFolderOf(std::string_view name) const
{
    return ProfileFolder(name) + "\\Saves";
}

std::string CSaveManager::SavePath(std::string_view saveName) const
{
    return m_savesFolder + "\\" + std::string(saveName) + SAVE_EXTENSION;
}

bool CSaveManager::HasProfile(const char* operation) const
{
    if (!m_currentProfile.empty())
        return true;
    Common::DebugPrint("%s: no profile is selected\n", operation);
    return false;
}

bool CSaveManager::ProfileExists(std::string_view name) const
{
    // The name is checked first, so a refused name is never turned into a path and looked up on
    // disk.
    return Common::IsValidPathName(name, PROFILE_NAME_LIMIT) && CheckPathLength(ProfileFolder(name)) &&
           Exists(ProfileFolder(name));
}

bool CSaveManager::CreateProfile(std::string_view name)
{
    // The length is tested on the longer Saves path, six characters past the profile folder, so a
    // profile is not created when its own saves folder would not fit.
    if (!Common::IsValidPathName(name, PROFILE_NAME_LIMIT) || !CheckPathLength(SavesFolderOf(name)))
        return false;
    // Creating the inner folder also creates the profile folder above it.
    CreateFolder(SavesFolderOf(name));
    // CreateFolder returns nothing, so this selection is what tells whether the profile is really
    // there.
    const bool selected = SelectProfile(name);
    RefreshProfileList();
    return selected;
}

bool CSaveManager::SelectProfile(std::string_view name)
{
    if (!ProfileExists(name))
        return false;
    m_currentProfile = std::string(name);
    m_savesFolder = SavesFolderOf(name);
    // Both resets come before LoadCodex, so nothing of the previous profile remains: if the new
    // one has no codex file, the reset records stand. LoadCodex also needs the profile and folder
    // set above.
    ResetOfficialWarband();
    ResetCodex();
    RefreshSaveList();
    LoadCodex();
    return true;
}

bool CSaveManager::DeleteProfile(std::string_view name)
{
    if (!ProfileExists(name))
        return false;
    DeleteFolderTree(ProfileFolder(name));
    // The selection is dropped even when a different profile was deleted. Save, OpenSave and
    // SaveCodex then refuse until a profile is selected again.
    m_currentProfile.clear();
    RefreshProfileList();
    return true;
}

// Deletes only what lies strictly below the profiles folder, checked twice: on the normalized text
// of the path, then on the real location of its parent with links resolved.
bool CSaveManager::DeleteFolderTree(const std::string& path) const
{
    std::error_code error;
    const fs::path root = fs::absolute(::Win32::ResolvePath(m_profilesFolder), error).lexically_normal();
    const fs::path target = fs::absolute(::Win32::ResolvePath(path), error).lexically_normal();
    const auto isBelow = [](const fs::path& inner, const fs::path& outer, bool allowSame)
    {
        // An empty result means the paths share no base, such as two drives, and a leading ".."
        // means the path climbs out. Under "Profiles", "Profiles\A" gives "A" and passes, while
        // "Profiles\..\B" normalizes to a sibling, gives "..\B" and fails.
        const fs::path relative = inner.lexically_relative(outer);
        if (relative.empty() || *relative.begin() == "..")
            return false;
        // The result "." means both are the same folder. That is refused for the target, which
        // would delete every profile, but allowed for its parent, since a profile sits directly in
        // the root.
        return allowSame || relative != ".";
    };
    // A linked folder on the way could lead elsewhere: the real parent must be the real profiles folder or below.
    const bool inside = !error && isBelow(target, root, false) &&
                        isBelow(fs::weakly_canonical(target.parent_path(), error), fs::weakly_canonical(root, error),
                                true) &&
                        !error;
    if (!inside)
    {
        Common::DebugPrint("DeleteFolderTree: %s is not inside %s, left alone\n", path.c_str(),
                           m_profilesFolder.c_str());
        return false;
    }
    // remove_all removes a link itself, never what it points to.
    fs::remove_all(target, error);
    return true;
}

void CSaveManager::RefreshProfileList()
{
    m_profileList.clear();
    std::vector<std::string> names;
    ListFolder(m_profilesFolder, names);
    for (const std::string& name : names)
    {
        if (m_profileList.size() == LIST_CAPACITY)
            break;
        // ProfileExists holds names to the same limit, so a longer one could be listed but not
        // selected.
        if (name.size() <= PROFILE_NAME_LIMIT)
            m_profileList.push_back(name);
    }
}

void CSaveManager::RefreshSaveList()
{
    m_saveList.clear();
    std::vector<std::string> names;
    if (m_savesFolder.empty() || !ListFolder(m_savesFolder, names))
        return;
    struct Entry
    {
        std::string stem;
        fs::file_time_type written;
    };
    std::vector<Entry> entries;
    const std::string folder = ::Win32::ResolvePath(m_savesFolder);
    for (const std::string& name : names)
    {
        // A file named with nothing but the extension has no save name to show.
        if (!name.ends_with(SAVE_EXTENSION) || name.size() == std::strlen(SAVE_EXTENSION))
            continue;
        // The list holds names without the extension, because SavePath adds it again when one is
        // opened.
        std::string stem = name.substr(0, name.size() - std::strlen(SAVE_EXTENSION));
        if (stem.size() > SAVE_NAME_LIMIT)
            continue;
        std::error_code error;
        const fs::file_time_type written = fs::last_write_time(fs::path(folder) / name, error);
        // A file whose time cannot be read, for example because it vanished after the listing, is
        // left out rather than sorted by a meaningless time.
        if (!error)
            entries.push_back({std::move(stem), written});
    }
    // Newest first; the name order of the listing breaks ties, so the list is the same on every run.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.written > b.written; });
    for (Entry& entry : entries)
    {
        // The cut comes after the sort, so when there are too many saves it is the oldest that are
        // dropped.
        if (m_saveList.size() == LIST_CAPACITY)
            break;
        m_saveList.push_back(std::move(entry.stem));
    }
}

void CSaveManager::ResetOfficialWarband()
{
    if (m_sheets == nullptr)
        return;
    if (DataSheet_WarBand* official = m_sheets->GetDataSheet<DataSheet_WarBand>(SaveGameRecords::OFFICIAL_WARBAND))
        SaveGameRecords::Reload(*m_sheets, *official);
}

// The tests that can refuse a save come before ReadOfficialWarband, the first step that changes
// the campaign record, and that step puts the record back if it fails. A refused load therefore
// leaves the current campaign usable.
bool CSaveManager::LoadGame(std::string_view saveName)
{
    if (m_host != nullptr && m_host->IsNetworkGame())
    {
        Common::DebugPrint("LoadGame: not during a network game\n");
        return false;
    }
    std::unique_ptr<CSaveGame> save = OpenSave(saveName);
    if (save == nullptr || m_sheets == nullptr)
        return false;
    // A save made with no campaign map carries an empty name and is turned away here. Otherwise
    // the lookup doubles as the existence test.
    if (save->GetMapName().empty() || m_sheets->GetOrLoadMap(save->GetMapName().c_str()) == nullptr)
    {
        Common::DebugPrint("LoadGame: \"%s\" names the map \"%s\", which does not exist\n", save->GetSaveName().c_str(),
                           save->GetMapName().c_str());
        return false;
    }
    // An empty next map is allowed: saves made between battles do not store one.
    if (!save->GetNextMapName().empty() && m_sheets->GetOrLoadMap(save->GetNextMapName().c_str()) == nullptr)
    {
        Common::DebugPrint("LoadGame: \"%s\" names the next map \"%s\", which does not exist\n",
                           save->GetSaveName().c_str(), save->GetNextMapName().c_str());
        return false;
    }
    if (!save->ReadOfficialWarband(*m_sheets))
        return false;
    // Ownership of the save passes to the host. Without a host the official warband has still been
    // replaced, and the save is freed on return.
    if (m_host != nullptr)
        m_host->RequestLoad(std::move(save));
    return true;
}

// Returns an empty vector on failure. The caller must have made sure that m_sheets is set, and
// m_host as well when in battle; Save does both.
std::vector<std::uint8_t> CSaveManager::BuildSave(DataSheet_WarBand& record, bool inBattle) const
{
    GrowableByteArray bytes;
    bytes.Reserve(SAVE_RESERVE);
    DataSheetWriteArraySerializer writer(&bytes);
    std::array<std::int32_t, CSaveGame::WORD_COUNT> words{};
    words[CSaveGame::WORD_VERSION] = CSaveGame::FORMAT_VERSION;
    words[CSaveGame::WORD_BATTLE_VERSION] = CSaveGame::BATTLE_FORMAT_VERSION;
    words[CSaveGame::WORD_SUMMARY] = CSaveGame::HEADER_SIZE;
    // The seven zero words take up the 28 header bytes at once, so from here on bytes.Count() is
    // directly the file offset of whatever is written next.
    for (std::size_t i = 0; i < CSaveGame::WORD_COUNT; ++i)
    {
        std::int32_t placeholder = 0;  // the offsets are known only once the sections are written
        writer.SerializeInt32(&placeholder);
    }

    bool battleFlag = inBattle;
    writer.SerializeBool(&battleFlag);
    if (inBattle)
        m_host->WriteBattleSummary(writer);
    else
    {
        // Outside the campaign states an empty name keeps the summary readable.
        const char* map = m_host != nullptr ? m_host->GetCampaignMapName() : nullptr;
        std::string mapName = map != nullptr ? map : "";
        bool campaignMap = false;
        const MapList* campaign =
            m_sheets != nullptr ? m_sheets->GetDataSheet<MapList>(SaveGameRecords::CAMPAIGN_MAP_LIST) : nullptr;
        // An empty name skips the search and so is never marked as a campaign map. One match is
        // enough to set the flag, and later entries cannot clear it.
        for (std::uint32_t i = 0; campaign != nullptr && !mapName.empty() && i < campaign->m_maps.Count(); ++i)
        {
            const DataSheet_Map* entry = campaign->m_maps.At(i);
            campaignMap = campaignMap || (entry != nullptr && mapName == entry->GetName());
        }
        std::int32_t difficulty = m_host != nullptr ? m_host->GetDifficulty() : 0;
        // FromImage reads these three back in the same order, and it refuses a summary that does
        // not fill its section exactly, so an item added here must be added there too.
        writer.SerializeString(&mapName);
        writer.SerializeBool(&campaignMap);
        writer.SerializeInt32(&difficulty);
    }
    words[CSaveGame::WORD_OFFICIAL] = bytes.Count();
    m_sheets->WriteTagged(&record, writer, SaveGameRecords::OfficialWarbandFilter());
    if (inBattle)
    {
        // Outside a battle this word and the next stay 0, which CheckWords insists on.
        words[CSaveGame::WORD_WARBANDS] = bytes.Count();
        m_host->WriteWarbands(writer);
        words[CSaveGame::WORD_SCRIPT] = bytes.Count();
        if (!m_host->WriteScriptState(writer))
            return {};
    }
    // Taken before the checksum is appended: with 1000 bytes written the word is 1000 and the
    // finished file has 1004, which is the relation CheckWords tests.
    words[CSaveGame::WORD_END] = bytes.Count();
    if (writer.HasFailed() || bytes.Count() < CSaveGame::HEADER_SIZE)
        return {};
    std::vector<std::uint8_t> image(bytes.Data(), bytes.Data() + bytes.Count());
    // The real offsets replace the zeros before the checksum is taken, because it covers the
    // header as well.
    for (std::size_t i = 0; i < CSaveGame::WORD_COUNT; ++i)
        PutU32(image, i * 4, static_cast<std::uint32_t>(words[i]));
    const std::uint32_t checksum = Crc32Buffer(static_cast<std::uint32_t>(image.size()), image.data());
    image.resize(image.size() + CSaveGame::TRAILER_SIZE);
    PutU32(image, image.size() - CSaveGame::TRAILER_SIZE, checksum);
    return image;
}

namespace
{
// Save calls this only for a name that has already failed its check; a fault of None would come
// out as no refusal.
CSaveManager::SaveRefusal RefusalOfName(Common::PathNameFault fault)
{
    switch (fault)
    {
    case Common::PathNameFault::None:
        break;
    case Common::PathNameFault::Empty:
        return CSaveManager::SaveRefusal::EmptyName;
    case Common::PathNameFault::TooLong:
        return CSaveManager::SaveRefusal::NameTooLong;
    case Common::PathNameFault::NotAFileName:
        return CSaveManager::SaveRefusal::NotAFileName;
    case Common::PathNameFault::ForbiddenByte:
        return CSaveManager::SaveRefusal::ForbiddenCharacter;
    }
    return CSaveManager::SaveRefusal::None;
}
}

bool CSaveManager::Save(std::string_view saveName, const char* warbandRecordName, SaveRefusal* outRefusal)
{
    SaveRefusal ignored = SaveRefusal::None;
    SaveRefusal& refusal = outRefusal != nullptr ? *outRefusal : ignored;
    // Set up front so that the later failures, such as a missing record, a path too long or a
    // failed build or write, need not set it themselves. It becomes None only after the file is
    // written.
    refusal = SaveRefusal::NotWritten;
    if (m_host != nullptr && m_host->IsNetworkGame())
    {
        refusal = SaveRefusal::NetworkGame;
        return false;
    }
    if (!Common::IsValidPathName(saveName, SAVE_NAME_LIMIT))
    {
        refusal = RefusalOfName(Common::FindPathNameFault(saveName, SAVE_NAME_LIMIT));
        return false;
    }
    if (!HasProfile("Save"))
    {
        refusal = SaveRefusal::NoProfile;
        return false;
    }
    // Without a host there is no battle, so a save made then takes the form used between battles.
    // This is also what lets BuildSave use m_host freely when the flag is set.
    const bool inBattle = m_host != nullptr && m_host->IsBattleRunning();
    if (inBattle && !m_host->IsSaveAllowed())
    {
        m_host->PostSaveEvent(CODE_CANT_SAVE_ON_FIGHT, "");
        refusal = SaveRefusal::InFight;
        return false;
    }
    DataSheet_WarBand* record =
        m_sheets != nullptr && warbandRecordName != nullptr ? m_sheets->GetDataSheet<DataSheet_WarBand>(warbandRecordName)
                                                            : nullptr;
    if (record == nullptr)
    {
        Common::DebugPrint("Save: no warband record \"%s\", nothing saved\n",
                           warbandRecordName != nullptr ? warbandRecordName : "(none)");
        return false;
    }
    const std::string path = SavePath(saveName);
    if (!CheckPathLength(path))
        return false;
    const std::vector<std::uint8_t> image = BuildSave(*record, inBattle);
    if (image.empty())
    {
        Common::DebugPrint("Save: \"%.*s\" could not be built\n", static_cast<int>(saveName.size()), saveName.data());
        return false;
    }
    if (!Common::WriteFileAtomically(path, image))
        return false;
    RefreshSaveList();
    if (m_host != nullptr)
    {
        // Only the text of the event is cut to 31 bytes; the file keeps the full name.
        const std::string shown(saveName.substr(0, 31));
        m_host->PostSaveEvent(CODE_SAVE_SUCCESS, shown.c_str());
    }
    refusal = SaveRefusal::None;
    return true;
}

// Changes no records: it only reads and checks the file, and the caller owns the result.
std::unique_ptr<CSaveGame> CSaveManager::OpenSave(std::string_view saveName) const
{
    if (!Common::IsValidPathName(saveName, SAVE_NAME_LIMIT) || !HasProfile("OpenSave"))
        return nullptr;
    const std::string path = SavePath(saveName);
    std::vector<std::uint8_t> image;
    if (!CheckPathLength(path) || !ReadWholeFile(path, CSaveGame::MAX_FILE_BYTES, image, false))
        return nullptr;
    return CSaveGame::FromImage(std::string(saveName), std::move(image), m_host);
}

bool CSaveManager::SaveCodex()
{
    if (!HasProfile("SaveCodex") || m_sheets == nullptr)
        return false;
    GrowableByteArray bytes;
    DataSheetWriteArraySerializer writer(&bytes);
    // The parts follow one another with no count or index in front. A part whose record is missing
    // is left out, which LoadCodex can cope with because it identifies each part by its class id.
    for (const CodexPart& part : CodexParts())
    {
        if (CDataSheet* record = CodexRecord(*m_sheets, part.classId))
            m_sheets->WriteTagged(record, writer, part.filter);
    }
    if (writer.HasFailed())
    {
        Common::DebugPrint("SaveCodex: the codex could not be written\n");
        return false;
    }
    return WriteAll(m_savesFolder + "\\" + CODEX_FILE, bytes);
}

void CSaveManager::LoadCodex()
{
    if (m_sheets == nullptr || m_currentProfile.empty())
        return;
    std::vector<std::uint8_t> image;
    // Quiet, since a profile that has not saved its codex yet has no file; the records then keep
    // their present values.
    if (!ReadWholeFile(m_savesFolder + "\\" + CODEX_FILE, CSaveGame::MAX_FILE_BYTES, image, true))
        return;
    DataSheetReadFileSerializer reader(image);
    // Each part starts with a four-byte class id. Fewer than four bytes left cannot start another
    // part, so they end the loop.
    while (reader.Remaining() >= 4 && !reader.HasFailed())
    {
        // The id is only peeked at: the reader does not move, and ReadTagged starts from the same
        // position.
        const std::uint8_t* at = image.data() + reader.Position();
        const auto classId = static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) | (std::uint32_t(at[1]) << 8) |
                                                       (std::uint32_t(at[2]) << 16) | (std::uint32_t(at[3]) << 24));
        const auto known = std::find_if(CodexParts().begin(), CodexParts().end(),
                                        [classId](const CodexPart& part) { return part.classId == classId; });
        // Reading stops at an unknown class, but the parts before it stay in effect.
        if (known == CodexParts().end())
        {
            Common::DebugPrint("LoadCodex: a part of class %d at byte %zu; the rest is not read\n", classId,
                               reader.Position());
            return;
        }
        CDataSheet* record = CodexRecord(*m_sheets, classId);
        std::unique_ptr<CDataSheet> throwAway;
        // The part must still be read when its record is not loaded, so that the reader reaches
        // the next part. A temporary record takes the values and is dropped at the end of the
        // pass.
        if (record == nullptr)
        {
            throwAway = CreateDataSheet(classId);
            record = throwAway.get();
        }
        if (!m_sheets->ReadTagged(record, reader) || reader.HasFailed())
        {
            Common::DebugPrint("LoadCodex: the part of class %d is damaged; the rest is not read\n", classId);
            return;
        }
    }
}

void CSaveManager::ResetCodex()
{
    if (m_sheets == nullptr)
        return;
    for (const CodexPart& part : CodexParts())
    {
        if (CDataSheet* record = CodexRecord(*m_sheets, part.classId))
            SaveGameRecords::Reload(*m_sheets, *record);
    }
}

namespace
{
// ListArmyPainterFiles hides names ending in ".tmp", so a scheme saved under one would not show up
// in the list. Only the ending counts: "red.tmp" is refused and "red.tmp2" passes this test.
bool IsValidSchemeName(std::string_view name)
{
    if (!Common::IsValidPathName(name, CSaveManager::SCHEME_NAME_LIMIT))
        return false;
    if (!name.ends_with(".tmp"))
        return true;
    Common::DebugPrint("Refused colour-scheme name ending in \".tmp\"\n");
    return false;
}
}

bool CSaveManager::SaveArmyPainterColors(std::string_view name, const ArmyChannels& channels)
{
    if (!IsValidSchemeName(name) || !HasProfile("SaveArmyPainterColors"))
        return false;
    const std::string folder = m_savesFolder + "\\" + ARMY_PAINTER_FOLDER;
    const std::string path = folder + "\\" + std::string(name);
    // Checked before the folder is created, so a refused path leaves nothing behind on disk.
    if (!CheckPathLength(path))
        return false;
    CreateFolder(folder);
    GrowableByteArray bytes;
    DataSheetWriteArraySerializer writer(&bytes);
    // The file is a bare run of floats in channel order, with no header or count; the loader
    // relies on position alone.
    for (float channel : channels)
        writer.SerializeFloat(&channel);
    return !writer.HasFailed() && WriteAll(path, bytes);
}

bool CSaveManager::LoadArmyPainterColors(std::string_view name, ArmyChannels& channels) const
{
    if (!IsValidSchemeName(name) || m_savesFolder.empty())
        return false;
    std::vector<std::uint8_t> image;
    const std::string path = m_savesFolder + "\\" + ARMY_PAINTER_FOLDER + "\\" + std::string(name);
    // A file larger than a full set of channels is refused outright, while a shorter one is
    // accepted.
    if (!CheckPathLength(path) || !ReadWholeFile(path, ARMY_CHANNELS * 4, image, false))
        return false;
    DataSheetReadFileSerializer reader(image);
    // Channels the file does not reach keep the caller's values. A file of 10 bytes sets the first
    // two channels, and its last two bytes are ignored.
    for (std::size_t i = 0; i < channels.size() && reader.Remaining() >= 4; ++i)
        reader.SerializeFloat(&channels[i]);
    return true;
}

void CSaveManager::LoadArmyColor(DataSheet_ArmyColor& record, std::string_view name) const
{
    ArmyChannels channels;
    // Filled beforehand because the result of the load is ignored: when the file is missing or
    // short, the channels it did not supply stay marked as unset.
    channels.fill(DataSheet_Color::UNSET_CHANNEL);
    LoadArmyPainterColors(name, channels);
    for (std::size_t i = 0; i < DataSheet_ArmyColor::COLOR_COUNT; ++i)
    {
        DataSheet_Color& color = record.ColorAt(i);
        // Each colour takes three channels in a row, so colour 2 uses channels 6, 7 and 8.
        color.m_red = channels[i * 3];
        color.m_green = channels[i * 3 + 1];
        color.m_blue = channels[i * 3 + 2];
    }
}

std::vector<std::string> CSaveManager::ListArmyPainterFiles() const
{
    std::vector<std::string> names;
    std::vector<std::string> listed;
    // The folder is created by the first scheme saved, so failing to list it simply means there
    // are no schemes.
    if (m_savesFolder.empty() || !ListFolder(m_savesFolder + "\\" + ARMY_PAINTER_FOLDER, listed))
        return names;
    for (const std::string& name : listed)
    {
        if (names.size() == LIST_CAPACITY)
            break;
        if (name.size() <= SCHEME_NAME_LIMIT && !name.ends_with(".tmp"))
            names.push_back(name);
    }
    return names;
}
