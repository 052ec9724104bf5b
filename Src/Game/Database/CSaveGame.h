#pragma once  // Src/Game/Database/CSaveGame.h
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CDataSheetManager;
class ISaveGameHost;
namespace DataSheetSerializer
{
class ReadSerializer;
}

// A saved game held in memory between reading its file and rebuilding the game from it. The file, little-endian:
// a header of seven int32 words (format 14, battle format 4, offset of the official-warband section, offset of the
// summary 28, offset of the warbands section, offset of the script-state section, offset of the trailer), the
// summary, the official warband in the tagged form, in a battle save the two warband blocks and the script state,
// and the Crc32Buffer of every byte before it. Words 4 and 5 are 0 in a save made between battles. Main thread.
class CSaveGame
{
public:
    static constexpr std::int32_t FORMAT_VERSION = 14;
    static constexpr std::int32_t BATTLE_FORMAT_VERSION = 4;
    static constexpr std::int32_t HEADER_SIZE = 28;
    static constexpr std::int32_t TRAILER_SIZE = 4;
    static constexpr std::size_t WORD_COUNT = 7;
    static constexpr std::size_t NAME_LIMIT = 255;
    // Sixteen times what the writer reserves: far beyond any save, small enough to read whole.
    static constexpr std::uint64_t MAX_FILE_BYTES = 64ull * 1024 * 1024;
    // The battle summary's scenario block and fog block, as far as the file check needs them.
    static constexpr std::int32_t MAX_SCENARIO_STATES = 128;
    static constexpr std::int32_t FOG_EXPLORED_BYTES = 65536;
    static constexpr std::int32_t FOG_POINT_BYTES = 8;
    static constexpr std::size_t MAX_UNIT_IDS = 128;
    static constexpr std::int32_t DEFAULT_DIFFICULTY = 1;

    enum Word : std::size_t
    {
        WORD_VERSION = 0,
        WORD_BATTLE_VERSION = 1,
        WORD_OFFICIAL = 2,
        WORD_SUMMARY = 3,
        WORD_WARBANDS = 4,
        WORD_SCRIPT = 5,
        WORD_END = 6,
    };

    // Checks the whole image (lengths, words, checksum, versions, every summary item, and with a host the
    // warbands and script-state sections) and reads the summary. Null, with one log line naming the fault, when any check fails.
    static std::unique_ptr<CSaveGame> FromImage(const std::string& saveName, std::vector<std::uint8_t> image,
                                                ISaveGameHost* host);

    bool IsInBattle() const { return m_inBattle; }
    bool IsCampaignMap() const { return m_campaignMap; }
    const std::string& GetSaveName() const { return m_saveName; }
    const std::string& GetMapName() const { return m_mapName; }
    const std::string& GetNextMapName() const { return m_nextMapName; }
    std::int32_t GetDifficulty() const { return m_difficulty; }
    std::int32_t GetWord(Word word) const { return m_words[word]; }
    // The bytes from one word's offset to another's; empty when the range is empty.
    std::span<const std::uint8_t> Section(Word from, Word to) const;
    // The summary after its first byte, up to the official-warband section.
    std::span<const std::uint8_t> SummaryAfterFlag() const;

    // Reads past a battle summary's fog block (65,536 explored bytes, a point count, 8 bytes a point); false when
    // the count is negative or the bytes run out.
    static bool SkipFogBlock(DataSheetSerializer::ReadSerializer& reader);

    // Resets "CAMP_OfficialWarband.warband" and reads the saved one over it. When the section fails its read,
    // the record gets back what it held before the call and false is returned (one log line). True without the
    // record.
    bool ReadOfficialWarband(CDataSheetManager& sheets) const;

    // Filled when the battle is restored from the save.
    std::array<float, 3> m_cameraEye{};
    std::array<float, 3> m_cameraTarget{};
    std::vector<std::int32_t> m_unitIds;  // at most MAX_UNIT_IDS

private:
    CSaveGame() = default;

    bool m_inBattle = false;
    bool m_campaignMap = false;
    std::string m_saveName;
    std::string m_mapName;
    std::string m_nextMapName;
    std::int32_t m_difficulty = DEFAULT_DIFFICULTY;
    std::array<std::int32_t, WORD_COUNT> m_words{};
    std::vector<std::uint8_t> m_image;
};

// Frees the saved game and its image; nothing for none.
void DeleteSaveGame(std::unique_ptr<CSaveGame>& save);
