#pragma once  // Src/Game/Config/CGameConfig.h
#include "Config/ConfigSections.h"
#include "Config/VideoPresets.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TiXmlElement;

// Every user setting, loaded from the user folder's "Config.xml" (TinyXML). The shipped "Data/Config.xml" gives
// the revision: a user file of another revision, or none, is replaced by the shipped one and counts as a first
// run. The live configuration is reached through Get; the options screens edit the working copy, which
// CGame::ApplyConfig commits. Main thread only.
//
// The sections are public: other subsystems read them directly, and only the working copy, CGame::ApplyConfig,
// the first-run preset choice and the options screen change them.
class CGameConfig
{
public:
    // Section mask bits of ReadFrom. 8 selects nothing.
    static constexpr std::uint32_t SECTION_RESOLUTION = 1;
    static constexpr std::uint32_t SECTION_KEYS = 2;
    static constexpr std::uint32_t SECTION_NETWORK = 4;
    static constexpr std::uint32_t SECTION_SOUNDS = 16;
    static constexpr std::uint32_t SECTION_PROFILE = 32;
    static constexpr std::uint32_t SECTION_GAME = 64;
    static constexpr std::uint32_t SECTION_ALL = 127;

    static constexpr std::size_t KEY_BINDING_COUNT = 27;
    // Longest profile name and multiplayer name, in characters; network texts are bounded in bytes.
    static constexpr std::size_t MAX_NAME_CHARACTERS = 127;
    static constexpr std::size_t MAX_NETWORK_TEXT_BYTES = 127;
    // Width and height above this are absurd and go back to their default.
    static constexpr std::int32_t MAX_SCREEN_SIZE = 16384;
    // Larger configuration files are refused unread.
    static constexpr std::size_t MAX_FILE_BYTES = 1 << 20;
    static constexpr const char* DEFAULT_SERVER_HOST = "127.0.0.1";

    // The live configuration: built and initialised (Init with the current folder and the user folder) on the
    // first call, never destroyed before the process ends. The process entry calls it before anything else reads
    // settings.
    static CGameConfig& Get();
    // The working copy: a copy of the live configuration made on the first call and never refreshed afterwards.
    static CGameConfig& GetWorkingCopy();

    // Every setting at its default, revision 0, not a first run, every key unbound, no user folder, language "en".
    CGameConfig();

    // The live start-up: Init("", FindLiveUserFolder()).
    void Init();
    // The user folder of the live configuration: $VARNHOLD_USER_DIR when set and not empty, else the documents
    // folder + "/Varnhold", trailing separators removed. Reads no file, so the process entry can install the
    // crash handler before the configuration is read. Any thread.
    static std::string FindLiveUserFolder();
    // Start-up loading: the video presets and thresholds from <gameFolder>/Data/DefaultConfigs, the language from
    // <gameFolder>/lang ("en" when <gameFolder>/Data/Localization holds no "*_<code>.db" of it, one log line),
    // the revision from <gameFolder>/Data/Config.xml, then the user's <userFolder>/Config.xml, whose "Lang" (the
    // options screen's choice) replaces the lang file's language by the same rule (created from the
    // shipped file on a first run or a revision change; created with the defaults when even that cannot be read,
    // and rewritten when a value was missing or out of range). A user file that does not parse, is larger than
    // MAX_FILE_BYTES or nested deeper than the XML loader allows is first renamed to "Config.xml.bad" (one log
    // line naming it; when it cannot be moved nothing is written over it) and counts as a first run. Every file
    // is read through Common::LoadXmlFile. An empty gameFolder means the current folder. The user folder is
    // created when missing. Failures are logged by who meets them and leave defaults; nothing here fails as a
    // whole.
    void Init(const std::string& gameFolder, const std::string& userFolder);

    // Reads the sections of the mask (SECTION_*) from the root element ("Config"; null reads every element as
    // missing), the "Resolution" section into video instead of this configuration's when video is not null. A
    // missing element takes its default; an element without text takes its default and counts as present. A
    // number that does not parse, is negative or not finite takes its default (one log line); sizes and ports
    // out of range take their default (one log line); the qualities, MaxMipSkip and Gamma are clamped to their
    // range. Each of these counts as a change. Booleans are true only for "true"; texts longer than their bound
    // are cut (a change); a key without a code 0 ... 143 takes its default code and counts as missing. True when
    // every element read was present and nothing had to be changed.
    bool ReadFrom(const TiXmlElement* root, std::uint32_t sections, ConfigVideo* video);

    // Appends "Resolution", "Keys", "Sounds", "Network", "Profil", "Game" and "Lang" with every setting.
    void SaveTo(TiXmlElement& root) const;

    // Writes this configuration atomically to <user folder>/Config.xml: root "Config" with its "revision", then
    // SaveTo. False, with the old file untouched and one log line, when it cannot be written.
    bool Save() const;

    // The user's language: two lower-case letters (they become part of file names). False, nothing changed and
    // one log line, for anything else.
    bool SetLanguage(std::string_view code);
    const char* GetLanguage() const { return m_language.data(); }
    // The options screen's language: the first two characters of text (a shorter text whole). False, nothing
    // changed and one log line, when they are not one or two lower-case letters (the code becomes part of paths).
    bool SetLanguagePrefix(std::string_view text);

    // The working copy's 27 key bindings := the live ones.
    static void ResetWorkingKeyBindings();
    // The live configuration's default-profile flag and profile name := the working copy's.
    static void CommitWorkingProfile();

    std::int32_t GetRevision() const { return m_revision; }
    bool IsFirstRun() const { return m_firstRun; }
    // For test programs, before the first Get: the live configuration then never counts as a first run, whatever
    // its user folder holds (its start-up would run the graphics auto-detection). Other instances are untouched.
    static void SetLiveFirstRunIgnored(bool ignored);
    // UTF-8, no trailing separator; empty before Init.
    const std::string& GetUserFolder() const { return m_userFolder; }
    // <user folder>/Config.xml.
    std::string GetConfigPath() const;
    const VideoPresetTable& GetVideoPresets() const { return m_videoPresets; }

    ConfigVideo m_video;
    std::array<KeyBinding, KEY_BINDING_COUNT> m_keys;
    ConfigNetwork m_network;
    ConfigSounds m_sounds;
    ConfigProfile m_profile;
    ConfigGameOptions m_game;

private:
    void LoadVideoPresets(const std::string& dataFolder);
    void LoadLanguage(const std::string& path, const std::string& dataFolder);
    // The user file's "Lang", when it holds text.
    void LoadSavedLanguage(const TiXmlElement* root, const std::string& dataFolder);
    // code becomes the language when it is two lower-case letters of a language the data has texts for ("en"
    // always); otherwise one log line naming source and the language stays.
    void TakeLanguage(std::string_view code, const std::string& source, const std::string& dataFolder);
    void InstallShippedFile(const std::string& shippedPath);

    std::int32_t m_revision = 0;
    bool m_firstRun = false;
    std::string m_userFolder;
    std::array<char, 3> m_language = {'e', 'n', '\0'};
    VideoPresetTable m_videoPresets;
};

// Parses the text of a key element: blanks are removed, the rest is split at "+", and each part is "ctrl", "alt"
// or "shift" (any letter case), setting that modifier, or a decimal key code 0 ... 144 (the last one wins). Other
// parts are ignored with one log line. No code gives KeyBinding::CODE_NONE. Any thread.
KeyBinding ParseKeyBinding(std::string_view text);
