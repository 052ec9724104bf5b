/*
 * Loads, repairs and saves the game's settings. Init reads the video presets and the
 * installation's language, compares the user's file with the shipped revision and replaces it when
 * they differ, then parses it. ReadFrom fills the sections through CSectionReader, which puts a
 * default or a limited value wherever the file offers nothing usable and reports that; an
 * incomplete read makes Init save the repaired settings. Get builds the live configuration on
 * first use, and GetWorkingCopy copies it once for editing, after which changes move between the
 * two only by explicit calls.
 */
#include "Config/CGameConfig.h"

#include "Common/AtomicFile.h"
#include "Common/DebugOutput.h"
#include "Common/NumberText.h"
#include "Common/Path.h"
#include "Common/XmlFile.h"
#include "Platform/Win32/Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <tinyxml.h>

namespace
{
// Ties an element of the Keys section to its slot in m_keys and to the code used when the file
// gives none. Both reading and saving walk this table, so a binding added here is covered by both.
struct KeyElement
{
    const char* name;
    std::size_t index;
    std::int32_t defaultCode;
};

// In the order the file holds them; the index is the binding's place in CGameConfig::m_keys.
constexpr KeyElement KEY_ELEMENTS[CGameConfig::KEY_BINDING_COUNT] = {
    {"Attack", 0, 32},
    {"StopAction", 9, 33},
    {"PickUp", 1, 12},
    {"SwapWeaponSlot", 11, 31},
    {"Move", 10, 11},
    {"Skill1", 2, 10},
    {"Skill2", 3, 35},
    {"Skill3", 4, 14},
    {"Skill4", 5, 26},
    {"Skill5", 6, 28},
    {"Skill6", 7, 13},
    {"Pause", 8, 71},
    {"SelectAllUnits", 12, 25},
    {"MiniMap", 13, 22},
    {"UnitSheet", 14, 18},
    {"PosMode", 15, 23},
    {"CharacWindow", 16, 24},
    {"CameraUp", 17, 105},
    {"CameraDown", 18, 106},
    {"CameraLeft", 19, 103},
    {"CameraRight", 20, 104},
    {"SelectUnit1", 21, 36},
    {"SelectUnit2", 22, 37},
    {"SelectUnit3", 23, 38},
    {"SelectUnit4", 24, 39},
    {"SuppActionList", 25, 102},
    {"ChangeActionListMode", 26, 101},
};

// An empty folder gives the bare name rather than a path starting with a slash: an empty game
// folder yields "Data", not "/Data".
std::string JoinPath(const std::string& folder, const char* name)
{
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

std::string_view Trim(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsContinuationByte(char c)
{
    // UTF-8 continuation bytes have the top bits 10. In a two-byte character C3 A9, A9 masked with
    // C0 gives 80 and matches, while the leading C3 gives C0 and does not.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The text cut to at most maxBytes bytes, never inside a UTF-8 sequence.
std::string CutToBytes(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    // text[length] is the first byte cut off. While it is a continuation byte the cut lies inside
    // a character, so it moves back: "a" followed by C3 A9, cut to 2 bytes, steps back to 1 and
    // leaves "a".
    std::size_t length = maxBytes;
    while (length > 0 && IsContinuationByte(text[length]))
        --length;
    return std::string(text.substr(0, length));
}

// The text cut to at most maxCharacters UTF-8 characters.
std::string CutToCharacters(std::string_view text, std::size_t maxCharacters)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Only leading bytes count, and the cut is made where one character too many begins, so
        // the last kept character stays whole. For "éab" and a limit of 2 it stops at byte 3 and
        // returns "éa".
        if (!IsContinuationByte(text[i]) && characters++ == maxCharacters)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

// The whole trimmed text must be a number, so "0.5x" is refused. from_chars ignores the C locale,
// so the decimal sign is a point everywhere. It also accepts "inf" and "nan", which callers have
// to deal with themselves.
std::optional<float> ParseFloat(std::string_view text)
{
    text = Trim(text);
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Reads the elements of one section. Every read notes in complete whether the element was present and its value
// fit its kind and range. A missing section reads every element as missing.
class CSectionReader
{
public:
    // complete is held by reference and only ever set to false, so readers of several sections can
    // share one flag. It must outlive the reader, as must the document that root belongs to.
    CSectionReader(const TiXmlElement* root, const char* section, bool& complete)
        : m_section(root != nullptr ? root->FirstChildElement(section) : nullptr), m_sectionName(section),
          m_complete(complete)
    {
    }

    // The element's text, or nullopt when it is missing (noted) or has no text (the default, not noted).
    std::optional<std::string_view> Text(const char* name)
    {
        const TiXmlElement* element = m_section != nullptr ? m_section->FirstChildElement(name) : nullptr;
        if (element == nullptr)
        {
            m_complete = false;
            return std::nullopt;
        }
        const char* text = element->GetText();
        if (text == nullptr || Trim(text).empty())
            return std::nullopt;
        // The view points into the document's own text and is not trimmed; the readers that need
        // trimmed text do that themselves.
        return std::string_view(text);
    }

    void Unsigned(const char* name, std::int32_t& out, std::int32_t defaultValue, std::uint32_t maxValue,
        std::uint32_t minValue = 0)
    {
        // Assigned first, so each early return below leaves a usable value in out.
        out = defaultValue;
        const auto text = Text(name);
        if (!text)
            return;
        const auto value = Common::ParseUnsignedAutoBase(*text);
        // Out of range is treated like unreadable: port 0 with limits 1 to 65535 gives the default
        // and is not brought up to 1.
        if (!value || *value < minValue || *value > maxValue)
        {
            Common::DebugPrint("Config: %s/%s \"%.*s\" is not a number in %u ... %u, using %d\n", m_sectionName, name,
                static_cast<int>(text->size()), text->data(), minValue, maxValue, defaultValue);
            m_complete = false;
            return;
        }
        out = static_cast<std::int32_t>(*value);
    }

    // An unsigned value whose larger values are brought down to maxValue (a range change, not an error).
    void ClampedUnsigned(const char* name, std::int32_t& out, std::int32_t defaultValue, std::int32_t maxValue)
    {
        out = defaultValue;
        const auto text = Text(name);
        if (!text)
            return;
        const auto value = Common::ParseUnsignedAutoBase(*text);
        if (!value)
        {
            Common::DebugPrint("Config: %s/%s \"%.*s\" is not a number, using %d\n", m_sectionName, name,
                static_cast<int>(text->size()), text->data(), defaultValue);
            m_complete = false;
            return;
        }
        // Compared as unsigned, before the narrowing cast, so a huge number cannot turn negative
        // and slip through. A ShadowQuality of 7 with a limit of 3 becomes 3, and the cleared flag
        // gets the corrected value saved.
        if (*value > static_cast<std::uint32_t>(maxValue))
        {
            out = maxValue;
            m_complete = false;
            return;
        }
        out = static_cast<std::int32_t>(*value);
    }

    void Float(const char* name, float& out, float defaultValue)
    {
        out = defaultValue;
        const auto text = Text(name);
        if (!text)
            return;
        const auto value = ParseFloat(*text);
        // The finite check is needed because ParseFloat lets infinity and NaN through.
        if (!value || !std::isfinite(*value))
        {
            Common::DebugPrint("Config: %s/%s \"%.*s\" is not a finite number, using %f\n", m_sectionName, name,
                static_cast<int>(text->size()), text->data(), static_cast<double>(defaultValue));
            m_complete = false;
            return;
        }
        out = *value;
    }

    void Bool(const char* name, bool& out, bool defaultValue)
    {
        out = defaultValue;
        const auto text = Text(name);
        // Exactly "true" counts as true; other text, such as "True" or "1", reads as false and is
        // not noted as incomplete.
        if (text)
            out = Trim(*text) == "true";
    }

    void String(const char* name, std::string& out, const char* defaultValue, std::size_t maxBytes,
        std::size_t maxCharacters)
    {
        out = defaultValue;
        const auto text = Text(name);
        if (!text)
            return;
        // A character limit of 0 selects the byte limit. Names are limited in characters, network
        // texts in bytes.
        out = maxCharacters != 0 ? CutToCharacters(*text, maxCharacters) : CutToBytes(*text, maxBytes);
        // A shortened text marks the read as incomplete, so the cut version replaces the long one
        // in the file.
        if (out.size() != text->size())
            m_complete = false;
    }

private:
    const TiXmlElement* m_section;
    const char* m_sectionName;
    bool& m_complete;
};

// Every configuration file is read through the game's XML loader, within the configuration's own size limit.
Common::XmlLoadResult LoadXml(const std::string& path, TiXmlDocument& document)
{
    Common::XmlLimits limits;
    limits.maxBytes = CGameConfig::MAX_FILE_BYTES;
    return Common::LoadXmlFile(path, document, "Config", limits);
}

// A user file that cannot be read is never overwritten unseen: it moves to "<file>.bad" (one rename, which also
// replaces an older one) before anything is written in its place. False when it could not be moved.
bool KeepAside(const std::string& path, Common::XmlLoadResult why)
{
    const std::string resolved = ::Win32::ResolvePath(path);
    const std::string aside = resolved + ".bad";
    // On failure the file stays where it is, and the false result keeps Init from saving over it.
    if (std::rename(resolved.c_str(), aside.c_str()) != 0)
    {
        Common::DebugPrint("Config: %s (%s) cannot be moved to %s: %s; it is left as it is and not overwritten\n",
            resolved.c_str(), Common::ToString(why), aside.c_str(), std::strerror(errno));
        return false;
    }
    Common::DebugPrint("Config: %s (%s) is kept as %s; the defaults are written in its place\n", resolved.c_str(),
        Common::ToString(why), aside.c_str());
    return true;
}

// Whether the data folder holds a text database of the language ("<db>_<code>.db" in "Localization").
bool HasTextData(const std::string& dataFolder, const char* code)
{
    // For "fr" the ending is "_fr.db", so any regular file with a name such as "menu_fr.db" is
    // enough.
    const std::string ending = std::string("_") + code + ".db";
    std::error_code error;
    std::filesystem::directory_iterator it(::Win32::ResolvePath(JoinPath(dataFolder, "Localization")), error);
    // The error_code overloads do not throw. A missing or unreadable folder sets error, ends the
    // loop and counts as holding no texts.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
    {
        if (it->path().filename().string().ends_with(ending) && it->is_regular_file(error))
            return true;
    }
    return false;
}

// Returns the bytes unchanged. ok tells an empty file, which is fine, from a failure, which also
// returns an empty string, so callers must check it.
std::string ReadWholeFile(const std::string& path, bool& ok)
{
    ok = false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::Win32::FileOpen(path, "rb"), &std::fclose);
    if (!file)
        return {};
    std::string bytes;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0)
    {
        // Tested before appending, so no more than the limit is ever held in memory. ok is still
        // false here.
        if (bytes.size() + got > CGameConfig::MAX_FILE_BYTES)
            return {};
        bytes.append(chunk, got);
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    ok = !std::ferror(file.get());
    return bytes;
}

void AddText(TiXmlElement& section, const char* name, const std::string& text)
{
    // An empty text still writes its element. On the next read it is then present without text,
    // which gives the default without marking the file incomplete.
    TiXmlElement element(name);
    if (!text.empty())
        element.InsertEndChild(TiXmlText(text.c_str()));
    section.InsertEndChild(element);
}

void AddUnsigned(TiXmlElement& section, const char* name, std::int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(value));
    AddText(section, name, text);
}

void AddFloat(TiXmlElement& section, const char* name, float value)
{
    // Fixed with six decimals, as "%f" writes it, but independent of the C locale.
    char text[64];
    // The end passed leaves one byte for the terminator, which to_chars does not write. The
    // longest float in this form has a sign, 39 digits, a point and 6 decimals, 47 characters in
    // all, so the buffer is large enough. 0.5 becomes "0.500000".
    const auto result = std::to_chars(text, text + sizeof(text) - 1, value, std::chars_format::fixed, 6);
    *result.ptr = '\0';
    AddText(section, name, text);
}

void AddBool(TiXmlElement& section, const char* name, bool value)
{
    AddText(section, name, value ? "true" : "false");
}

// Two lower-case ASCII letters: the code becomes part of file names.
bool IsLanguageCode(std::string_view code)
{
    // Compares plain character ranges, so the result does not depend on the locale, and separators
    // or dots can never get into a file name through the code.
    const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
    return code.size() == 2 && isLower(code[0]) && isLower(code[1]);
}

std::string WithoutTrailingSeparators(std::string folder)
{
    // Stops at one character so that a root folder "/" stays what it is; "saves//" becomes
    // "saves".
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder;
}
}

// A non-empty environment variable takes precedence over the documents folder. Set but empty
// counts as not set.
std::string CGameConfig::FindLiveUserFolder()
{
    const char* overrideFolder = std::getenv("VARNHOLD_USER_DIR");
    if (overrideFolder != nullptr && overrideFolder[0] != '\0')
        return WithoutTrailingSeparators(overrideFolder);
    return WithoutTrailingSeparators(::Win32::GetDocumentsFolder() + "/Varnhold");
}

namespace
{
// Read once, while Get builds the live configuration, so it has to be set before the first call of
// Get; a later change has no effect.
bool s_liveFirstRunIgnored = false;
}

void CGameConfig::SetLiveFirstRunIgnored(bool ignored)
{
    s_liveFirstRunIgnored = ignored;
}

CGameConfig& CGameConfig::Get()
{
    // The lambda runs once, on the first call, so all the file work of Init happens there. The
    // flag is applied after Init, which sets m_firstRun itself.
    static CGameConfig s_live = [] {
        CGameConfig config;
        config.Init();
        if (s_liveFirstRunIgnored)
            config.m_firstRun = false;
        return config;
    }();
    return s_live;
}

CGameConfig& CGameConfig::GetWorkingCopy()
{
    // Copied on the first call only. Later changes to the live configuration do not show up here
    // unless they are copied over explicitly.
    static CGameConfig s_workingCopy = Get();
    return s_workingCopy;
}

CGameConfig::CGameConfig()
{
    // The same host ReadFrom falls back to for these two elements, so a configuration that was
    // never read agrees with one read from an empty file.
    m_network.connectivityServerAddress = DEFAULT_SERVER_HOST;
    m_network.lobbyAddress = DEFAULT_SERVER_HOST;
}

void CGameConfig::Init()
{
    // With an empty game folder the data is looked up under the relative paths "Data" and "lang".
    Init("", FindLiveUserFolder());
}

void CGameConfig::Init(const std::string& gameFolder, const std::string& userFolder)
{
    const std::string dataFolder = JoinPath(gameFolder, "Data");
    // Presets and language need only the game folder. The installation's language has to be set
    // before the user's file is read, because it is what remains when the saved one is refused.
    LoadVideoPresets(dataFolder);
    LoadLanguage(JoinPath(gameFolder, "lang"), dataFolder);

    m_userFolder = WithoutTrailingSeparators(userFolder);
    // False when the folder exists already; one that cannot be made shows up as a failed save below.
    auto folder = std::make_unique<Common::PathBuffer>();
    folder->Set(::Win32::ResolvePath(m_userFolder).c_str());
    Common::CreateDirectoryRecursive(*folder);

    const std::string shippedPath = JoinPath(dataFolder, "Config.xml");
    // Stays 0 when the shipped file is missing, so a user file must then carry revision 0 to be
    // kept.
    m_revision = 0;
    {
        TiXmlDocument shipped;
        const Common::XmlLoadResult result = LoadXml(shippedPath, shipped);
        if (result == Common::XmlLoadResult::Ok)
        {
            const TiXmlElement* root = shipped.FirstChildElement("Config");
            if (root == nullptr || root->QueryIntAttribute("revision", &m_revision) != TIXML_SUCCESS)
            {
                m_revision = 0;
                Common::DebugPrint("Config: %s has no revision\n", shippedPath.c_str());
            }
        }
        else if (result == Common::XmlLoadResult::NotFound)
        {
            Common::DebugPrint("Config: shipped %s not found, revision 0\n", shippedPath.c_str());
        }
    }

    // A user file that opens but cannot be read (it does not parse, is too large or too deep) is kept aside and
    // the defaults take its place below, without the shipped file: the user's revision is unknown.
    const std::string userPath = GetConfigPath();
    bool install = false;
    bool unreadable = false;
    bool writable = true;
    {
        TiXmlDocument user;
        const Common::XmlLoadResult result = LoadXml(userPath, user);
        if (result == Common::XmlLoadResult::Ok)
        {
            const TiXmlElement* root = user.FirstChildElement("Config");
            int userRevision = 0;
            // Any difference replaces the file, not just an older revision: user revision 5
            // against shipped revision 4 is replaced too. A missing root or revision counts as
            // different.
            install = root == nullptr || root->QueryIntAttribute("revision", &userRevision) != TIXML_SUCCESS ||
                      userRevision != m_revision;
            if (install)
                Common::DebugPrint("Config: %s is not of revision %d, replaced\n", userPath.c_str(), m_revision);
        }
        else if (result == Common::XmlLoadResult::NotFound)
        {
            // No user file yet: the normal first run, which installs the shipped one.
            install = true;
        }
        else
        {
            // install stays false here, so the shipped file is not copied. The read below is
            // skipped as well, even if the file could not be moved away.
            unreadable = true;
            writable = KeepAside(userPath, result);
        }
    }
    m_firstRun = install;
    if (install)
        InstallShippedFile(shippedPath);

    // Loaded again, since the file on disk may just have been replaced or removed.
    TiXmlDocument user;
    const bool parsed = !unreadable && LoadXml(userPath, user) == Common::XmlLoadResult::Ok;
    // Also a first run when there was nothing to parse, so a file set aside or a failed
    // installation counts as one.
    m_firstRun = m_firstRun || !parsed;
    // root points into user, so the document must stay alive until ReadFrom has returned. A null
    // root makes every section read as missing.
    const TiXmlElement* root = parsed ? user.FirstChildElement("Config") : nullptr;
    // The language the options screen saved takes over from the installation's "lang" file at the next start:
    // the text manager takes its language once, at start-up.
    LoadSavedLanguage(root, dataFolder);
    // ReadFrom must stay the left operand: it fills the settings, and with writable tested first
    // they would not be read at all when the file could not be moved. The language is taken before
    // this, because Save writes it too.
    if (!ReadFrom(root, SECTION_ALL, nullptr) && writable)
        Save();
}

// The shipped file replaces the user's in one atomic step. When it cannot, the user's old file goes, so an
// outdated file is never read: the defaults are saved instead.
void CGameConfig::InstallShippedFile(const std::string& shippedPath)
{
    bool readable = false;
    const std::string shipped = ReadWholeFile(shippedPath, readable);
    // The bytes are copied as they are, without parsing and printing them again, so the user's
    // file starts out identical to the shipped one.
    if (readable && Common::WriteFileAtomically(GetConfigPath(), shipped))
        return;
    const std::string userPath = ::Win32::ResolvePath(GetConfigPath());
    // A file that is already gone is the wanted result, and the usual one on a first run, so only
    // other errors are reported.
    if (std::remove(userPath.c_str()) != 0 && errno != ENOENT)
        Common::DebugPrint("error : %d\n", errno);
}

void CGameConfig::LoadVideoPresets(const std::string& dataFolder)
{
    for (int i = 0; i < VIDEO_PRESET_COUNT; ++i)
    {
        char name[64];
        // The index is padded to two digits: preset 3 is read from "Config_03.xml".
        std::snprintf(name, sizeof(name), "DefaultConfigs/Config_%02i.xml", i);
        const std::string path = JoinPath(dataFolder, name);
        TiXmlDocument document;
        const TiXmlElement* root = nullptr;
        const Common::XmlLoadResult result = LoadXml(path, document);
        if (result == Common::XmlLoadResult::Ok)
            root = document.FirstChildElement("Config");
        else if (result == Common::XmlLoadResult::NotFound)
            Common::DebugPrint("Config: preset %s not found, using the defaults\n", path.c_str());
        // Passing the preset's address keeps m_video untouched. The result is ignored because
        // presets are never written back, and a null root simply fills the preset with defaults.
        // This has to happen while document, which owns root, is in scope.
        ReadFrom(root, SECTION_RESOLUTION, &m_videoPresets.presets[static_cast<std::size_t>(i)]);
    }
    // Put in place before the list is read, so there are thresholds even if the file provides
    // none.
    m_videoPresets.thresholds = VideoPresetTable::BUILT_IN_THRESHOLDS;
    m_videoPresets.LoadThresholds(JoinPath(dataFolder, "DefaultConfigs/CfgBandwidth.lst"));
}

void CGameConfig::LoadLanguage(const std::string& path, const std::string& dataFolder)
{
    // The fallback when the file is missing or its code is refused, since TakeLanguage leaves
    // m_language alone on refusal.
    m_language = {'e', 'n', '\0'};
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::Win32::FileOpen(path, "rb"), &std::fclose);
    if (!file)
        return;
    // Only the first two bytes matter, so a line break after the code does no harm. A shorter file
    // gives a shorter view, which fails the two-letter check.
    char code[2] = {};
    const std::size_t got = std::fread(code, 1, sizeof(code), file.get());
    TakeLanguage(std::string_view(code, got), path, dataFolder);
}

void CGameConfig::LoadSavedLanguage(const TiXmlElement* root, const std::string& dataFolder)
{
    // Lang sits directly under the root, outside the sections. If it is missing or empty, the
    // language taken from the installation stays.
    const TiXmlElement* element = root != nullptr ? root->FirstChildElement("Lang") : nullptr;
    const char* text = element != nullptr ? element->GetText() : nullptr;
    if (text != nullptr)
        TakeLanguage(Trim(text), GetConfigPath(), dataFolder);
}

// Replaces the language only when the code is well formed and the data has texts for it; otherwise
// the one set before stays in use. source serves only for the messages.
void CGameConfig::TakeLanguage(std::string_view code, const std::string& source, const std::string& dataFolder)
{
    if (!IsLanguageCode(code))
    {
        Common::DebugPrint("Config: %s holds no two-letter language code, using %s\n", source.c_str(),
            m_language.data());
        return;
    }
    // The third character terminates the code, so data() can be used as a C string.
    const std::array<char, 3> language = {code[0], code[1], '\0'};
    // Every text would be missing in a language the data has no texts for.
    if (std::string_view(language.data()) != "en" && !HasTextData(dataFolder, language.data()))
    {
        Common::DebugPrint("Config: %s names language %s, for which %s/Localization holds no texts; using %s\n",
            source.c_str(), language.data(), dataFolder.c_str(), m_language.data());
        return;
    }
    m_language = language;
}

// Changes the value in memory only, and does not look for texts in that language. Once saved, the
// code goes through that check in TakeLanguage at the next start.
bool CGameConfig::SetLanguage(std::string_view code)
{
    if (!IsLanguageCode(code))
    {
        Common::DebugPrint("Config: language \"%.*s\" is not two lower-case letters\n", static_cast<int>(code.size()),
            code.data());
        return false;
    }
    m_language = {code[0], code[1], '\0'};
    return true;
}

bool CGameConfig::SetLanguagePrefix(std::string_view text)
{
    // Only the first two characters are looked at: "english" gives "en", and "f" gives "f"
    // followed by terminators.
    const std::string_view prefix = text.substr(0, 2);
    // The empty case needs its own test because all_of is true for an empty range.
    const bool letters = !prefix.empty() && std::all_of(prefix.begin(), prefix.end(),
                                                         [](char c) { return c >= 'a' && c <= 'z'; });
    if (!letters)
    {
        Common::DebugPrint("Config: language \"%.*s\" is not one or two lower-case letters\n",
            static_cast<int>(prefix.size()), prefix.data());
        return false;
    }
    m_language = {prefix[0], prefix.size() > 1 ? prefix[1] : '\0', '\0'};
    return true;
}

// Drops key changes made in the working copy by copying the live bindings over them; its other
// settings stay as edited.
void CGameConfig::ResetWorkingKeyBindings()
{
    GetWorkingCopy().m_keys = Get().m_keys;
}

void CGameConfig::CommitWorkingProfile()
{
    // Only these two profile fields reach the live configuration, and only in memory. Writing them
    // to disk takes a separate Save.
    const CGameConfig& working = GetWorkingCopy();
    Get().m_profile.defaultProfile = working.m_profile.defaultProfile;
    Get().m_profile.profileName = working.m_profile.profileName;
}

std::string CGameConfig::GetConfigPath() const
{
    return JoinPath(m_userFolder, "Config.xml");
}

// Reads the sections chosen by the bit mask; the others keep their values. A null root is allowed
// and makes each chosen section read as missing. The result is true only when every element read
// was present and acceptable, which tells Init whether the file needs rewriting. video, when
// given, receives the Resolution section in place of m_video.
bool CGameConfig::ReadFrom(const TiXmlElement* root, std::uint32_t sections, ConfigVideo* video)
{
    bool complete = true;
    if ((sections & SECTION_RESOLUTION) != 0)
    {
        ConfigVideo& target = video != nullptr ? *video : m_video;
        // A freshly built structure supplies the defaults, so they are defined in one place and do
        // not depend on what target held before.
        const ConfigVideo defaults;
        CSectionReader reader(root, "Resolution", complete);
        reader.Unsigned("Width", target.width, defaults.width, MAX_SCREEN_SIZE);
        reader.Unsigned("Height", target.height, defaults.height, MAX_SCREEN_SIZE);
        reader.Bool("Fullscreen", target.fullscreen, defaults.fullscreen);
        reader.Bool("VSync", target.vsync, defaults.vsync);
        // Read by hand because Gamma treats bad values differently from Float: a number outside 0
        // to 1 is limited, not replaced by the default.
        if (const auto text = reader.Text("Gamma"))
        {
            const auto value = ParseFloat(*text);
            if (!value)
            {
                Common::DebugPrint("Config: Resolution/Gamma \"%.*s\" is not a number, using %f\n",
                    static_cast<int>(text->size()), text->data(), static_cast<double>(defaults.gamma));
                target.gamma = defaults.gamma;
                complete = false;
            }
            else
            {
                // NaN is handled first, as clamp cannot order it, and becomes 1. A value of 1.4
                // also becomes 1, and -0.2 becomes 0; the comparison below notes the change so
                // that it gets saved.
                target.gamma = std::isnan(*value) ? 1.0f : std::clamp(*value, 0.0f, 1.0f);
                if (std::isnan(*value) || target.gamma != *value)
                    complete = false;
            }
        }
        else
        {
            // Text has already noted a missing element; one that is present but empty takes the
            // default silently.
            target.gamma = defaults.gamma;
        }
        reader.ClampedUnsigned("ShadowQuality", target.shadowQuality, defaults.shadowQuality, 3);
        reader.Bool("WaterReflect", target.waterReflect, defaults.waterReflect);
        reader.Bool("Deferred", target.deferred, defaults.deferred);
        reader.ClampedUnsigned("GroundQuality", target.groundQuality, defaults.groundQuality, 2);
        reader.ClampedUnsigned("TextureQuality", target.textureQuality, defaults.textureQuality, 2);
        reader.ClampedUnsigned("LandscapeQuality", target.landscapeQuality, defaults.landscapeQuality, 1);
        reader.ClampedUnsigned("LightQuality", target.lightQuality, defaults.lightQuality, 1);
        reader.Bool("SoftShadow", target.softShadow, defaults.softShadow);
        reader.Bool("FXAA", target.fxaa, defaults.fxaa);
        reader.ClampedUnsigned("MaxMipSkip", target.maxMipSkip, defaults.maxMipSkip, 4);
    }
    if ((sections & SECTION_KEYS) != 0)
    {
        CSectionReader reader(root, "Keys", complete);
        for (const KeyElement& key : KEY_ELEMENTS)
        {
            KeyBinding& binding = m_keys[key.index];
            const auto text = reader.Text(key.name);
            // A missing or empty element takes the same path as a text without a usable code, such
            // as "Ctrl" alone, and ends in the default code below.
            const KeyBinding parsed = text ? ParseKeyBinding(*text) : KeyBinding();
            // No code counts as missing: only the code goes back to its default, the modifiers stay as they were.
            if (parsed.code == KeyBinding::CODE_NONE)
            {
                binding.code = key.defaultCode;
                complete = false;
            }
            else
            {
                binding = parsed;
            }
        }
    }
    if ((sections & SECTION_NETWORK) != 0)
    {
        const ConfigNetwork defaults;
        CSectionReader reader(root, "Network", complete);
        reader.String("DirectIp", m_network.directIp, defaults.directIp.c_str(), MAX_NETWORK_TEXT_BYTES, 0);
        // The element names, including their spelling, must match those in SaveTo, or a saved
        // value would read as missing at the next start.
        reader.String("ConnectivityServerAdress", m_network.connectivityServerAddress, DEFAULT_SERVER_HOST,
            MAX_NETWORK_TEXT_BYTES, 0);
        // The lower limit is 1, so 0 is refused as a port and the default is used.
        reader.Unsigned("ConnectivityServerPort", m_network.connectivityServerPort, defaults.connectivityServerPort,
            65535, 1);
        reader.Unsigned("GamePort", m_network.gamePort, defaults.gamePort, 65535, 1);
        reader.Unsigned("LobbyPort", m_network.lobbyPort, defaults.lobbyPort, 65535, 1);
        reader.String("LobbyAdress", m_network.lobbyAddress, DEFAULT_SERVER_HOST, MAX_NETWORK_TEXT_BYTES, 0);
    }
    if ((sections & SECTION_SOUNDS) != 0)
    {
        const ConfigSounds defaults;
        CSectionReader reader(root, "Sounds", complete);
        reader.Float("Overall", m_sounds.overall, defaults.overall);
        reader.Float("Music", m_sounds.music, defaults.music);
        reader.Float("Fx", m_sounds.fx, defaults.fx);
        reader.Float("Narrator", m_sounds.narrator, defaults.narrator);
    }
    if ((sections & SECTION_PROFILE) != 0)
    {
        const ConfigProfile defaults;
        CSectionReader reader(root, "Profil", complete);
        reader.Bool("DefaultProfil", m_profile.defaultProfile, defaults.defaultProfile);
        // The byte limit of 0 is not used here, because a character limit is given: a name in a
        // script with multi-byte letters may be as long as one in ASCII.
        reader.String("ProfilName", m_profile.profileName, defaults.profileName.c_str(), 0, MAX_NAME_CHARACTERS);
        reader.String("MultiName", m_profile.multiName, defaults.multiName.c_str(), 0, MAX_NAME_CHARACTERS);
    }
    if ((sections & SECTION_GAME) != 0)
    {
        const ConfigGameOptions defaults;
        CSectionReader reader(root, "Game", complete);
        reader.Float("CameraRot", m_game.cameraRotation, defaults.cameraRotation);
        reader.Float("CamKeyboard", m_game.cameraKeyboard, defaults.cameraKeyboard);
        reader.Float("CamMouse", m_game.cameraMouse, defaults.cameraMouse);
        reader.Bool("ExpertMode", m_game.expertMode, defaults.expertMode);
    }
    return complete;
}

// Builds the same sections and names ReadFrom looks for, and writes every element even when it
// holds a default, so a file saved here has none missing.
void CGameConfig::SaveTo(TiXmlElement& root) const
{
    TiXmlElement resolution("Resolution");
    AddUnsigned(resolution, "Width", m_video.width);
    AddUnsigned(resolution, "Height", m_video.height);
    AddBool(resolution, "Fullscreen", m_video.fullscreen);
    AddBool(resolution, "VSync", m_video.vsync);
    AddFloat(resolution, "Gamma", m_video.gamma);
    AddUnsigned(resolution, "ShadowQuality", m_video.shadowQuality);
    AddBool(resolution, "WaterReflect", m_video.waterReflect);
    AddBool(resolution, "Deferred", m_video.deferred);
    AddUnsigned(resolution, "GroundQuality", m_video.groundQuality);
    AddUnsigned(resolution, "TextureQuality", m_video.textureQuality);
    AddUnsigned(resolution, "LandscapeQuality", m_video.landscapeQuality);
    AddUnsigned(resolution, "LightQuality", m_video.lightQuality);
    AddBool(resolution, "SoftShadow", m_video.softShadow);
    AddBool(resolution, "FXAA", m_video.fxaa);
    AddUnsigned(resolution, "MaxMipSkip", m_video.maxMipSkip);
    // InsertEndChild stores a copy, so a section must be complete before it is inserted; an
    // element added to the local object afterwards would not reach the file.
    root.InsertEndChild(resolution);

    // Only the code is written: nothing reads the modifiers back.
    TiXmlElement keys("Keys");
    // The table's order sets the order in the file, while index picks the value: StopAction is
    // written second but comes from slot 9.
    for (const KeyElement& key : KEY_ELEMENTS)
    {
        char text[16];
        std::snprintf(text, sizeof(text), "%i", m_keys[key.index].code);
        AddText(keys, key.name, text);
    }
    root.InsertEndChild(keys);

    TiXmlElement sounds("Sounds");
    AddFloat(sounds, "Overall", m_sounds.overall);
    AddFloat(sounds, "Music", m_sounds.music);
    AddFloat(sounds, "Fx", m_sounds.fx);
    AddFloat(sounds, "Narrator", m_sounds.narrator);
    root.InsertEndChild(sounds);

    TiXmlElement network("Network");
    AddText(network, "DirectIp", m_network.directIp);
    AddText(network, "ConnectivityServerAdress", m_network.connectivityServerAddress);
    AddUnsigned(network, "ConnectivityServerPort", m_network.connectivityServerPort);
    AddUnsigned(network, "GamePort", m_network.gamePort);
    AddUnsigned(network, "LobbyPort", m_network.lobbyPort);
    AddText(network, "LobbyAdress", m_network.lobbyAddress);
    root.InsertEndChild(network);

    TiXmlElement profile("Profil");
    AddBool(profile, "DefaultProfil", m_profile.defaultProfile);
    AddText(profile, "ProfilName", m_profile.profileName);
    AddText(profile, "MultiName", m_profile.multiName);
    root.InsertEndChild(profile);

    TiXmlElement game("Game");
    AddFloat(game, "CameraRot", m_game.cameraRotation);
    AddFloat(game, "CamKeyboard", m_game.cameraKeyboard);
    AddFloat(game, "CamMouse", m_game.cameraMouse);
    AddBool(game, "ExpertMode", m_game.expertMode);
    root.InsertEndChild(game);

    // Written directly under the root, where LoadSavedLanguage looks for it at the next start.
    TiXmlElement language("Lang");
    language.InsertEndChild(TiXmlText(m_language.data()));
    root.InsertEndChild(language);
}

// Returns whether the file was written. The document is printed in memory first and then written
// in one atomic step, so a failure part way does not leave half a configuration behind.
bool CGameConfig::Save() const
{
    TiXmlDocument document;
    TiXmlElement root("Config");
    // Stamps the shipped revision Init found. Without it the next start would take the file for
    // outdated and replace it, losing the user's settings.
    root.SetAttribute("revision", m_revision);
    SaveTo(root);
    document.InsertEndChild(root);
    TiXmlPrinter printer;
    document.Accept(&printer);
    return Common::WriteFileAtomically(GetConfigPath(), std::string_view(printer.CStr(), printer.Size()));
}

// Splits the text at plus signs into modifiers and a decimal key code, in any order. "Ctrl + 35"
// loses its blanks, then gives "Ctrl", which sets ctrl, and "35", which sets the code. Parts that
// fit neither are reported and skipped, so the rest of the text still counts.
KeyBinding ParseKeyBinding(std::string_view text)
{
    KeyBinding binding;
    std::string compact;
    for (char c : text)
    {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact.push_back(c);
    }
    const auto equalsIgnoringCase = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            // The casts matter: tolower is undefined for negative values, which a plain char can
            // hold for bytes above 127.
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    };
    // A view into compact, which must not change while the loop runs.
    std::string_view rest = compact;
    while (true)
    {
        const std::size_t plus = rest.find('+');
        // Without a further plus sign the position is npos, and substr then takes all that is
        // left. Empty parts, as in "Ctrl++35", are passed over without a message.
        const std::string_view part = rest.substr(0, plus);
        if (equalsIgnoringCase(part, "ctrl"))
            binding.ctrl = true;
        else if (equalsIgnoringCase(part, "alt"))
            binding.alt = true;
        else if (equalsIgnoringCase(part, "shift"))
            binding.shift = true;
        else if (!part.empty())
        {
            std::int32_t code = -1;
            const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), code, 10);
            // The whole part must be digits within the range, so "35x" and "-1" are refused. When
            // several codes are given, the last valid one wins: "12+35" gives 35.
            if (error == std::errc() && end == part.data() + part.size() && code >= 0 && code <= KeyBinding::CODE_NONE)
                binding.code = code;
            else
                Common::DebugPrint("Config: key part \"%.*s\" is neither a modifier nor a key code 0 ... %d\n",
                    static_cast<int>(part.size()), part.data(), KeyBinding::CODE_NONE);
        }
        // Leaves after the last part. Checking here, before the prefix is removed, keeps npos + 1,
        // which wraps to 0, from repeating the same part forever.
        if (plus == std::string_view::npos)
            break;
        rest.remove_prefix(plus + 1);
    }
    return binding;
}
