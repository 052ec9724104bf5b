/*
 * Builds, runs and tears down one battle. Init makes the crowd, managers, warbands and covers, and
 * lets the level add its own objects. Each fixed Step first passes UpdateNetTurn, which gathers,
 * runs and sends the controllers' commands by turn number and holds the simulation back while a
 * turn is not ready; only then do the crowd and the current battle state advance. Update does the
 * frame work: projectiles, effects and music. ComputeSyncChecksum and BuildDesyncReplay write
 * state and command buffers as bytes in a fixed order, so peers can be compared.
 */
#include "Battle/CActorBattle.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"

#include "Battle/IBattleNetwork.h"

#include "Combat/AnimTimingTable.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorActivable.h"
#include "Battle/IBattleScripts.h"
#include "Battle/BattleSave.h"
#include "Battle/CActorControlPoint.h"
#include "Battle/CActorCover.h"
#include "Battle/CActorScenarioCheckPoint.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Combat/CStateUnitUseSkill.h"
#include "Combat/CStateUnitCharge.h"
#include "Battle/GPCommand.h"
#include "World/CCrowd.h"
#include "World/CLevelNavMesh.h"
#include "World/CLevelNodeControlPoint.h"
#include "World/CLevelNodeCoverZone.h"
#include "World/CLevelNodeScenarioCheckPoint.h"
#include "SoundManager/SoundManager.h"
#include "World/CWorld.h"
#include "World/IBattleLevel.h"
#include "World/IScenarioNode.h"
#include "World/LevelMusic.h"
#include "World/WorldContext.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/CActorFxManager.h"
#include "Battle/CActorKinematic.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Combat/CActorProjectile.h"
#include "Combat/CActorProjectileManager.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/Effects/CActorEffect.h"

#include "Common/AtomicFile.h"
#include "Common/Crc32.h"
#include "Common/CrtRandom.h"
#include "Common/DebugOutput.h"
#include "Common/Sfmt.h"
#include "Common/Dt.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Unit.h"
#include "Database/GameDesignData.h"
#include "Events/BattleFlowEvents.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace
{
// Used here just to turn step counts into milliseconds for the log line of ChangeNetTurnDelay: a
// delay of 4 steps is logged as 200 ms.
constexpr std::int32_t STEP_MS = 50;
constexpr std::size_t REPLAY_NAME_SIZE = 256;
constexpr std::size_t REPLAY_VERSION_SIZE = 16;
constexpr const char* REPLAY_VERSION = "0.0.1";
constexpr std::size_t REPLAY_MAX_PATH = 255;
// Room for the biggest dump a buffer can give: every turn full of the largest record (a ground skill).
constexpr std::size_t DUMP_WORK_AREA_SIZE =
    4 + static_cast<std::size_t>(CTurnCommandBuffer::MAX_TURNS) * TurnCommandList::MAX_COMMANDS *
            (CTurnCommandBuffer::RECORD_HEADER_SIZE + GroundSkillCommand::PAYLOAD_SIZE);
// The 4 leading bytes plus 278528 bytes of records. A change to the number of turns, the commands
// per turn or the record size stops the build here, so the replay's room cannot change unnoticed.
static_assert(DUMP_WORK_AREA_SIZE == 278532);
// The upper bound for the controller types that Init accepts: 0 to 3.
constexpr std::int32_t CONTROLLER_TYPE_COUNT = 4;

// Writes the low byte first whatever the machine's own byte order: 258 becomes 02 01 00 00. The
// cast to unsigned keeps the shifts free of sign bits, so -1 becomes four FF bytes.
void AppendInt32(std::vector<std::uint8_t>& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// The bits of what a unit's simulation holds that peers must agree on, written into room made once.
void AppendUnitState(std::vector<std::uint8_t>& out, const CActorUnit& unit)
{
    const Math::LocalVector3& position = unit.GetPosition();
    const Math::Quaternion& orientation = unit.GetOrientation();
    // Floats go in as their exact bits, so two peers that differ in the last bit of a coordinate
    // get different bytes. The 13 words make 52 bytes for each unit.
    const std::uint32_t words[] = {
        std::bit_cast<std::uint32_t>(position.x),       std::bit_cast<std::uint32_t>(position.y),
        std::bit_cast<std::uint32_t>(position.z),       std::bit_cast<std::uint32_t>(orientation.x),
        std::bit_cast<std::uint32_t>(orientation.y),    std::bit_cast<std::uint32_t>(orientation.z),
        std::bit_cast<std::uint32_t>(orientation.w),    std::bit_cast<std::uint32_t>(unit.GetLife()),
        std::bit_cast<std::uint32_t>(unit.GetMaxLife()), std::bit_cast<std::uint32_t>(unit.GetMana()),
        std::bit_cast<std::uint32_t>(unit.GetStamina()), std::bit_cast<std::uint32_t>(unit.GetFaith()),
        static_cast<std::uint32_t>(unit.GetBattleCode())};
    const std::size_t start = out.size();
    out.resize(start + sizeof(words));
    // Taken after the resize, which may move the vector's storage.
    std::uint8_t* cursor = out.data() + start;
    for (std::uint32_t word : words)
    {
        for (int shift = 0; shift < 32; shift += 8)
            *cursor++ = static_cast<std::uint8_t>(word >> shift);
    }
}

void AppendFloat(std::vector<std::uint8_t>& out, float value)
{
    AppendInt32(out, static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value)));
}

// What a unit's fight adds: the attack machine's phase and timers and both slots' special timers.
void AppendFightState(std::vector<std::uint8_t>& out, const CActorUnit& unit)
{
    const CActorUnitAttack* attack = unit.GetAttackComponent();
    AppendInt32(out, attack != nullptr ? attack->GetMode() : -1);
    AppendFloat(out, attack != nullptr ? attack->GetFightElapsed() : 0.0f);
    AppendFloat(out, attack != nullptr ? attack->GetFightInterval() : 0.0f);
    for (const CActorWeaponSlot* slot : {unit.GetWeaponSlot1(), unit.GetWeaponSlot2()})
    {
        AppendFloat(out, slot != nullptr ? slot->GetPrimarySpecialTimer() : 0.0f);
        AppendFloat(out, slot != nullptr ? slot->GetSecondarySpecialTimer() : 0.0f);
    }
}

// The skill in use (phase and its two timers, -1 and 0 outside a skill use), the charge's phase (-1 outside one)
// and every skill's cooldown left: what a skill order leaves running from one turn to the next.
void AppendSkillState(std::vector<std::uint8_t>& out, const CActorUnit& unit)
{
    const CActorUnitBasic* basic = unit.GetBasicComponent();
    const CStateUnitUseSkill* use = basic != nullptr ? basic->GetUseSkill() : nullptr;
    AppendInt32(out, use != nullptr ? static_cast<std::int32_t>(use->GetPhase()) : -1);
    AppendFloat(out, use != nullptr ? use->GetPhaseTimer() : 0.0f);
    AppendFloat(out, use != nullptr ? use->GetCostTimer() : 0.0f);
    // The charge has no accessor of its own here, so it is recognised by the type of the current
    // state; any other state, or none, gives null and is written as -1.
    const auto* charge = basic != nullptr ? dynamic_cast<const CStateUnitCharge*>(basic->GetCurrentState()) : nullptr;
    AppendInt32(out, charge != nullptr ? static_cast<std::int32_t>(charge->GetChargePhase()) : -1);
    // The count goes before the cooldowns, so units with different numbers of skills cannot
    // produce the same run of bytes by chance of alignment.
    AppendInt32(out, static_cast<std::int32_t>(unit.GetSkillCount()));
    for (std::uint32_t i = 0; i < unit.GetSkillCount(); ++i)
        AppendFloat(out, unit.GetSkill(i)->GetCooldown());
}

// Writes exactly size bytes. The text must not be null and size must be at least 1, since size - 1
// would wrap at 0.
void AppendPaddedText(std::vector<std::uint8_t>& out, const char* text, std::size_t size)
{
    const std::size_t length = std::min(std::strlen(text), size - 1);  // always keeps a terminator
    out.insert(out.end(), text, text + length);
    // Fills the rest with zeros: the 5 characters of "0.0.1" in a field of 16 are followed by 11
    // zero bytes.
    out.insert(out.end(), size - length, 0);
}

// Appends the dump block of the buffer: its int32 length, then its bytes, dumped in place. The room is that of
// the largest block a buffer can hold (the replay's), or this buffer's whole dump (the per-turn checksum, which
// must not clear a quarter of a megabyte three times a turn); either holds every record.
void AppendDumpBlock(std::vector<std::uint8_t>& out, const CTurnCommandBuffer& buffer, bool exactSize)
{
    const std::size_t start = out.size();
    const std::size_t room = exactSize ? buffer.GetDumpSize() : DUMP_WORK_AREA_SIZE;
    // The length is known only once the dump is written, so 4 bytes are left free for it, the dump
    // goes behind them, and the vector is then cut to what was used.
    out.resize(start + 4 + room);
    const std::size_t length = buffer.WriteDump(std::span<std::uint8_t>(out.data() + start + 4, room));
    out.resize(start + 4 + length);
    const auto bits = static_cast<std::uint32_t>(length);
    // Same byte order as AppendInt32, but written into the gap at start instead of at the end.
    for (std::size_t i = 0; i < 4; ++i)
        out[start + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}
}

// The battle can be found through GetCurrentBattle from here on, before Init has built anything,
// so code that runs during Init can reach it.
CActorBattle::CActorBattle(const GameDesignData* design) : m_design(design)
{
    SetCurrentBattle(this);
}

// The order of the teardown matters: each part goes while the things its own cleanup may still
// reach are alive. Keep it when a new member is added.
CActorBattle::~CActorBattle()
{
    // Scripts hold areas and units of this battle: the script state goes first, while all of them still live.
    if (IBattleScripts* scripts = GetBattleContext().scripts)
        scripts->ResetScripting();
    if (m_level != nullptr)
        m_level->OnBattleEnd();
    if (CSoundManager* sound = GetBattleContext().sound)
        sound->StopAllSounds();
    DeleteBattleObjects();
    // The objects go before the warbands release their units: a unit leaving a point at its release finds the
    // point by id and so no longer finds it.
    m_controlPoints.clear();
    m_covers.clear();
    m_checkPoints.clear();
    // Its spawned units are forgotten by the warbands' units, which still live.
    m_kinematic.reset();
    // Both warbands release their units before either is deleted: a unit's release may still reach the units of
    // the other side.
    for (std::unique_ptr<CActorWarband>& warband : m_warbands)
    {
        if (warband)
            warband->Release();
    }
    for (std::unique_ptr<CActorWarband>& warband : m_warbands)
        warband.reset();
    // After the warbands: a unit that goes still stops its work on an activable.
    for (std::uint32_t i = m_activables.Count(); i-- > 0;)
        delete m_activables.RemoveAt(i);
    // The projectile and effect managers, and the crowd below, outlast the warbands, so they still
    // exist while the units are released and deleted.
    m_projectiles.reset();
    m_fx.reset();
    CActorEffect::ReleaseEffectSoundCache();
    if (m_crowd)
        m_crowd->Purge();
    m_crowd.reset();
    // Cleared only when it still names this battle; a battle constructed in the meantime has put
    // itself there and must stay.
    if (GetCurrentBattle() == this)
        SetCurrentBattle(nullptr);
    m_commandBuffer.Clear();
}

bool CActorBattle::Init(const BattleInit& init)
{
    // Rule constants come from the game design record all through a battle: without it nothing is built.
    if (m_design == nullptr)
    {
        Common::DebugPrint("CActorBattle::Init: no game design data \"%s\", the battle is not built\n",
                           GameDesignData::RECORD_NAME);
        return false;
    }
    // A scenario node set before Init is kept; the level's is asked for only when there is none.
    if (m_scenario == nullptr && m_level != nullptr)
        m_scenario = m_level->GetScenarioNode();
    m_scenarioBattle = m_scenario != nullptr;
    m_networkBattle = false;
    m_map = init.map;

    // Without a navigation mesh the crowd stays empty and the units stand where they are placed.
    m_crowd = std::make_unique<CCrowd>();
    CLevelNavMesh* navMesh = m_level != nullptr ? m_level->GetNavMesh() : nullptr;
    m_crowd->Init(CROWD_MAX_AGENT_RADIUS, navMesh != nullptr ? navMesh->GetMesh() : nullptr);
    // The crowd's filter refuses navigation polygons that carry this flag, so agents are not led
    // through closed doors.
    m_crowd->GetEditableFilter().setExcludeFlags(CLevelNavMesh::CLOSED_DOOR_FLAG);
    m_projectiles = std::make_unique<CActorProjectileManager>();
    m_projectiles->Init();
    m_fx = std::make_unique<CActorFxManager>();
    m_fx->Init();
    m_controlPoints.clear();
    // Reserves the same limits that AddNodeObject and MakeCovers hold the lists to, so adding an
    // object does not reallocate a list.
    m_controlPoints.reserve(MAX_CONTROL_POINTS);
    m_covers.clear();
    m_covers.reserve(MAX_COVERS);
    m_checkPoints.clear();
    m_checkPoints.reserve(MAX_CHECK_POINTS);
    m_leadPastArrayLogged = false;

    // A bad entry does not stop the build: it is logged and skipped, and Init ends with false
    // although the battle stands. False therefore means "nothing built" only when the design data
    // is missing.
    bool allTaken = true;
    std::uint32_t entryCount = init.warbandCount;
    if (entryCount > BattleInit::MAX_WARBANDS)
    {
        Common::DebugPrint("CActorBattle::Init: %u warband entries, only %zu are read\n", entryCount,
                           BattleInit::MAX_WARBANDS);
        entryCount = BattleInit::MAX_WARBANDS;
        allTaken = false;
    }
    for (std::uint32_t i = 0; i < entryCount; ++i)
    {
        const BattleInit::Warband& entry = init.warbands[i];
        // Tested before the index is cast to an unsigned place in the array, where a negative one
        // would become huge.
        if (entry.index < 0 || entry.index >= MAX_WARBANDS)
        {
            Common::DebugPrint("CActorBattle::Init: entry %u has warband index %d, skipped\n", i, entry.index);
            allTaken = false;
            continue;
        }
        if (entry.controllerType < 0 || entry.controllerType >= CONTROLLER_TYPE_COUNT)
        {
            Common::DebugPrint("CActorBattle::Init: entry %u has controller type %d, skipped\n", i,
                               entry.controllerType);
            allTaken = false;
            continue;
        }
        // Comes after both checks, so a skipped entry does not turn the battle into a network
        // battle.
        if (entry.controllerType == static_cast<std::int32_t>(ControllerType::Network))
            m_networkBattle = true;
        WarbandInit warbandInit;
        warbandInit.index = entry.index;
        warbandInit.controllerType = entry.controllerType;
        warbandInit.battle = this;
        warbandInit.sheetName = entry.sheetName[0] != '\0' ? entry.sheetName.data() : nullptr;
        warbandInit.selectedUnits = entry.selectedUnits;

        std::unique_ptr<CActorWarband>& slot = m_warbands[static_cast<std::size_t>(entry.index)];
        if (slot)
            slot->Release();  // a second entry for the same index replaces the first
        slot = std::make_unique<CActorWarband>();
        // The warband is in its slot before its Init runs, so GetWarband already finds it during
        // that call.
        slot->Init(warbandInit);
    }
    m_warbandCount = static_cast<std::int32_t>(entryCount);

    // These counters all go into ComputeSyncChecksum, so every peer has to start them from the
    // same values.
    m_victoryPointTimerMs = 0.0f;
    m_turnNumber = 0;
    m_netTurnDelay = INITIAL_TURN_DELAY;
    m_stepsInTurn = 0;
    m_boundaryCount = 0;
    m_lateCount = 0;
    m_earlyCount = 0;
    m_stepCount = 0;
    m_userPause = false;
    m_systemPause = false;

    MakeCovers();
    // The design value is in seconds and the timer counts milliseconds: 10 becomes 10000.
    m_victoryPointTickMs = m_design->m_victoryPointTick * 1000.0f;
    m_kinematic = std::make_unique<CActorKinematic>(*this);
    m_kinematic->Init();

    m_difficulty = init.difficulty;
    m_exploration = true;
    // Set unlike m_exploration on purpose: UpdateMusic sees the difference on the first frame and
    // starts the exploration track.
    m_explorationMusic = false;
    m_restoredFromSave = init.restoreFromSave;
    // The nodes make their objects before a save is restored: the save holds the check points' states.
    if (m_level != nullptr)
        m_level->OnBattleStart(*this);
    ResetLevelMusicNames();
    if (init.restoreFromSave && init.savedGame != nullptr)
        BattleSave::RestoreBattle(*init.savedGame, *this);

    // Experience is shared out only in a scenario battle. Enemy weights summing to 0 give 0 rather than an
    // infinite share.
    m_xpPerUnitWeight = 0.0f;
    m_xpPerCheckPoint = 0.0f;
    m_nonPlayingGainXp = true;
    if (m_scenarioBattle)
    {
        float weights = 0.0f;
        if (const CActorWarband* enemy = GetWarband(1))
        {
            for (std::uint32_t i = 0; i < enemy->NumUnits(); ++i)
            {
                const CActorUnit* unit = enemy->GetUnitByIndex(i);
                const DataSheet_Unit* record = unit != nullptr ? unit->GetRecord() : nullptr;
                if (record != nullptr)
                    weights += record->m_xpWeight;
            }
        }
        // The share for one point of weight: 300 experience over units weighing 1, 1 and 2 gives
        // 300 / 4 = 75, so the last unit is worth 150.
        if (weights != 0.0f)
            m_xpPerUnitWeight = m_scenario->GetXpFromUnits() / weights;
        m_nonPlayingGainXp = m_scenario->DoNonPlayingUnitsGainXp();
        // Divides by one more than the number of check points, so one share is left over: 100
        // experience with 4 check points gives 20 for each, 80 in all.
        if (!m_checkPoints.empty())
            m_xpPerCheckPoint = m_scenario->GetXpFromPoints() / static_cast<float>(m_checkPoints.size() + 1);
    }
    return allTaken;
}

void CActorBattle::MakeCovers()
{
    if (m_level == nullptr)
        return;
    for (std::uint32_t i = 0; i < m_level->GetNodeCount(); ++i)
    {
        // A null node and a node of another kind both come out of the cast as null and are passed
        // over.
        const auto* zone = dynamic_cast<const CLevelNodeCoverZone*>(m_level->GetLevelNode(i));
        if (zone == nullptr)
            continue;
        if (m_covers.size() >= MAX_COVERS)
        {
            Common::DebugPrint("CActorBattle::Init: the level has more than %zu cover zones, node %u has no cover\n",
                               MAX_COVERS, zone->GetId());
            // The walk goes on, so each further zone without a cover gets its own log line.
            continue;
        }
        m_covers.push_back(std::make_unique<CActorCover>(*this, *zone));
    }
}

// A node's battle object joins its list, unless the list is full (logged).
template <typename Object, typename Node>
void AddNodeObject(std::vector<std::unique_ptr<Object>>& list, std::size_t capacity, const char* what,
                   CActorBattle& battle, const Node& node)
{
    if (list.size() >= capacity)
    {
        Common::DebugPrint("CActorBattle: %zu %s already, node %u makes none\n", capacity, what, node.GetId());
        return;
    }
    list.push_back(std::make_unique<Object>(battle, node));
}

void CActorBattle::MakeControlPoint(const CLevelNodeControlPoint& node)
{
    AddNodeObject(m_controlPoints, MAX_CONTROL_POINTS, "control points", *this, node);
}

void CActorBattle::MakeCheckPoint(const CLevelNodeScenarioCheckPoint& node)
{
    AddNodeObject(m_checkPoints, MAX_CHECK_POINTS, "check points", *this, node);
}

std::int32_t CActorBattle::CountCheckPointsNotPassed() const
{
    std::int32_t count = 0;
    for (const std::unique_ptr<CActorScenarioCheckPoint>& checkPoint : m_checkPoints)
        count += checkPoint->IsNotPassed() ? 1 : 0;
    return count;
}

void CActorBattle::UpdateCheckPoints(const Common::Dt& dt)
{
    // During a fight the check points are not stepped, so they can change through their step again
    // only once exploration is back.
    if (!m_exploration)
        return;
    for (const std::unique_ptr<CActorScenarioCheckPoint>& checkPoint : m_checkPoints)
        checkPoint->Step(dt);
}

void CActorBattle::RunScenarioScripts(const char* scenarioFile)
{
    IBattleScripts* scripts = GetBattleContext().scripts;
    if (scripts == nullptr)
        return;
    // The AI scripts are loaded before the scenario's file, so what they define is already there
    // when that file runs.
    scripts->LoadAIScripts();
    char path[128];
    // The folder takes 15 of the 127 usable characters, which leaves 112 for the file name;
    // snprintf cuts a longer one and still ends the text.
    std::snprintf(path, sizeof(path), "Data/3D/Levels/%s", scenarioFile != nullptr ? scenarioFile : "");
    scripts->LoadFile(path, false);
    // A restored battle loads the same scripts but skips this call, since the scenario's start was
    // already played before the save and its results come from the saved state.
    if (!m_restoredFromSave)
        scripts->CallFunction("InitScenarioInternal");  // nothing (and nothing logged) when the script defines none
}

void CActorBattle::GiveBandagesToWarbands(std::uint32_t bandages)
{
    for (std::unique_ptr<CActorWarband>& warband : m_warbands)
    {
        if (warband)
            warband->SetBandages(warband->GetBandages() + static_cast<std::int32_t>(bandages));
    }
}

CActorControlPoint* CActorBattle::FindControlPoint(std::uint32_t id) const
{
    // Walks from the end, so if two points shared an id the one made last would be found.
    for (std::size_t i = m_controlPoints.size(); i-- > 0;)
    {
        if (m_controlPoints[i]->GetId() == id)
            return m_controlPoints[i].get();
    }
    return nullptr;
}

const IEventControlPoint* CActorBattle::FindEventControlPoint(std::int32_t id) const
{
    return FindControlPoint(static_cast<std::uint32_t>(id));
}

bool CActorBattle::CanUseObject(std::uint32_t id, bool controlPoint) const
{
    // Control points and activables are numbered separately, so the flag decides which list the id
    // belongs to. An id that the chosen list lacks answers false.
    if (controlPoint)
    {
        const CActorControlPoint* point = FindControlPoint(id);
        return point != nullptr && !point->IsBusy();
    }
    for (std::uint32_t i = 0; i < m_activables.Count(); ++i)
    {
        const CActorActivable& activable = *m_activables.At(i);
        if (activable.GetId() == static_cast<std::int32_t>(id) && activable.IsFree())
            return true;
    }
    return false;
}

std::int32_t CActorBattle::CountControlPointLead(std::int32_t& leadingSide) const
{
    std::int32_t counts[MAX_WARBANDS] = {};
    for (const std::unique_ptr<CActorControlPoint>& point : m_controlPoints)
    {
        const std::int32_t owner = point->GetOwner();
        // A point counts for a side only while GetCaptured gives 1 and its owner is a valid side;
        // the range check also keeps an owner of -1 out of the array.
        if (point->GetCaptured() == 1 && owner >= 0 && owner < MAX_WARBANDS)
            ++counts[owner];
    }
    // With 3 points against 1 the leading side is 0 and the lead 2. With equal counts the side is
    // -1 and the lead 0, so callers must test the lead before they use the side.
    leadingSide = counts[0] > counts[1] ? 0 : (counts[1] > counts[0] ? 1 : -1);
    return counts[0] > counts[1] ? counts[0] - counts[1] : counts[1] - counts[0];
}

void CActorBattle::UpdateVictoryPoints(const Common::Dt& dt)
{
    // The points step first, so a capture in this step already counts for the lead below.
    for (const std::unique_ptr<CActorControlPoint>& point : m_controlPoints)
        point->Step(dt);
    std::int32_t side = -1;
    const std::int32_t lead = CountControlPointLead(side);
    if (lead == 0)
    {
        // A tie throws away the time gathered, so the next lead has to last a whole tick. A lead
        // that passes straight from one side to the other keeps the time.
        m_victoryPointTimerMs = 0.0f;
        return;
    }
    // The award comes on the step after the timer is full: with a tick of 10000 ms and steps of 50
    // ms, 200 steps fill it and the 201st awards and starts again from 0.
    if (m_victoryPointTimerMs < m_victoryPointTickMs)
    {
        m_victoryPointTimerMs += static_cast<float>(dt.ms);
        return;
    }
    m_victoryPointTimerMs = 0.0f;
    // A lead of 1 reads entry 0, a lead of 3 entry 2. The subtraction cannot wrap, because a lead
    // of 0 has returned above.
    const auto entry = static_cast<std::uint32_t>(lead - 1);
    if (m_design == nullptr || entry >= m_design->m_victoryPointsArray.Count())
    {
        if (!m_leadPastArrayLogged)
            Common::DebugPrint("UpdateVictoryPoints: a lead of %d points has no \"VictoryPointsArray\" entry, no award\n",
                               lead);
        // Remembered so that a lead that stays too large logs once and not at every tick; Init
        // clears it.
        m_leadPastArrayLogged = true;
        return;
    }
    if (CActorWarband* warband = GetWarband(side))
        warband->AddVictoryPoints(m_design->m_victoryPointsArray.At(entry));
}

void CActorBattle::UpdateCovers(const Common::Dt& dt)
{
    for (const std::unique_ptr<CActorCover>& cover : m_covers)
        cover->Step(dt);
}

void CActorBattle::UpdateWarbandsFrame(const Common::Dt& dt)
{
    for (std::int32_t i = 0; i < m_warbandCount; ++i)
    {
        if (CActorWarband* warband = GetWarband(i))
            warband->Update(dt);
    }
}

bool CActorBattle::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    // Counted before the turn check, so with a delay of 4 the steps 1 to 3 lie inside the turn and
    // the fourth is its boundary.
    ++m_stepsInTurn;
    // While a turn is not ready, neither the crowd nor the state advances and m_stepCount stays,
    // so waiting for a peer leaves no trace in the simulated steps.
    if (!UpdateNetTurn())
        return true;
    // Turns go on during a pause: commands are still gathered, run and sent above, and only the
    // simulation stands still.
    if (!IsPaused())
    {
        if (auto* state = dynamic_cast<CStateBattle*>(GetCurrentState()))
        {
            // The crowd takes seconds, so 50 ms becomes 0.05. It moves before the state's turn
            // step, which therefore sees this step's agents.
            if (m_crowd)
                m_crowd->Update(static_cast<float>(dt.ms) * 0.001f);
            // The state may change the machine from its turn step: keep it alive until the call returns.
            CRunningStateScope scope(*state);
            state->TurnStep(dt);
        }
    }
    // Paused steps are counted too, steps spent waiting for a turn are not.
    ++m_stepCount;
    return true;
}

bool CActorBattle::Update(const Common::Dt& dt)
{
    CActor::Update(dt);
    if (m_projectiles)
        m_projectiles->Update(dt);
    if (m_fx)
        m_fx->Update(dt);
    UpdateMusic();
    CActorEffect::ReleaseFinishedEffectSounds();
    return true;
}

bool CActorBattle::IsExplorationButForCaster(const CActorUnit& caster) const
{
    for (std::int32_t i = 0; i < MAX_WARBANDS; ++i)
    {
        const CActorWarband* warband = GetWarband(i);
        // An absent warband does not stand in the way; one present warband that was not calm is
        // enough for false.
        if (warband != nullptr && !warband->WasCalmButForSkillOf(caster))
            return false;
    }
    return true;
}

// The track follows the exploration flag; a switch that cannot happen yet (no such track, or it cannot start) is
// asked for again on the next frame.
void CActorBattle::UpdateMusic()
{
    if (m_exploration == m_explorationMusic)
        return;
    const LevelMusicState& music = GetLevelMusic();
    const std::string& name = m_exploration ? music.explorationName : music.fightName;
    if (FindLevelMusic(name) != nullptr && PlayLevelMusic(name))
        m_explorationMusic = m_exploration;
}

void CActorBattle::SetPause(bool value, bool system)
{
    // The two pauses are kept apart so that lifting one does not lift the other: if the user has
    // paused and a system pause comes and goes, the battle, the scene and the sound stay paused.
    if (system)
        m_systemPause = value;
    else
        m_userPause = value;
    // Only a system pause shows the pause effect's overlay; either pause fades the scene.
    if (CRenderer* renderer = GetCurrentRenderer())
    {
        renderer->m_pauseDisplay = m_systemPause;
        renderer->m_paused = m_userPause || m_systemPause;
    }
    if (CSoundManager* sound = GetBattleContext().sound)
    {
        if (m_systemPause || m_userPause)
            sound->Pause();
        else
            sound->Resume();
    }
}

// Lets a step through inside a turn and does the exchange at its boundary. With turn number 10,
// the boundary files new commands under turn 12, needs turn 11 from every controller, runs turn
// 11, sends turn 12 and moves the number to 11. The two turns of distance give the commands time
// to reach the peers. False means that some controller lacks turn 11: the caller must not simulate
// this step.
bool CActorBattle::UpdateNetTurn()
{
    if (m_stepsInTurn < m_netTurnDelay)
    {
        // A sample window that fills up without being booked as late below is seen here, on the
        // next step inside a turn, and counts as early. It clears the late count, so only an
        // unbroken run of equal samples leads to a change.
        if (m_boundaryCount >= SAMPLE_BOUNDARIES)
        {
            ++m_earlyCount;
            m_lateCount = 0;
            m_boundaryCount = 0;
        }
        return true;
    }

    const std::int32_t turn = m_turnNumber;
    // Counts tries, not turns: each step spent waiting at the same boundary adds one, so long
    // waits fill the sample window faster.
    ++m_boundaryCount;

    // Every controller files its commands and is asked, even after one has answered not ready.
    std::array<CActorController*, MAX_WARBANDS> controllers{};
    bool ready = true;
    for (std::int32_t i = 0; i < MAX_WARBANDS; ++i)
    {
        CActorWarband* warband = GetWarband(i);
        controllers[static_cast<std::size_t>(i)] = warband != nullptr ? warband->GetController() : nullptr;
        CActorController* controller = controllers[static_cast<std::size_t>(i)];
        if (controller == nullptr)
        {
            if (!m_missingControllerLogged)
            {
                Common::DebugPrint("CActorBattle: warband %d %s, its turns are skipped\n", i,
                                   warband == nullptr ? "is absent" : "has no controller");
                m_missingControllerLogged = true;
            }
            // A side without a controller is left out of the readiness test, so it cannot hold the
            // battle up.
            continue;
        }
        // A boundary that is not ready comes back on the next step with the same turn, so this can
        // run several times for one turn number.
        controller->FlushCommands(turn + 2);
        // The call stands left of the && because the other way round it would be skipped once
        // ready is false.
        ready = controller->IsTurnReady(turn + 1) && ready;
    }

    if (!ready)
    {
        // At the longest delay no late samples are taken, since the turn could not be lengthened
        // any further.
        if (m_boundaryCount >= SAMPLE_BOUNDARIES && m_netTurnDelay < MAX_TURN_DELAY)
        {
            ++m_lateCount;
            m_earlyCount = 0;
            m_boundaryCount = 0;
        }
        return false;  // steps in turn stays, so the next step is a boundary again
    }

    IBattleNetwork* network = GetBattleContext().network;
    const bool networkGame = network != nullptr && network->IsNetworkGame();
    // Only the host adapts the turn length (alone, this side is the host); its command rides in its turn packet.
    if (!networkGame || network->IsHost())
    {
        std::int8_t delta = 0;
        if (m_lateCount >= SAMPLES_TO_ADAPT)
            delta = 1;
        else if (m_earlyCount >= SAMPLES_TO_ADAPT)
            delta = -1;
        if (delta != 0)
        {
            // The counts start afresh at once, because the command takes effect only at a later
            // boundary and the old samples would ask for the same change again meanwhile.
            m_lateCount = 0;
            m_earlyCount = 0;
            m_boundaryCount = 0;
            const std::int32_t owner = network != nullptr ? network->GetPlayerIndex() : LOCAL_PLAYER_INDEX;
            // The delay is changed by a command and not directly, so the change belongs to a turn
            // number and falls between the same two steps for all who run that turn.
            m_commandBuffer.AddCommand(std::make_unique<ModNetTurnDelayCmd>(delta, owner), turn + 2);
        }
    }

    // Commands run in warband order, not with the local side first, so peers apply one turn's
    // commands in the same order.
    for (std::int32_t i = 0; i < MAX_WARBANDS; ++i)
    {
        CActorController* controller = controllers[static_cast<std::size_t>(i)];
        if (controller == nullptr)
            continue;
        controller->ExecuteTurnCommands(turn + 1);
        if (network != nullptr && controller->IsLocal())
            SendControllerTurn(*network, *controller, i, turn + 2);
    }

    // Copied first: a command may file new ones in the same buffer while it runs.
    const TurnCommandList& battleTurn = m_commandBuffer.FindTurn(turn + 1);
    std::array<GPCommand*, TurnCommandList::MAX_COMMANDS> commands{};
    const std::uint32_t commandCount = battleTurn.commands.Count();
    for (std::uint32_t i = 0; i < commandCount; ++i)
        commands[i] = battleTurn.commands.At(i);
    // The battle's own commands follow those of the controllers, so a new turn length is set after
    // all orders of the turn have run.
    for (std::uint32_t i = 0; i < commandCount; ++i)
        commands[i]->Execute();

    if (network != nullptr)
        network->SendSyncCheck(turn);

    m_turnNumber = turn + 1;
    // Starts the next turn's count. Returning true lets this boundary step simulate too, with the
    // new commands already applied.
    m_stepsInTurn = 0;
    return true;
}

void CActorBattle::SendControllerTurn(
    IBattleNetwork& network, const CActorController& controller, std::int32_t warband, std::int32_t turn) const
{
    // A copy of the pointers: the sender appends nothing to the buffer, but the list is the buffer's own.
    const TurnCommandList& list = controller.GetTurnBuffer().FindTurn(turn);
    std::array<const GPCommand*, TurnCommandList::MAX_COMMANDS> commands{};
    const std::uint32_t count = list.commands.Count();
    for (std::uint32_t i = 0; i < count; ++i)
        commands[i] = list.commands.At(i);
    // A turn without commands is sent as well, as an empty span.
    network.SendTurnCommands(std::span<const GPCommand* const>(commands.data(), count), warband, turn);
}

CActorWarband* CActorBattle::GetLocalWarband() const
{
    const IBattleNetwork* network = GetBattleContext().network;
    // In a network game the local side is the player's index there; otherwise it is warband 0. The
    // result is null when that slot is empty.
    if (network != nullptr && network->IsNetworkGame())
        return GetWarband(network->GetPlayerIndex());
    return GetWarband(0);
}

std::int32_t CActorBattle::FindSideWithoutUnits() const
{
    for (std::int32_t side = 0; side < MAX_WARBANDS; ++side)
    {
        const CActorWarband* warband = GetWarband(side);
        // Looks for a unit that is there and does not trust the count, since a place in the list
        // may be null. An absent warband counts as a side without units, and if both sides are
        // empty the answer is 0.
        bool any = false;
        for (std::uint32_t i = 0; warband != nullptr && i < warband->NumUnits() && !any; ++i)
            any = warband->GetUnits().At(i) != nullptr;
        if (!any)
            return side;
    }
    return -1;
}

void CActorBattle::ChangeNetTurnDelay(std::int8_t delta)
{
    const std::int32_t newDelay = m_netTurnDelay + delta;
    // A change that would leave the range is dropped; it does not go to the nearest limit.
    if (newDelay >= MIN_TURN_DELAY && newDelay <= MAX_TURN_DELAY)
    {
        Common::DebugPrint("Modifying NetTurnDelay old=>%ims new=>%ims turn num %i\n", m_netTurnDelay * STEP_MS,
                           newDelay * STEP_MS, m_turnNumber);
        m_netTurnDelay = newDelay;
        m_boundaryCount = 0;
    }
    // Done for a refused change as well, so the samples behind it do not ask for it again at once.
    m_lateCount = 0;
    m_earlyCount = 0;
}

std::vector<std::uint8_t> CActorBattle::BuildDesyncReplay() const
{
    std::vector<std::uint8_t> bytes;
    const CWorld* world = GetCurrentWorld();
    // The head is 292 bytes: 256 for the level path, twice 16 for the version and 4 for the time.
    // The dump blocks follow, first the battle's and then one for each warband in index order,
    // each led by its length.
    AppendPaddedText(bytes, world != nullptr ? world->GetLevelPath() : "", REPLAY_NAME_SIZE);
    AppendPaddedText(bytes, REPLAY_VERSION, REPLAY_VERSION_SIZE);
    AppendPaddedText(bytes, REPLAY_VERSION, REPLAY_VERSION_SIZE);
    const BattleContext& context = GetBattleContext();
    const std::uint64_t totalMs = context.totalTimeMs ? context.totalTimeMs() : 0;
    // Whole seconds, rounded down: 61500 ms is stored as 61.
    AppendInt32(bytes, static_cast<std::int32_t>(totalMs / 1000));

    const CTurnCommandBuffer emptyBuffer;  // stands for a warband or controller that is not there
    AppendDumpBlock(bytes, m_commandBuffer, false);
    for (std::int32_t i = 0; i < MAX_WARBANDS; ++i)
    {
        const CActorWarband* warband = GetWarband(i);
        const CActorController* controller = warband != nullptr ? warband->GetController() : nullptr;
        AppendDumpBlock(bytes, controller != nullptr ? controller->GetTurnBuffer() : emptyBuffer, false);
    }
    return bytes;
}

void CActorBattle::DumpDesyncReplay() const
{
    const std::string& folder = GetBattleContext().userFolder;
    if (folder.empty())
    {
        Common::DebugPrint("DumpDesyncReplay: no user folder, no replay written\n");
        return;
    }
    const std::string path = folder + "/" + REPLAY_BASE_NAME + ".rep";
    // A path that is too long is refused, not cut, since a cut one would name another file.
    if (path.size() > REPLAY_MAX_PATH)
    {
        Common::DebugPrint("DumpDesyncReplay: path of %zu characters is longer than %zu\n", path.size(),
                           REPLAY_MAX_PATH);
        return;
    }
    const std::vector<std::uint8_t> bytes = BuildDesyncReplay();
    Common::WriteFileAtomically(path, bytes);  // a failure is logged there; the battle goes on
}

// The order and the set of the appended values are the agreement between peers: adding, moving or
// dropping one changes every checksum, so all sides must run the same code. Apart from its scratch
// buffer the method changes nothing of the battle. Put in only what the fixed step decides; a
// value moved by frames would differ from machine to machine.
std::uint32_t CActorBattle::ComputeSyncChecksum() const
{
    // One buffer for every turn's checksum: it keeps its room, so a turn appends without allocating.
    std::vector<std::uint8_t>& bytes = m_checksumBytes;
    bytes.clear();
    AppendInt32(bytes, m_stepCount);
    AppendInt32(bytes, m_turnNumber);
    AppendInt32(bytes, m_netTurnDelay);
    AppendInt32(bytes, m_stepsInTurn);
    AppendInt32(bytes, m_boundaryCount);
    AppendInt32(bytes, m_lateCount);
    AppendInt32(bytes, m_earlyCount);

    const CTurnCommandBuffer emptyBuffer;
    AppendDumpBlock(bytes, m_commandBuffer, true);
    for (std::int32_t i = 0; i < MAX_WARBANDS; ++i)
    {
        const CActorWarband* warband = GetWarband(i);
        const CActorController* controller = warband != nullptr ? warband->GetController() : nullptr;
        // A missing controller adds the block of an empty buffer, so the warband after it keeps
        // its place.
        AppendDumpBlock(bytes, controller != nullptr ? controller->GetTurnBuffer() : emptyBuffer, true);
    }
    for (std::int32_t i = 0; i < MAX_WARBANDS; ++i)
    {
        const CActorWarband* warband = GetWarband(i);
        if (warband == nullptr)
            continue;
        AppendInt32(bytes, warband->IsCalm() ? 42 : 24);
        AppendInt32(bytes, warband->GetVictoryPoints());
        AppendInt32(bytes, warband->GetBandages());
        // The count covers the null places too, while the loop below writes nothing for them.
        AppendInt32(bytes, static_cast<std::int32_t>(warband->NumUnits()));
        for (std::uint32_t u = 0; u < warband->NumUnits(); ++u)
        {
            if (const CActorUnit* unit = warband->GetUnitByIndex(u))
            {
                AppendUnitState(bytes, *unit);
                AppendFightState(bytes, *unit);
                AppendSkillState(bytes, *unit);
            }
        }
    }
    for (const std::unique_ptr<CActorControlPoint>& point : m_controlPoints)
    {
        AppendFloat(bytes, point->GetInfluence());
        AppendInt32(bytes, point->GetOwner());
        AppendInt32(bytes, point->GetCaptured());
        AppendInt32(bytes, point->IsBusy() ? 1 : 0);
    }
    AppendFloat(bytes, m_victoryPointTimerMs);
    for (const std::unique_ptr<CActorScenarioCheckPoint>& checkPoint : m_checkPoints)
        AppendInt32(bytes, checkPoint->IsNotPassed() ? 1 : 0);
    // Who is under which cover: the flags the hit rolls read.
    for (const std::unique_ptr<CActorCover>& cover : m_covers)
    {
        const auto& units = cover->GetUnitsInCover();
        AppendInt32(bytes, static_cast<std::int32_t>(units.Count()));
        // Packs side and place into one number: unit 3 of warband 1 gives 259. Pairs stay distinct
        // while the places are below 256. The order of the units in the list counts too.
        for (std::uint32_t i = 0; i < units.Count(); ++i)
            AppendInt32(bytes, units.At(i)->GetWarbandIndex() * 256 + units.At(i)->GetIndex());
    }
    if (m_projectiles)
    {
        AppendInt32(bytes, static_cast<std::int32_t>(m_projectiles->NumActive()));
        for (std::uint32_t i = 0; i < m_projectiles->NumActive(); ++i)
        {
            const CActorProjectile& projectile = *m_projectiles->GetActive(i);
            AppendFloat(bytes, projectile.GetPosition().x);
            AppendFloat(bytes, projectile.GetPosition().y);
            AppendFloat(bytes, projectile.GetPosition().z);
            AppendFloat(bytes, projectile.GetFlightTime());
        }
    }
    AppendBattleObjects(bytes);
    // Only while a cut scene plays: without one every checksum stays as it was. The camera keys' places are left
    // out, since frames move them.
    if (m_kinematic && m_kinematic->HasData())
    {
        AppendFloat(bytes, m_kinematic->GetElapsed());
        AppendInt32(bytes, m_kinematic->IsRunning() ? 1 : 0);
        for (const auto& [key, track] : m_kinematic->GetData()->GetTracks())
        {
            AppendInt32(bytes, key);
            AppendInt32(bytes, track->commands.cursor);
        }
        AppendInt32(bytes, static_cast<std::int32_t>(m_kinematic->NumSpawnedUnits()));
        for (std::uint32_t i = 0; i < m_kinematic->NumSpawnedUnits(); ++i)
        {
            const CActorUnit& unit = *m_kinematic->GetSpawnedUnit(i);
            AppendUnitState(bytes, unit);
            AppendFightState(bytes, unit);
            AppendSkillState(bytes, unit);
        }
    }
    // A battle without activables adds nothing, so their arrival leaves every earlier checksum as it was.
    if (m_activables.Count() > 0)
    {
        AppendInt32(bytes, static_cast<std::int32_t>(m_activables.Count()));
        for (std::uint32_t i = 0; i < m_activables.Count(); ++i)
        {
            const CActorActivable& activable = *m_activables.At(i);
            AppendInt32(bytes, static_cast<std::int32_t>(activable.GetState()));
            AppendInt32(bytes, static_cast<std::int32_t>(activable.GetPreviousState()));
            AppendFloat(bytes, activable.GetElapsed());
            // Packs the three flags into bits 0 to 2: one being worked, not ended and usable gives
            // 1 + 4 = 5.
            AppendInt32(bytes, (activable.IsActivating() ? 1 : 0) | (activable.IsEnded() ? 2 : 0) |
                                   (activable.CanUse() ? 4 : 0));
        }
    }
    // Read, not drawn: checking a turn must not shift the battle's draws.
    AppendInt32(bytes, static_cast<std::int32_t>(SfmtPeekNext32()));
    return Crc32Buffer(static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

std::int32_t CActorBattle::AddActivable(CActorActivable* activable)
{
    if (activable == nullptr || m_activables.Count() >= MAX_ACTIVABLES)
        return CActorActivable::NO_ID;
    // Added at the end, so the id returned is the place in the list and the first one gets 0. From
    // here the battle owns the object and deletes it in its destructor; when NO_ID is returned
    // nothing was listed and the caller still owns it.
    m_activables.InsertAt(m_activables.Count(), activable);
    return static_cast<std::int32_t>(m_activables.Count()) - 1;
}

// Compares the ids the objects carry instead of indexing with the argument, so an id that none of
// them has gives null and needs no range check.
CActorActivable* CActorBattle::FindActivable(std::int32_t id) const
{
    for (std::uint32_t i = 0; i < m_activables.Count(); ++i)
    {
        if (m_activables.At(i)->GetId() == id)
            return m_activables.At(i);
    }
    return nullptr;
}

void CActorBattle::UpdateActivables(const Common::Dt& dt)
{
    // The count is read again on each pass, so an activable added while another one steps is
    // stepped in this same walk.
    for (std::uint32_t i = 0; i < m_activables.Count(); ++i)
        m_activables.At(i)->Step(dt);
}

void CActorBattle::UpdateActivablesFrame(const Common::Dt& dt)
{
    for (std::uint32_t i = 0; i < m_activables.Count(); ++i)
        m_activables.At(i)->Update(dt);
}

void CActorBattle::SaveScenarioState(DataSheetSerializer::ISerializer& serializer) const
{
    // Writes bandages, number of check points, then one flag for each in list order.
    // LoadScenarioState reads in this very order, so the two must be changed together. The locals
    // are there because the serializer takes pointers.
    const CActorWarband* warband = GetWarband(0);
    std::int32_t bandages = warband != nullptr ? warband->GetBandages() : 0;
    std::int32_t checkPointCount = static_cast<std::int32_t>(m_checkPoints.size());
    serializer.SerializeInt32(&bandages);
    serializer.SerializeInt32(&checkPointCount);
    for (const std::unique_ptr<CActorScenarioCheckPoint>& checkPoint : m_checkPoints)
    {
        bool notPassed = checkPoint->IsNotPassed();
        serializer.SerializeBool(&notPassed);
    }
}

void CActorBattle::LoadScenarioState(DataSheetSerializer::ISerializer& serializer)
{
    std::int32_t bandages = 0;
    serializer.SerializeInt32(&bandages);
    std::int32_t checkPointCount = 0;
    serializer.SerializeInt32(&checkPointCount);
    if (serializer.HasFailed())
        return;
    // Adds to what the warband holds and does not replace it: 2 from its own setup and 5 from the
    // save make 7.
    if (CActorWarband* warband = GetWarband(0))
        warband->SetBandages(warband->GetBandages() + bandages);
    // The battle's list holds at most this many: a stored count beyond it is corrupt.
    if (checkPointCount < 0 || checkPointCount > static_cast<std::int32_t>(MAX_CHECK_POINTS))
    {
        Common::DebugPrint("LoadScenarioState: %d check-point states stored, at most %zu\n", checkPointCount,
                           MAX_CHECK_POINTS);
        serializer.Fail();
        return;
    }
    // States past the battle's check points are read past, so that the serializer stays in step.
    for (std::int32_t i = 0; i < checkPointCount && !serializer.HasFailed(); ++i)
    {
        bool state = true;
        serializer.SerializeBool(&state);
        // States are matched to check points by place. If the save holds fewer than the battle
        // has, the others keep the state they were made with.
        if (!serializer.HasFailed() && static_cast<std::size_t>(i) < m_checkPoints.size())
            m_checkPoints[static_cast<std::size_t>(i)]->SetState(state);
    }
}

void CActorBattle::UnlockRandomGalleryImage()
{
    // Draws 0 to 100, which is 101 values: a chance of 30 passes for 0 to 30, and a chance of 100
    // passes for all. CrtRand is used and not the SFMT generator whose next value goes into the
    // sync checksum, so this draw does not disturb that sequence.
    const int chanceDraw = Common::CrtRand() % 101;
    if (m_design == nullptr || m_design->m_imageUnlockChance < static_cast<float>(chanceDraw))
        return;
    CDataSheetManager* sheets = GetBattleContext().sheets;
    DataSheet_CodexGallery* gallery = sheets != nullptr ? sheets->GetCodexGallery() : nullptr;
    if (gallery == nullptr)
        return;

    std::int32_t lockedCount = 0;
    for (std::uint32_t i = 0; i < gallery->m_images.Num(); ++i)
    {
        if (!gallery->m_images.At(i).m_enable)
            ++lockedCount;
    }
    // Leaves before the remainder below, which would divide by zero.
    if (lockedCount == 0)
        return;

    // Counts from 1 and stays within the first half or so of the locked images: with 5 locked, the
    // remainders 0 to 4 give 1, 1, 2, 2, 3. The result cannot exceed lockedCount, so the walk
    // below finds its image.
    const std::int32_t wanted = ((Common::CrtRand() % lockedCount) / 2) + 1;
    std::int32_t seen = 0;
    for (std::uint32_t i = 0; i < gallery->m_images.Num(); ++i)
    {
        DataSheet_CodexImage& image = gallery->m_images.At(i);
        // The counter moves for locked images only, because an enabled one ends the test before
        // the increment.
        if (image.m_enable || ++seen < wanted)
            continue;
        image.m_enable = true;
        if (GetBattleContext().saveCodex)
            GetBattleContext().saveCodex();
        auto* event = new CEventAchievement;
        event->m_kind = 2;
        event->m_imageEntry = image.m_text.text != nullptr ? image.m_text.text : image.GetName();
        event->Dispatch();  // the history takes the event
        return;
    }
}

// Null both for an index out of range and for an empty slot, so callers need a single check.
CActorWarband* CActorBattle::GetWarband(std::int32_t index) const
{
    if (index < 0 || index >= MAX_WARBANDS)
        return nullptr;
    return m_warbands[static_cast<std::size_t>(index)].get();
}

ICommandUnit* CActorBattle::FindUnit(std::int32_t warband, std::uint32_t position) const
{
    const CActorWarband* owner = GetWarband(warband);
    if (owner == nullptr)
        return nullptr;
    return owner->GetUnitByIndex(position);
}

bool CActorBattle::IsFighting() const
{
    // Read from the state machine and not from a flag, so it cannot fall out of step with it;
    // without a current state the cast gives null and the answer is false.
    return dynamic_cast<const CStateBattleFight*>(GetCurrentState()) != nullptr;
}

const CAnimTimingTable& CActorBattle::GetAnimTimings(const char* model)
{
    const std::string name = model != nullptr ? model : "";
    // Each model's table is loaded on first request and kept. An empty table after a failed load
    // is kept too, so the file is not tried again at every call. A null model shares the entry of
    // the empty name.
    auto it = m_animTimings.find(name);
    if (it == m_animTimings.end())
    {
        auto table = std::make_unique<CAnimTimingTable>();
        LoadAnimTimingTable(m_assetRoot, model, *table);  // a failure leaves the table empty; logged there
        it = m_animTimings.emplace(name, std::move(table)).first;
    }
    // The table lies behind a pointer, so the reference stays valid when the map takes in further
    // models.
    return *it->second;
}
