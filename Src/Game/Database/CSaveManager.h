#pragma once  // Src/Game/Database/CSaveManager.h
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CDataSheetManager;
class CSaveGame;
class DataSheet_ArmyColor;
class ISaveGameHost;

// Everything the game writes for the player: profiles (folders of "<user folder>\Profiles"), their saved games,
// codex progress and army-painter colours, all in the profile's "Saves" folder. Keeps the current profile, the
// profile list and the current profile's save list (newest first). Every name an operation takes becomes one path
// component and is checked first (profile and scheme names at most 31 bytes, save names 127); every file is
// written whole to a temporary file and renamed over the old one. While no profile is selected (after the
// current one was deleted) nothing is written. Main thread.
class CSaveManager
{
public:
    static constexpr std::size_t PROFILE_NAME_LIMIT = 31;
    static constexpr std::size_t SCHEME_NAME_LIMIT = 31;
    static constexpr std::size_t SAVE_NAME_LIMIT = 127;
    static constexpr std::size_t PATH_LIMIT = 511;
    static constexpr std::size_t LIST_CAPACITY = 128;
    static constexpr std::size_t ARMY_CHANNELS = 18;  // six colours of red, green, blue
    static constexpr std::int32_t SAVE_RESERVE = 4194304;
    static constexpr const char* DEFAULT_PROFILE = "Default";
    static constexpr const char* SAVE_EXTENSION = ".save";
    static constexpr const char* CODEX_FILE = "codex";
    static constexpr const char* ARMY_PAINTER_FOLDER = "ArmyPainter";
    // The action-failed codes a save posts.
    static constexpr std::int32_t CODE_CANT_SAVE_ON_FIGHT = 27;
    static constexpr std::int32_t CODE_SAVE_SUCCESS = 28;

    using ArmyChannels = std::array<float, ARMY_CHANNELS>;

    // Why a save was not written, for a page that tells the player.
    enum class SaveRefusal
    {
        None,
        NetworkGame,
        EmptyName,
        NameTooLong,
        NotAFileName,        // "." or ".."
        ForbiddenCharacter,  // a separator or a control character
        NoProfile,
        InFight,
        NotWritten  // no warband record, a path too long, a section or the file that could not be written
    };

    // Builds the profiles folder below userFolder, refreshes the profile list, creates and selects "Default".
    // sheets (not owned, outlives this) holds the official warband and the codex records; [opt] null: nothing is
    // read or written through it.
    CSaveManager(std::string userFolder, CDataSheetManager* sheets);
    ~CSaveManager();
    CSaveManager(const CSaveManager&) = delete;
    CSaveManager& operator=(const CSaveManager&) = delete;

    // The game above the data sheets; [opt] null (the default): no battle, no campaign, no events, no load hand-off.
    void SetHost(ISaveGameHost* host) { m_host = host; }
    ISaveGameHost* GetHost() const { return m_host; }

    // False for an invalid name. Any entry of that name (file or folder) counts as existing.
    bool ProfileExists(std::string_view name) const;
    // Creates the profile's saves folder with its parents, selects it, refreshes the profile list. False (one log
    // line, nothing changed) for an invalid name.
    bool CreateProfile(std::string_view name);
    // False for an invalid name or a profile that does not exist (nothing changed). Else the profile becomes the
    // current one, the official warband and the codex are reset, the save list refreshed and its codex read.
    bool SelectProfile(std::string_view name);
    // Deletes the profile's folder tree and clears the current profile name (whichever was current; the saves
    // folder is kept), refreshes the profile list. False for an invalid name or a missing profile.
    bool DeleteProfile(std::string_view name);
    void RefreshProfileList();
    void RefreshSaveList();
    // Deletes the folder and everything below it; links are removed, never followed. Nothing (false, one log line)
    // for a path that is not strictly inside the profiles folder. Failures on the way are ignored.
    bool DeleteFolderTree(const std::string& path) const;

    // Opens and checks the save, then resets and restores the official warband from it and hands the saved game
    // to the host. False (one log line, nothing changed) during a network game, for a refused file, a map that
    // does not resolve, or an official warband that fails its read.
    bool LoadGame(std::string_view saveName);
    // Reloads "CAMP_OfficialWarband.warband" from the database.
    void ResetOfficialWarband();

    // Writes "<saves>\<name>.save" from the named warband record. False, nothing posted: during a network game,
    // an invalid name, no profile, a missing record, a path over 511 characters, a script state that cannot be
    // saved (the file of that name is left as it was), a failed write. During a fight
    // false after posting code 27. Code 28 with the name only after the whole file was written. [opt] outRefusal:
    // why it was false (None when saved).
    bool Save(std::string_view saveName, const char* warbandRecordName, SaveRefusal* outRefusal = nullptr);
    // Reads and checks the save (see CSaveGame::FromImage); null with one log line when it cannot be opened, is
    // over 64 MB (not read), or is refused.
    std::unique_ptr<CSaveGame> OpenSave(std::string_view saveName) const;

    // The codex file: the faction list, the chapter list, the gallery and the challenge map list in the tagged
    // form, those the database holds. SaveCodex is false (one log line) without a profile or when the write fails.
    bool SaveCodex();
    // Reads each part into the record whose class id it carries (a part whose record is missing into a throw-away
    // one), stopping, logged, at an unknown class id or a damaged part. Nothing for a missing file.
    void LoadCodex();
    // The four records back to the database's state.
    void ResetCodex();

    // "<saves>\ArmyPainter\<name>": 18 float32. Save creates the folder; false (one log line) for an invalid name,
    // one ending in ".tmp", no profile or a failed write.
    bool SaveArmyPainterColors(std::string_view name, const ArmyChannels& channels);
    // Fills the channels the file holds (whole float32 values, at most 18); the others are left as they are.
    // False for an invalid name or a missing file.
    bool LoadArmyPainterColors(std::string_view name, ArmyChannels& channels) const;
    // Sets all 18 channels of the record to -1.0, then to what the file holds.
    void LoadArmyColor(DataSheet_ArmyColor& record, std::string_view name) const;
    // The army-painter folder's entries in name order, at most 128; names longer than 31 bytes and leftover
    // ".tmp" files are skipped.
    std::vector<std::string> ListArmyPainterFiles() const;

    const std::string& GetProfilesFolder() const { return m_profilesFolder; }
    const std::string& GetSavesFolder() const { return m_savesFolder; }
    const std::string& GetCurrentProfile() const { return m_currentProfile; }
    const std::vector<std::string>& GetSaveList() const { return m_saveList; }
    const std::vector<std::string>& GetProfileList() const { return m_profileList; }

private:
    std::string ProfileFolder(std::string_view name) const;
    std::string SavesFolderOf(std::string_view name) const;
    std::string SavePath(std::string_view saveName) const;
    // False (one log line) while no profile is selected.
    bool HasProfile(const char* operation) const;
    // The file image; empty when a section cannot be written.
    std::vector<std::uint8_t> BuildSave(class DataSheet_WarBand& record, bool inBattle) const;

    std::string m_profilesFolder;
    std::string m_savesFolder;
    std::string m_currentProfile;
    std::vector<std::string> m_saveList;
    std::vector<std::string> m_profileList;
    CDataSheetManager* m_sheets = nullptr;
    ISaveGameHost* m_host = nullptr;
};
