/*
 * Turns the bytes of a saved game into a CSaveGame, or into nothing when a check fails. FromImage
 * runs its checks in an order where each relies on the one before: length, checksum, header words,
 * summary, then the two battle sections that the host judges. The words that passed become offsets
 * into the stored image, and Section cuts it by them without copying. ReadOfficialWarband later
 * lays one of those sections over the live record, with a backup to fall back on.
 */
#include "Database/CSaveGame.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"
#include "Database/ISaveGameHost.h"
#include "Database/SaveGameRecords.h"

#include <utility>

namespace
{
// Builds the value byte by byte, lowest first, so neither the machine's byte order nor alignment
// matters: 0E 00 00 00 gives 14. The caller must make sure that four bytes exist at the offset.
std::uint32_t U32At(const std::vector<std::uint8_t>& image, std::size_t at)
{
    return static_cast<std::uint32_t>(image[at]) | (static_cast<std::uint32_t>(image[at + 1]) << 8) |
           (static_cast<std::uint32_t>(image[at + 2]) << 16) | (static_cast<std::uint32_t>(image[at + 3]) << 24);
}

// The constant false lets a check log its cause and fail in a single return statement.
bool Refuse(const std::string& saveName, const char* why)
{
    Common::DebugPrint("CSaveGame: \"%s\" refused: %s\n", saveName.c_str(), why);
    return false;
}

// The header words against the length, before anything is read at those offsets.
bool CheckWords(const std::string& saveName, const std::array<std::int32_t, CSaveGame::WORD_COUNT>& w,
                std::size_t length, bool inBattle)
{
    using S = CSaveGame;
    if (w[S::WORD_VERSION] != S::FORMAT_VERSION)
        return Refuse(saveName, "format version");
    if (w[S::WORD_SUMMARY] != S::HEADER_SIZE)
        return Refuse(saveName, "summary offset");
    // The trailer must start where the header says. A file of 1004 bytes needs 1000 here; a
    // negative word becomes a huge unsigned number and cannot match.
    if (static_cast<std::size_t>(w[S::WORD_END]) != length - S::TRAILER_SIZE)
        return Refuse(saveName, "end offset");
    // The summary holds at least its flag byte, so this section starts past 28. An image of
    // exactly 32 bytes has its end at 28 and so cannot pass.
    if (w[S::WORD_OFFICIAL] <= S::HEADER_SIZE || w[S::WORD_OFFICIAL] > w[S::WORD_END])
        return Refuse(saveName, "official-warband offset");
    if (inBattle)
    {
        if (w[S::WORD_BATTLE_VERSION] != S::BATTLE_FORMAT_VERSION)
            return Refuse(saveName, "battle format version");
        // With the two checks above, this puts the offsets in rising order inside the image, which
        // is what lets FromImage build its spans from them without further tests. Equal offsets
        // pass and mean an empty section.
        if (w[S::WORD_WARBANDS] < w[S::WORD_OFFICIAL] || w[S::WORD_SCRIPT] < w[S::WORD_WARBANDS] ||
            w[S::WORD_END] < w[S::WORD_SCRIPT])
            return Refuse(saveName, "section offsets");
    }
    else if (w[S::WORD_WARBANDS] != 0 || w[S::WORD_SCRIPT] != 0)
        return Refuse(saveName, "battle sections in a save made between battles");
    return true;
}

std::string Cut(std::string text)
{
    if (text.size() > CSaveGame::NAME_LIMIT)
        text.resize(CSaveGame::NAME_LIMIT);
    return text;
}

// Reads past the battle summary's items after the names: camera, slots, difficulty, the scenario block, the fog
// block and the unit ids; false when a count is out of range or the bytes run out.
bool SkipBattleSummaryTail(DataSheetSerializer::ReadSerializer& reader, std::int32_t& outDifficulty)
{
    using S = CSaveGame;
    float camera[6] = {};
    for (float& value : camera)
        reader.SerializeFloat(&value);
    std::int32_t slot = 0;
    for (int i = 0; i < 4; ++i)
        reader.SerializeInt32(&slot);
    reader.SerializeInt32(&outDifficulty);
    std::int32_t bandages = 0;
    std::int32_t states = 0;
    reader.SerializeInt32(&bandages);
    reader.SerializeInt32(&states);
    // Each state takes one byte, so the count is held against the bytes left before the loop
    // trusts it.
    if (reader.HasFailed() || states < 0 || states > S::MAX_SCENARIO_STATES || reader.Remaining() < std::size_t(states))
        return false;
    for (std::int32_t i = 0; i < states; ++i)
    {
        std::uint8_t state = 0;
        reader.SerializeByte(&state);
    }
    if (!CSaveGame::SkipFogBlock(reader))
        return false;
    std::int32_t ids = 0;
    reader.SerializeInt32(&ids);
    // Dividing the bytes left, rather than multiplying the count, cannot overflow: with 10 bytes
    // left, 10 / 4 allows 2 ids and a count of 3 is refused.
    if (reader.HasFailed() || ids < 0 || reader.Remaining() / 4 < static_cast<std::size_t>(ids))
        return false;
    for (std::int32_t i = 0; i < ids; ++i)
    {
        std::int32_t id = 0;
        reader.SerializeInt32(&id);
    }
    return !reader.HasFailed();
}
}

bool CSaveGame::SkipFogBlock(DataSheetSerializer::ReadSerializer& reader)
{
    if (reader.Remaining() < static_cast<std::size_t>(FOG_EXPLORED_BYTES))
        return false;
    std::vector<std::uint8_t> explored(FOG_EXPLORED_BYTES);
    reader.SerializeBytes(explored.data(), FOG_EXPLORED_BYTES);
    std::int32_t points = 0;
    reader.SerializeInt32(&points);
    // This bounds the allocation below by the size of the file: with 20 bytes left, 20 / 8 allows
    // 2 points, so a damaged count cannot ask for a huge buffer.
    if (reader.HasFailed() || points < 0 || reader.Remaining() / FOG_POINT_BYTES < static_cast<std::size_t>(points))
        return false;
    std::vector<std::uint8_t> pointBytes(static_cast<std::size_t>(points) * FOG_POINT_BYTES);
    if (!pointBytes.empty())
        reader.SerializeBytes(pointBytes.data(), static_cast<std::int32_t>(pointBytes.size()));
    return !reader.HasFailed();
}

std::unique_ptr<CSaveGame> CSaveGame::FromImage(const std::string& saveName, std::vector<std::uint8_t> image,
                                                ISaveGameHost* host)
{
    if (image.size() > MAX_FILE_BYTES)
    {
        Refuse(saveName, "larger than 64 MB");
        return nullptr;
    }
    if (image.size() < static_cast<std::size_t>(HEADER_SIZE + TRAILER_SIZE))
    {
        Refuse(saveName, "shorter than its header and trailer");
        return nullptr;
    }
    const std::size_t body = image.size() - TRAILER_SIZE;
    // The sum covers the header too, so BuildSave has to put the final offsets in place before it
    // computes it.
    if (Crc32Buffer(static_cast<std::uint32_t>(body), image.data()) != U32At(image, body))
    {
        Refuse(saveName, "checksum");
        return nullptr;
    }
    std::unique_ptr<CSaveGame> save(new CSaveGame());
    for (std::size_t i = 0; i < WORD_COUNT; ++i)
        save->m_words[i] = static_cast<std::int32_t>(U32At(image, i * 4));
    // The length check above guarantees that this byte exists. The flag is needed before the words
    // are checked, because it decides which rules CheckWords applies to the battle sections.
    save->m_inBattle = image[HEADER_SIZE] == 1;
    if (!CheckWords(saveName, save->m_words, image.size(), save->m_inBattle))
        return nullptr;

    const auto& w = save->m_words;
    DataSheetSerializer::ReadSerializer reader(
        std::span<const std::uint8_t>(image.data() + HEADER_SIZE, static_cast<std::size_t>(w[WORD_OFFICIAL] - HEADER_SIZE)));
    // Read only to move the reader past the flag byte; m_inBattle already holds the answer.
    bool inBattle = false;
    reader.SerializeBool(&inBattle);
    std::string map;
    std::string nextMap;
    bool campaign = false;
    std::int32_t difficulty = DEFAULT_DIFFICULTY;
    bool summaryRead = false;
    // The two kinds of summary order their items differently: map, next map and campaign flag sit
    // in other places, so each branch must follow its writer item for item.
    if (save->m_inBattle)
    {
        reader.SerializeBool(&campaign);
        reader.SerializeString(&map);
        reader.SerializeString(&nextMap);
        summaryRead = SkipBattleSummaryTail(reader, difficulty);
    }
    else
    {
        reader.SerializeString(&map);
        reader.SerializeBool(&campaign);
        reader.SerializeInt32(&difficulty);
        summaryRead = !reader.HasFailed();
    }
    // Leftover bytes are as bad as missing ones: the summary must end exactly where the
    // official-warband section begins.
    if (!summaryRead || reader.Remaining() != 0)
    {
        Refuse(saveName, "summary does not fill its section");
        return nullptr;
    }
    // Without a host both battle sections go unchecked and the save is still accepted.
    if (save->m_inBattle && host != nullptr && !host->CheckWarbands(std::span<const std::uint8_t>(
                                                   image.data() + w[WORD_WARBANDS],
                                                   static_cast<std::size_t>(w[WORD_SCRIPT] - w[WORD_WARBANDS]))))
    {
        Refuse(saveName, "warbands section");
        return nullptr;
    }
    // The check has logged its cause.
    if (save->m_inBattle && host != nullptr &&
        !host->CheckScriptState(std::span<const std::uint8_t>(image.data() + w[WORD_SCRIPT],
                                                              static_cast<std::size_t>(w[WORD_END] - w[WORD_SCRIPT]))))
        return nullptr;
    save->m_saveName = Cut(saveName);
    save->m_mapName = Cut(std::move(map));
    save->m_nextMapName = Cut(std::move(nextMap));
    save->m_campaignMap = campaign;
    save->m_difficulty = difficulty;
    save->m_image = std::move(image);
    return save;
}

std::span<const std::uint8_t> CSaveGame::Section(Word from, Word to) const
{
    const std::int32_t begin = m_words[from];
    const std::int32_t end = m_words[to];
    // Outside a battle, words 4 and 5 are both 0, so the range between them comes out empty here
    // instead of pointing at the header.
    if (end <= begin || begin < 0 || static_cast<std::size_t>(end) > m_image.size())
        return {};
    return std::span<const std::uint8_t>(m_image.data() + begin, static_cast<std::size_t>(end - begin));
}

std::span<const std::uint8_t> CSaveGame::SummaryAfterFlag() const
{
    const std::span<const std::uint8_t> summary = Section(WORD_SUMMARY, WORD_OFFICIAL);
    // The empty case is kept apart because subspan(1) needs at least one byte.
    return summary.empty() ? summary : summary.subspan(1);
}

bool CSaveGame::ReadOfficialWarband(CDataSheetManager& sheets) const
{
    DataSheet_WarBand* official = sheets.GetDataSheet<DataSheet_WarBand>(SaveGameRecords::OFFICIAL_WARBAND);
    if (official == nullptr)
        return true;
    // What the record holds now (campaign progress not saved yet) is kept in the save's own form, so a section
    // that fails its read leaves the record as it was.
    GrowableByteArray before;
    // The backup must be written before the reset below, which wipes the values it is to keep.
    DataSheetWriteArraySerializer backup(&before);
    sheets.WriteTagged(official, backup, SaveGameRecords::OfficialWarbandFilter());

    SaveGameRecords::Reload(sheets, *official);
    // Between battles the warbands word is 0 and would make the range empty, so the section then
    // runs up to the trailer.
    const std::span<const std::uint8_t> section = Section(WORD_OFFICIAL, m_inBattle ? WORD_WARBANDS : WORD_END);
    DataSheetReadArraySerializer reader(section);
    if (sheets.ReadTagged(official, reader) && !reader.HasFailed())
        return true;

    Common::DebugPrint("CSaveGame: the official warband of \"%s\" cannot be read; the record is left as it was\n",
                       m_saveName.c_str());
    // A failed read may have changed part of the record, so it is reset again before the backup is
    // read over it.
    SaveGameRecords::Reload(sheets, *official);
    if (!backup.HasFailed())
    {
        DataSheetReadArraySerializer restore(std::span<const std::uint8_t>(before.Data(), before.Count()));
        sheets.ReadTagged(official, restore);
    }
    return false;
}

void DeleteSaveGame(std::unique_ptr<CSaveGame>& save)
{
    save.reset();
}
