/*
 * Writes the battle's parts of a saved game and reads them back into a battle that has just been
 * built. The order of the Serialize calls is the layout, so WriteSummary and RestoreBattle must be
 * changed together, as must the warbands' writing, loading and checking. RestoreBattle works
 * through the summary, the warbands and the script state in turn and stops at a failed part
 * without undoing the earlier ones. CheckWarbands only walks the warband section and needs no
 * battle.
 */
#include "Battle/BattleSave.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleInit.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/IBattleScripts.h"
#include "Battle/Unit/UnitSaveEntry.h"
#include "Common/DebugOutput.h"
#include "Database/CSaveGame.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheetSerializer.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "World/IScenarioNode.h"

#include <string>
#include <vector>

namespace BattleSave
{
void WriteSummary(DataSheetSerializer::ISerializer& serializer, const CActorBattle& battle, const BattleInit& setUp,
                  const float (&eye)[3], const float (&target)[3])
{
    // The serializer takes pointers it could also read into, so the const set-up is copied into
    // locals first.
    bool campaign = setUp.campaignMap;
    // A missing map is still written, as an empty name, to keep the later fields in their places.
    std::string map = setUp.map != nullptr ? setUp.map->GetName() : "";
    std::string nextMap = setUp.nextMap != nullptr ? setUp.nextMap->GetName() : "";
    serializer.SerializeBool(&campaign);
    serializer.SerializeString(&map);
    serializer.SerializeString(&nextMap);
    for (float value : eye)
        serializer.SerializeFloat(&value);
    for (float value : target)
        serializer.SerializeFloat(&value);
    const IScenarioNode* scenario = battle.GetScenarioNode();
    for (std::int32_t slot = 0; slot < IScenarioNode::SLOT_COUNT; ++slot)
    {
        // Without a scenario node each slot names itself: slot 0 holds 0, slot 1 holds 1 and so
        // on.
        std::int32_t value = scenario != nullptr ? scenario->GetSlotUnitIndex(slot) : slot;
        serializer.SerializeInt32(&value);
    }
    std::int32_t difficulty = setUp.difficulty;
    serializer.SerializeInt32(&difficulty);
    battle.SaveScenarioState(serializer);
    // The fog-of-war pass writes its block; without one (no renderer, as in the battle runner) nothing is
    // explored and there are no track points.
    CRenderer* renderer = GetCurrentRenderer();
    if (renderer != nullptr && renderer->GetFogOfWar() != nullptr)
        renderer->SaveFogOfWar(serializer);
    else
    {
        std::vector<std::uint8_t> explored(CSaveGame::FOG_EXPLORED_BYTES, FOG_RESET_VALUE);
        serializer.SerializeBytes(explored.data(), static_cast<std::int32_t>(explored.size()));
        std::int32_t points = 0;
        serializer.SerializeInt32(&points);
    }
    // A count of 0 makes RestoreBattle's id loop read nothing.
    std::int32_t unitIds = 0;
    serializer.SerializeInt32(&unitIds);
}

void WriteWarbands(DataSheetSerializer::ISerializer& serializer, const CActorBattle& battle)
{
    for (std::int32_t index = 0; index < CActorBattle::MAX_WARBANDS; ++index)
    {
        if (const CActorWarband* warband = battle.GetWarband(index))
            warband->SaveUnits(serializer);
        else
        {
            // A block begins with its unit count, so a lone 0 is a whole block.
            std::int32_t none = 0;
            serializer.SerializeInt32(&none);
        }
    }
}

bool CheckWarbands(std::span<const std::uint8_t> section)
{
    DataSheetSerializer::ReadSerializer reader(section);
    for (int block = 0; block < CActorBattle::MAX_WARBANDS && !reader.HasFailed(); ++block)
    {
        std::int32_t count = 0;
        reader.SerializeInt32(&count);
        // The count is bounded before it drives the loop, so a damaged one is refused at once.
        if (reader.HasFailed() || count < 0 || count > static_cast<std::int32_t>(CActorWarband::MAX_UNITS))
            return false;
        for (std::int32_t i = 0; i < count && !reader.HasFailed(); ++i)
        {
            // The entry is dropped after reading; it serves only to move the reader past one unit.
            UnitSaveEntry entry;
            entry.Serialize(reader);
        }
    }
    // Bytes left over fail the check just as missing ones do.
    return !reader.HasFailed() && reader.Remaining() == 0;
}

bool RestoreBattle(CSaveGame& save, CActorBattle& battle)
{
    // A save made outside a battle has nothing to restore, which counts as success.
    if (!save.IsInBattle())
        return true;
    DataSheetSerializer::ReadSerializer summary(save.SummaryAfterFlag());
    bool campaign = false;
    std::string map;
    std::string nextMap;
    // The campaign flag and both map names are read only to reach the fields behind them.
    summary.SerializeBool(&campaign);
    summary.SerializeString(&map);
    summary.SerializeString(&nextMap);
    // These go straight into the save, ahead of the failure test below, so a summary that fails
    // may already have changed the camera view.
    for (float& value : save.m_cameraEye)
        summary.SerializeFloat(&value);
    for (float& value : save.m_cameraTarget)
        summary.SerializeFloat(&value);
    std::int32_t slots[IScenarioNode::SLOT_COUNT] = {};
    for (std::int32_t& slot : slots)
        summary.SerializeInt32(&slot);
    std::int32_t difficulty = 0;
    summary.SerializeInt32(&difficulty);
    // Tested before the battle is touched: the slots and the difficulty are applied only when all
    // fields up to here were read.
    if (summary.HasFailed())
    {
        Common::DebugPrint("RestoreBattle: the summary of \"%s\" cannot be read\n", save.GetSaveName().c_str());
        return false;
    }
    if (IScenarioNode* scenario = battle.GetScenarioNode())
    {
        for (std::int32_t slot = 0; slot < IScenarioNode::SLOT_COUNT; ++slot)
            scenario->SetSlotUnitIndex(slot, slots[slot]);
    }
    battle.SetDifficulty(difficulty);
    // Reads on from where the difficulty ended, so it must stay between the difficulty and the fog
    // block.
    battle.LoadScenarioState(summary);
    // The fog-of-war pass reads its block (and refuses a bad one whole); without one it is read past.
    CRenderer* renderer = GetCurrentRenderer();
    const bool fogRead = renderer != nullptr && renderer->GetFogOfWar() != nullptr ? renderer->LoadFogOfWar(summary)
                                                                                   : CSaveGame::SkipFogBlock(summary);
    if (!fogRead)
    {
        Common::DebugPrint("RestoreBattle: the fog block of \"%s\" cannot be read\n", save.GetSaveName().c_str());
        return false;
    }
    std::int32_t ids = 0;
    summary.SerializeInt32(&ids);
    save.m_unitIds.clear();
    // Ids beyond MAX_UNIT_IDS are read but not kept, and a failed read ends the loop however large
    // the count is.
    for (std::int32_t i = 0; i < ids && !summary.HasFailed(); ++i)
    {
        std::int32_t id = 0;
        summary.SerializeInt32(&id);
        if (save.m_unitIds.size() < CSaveGame::MAX_UNIT_IDS)
            save.m_unitIds.push_back(id);
    }
    // Both warbands read from this one reader, so they must load in the index order WriteWarbands
    // used.
    DataSheetSerializer::ReadSerializer warbands(save.Section(CSaveGame::WORD_WARBANDS, CSaveGame::WORD_SCRIPT));
    for (std::int32_t index = 0; index < CActorBattle::MAX_WARBANDS; ++index)
    {
        if (CActorWarband* warband = battle.GetWarband(index))
            warband->LoadUnits(warbands);
    }
    if (summary.HasFailed() || warbands.HasFailed())
    {
        Common::DebugPrint("RestoreBattle: \"%s\" cannot be read whole\n", save.GetSaveName().c_str());
        return false;
    }
    // The script state comes last, when the units are already restored. Without a script manager
    // its section is ignored and the restore still succeeds.
    IBattleScripts* scripts = GetBattleContext().scripts;
    if (scripts != nullptr && !scripts->LoadState(save.Section(CSaveGame::WORD_SCRIPT, CSaveGame::WORD_END)))
    {
        Common::DebugPrint("RestoreBattle: the script state of \"%s\" is not restored\n", save.GetSaveName().c_str());
        return false;
    }
    return true;
}
}
