/*
 * Keeps one side's units for a battle: it builds them from the warband record, places them, steps
 * them, pays out experience and points, and saves and loads them. The main unit list owns the
 * units and is addressed by unit index, so a removed unit leaves a null slot instead of shifting
 * the others. The active, reinforcement, fallen and disabled lists hold plain pointers into it and
 * tell where a unit currently stands. Initialisation finds the start points first, then builds and
 * places units, then fills what is still free from the reserve. After that the step moves units
 * between the lists, while the other calls switch, swap, spawn or remove single units and must
 * keep lists, scenario slots and battle states in agreement.
 */
#include "Battle/CActorWarband.h"
#include "Battle/ScenarioEndText.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorControllerNetwork.h"
#include "Battle/CActorFxManager.h"
#include "Combat/CActorProjectileManager.h"
#include "World/IBattleLevel.h"
#include "Battle/IBattleStatistics.h"
#include "World/IScenarioNode.h"
#include "World/CCrowd.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/UnitSaveEntry.h"

#include "Common/CrtRandom.h"
#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Glyph.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "SoundManager/SoundManager.h"
#include "Database/GameDesignData.h"
#include "Events/BattleFlowEvents.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// Scenario units past the first twelve never start in the reserve.
constexpr std::int32_t SCENARIO_RESERVE_LIMIT = 12;
// Where a warband stands on a level without any node, and its camera.
constexpr Math::LocalVector3 NO_LEVEL_START_0{-8.0f, -8.0f, 0.0f};
constexpr Math::LocalVector3 NO_LEVEL_START_1{8.0f, -8.0f, 0.0f};
constexpr Math::LocalVector3 NO_LEVEL_CAMERA{0.0f, 0.0f, 20.0f};
constexpr const char* EARNED_XP_STAT = "ID_EARNED_XP_TOTAL";

// A linear search that gives the first match, or -1 when the value is not listed. In the main unit
// list the position found is also the unit's index, and FillScenarioSlots relies on that.
template <typename T, std::uint32_t N>
std::int32_t PositionOf(const CList<T, N>& list, const T& value)
{
    for (std::uint32_t i = 0; i < list.Count(); ++i)
    {
        if (list.At(i) == value)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

template <typename T, std::uint32_t N>
bool Contains(const CList<T, N>& list, const T& value)
{
    return PositionOf(list, value) >= 0;
}

// Appends unless the unit is listed already; a full list refuses it with one line naming the list.
template <std::uint32_t N>
bool AddToList(CList<CActorUnit*, N>& list, CActorUnit* unit, const char* listName, std::int32_t warband)
{
    // A unit listed already counts as success, so true means "the unit is on the list now" and not
    // "it was added now". Step needs this meaning before it takes a unit off the active list.
    if (Contains(list, unit))
        return true;
    if (list.Count() >= N)
    {
        Common::DebugPrint("CActorWarband: %s list of warband %d is full (%u units), unit %u not added\n", listName,
                           warband, N, static_cast<unsigned>(unit->GetIndex()));
        return false;
    }
    list.InsertAt(list.Count(), unit);
    return true;
}

// The state change is requested only when the unit is in another state, so activating an available
// unit twice does not enter the state a second time.
void MakeAvailable(CActorUnit& unit)
{
    CActorUnitBattle* battle = unit.GetBattleComponent();
    if (!battle->IsAvailable())
        battle->SetAvailable();
}

// Covers the three states of a unit that is not on the field. Dead and agonising units are not
// among them; GiveKillXp tests for knocked out units separately.
bool IsOutOfPlay(const CActorUnit& unit)
{
    const CActorUnitBattle* battle = unit.GetBattleComponent();
    return battle->IsDisable() || battle->IsDisableNotSpawn() || battle->IsRenforcement();
}

// Folds "no statistics" and "statistics not ready" into one null, so that callers need a single
// test before they write a stat or unlock an achievement.
IBattleStatistics* ReadyStatistics()
{
    IBattleStatistics* statistics = GetBattleContext().statistics;
    return statistics != nullptr && statistics->IsReady() ? statistics : nullptr;
}
}

CActorWarband::CActorWarband()
{
    // Step puts at most one entry per active unit in the first buffer and one per fallen unit in
    // the second. Clearing a vector keeps its capacity, so the memory reserved here serves step
    // after step.
    m_stepDown.reserve(MAX_ACTIVE);
    m_stepBack.reserve(MAX_FALLEN);
}

CActorWarband::~CActorWarband()
{
    ForgetScenarioEndText(*this);
    // Release may have run before destruction. The flag keeps the units from being released twice,
    // while deleting them is left to the loop below.
    if (!m_unitsReleased)
        Release();
    // Last to first, each unit leaving every list before it goes, so that no list (and no ForgetUnit pass over
    // the lists) ever holds a deleted unit.
    while (m_units.Count() > 0)
    {
        // The unit is off the main list before UnlistEverywhere runs, so that call only cleans the
        // state lists and returns before its slot handling. ForgetEverywhere then reaches the
        // units that are still listed and the opponent's.
        CActorUnit* unit = m_units.RemoveAt(m_units.Count() - 1);
        if (unit == nullptr)
            continue;  // an empty slot
        UnlistEverywhere(unit);
        ForgetEverywhere(unit);
        delete unit;
    }
}

// Fails only for an index other than 0 or 1. A missing record, level, scenario or sound leaves its
// part out and still returns true, so a true result does not mean that the warband has units.
bool CActorWarband::Init(const WarbandInit& init)
{
    if (init.index != 0 && init.index != 1)
    {
        Common::DebugPrint("CActorWarband::Init: warband index %d, expected 0 or 1\n", init.index);
        return false;
    }
    m_index = init.index;
    m_battle = init.battle;
    // The controller has to exist before the units are built, because CreateUnit reports each new
    // unit to it.
    SetController(CreateController(init.controllerType));
    if (auto* network = dynamic_cast<CActorControllerNetwork*>(GetController()))
        network->Reset();  // turns 0 and 1 ready, inactive until the battle-ready hand-shake

    // A warband without its record still takes part; only what comes from the record is missing.
    m_sheet = nullptr;
    if (init.sheetName != nullptr && init.sheetName[0] != '\0')
    {
        CDataSheetManager* sheets = GetBattleContext().sheets;
        if (sheets == nullptr)
            Common::DebugPrint("CActorWarband::Init: no data sheets for warband %d record \"%s\"\n", m_index,
                               init.sheetName);
        else
        {
            m_sheet = sheets->GetDataSheet<DataSheet_WarBand>(init.sheetName);
            if (m_sheet == nullptr)
                Common::DebugPrint("CActorWarband::Init: warband %d record \"%s\" not found\n", m_index,
                                   init.sheetName);
        }
    }

    // Must come before the placing below, which reads the default start point, position and
    // orientation found here.
    FindStartPoints();
    // The running distances belong to one round of placing. They are cleared before it and again
    // after it, so a later round starts its rows at the start points again.
    m_placementDistances.Clear();
    m_unitsReleased = false;
    if (m_sheet != nullptr)
    {
        PlaceInitialUnits(init);
        if (GetScenario() != nullptr)
            FillScenarioSlots(init);
        else
        {
            // Without a scenario the field is topped up from the front of the reserve, in record
            // order. These units share distance key 0 with the selected ones placed before, so
            // they continue the same row: after two selected units the next one stands two
            // spacings out. Each pass takes one unit off the reserve, which ends the loop even if
            // the field stays short.
            while (m_active.Count() < static_cast<std::uint32_t>(SELECTED_ON_FIELD) && m_reinforcements.Count() > 0)
            {
                CActorUnit* unit = m_reinforcements.RemoveAt(0);
                PlaceUnit(unit, m_startPosition, TakeDistance(0), m_startOrientation);
            }
        }
        FitGlyphStocks();
    }
    m_placementDistances.Clear();

    const GameDesignData* design = GetDesign();
    m_victoryPoints = design != nullptr ? design->m_victoryPoints : 0;
    m_bandages = 0;
    m_calm = true;
    // An existing ticket is kept, so running Init again does not create a second one that nobody
    // would destroy.
    if (CSoundManager* sound = GetBattleContext().sound; sound != nullptr && m_levelUpTicket == nullptr)
    {
        const DataSheet_Sound* sheet = sound->FindSoundSheet(LEVEL_UP_SOUND);
        if (sheet != nullptr && sound->LoadSoundSheet(sheet))
            m_levelUpTicket = sound->CreateTicketForSheet(sheet);
    }
    return true;
}

// Collects the level's start points for this side. The first match also becomes the warband's own
// start and the fallback for slots that name no point. Without a battle everything stays at zero,
// and without any level node the fixed positions apply.
void CActorWarband::FindStartPoints()
{
    m_startPoints.Clear();
    m_startPosition = Math::LocalVector3{};
    m_cameraPosition = Math::LocalVector3{};
    m_startOrientation = Math::Quaternion{};
    m_defaultStartPoint = 0;
    if (m_battle == nullptr)
        return;

    const IBattleLevel* level = m_battle->GetLevel();  // none: the empty level, without nodes
    // Nodes number the sides with an offset from the warband index, so the index cannot be
    // compared with a node's side directly.
    const std::int32_t side = m_index + START_POINT_NODE_SIDE_OFFSET;
    const std::uint32_t startPointCount = level != nullptr ? level->GetStartPointCount() : 0u;
    for (std::uint32_t i = 0; i < startPointCount; ++i)
    {
        const StartPointNode& node = level->GetStartPoint(i);
        if (node.side != side)
            continue;
        if (m_startPoints.Count() == 0)
        {
            m_startPosition = node.position;
            m_cameraPosition = node.cameraPosition;
            m_startOrientation = node.rotation;
            m_defaultStartPoint = node.guid;
        }
        // The list keeps pointers to the level's nodes, not copies. GetStartPointTransform reads
        // through them later, so the nodes have to stay in place for as long as transforms are
        // looked up.
        if (m_startPoints.Count() < MAX_START_POINTS)
            m_startPoints.InsertAt(m_startPoints.Count(), &node);
        else
            Common::DebugPrint("CActorWarband: warband %d keeps %u start points, start point %u ignored\n", m_index,
                               MAX_START_POINTS, node.guid);
    }
    // A level with nodes but none of this side leaves the warband at the origin.
    if (level == nullptr || level->GetNodeCount() == 0)
    {
        // The two sides start 16 units apart along x, at -8 and 8, and share one camera position.
        m_startPosition = m_index == 0 ? NO_LEVEL_START_0 : NO_LEVEL_START_1;
        m_cameraPosition = NO_LEVEL_CAMERA;
        m_startOrientation = Math::Quaternion{};
    }
    // The height comes from the ground under x and y and replaces whatever z the node or the
    // constant gave.
    m_startPosition.z = GroundHeightAt(m_startPosition, 0.0f);
}

// Entry d of the record becomes unit index d. Scenario slots, player selections and saves all
// address units by that index, so an entry that yields no unit must still use up its place in the
// list.
void CActorWarband::PlaceInitialUnits(const WarbandInit& init)
{
    IScenarioNode* scenario = GetScenario();
    for (std::uint32_t d = 0; d < m_sheet->m_units.Count(); ++d)
    {
        DataSheet_Unit* record = m_sheet->m_units.At(d);
        if (d > MAX_UNIT_INDEX)
        {
            Common::DebugPrint("CActorWarband::Init: warband %d record \"%s\" lists %u units, only 256 are built\n",
                               m_index, m_sheet->GetName(), m_sheet->m_units.Count());
            break;
        }
        if (record == nullptr)
        {
            Common::DebugPrint("CActorWarband::Init: warband %d unit entry %u names no unit record, skipped\n",
                               m_index, d);
            // Keeps the numbering: if entry 2 is empty, entry 3 still becomes unit 3. Without the
            // slot, CreateUnit would refuse every later entry, because it accepts only the next
            // index in line.
            AddEmptySlot();
            continue;
        }
        const std::int32_t index = static_cast<std::int32_t>(d);

        std::int32_t slot = -1;
        std::int32_t slotType = IScenarioNode::SLOT_NONE;
        // A unit waits in the reserve unless the scenario or the player's selection says
        // otherwise.
        std::int32_t startState = static_cast<std::int32_t>(UnitBattleCode::Renforcement);
        if (scenario != nullptr)
        {
            // A slot decides the state unless it has no type or waits for activation. In those two
            // cases the index and the presence flag decide: unit 5 without a slot stays in the
            // reserve if present and is disabled without spawning if absent, while unit 12 is
            // disabled without spawning either way.
            slot = scenario->FindSlotOfUnit(index);
            slotType = slot >= 0 ? scenario->GetSlotType(slot) : IScenarioNode::SLOT_NONE;
            if (slotType != IScenarioNode::SLOT_NONE && slotType != IScenarioNode::SLOT_PLACED_ON_ACTIVATION)
                startState = static_cast<std::int32_t>(slotType == IScenarioNode::SLOT_DISABLED
                                                           ? UnitBattleCode::Disable
                                                           : UnitBattleCode::Available);
            else if (index >= SCENARIO_RESERVE_LIMIT || !scenario->IsPresent(index))
                startState = static_cast<std::int32_t>(UnitBattleCode::DisableNotSpawn);
        }
        else
        {
            for (std::int32_t selected : init.selectedUnits)
            {
                if (selected == index)
                    startState = static_cast<std::int32_t>(UnitBattleCode::Available);
            }
        }

        Math::LocalVector3 hidden = m_startPosition;
        hidden.z = -10.0f;  // below the ground until placed
        CActorUnit* unit = CreateUnit(record, static_cast<std::uint8_t>(d), hidden, startState);
        if (unit == nullptr)
        {
            AddEmptySlot();
            continue;
        }
        if (slotType == IScenarioNode::SLOT_NOT_REPLACEABLE)
            unit->SetNotReplaceable(true);

        std::uint32_t key = 0;
        Math::LocalVector3 start = m_startPosition;
        Math::Quaternion rotation = m_startOrientation;
        if (scenario != nullptr)
        {
            // The key names the start point really used, after the fallback to the default.
            // TakeDistance counts per key, so units sharing a point line up instead of standing
            // inside each other.
            key = GetSlotStartTransform(*scenario, slot, start, rotation);
        }

        switch (static_cast<UnitBattleCode>(startState))
        {
        case UnitBattleCode::DisableNotSpawn:
            AddToList(m_disabled, unit, "disabled", m_index);
            break;
        // A disabled unit stands visibly in its place on the level and takes its share of the row.
        // PlaceUnit is not used here because it would also switch the unit on.
        case UnitBattleCode::Disable:
        {
            AddToList(m_disabled, unit, "disabled", m_index);
            Math::LocalVector3 position = start.Add(rotation.Rotate(Math::LocalVector3{0.0f, TakeDistance(key), 0.0f}));
            position.z = GroundHeightAt(position, 0.0f);
            unit->SetPosition(position, true);
            break;
        }
        case UnitBattleCode::Renforcement:
            // Like the units disabled without spawning, a reserve unit stays at the hidden
            // position below the ground and takes no distance in a row.
            AddToList(m_reinforcements, unit, "reinforcement", m_index);
            break;
        default:
            PlaceUnit(unit, start, TakeDistance(key), rotation);
            break;
        }
    }
}

// Gives a unit to each scenario slot that is unassigned and meant to be filled by selection. It
// runs after PlaceInitialUnits because it draws on the reserve built there.
void CActorWarband::FillScenarioSlots(const WarbandInit& init)
{
    IScenarioNode* scenario = GetScenario();
    for (std::int32_t slot = 0; slot < IScenarioNode::SLOT_COUNT; ++slot)
    {
        if (scenario->GetSlotUnitIndex(slot) != -1 ||
            scenario->GetSlotType(slot) != IScenarioNode::SLOT_FILLED_BY_SELECTION)
            continue;
        // The selection is read by slot number, so it must hold at least as many entries as the
        // scenario has slots.
        const std::int32_t selected = init.selectedUnits[static_cast<std::size_t>(slot)];
        CActorUnit* unit = nullptr;
        if (selected >= 0 && selected < SCENARIO_RESERVE_LIMIT && scenario->IsPresent(selected))
        {
            // Only a unit still waiting among the reinforcements takes the slot: a disabled unit, or one an
            // earlier slot took already, stays where it is and the slot is filled as if nothing was chosen.
            unit = GetUnitByIndex(static_cast<std::uint32_t>(selected));
            // Removal doubles as the test for "still waiting". If slots 2 and 3 both select unit
            // 4, slot 2 takes it, the removal for slot 3 fails, and slot 3 gets the front of the
            // reserve instead.
            if (unit != nullptr && !m_reinforcements.Remove(unit))
                unit = nullptr;
        }
        if (unit == nullptr && m_reinforcements.Count() > 0)
            unit = m_reinforcements.RemoveAt(0);
        // With an empty reserve the slot stays unassigned.
        if (unit == nullptr)
            continue;

        Math::LocalVector3 start;
        Math::Quaternion rotation;
        const std::uint32_t key = GetSlotStartTransform(*scenario, slot, start, rotation);
        PlaceUnit(unit, start, TakeDistance(key), rotation);
        // Position in the main list and unit index are the same number, so later FindSlotOfUnit
        // lookups by index can find this slot.
        scenario->SetSlotUnitIndex(slot, PositionOf(m_units, unit));
    }
}

// A stock holds one count per glyph, matched to the design catalogue by position. Sizes are made
// equal by cutting or padding at the end, which leaves the other counts on their glyphs: a stock
// of 3 for a catalogue of 5 gains two zeros, and for a catalogue of 2 it loses its last count. The
// record must be loaded, since it is written without a check.
void CActorWarband::FitGlyphStocks()
{
    const GameDesignData* design = GetDesign();
    if (design == nullptr)
        return;
    DataSheet_WarBand::GlyphStock* stocks[] = {&m_sheet->m_offensiveGlyphs, &m_sheet->m_supportGlyphs,
                                               &m_sheet->m_defensiveGlyphs};
    const GlyphList* families[] = {&design->m_offensiveGlyphs, &design->m_supportGlyphs, &design->m_defensiveGlyphs};
    for (std::size_t i = 0; i < 3; ++i)
    {
        DataSheet_WarBand::GlyphStock& stock = *stocks[i];
        std::uint32_t wanted = families[i]->m_glyphs.Count();
        if (wanted > DataSheet_WarBand::MAX_GLYPH_COUNTS)
        {
            // The number printed is the one GiveRandomGlyphs uses for the same family: 2
            // offensive, 3 support, 4 defensive.
            Common::DebugPrint("CActorWarband::Init: %u glyphs of family %zu, the stock of warband %d keeps %u\n",
                               wanted, i + 2, m_index, DataSheet_WarBand::MAX_GLYPH_COUNTS);
            wanted = DataSheet_WarBand::MAX_GLYPH_COUNTS;
        }
        while (stock.Count() > wanted)
            stock.RemoveAt(stock.Count() - 1);
        while (stock.Count() < wanted)
            stock.InsertAt(stock.Count(), 0);
    }
}

// Makes a unit at the end of the main list, which owns it from then on. The record must not be
// null. The function puts the unit on none of the four state lists itself; PlaceInitialUnits and
// LoadUnitEntry see to that afterwards.
CActorUnit* CActorWarband::CreateUnit(DataSheet_Unit* record, std::uint8_t index, const Math::LocalVector3& position,
                                      std::int32_t startState)
{
    // Appending is the only way in, so the index asked for has to equal the current count.
    // Anything else would break the rule that a unit's index is its position.
    if (m_units.Count() >= MAX_UNITS || m_units.Count() != index)
    {
        Common::DebugPrint("CActorWarband: warband %d holds %u units, unit \"%s\" cannot take index %u\n", m_index,
                           m_units.Count(), record->GetName(), static_cast<unsigned>(index));
        return nullptr;
    }
    auto* unit = new CActorUnit();
    UnitInit unitInit;
    unitInit.index = index;
    unitInit.record = record;
    unitInit.warband = this;
    unitInit.position = position;
    unitInit.startState = startState;
    // A unit whose initialisation fails has not been listed yet, so it is released and deleted
    // here and the caller sees null. PlaceInitialUnits answers with an empty slot.
    if (!unit->Init(unitInit))
    {
        unit->Release();
        delete unit;
        return nullptr;
    }
    m_units.InsertAt(m_units.Count(), unit);
    NoteLayoutChanged();
    if (m_controller != nullptr)
        m_controller->OnUnitAdded(unit);
    return unit;
}

// Releases what the units hold but leaves the objects allocated and listed, so pointers to them
// stay valid until the destructor deletes them. The controller goes after the units and still
// exists while they are released.
void CActorWarband::Release()
{
    for (std::uint32_t i = 0; i < m_units.Count(); ++i)
    {
        if (CActorUnit* unit = m_units.At(i))
            unit->Release();
    }
    m_unitsReleased = true;
    m_controller.reset();
    // The ticket keeps its sound group loaded: it goes with the warband, not with the run.
    if (m_levelUpTicket != nullptr)
    {
        if (CSoundManager* sound = GetBattleContext().sound)
            sound->DestroyTicket(m_levelUpTicket);
        m_levelUpTicket = nullptr;
    }
}

// The snapshots are numbered by the warband's step serial: a caster's flags count only when they belong to the
// warband's last snapshot (a unit activated since has none).
void CActorWarband::TakeFreeSnapshot()
{
    m_freeSnapshotSerial = m_stepSerial;
    m_busyAtSnapshot = 0;
    for (std::uint32_t i = 0; i < m_active.Count(); ++i)
    {
        CActorUnit* unit = m_active.At(i);
        unit->SetFreeSnapshot({m_freeSnapshotSerial, unit->IsFree(), unit->IsFreeButForSkillOrder()});
        // Counts the active units that were not free at this moment. WasCalmButForSkillOf starts
        // from this number, so it must come from the same pass as the flags stored in the units.
        m_busyAtSnapshot += unit->IsFree() ? 0u : 1u;
    }
}

// Tells whether the warband was calm at the last snapshot, leaving out a caster that was busy with
// nothing but its skill order. If the caster was the only busy unit, 1 drops to 0 and the answer
// is true; with another busy unit, 2 drops to 1 and it is false. A caster of the other warband
// changes nothing in the count.
bool CActorWarband::WasCalmButForSkillOf(const CActorUnit& caster) const
{
    std::uint32_t busy = m_busyAtSnapshot;
    const CActorUnit::FreeSnapshot& own = caster.GetFreeSnapshot();
    // Serial 0 is taken as "no snapshot". The comparison with the warband's serial drops flags
    // from an earlier snapshot, and a caster that was free then was not counted as busy, so
    // nothing is taken off for it.
    if (caster.GetWarband() == this && own.serial != 0 && own.serial == m_freeSnapshotSerial && !own.free)
    {
        if (!own.freeButForSkillOrder)
            return false;
        --busy;
    }
    return busy == 0;
}

// Runs the controller first, then the active, disabled and fallen units, and moves units between
// lists in between. Reserve units are not stepped.
bool CActorWarband::Step(const Common::Dt& dt)
{
    // Raised before anything else, so that ally counts made in the previous step no longer pass as
    // current and a snapshot taken from here on carries this step's number.
    ++m_stepSerial;
    CActor::Step(dt);
    if (m_controller != nullptr)
        m_controller->Step(dt);

    // The lists only change after the passes over them, so a unit's step never shifts the units still to step. The
    // passes collect into member lists emptied as they start, so no step clears or allocates a whole list.
    std::vector<CActorUnit*>& down = m_stepDown;
    down.clear();
    // Calm until a unit proves otherwise, so a warband with no active unit counts as calm.
    m_calm = true;
    for (std::uint32_t i = 0; i < m_active.Count(); ++i)
    {
        CActorUnit* unit = m_active.At(i);
        unit->Step(dt);
        m_calm = m_calm && unit->IsFree();
        if (unit->IsDead() || unit->IsRouted())
            down.push_back(unit);
    }
    // A busy warband's units side-step each other; a calm one's use the sampled avoidance.
    for (std::uint32_t i = 0; i < m_active.Count(); ++i)
    {
        // The flag is set or cleared on every step, because calm can change from one step to the
        // next. A unit without a crowd agent is passed over.
        if (CrowdAgent* agent = m_active.At(i)->GetCrowdAgentRecord())
        {
            if (m_calm)
                agent->params.updateFlags &= static_cast<std::uint8_t>(~CROWD_SIDE_STEP);
            else
                agent->params.updateFlags |= CROWD_SIDE_STEP;
        }
    }
    for (std::uint32_t i = 0; i < m_disabled.Count(); ++i)
        m_disabled.At(i)->Step(dt);
    for (CActorUnit* unit : down)
    {
        // The unit leaves the active list only once the fallen list has taken it. If that list is
        // full the unit stays active and is collected again on the next step, so it is not lost
        // from both.
        if (AddToList(m_fallen, unit, "fallen", m_index))
            m_active.Remove(unit);
    }

    std::vector<CActorUnit*>& back = m_stepBack;
    back.clear();
    // Units filed as fallen just above are already in this list, so they are stepped here as well
    // during the same step.
    for (std::uint32_t i = 0; i < m_fallen.Count(); ++i)
    {
        CActorUnit* unit = m_fallen.At(i);
        unit->Step(dt);
        // Both conditions are needed: the unit must still be fallen after its step, and its
        // respawn time must have run out.
        if (unit->IsFallen() && unit->GetRespawnTimer() <= 0.0f)
            back.push_back(unit);
    }
    // The scenario's enemies never come back.
    const bool dropOnly = m_index == 1 && m_battle != nullptr && m_battle->IsScenarioBattle();
    for (CActorUnit* unit : back)
    {
        // An enemy dropped in a scenario only leaves the fallen list. It stays in the main list,
        // keeps its index and is still owned by the warband.
        if (dropOnly)
            m_fallen.Remove(unit);
        else if (unit->IsTotem() && unit->GetWarband() == this)
        {
            // A totem does not return to the reserve and is destroyed once its time is up. It has
            // to leave the lists and the references held by others before the delete, since both
            // steps still need the live object.
            UnlistEverywhere(unit);
            ForgetEverywhere(unit);
            unit->Release();
            delete unit;
        }
        else
            MoveToReinforcement(unit);
    }
    return true;
}

// Per-frame work for the units on the active, fallen and disabled lists. Reserve units are left
// out, as in Step, and this function moves no unit between lists.
bool CActorWarband::Update(const Common::Dt& dt)
{
    CActor::Update(dt);
    if (m_controller != nullptr)
        m_controller->Update(dt);
    for (std::uint32_t i = 0; i < m_active.Count(); ++i)
        m_active.At(i)->UpdateFrame(dt);
    for (std::uint32_t i = 0; i < m_fallen.Count(); ++i)
        m_fallen.At(i)->UpdateFrame(dt);
    for (std::uint32_t i = 0; i < m_disabled.Count(); ++i)
        m_disabled.At(i)->UpdateFrame(dt);
    return true;
}

void CActorWarband::SetController(std::unique_ptr<CActorController> controller)
{
    // The previous controller is destroyed by this assignment. Passing null leaves the warband
    // without one, which the callers in this class allow for.
    m_controller = std::move(controller);
    if (m_controller != nullptr)
    {
        CActorWarband* self = this;
        m_controller->SetOwner(self);
    }
}

CActorWarband* CActorWarband::GetOpponent() const
{
    // Indices are 0 and 1, so 1 - index names the other side.
    return m_battle != nullptr ? m_battle->GetWarband(1 - m_index) : nullptr;
}

// Null means either an index past the end or an empty slot, so a null result does not show that
// the index lies outside the list.
CActorUnit* CActorWarband::GetUnitByIndex(std::uint32_t index) const
{
    return index < m_units.Count() ? m_units.At(index) : nullptr;
}

// PositionOf cannot serve here: the list holds non-const pointers, and with a const one its type
// parameter would be deduced in two different ways.
bool CActorWarband::IsActive(const CActorUnit* unit) const
{
    for (std::uint32_t i = 0; i < m_active.Count(); ++i)
    {
        if (m_active.At(i) == unit)
            return true;
    }
    return false;
}

void CActorWarband::AddUnit(CActorUnit* unit, const Math::LocalVector3& position, bool active, bool reset,
                            const Math::Quaternion& orientation)
{
    if (unit == nullptr)
        return;
    // A unit from outside the main list first takes the slot of its own index. If that slot is
    // occupied or out of range, nothing else is done with the unit.
    if (!Contains(m_units, unit) && !TakeSlot(unit))
        return;
    if (active)
    {
        AddToList(m_active, unit, "active", m_index);
        m_reinforcements.Remove(unit);
        m_fallen.Remove(unit);  // a fallen unit brought back (a check point's respawn) is down no longer
    }
    else
    {
        AddToList(m_disabled, unit, "disabled", m_index);
        unit->SetSpawnedAvailable(false);
    }
    if (reset)
        unit->Reset(true);
    Math::LocalVector3 placed = position;
    // The caller's height is replaced by the ground's; the unit's own height is passed along as
    // the step height for the lookup.
    placed.z = GroundHeightAt(placed, unit->GetHeight());
    unit->SetPosition(placed, true);
    unit->SetOrientation(orientation);
    // A unit filed off the field keeps the disabled condition it was just given.
    if (active)
        MakeAvailable(*unit);
}

void CActorWarband::AddReinforcementToField(CActorUnit* unit, const Math::LocalVector3& position)
{
    const GameDesignData* design = GetDesign();
    const std::int32_t maxOnField = design != nullptr ? design->m_maxUnitOnBattle : 0;
    // The count is widened to a signed type so that a negative limit compares as negative and not
    // as a huge unsigned number. Without design data the limit is 0 and nobody is added.
    if (static_cast<std::int64_t>(m_active.Count()) < maxOnField)
        AddUnit(unit, position, true, true, Math::Quaternion{});
}

// The offset is given relative to the start: it is turned by the start orientation and then added
// to the start position, so the same offset means the same relative place for both sides.
CActorUnit* CActorWarband::SpawnUnit(DataSheet_Unit* record, const Math::LocalVector3& offset)
{
    Math::LocalVector3 position = m_startPosition.Add(m_startOrientation.Rotate(offset));
    position.z = GroundHeightAt(position, 0.0f);
    return SpawnUnitAt(record, position);
}

CActorUnit* CActorWarband::SpawnUnitAt(DataSheet_Unit* record, const Math::LocalVector3& position)
{
    if (record == nullptr)
    {
        Common::DebugPrint("CActorWarband::SpawnUnit: no unit record for warband %d\n", m_index);
        return nullptr;
    }
    // A unit index is an 8-bit value, in which a count of 256 would turn into 0. New units go to
    // the end of the list even when there are empty slots further forward.
    if (m_units.Count() > MAX_UNIT_INDEX)
    {
        Common::DebugPrint("CActorWarband::SpawnUnit: warband %d holds %u units, no unit index left for \"%s\"\n",
                           m_index, m_units.Count(), record->GetName());
        return nullptr;
    }
    return CreateUnit(record, static_cast<std::uint8_t>(m_units.Count()), position,
                      static_cast<std::int32_t>(UnitBattleCode::Available));
}

// Destroys the unit, so the caller's pointer is invalid afterwards. A unit of the other warband,
// or one that is not in the main list, is left alone.
void CActorWarband::RemoveUnit(CActorUnit* unit)
{
    if (unit == nullptr || unit->GetWarband() != this || !Contains(m_units, unit))
        return;
    UnlistEverywhere(unit);
    ForgetEverywhere(unit);
    unit->Release();
    delete unit;
}

void CActorWarband::ActivateUnit(CActorUnit* unit)
{
    if (unit == nullptr)
        return;
    // The unit leaves the three other lists even if it proves to be active already, which keeps it
    // from being listed in two places.
    m_disabled.Remove(unit);
    m_fallen.Remove(unit);
    m_reinforcements.Remove(unit);
    if (IsActive(unit))
        return;

    IScenarioNode* scenario = GetScenario();
    // Only the first warband in a scenario gets the placing and the event below. Elsewhere, or for
    // a unit not in the main list, switching on is just the state and the list.
    if (m_index != 0 || scenario == nullptr || !Contains(m_units, unit))
    {
        MakeAvailable(*unit);
        AddToList(m_active, unit, "active", m_index);
        return;
    }
    const std::int32_t slot = scenario->FindSlotOfUnit(unit->GetIndex());
    if (slot >= 0 && scenario->GetSlotType(slot) == IScenarioNode::SLOT_PLACED_ON_ACTIVATION)
    {
        // Placed directly: PlaceUnit would switch the unit on and come back here.
        Math::LocalVector3 start;
        Math::Quaternion rotation;
        GetSlotStartTransform(*scenario, slot, start, rotation);
        start.z = GroundHeightAt(start, 0.0f);
        unit->SetPosition(start, true);
    }
    MakeAvailable(*unit);
    AddToList(m_active, unit, "active", m_index);
    // Posted last, when the unit's place, state and list already agree, so that a listener reads
    // the finished change.
    PostActivationChange(unit);
}

// Acts only on active units, so a second call does nothing and posts no second event. The unit
// goes to the disabled list in the state that does not spawn.
void CActorWarband::DeactivateUnit(CActorUnit* unit)
{
    if (unit == nullptr || !IsActive(unit))
        return;
    m_active.Remove(unit);
    AddToList(m_disabled, unit, "disabled", m_index);
    CActorUnitBattle* battle = unit->GetBattleComponent();
    if (!battle->IsDisableNotSpawn())
        battle->SetDisableNotSpawn();
    unit->SetMarkers(~0u, 0);  // an off-field unit shows none of its ground markers
    if (m_index == 0)
        PostActivationChange(unit);
}

// Sends a unit back to the end of the reserve. It is taken off the fallen list only, so a caller
// moving a unit from another list has to remove it there itself.
void CActorWarband::MoveToReinforcement(CActorUnit* unit)
{
    if (unit == nullptr)
        return;
    m_fallen.Remove(unit);
    CActorUnitBattle* battle = unit->GetBattleComponent();
    if (!battle->IsRenforcement())
        battle->SetRenforcement();
    AddToList(m_reinforcements, unit, "reinforcement", m_index);
}

// Brings a unit back where it stands: unlike AddUnit it sets neither position nor orientation, and
// it passes the other value to Reset.
void CActorWarband::ReturnUnitToField(CActorUnit* unit)
{
    if (unit == nullptr)
        return;
    AddToList(m_active, unit, "active", m_index);
    m_reinforcements.Remove(unit);
    m_fallen.Remove(unit);
    unit->Reset(false);
}

// Exchanges two units within a scenario; without one it does nothing. The slot is looked up before
// either unit is switched, and the outgoing unit leaves before the incoming one enters. An
// outgoing unit without a slot is still swapped, only no slot is rewritten.
void CActorWarband::SwapUnits(CActorUnit* incoming, CActorUnit* outgoing)
{
    IScenarioNode* scenario = GetScenario();
    if (scenario == nullptr || incoming == nullptr || outgoing == nullptr)
        return;
    const std::int32_t slot = scenario->FindSlotOfUnit(outgoing->GetIndex());
    outgoing->SetSpawnedAvailable(false);
    incoming->SetSpawnedAvailable(true);
    if (slot >= 0)
        scenario->SetSlotUnitIndex(slot, incoming->GetIndex());
    incoming->SetPosition(outgoing->GetPosition(), true);
    incoming->SetOrientation(outgoing->GetOrientation());
}

// Exchanges a field unit and a reserve unit so that each takes the other's place in its list. With
// A B C D active and X Y in reserve, bringing in X for B ends with A X C D and B Y.
void CActorWarband::BringInReinforcement(CActorUnit* outgoing, CActorUnit* incoming)
{
    const std::int32_t activePosition = PositionOf(m_active, outgoing);
    const std::int32_t reservePosition = PositionOf(m_reinforcements, incoming);
    if (outgoing == nullptr || incoming == nullptr || activePosition < 0 || reservePosition < 0)
        return;
    if (IScenarioNode* scenario = GetScenario())
    {
        const std::int32_t slot = scenario->FindSlotOfUnit(outgoing->GetIndex());
        if (slot >= 0)
            scenario->SetSlotUnitIndex(slot, incoming->GetIndex());
    }
    const Math::LocalVector3 position = outgoing->GetPosition();
    // The outgoing unit has to go first, because AddReinforcementToField refuses a full field: at
    // a limit of 4 with four active, the count must drop to 3 before the new unit fits.
    m_active.RemoveAt(static_cast<std::uint32_t>(activePosition));
    outgoing->GetBattleComponent()->SetRenforcement();
    // Written over in place, so the incoming unit is off the reserve and the order of the others
    // does not change.
    m_reinforcements.At(static_cast<std::uint32_t>(reservePosition)) = outgoing;
    AddReinforcementToField(incoming, position);
    if (CActorFxManager* fx = BattleFxOf(incoming))
        fx->StartRecordFx("Character_Swap.fx", 0b111, incoming);
    // AddUnit appends at the end, so the unit is taken out and put back at the old position: A C D
    // X becomes A X C D. If the field refused it, the removal finds nothing and the list is left
    // as it is.
    if (m_active.Remove(incoming))
        m_active.InsertAt(static_cast<std::uint32_t>(activePosition), incoming);
}

// Records the presence in the scenario even when no such unit exists, then moves the unit between
// the disabled list and the reserve. A unit that is active or fallen is on neither list and stays
// where it is.
void CActorWarband::SetUnitAvailable(std::int32_t unitIndex, bool available)
{
    if (IScenarioNode* scenario = GetScenario())
    {
        if (unitIndex >= 0 && unitIndex < scenario->GetPresenceCount())
            scenario->SetPresent(unitIndex, available);
    }
    if (unitIndex < 0)
        return;
    CActorUnit* unit = GetUnitByIndex(static_cast<std::uint32_t>(unitIndex));
    if (unit == nullptr)
        return;
    if (available)
    {
        if (m_disabled.Remove(unit))
        {
            AddToList(m_reinforcements, unit, "reinforcement", m_index);
            unit->GetBattleComponent()->SetRenforcement();
        }
    }
    else if (m_reinforcements.Remove(unit))
    {
        AddToList(m_disabled, unit, "disabled", m_index);
        unit->GetBattleComponent()->SetDisableNotSpawn();
    }
}

// The experience lands in the unit's record, which every unit built from that record shares.
void CActorWarband::GiveXp(CActorUnit* unit, float amount)
{
    if (unit == nullptr || unit->GetRecord() == nullptr)
        return;
    DataSheet_Unit& record = *unit->GetRecord();
    auto* event = new CEventXp;
    event->m_unit = unit;
    // The event carries the rounded gain and the record the rounded total. A gain of 2.3 on a
    // total of 10 is reported as 3 and stored as 13.
    event->m_experience = std::ceil(amount);
    record.m_xp = std::ceil(record.m_xp + amount);

    const GameDesignData* design = GetDesign();
    if (design != nullptr)
    {
        const GameDesignData::IntList& thresholds = design->m_xpArray;
        // Experience is a running total and is not spent on a level. Entry level - 1 is the total
        // needed to leave a level, so one gain can pass several: with thresholds 100 and 250,
        // level 1 at 90 plus 170 makes 260 and reaches level 3. There the table has no entry left
        // and the loop ends before reading past it.
        while (record.m_level >= 1 && static_cast<std::uint32_t>(record.m_level) <= thresholds.Count() &&
               record.m_xp >= static_cast<float>(thresholds.At(static_cast<std::uint32_t>(record.m_level - 1))))
        {
            ++record.m_level;
            event->m_levelReached = true;
            const CActorUnitBattle* state = unit->GetBattleComponent();
            // Units off the field or dead still gain the level and its points; only the sound and
            // the effect are left out for them.
            const bool away = state != nullptr && (state->IsDisable() || state->IsDisableNotSpawn() ||
                                                   state->IsRenforcement() || state->IsDead());
            if (!away && m_levelUpTicket != nullptr)
                if (CSoundManager* sound = GetBattleContext().sound)
                    sound->Play(m_levelUpTicket);
            if (!away)
                if (CActorFxManager* fx = BattleFxOf(unit))
                    fx->StartNamedFx("Gameplay/Level-Up", unit, true, false);
            // One characteristic point comes with each level and a skill point with odd levels.
            // Going from 1 to 4 gives three of the first and one of the second, at level 3.
            ++record.m_characPoints;
            if (record.m_level % 2 != 0)
                ++record.m_skillPoints;
            unit->RebuildSkills();
            unit->RecomputeMaxValues();
            if (record.m_level == 10 || record.m_level == 20 || record.m_level == 30 || record.m_level == 40)
            {
                if (IBattleStatistics* statistics = ReadyStatistics())
                {
                    const std::string key = "ID_LEVEL_" + std::to_string(record.m_level);
                    statistics->UnlockAchievement(key.c_str());
                }
            }
        }
    }
    event->Dispatch();  // the history takes the event
}

// Called on the warband that profits, for a scripted unit of its opponent; other units pay
// nothing.
void CActorWarband::GiveKillXp(CActorUnit* deadUnit)
{
    if (deadUnit == nullptr || m_battle == nullptr || !deadUnit->IsScripted() || deadUnit->GetRecord() == nullptr)
        return;
    const CActorWarband* owner = deadUnit->GetWarband();
    if (owner == nullptr || owner == this || owner != GetOpponent())
        return;
    const GameDesignData* design = GetDesign();
    const float base = deadUnit->GetRecord()->m_xpWeight * m_battle->GetXpPerUnitWeight();
    // The penalty is a factor, not a deduction: a base of 40 with 0.25 pays 10. Without design
    // data the factor is 0. The amounts are paid in full to every receiver and are not divided
    // among them.
    const float reduced = (design != nullptr ? design->m_penaltyXp : 0.0f) * base;
    // When non-playing units gain as well, the whole main list is paid, with the reduced amount
    // for units out of play or knocked out. Otherwise only the active list is paid.
    if (m_battle->DoNonPlayingUnitsGainXp())
    {
        for (std::uint32_t i = 0; i < m_units.Count(); ++i)
        {
            if (CActorUnit* unit = m_units.At(i))
                GiveXp(unit, IsOutOfPlay(*unit) || unit->IsKnockedOut() ? reduced : base);
        }
    }
    else
    {
        for (std::uint32_t i = 0; i < m_active.Count(); ++i)
        {
            CActorUnit* unit = m_active.At(i);
            GiveXp(unit, unit->IsKnockedOut() ? reduced : base);
        }
    }
}

void CActorWarband::GiveCheckPointXp(std::int32_t count)
{
    if (m_battle == nullptr)
        return;
    const float amount = static_cast<float>(count) * m_battle->GetXpPerCheckPoint();
    if (m_battle->DoNonPlayingUnitsGainXp())
    {
        // Empty slots may be passed along here, because GiveXp returns at once for null.
        for (std::uint32_t i = 0; i < m_units.Count(); ++i)
            GiveXp(m_units.At(i), amount);
    }
    else
    {
        for (std::uint32_t i = 0; i < m_active.Count(); ++i)
            GiveXp(m_active.At(i), amount);
    }
    if (IBattleStatistics* statistics = ReadyStatistics())
    {
        // The total is built over the whole main list, including units that received nothing this
        // time, and experience is cut to whole numbers unit by unit.
        std::int32_t total = 0;
        for (std::uint32_t i = 0; i < m_units.Count(); ++i)
        {
            const CActorUnit* unit = m_units.At(i);
            if (const DataSheet_Unit* record = unit != nullptr ? unit->GetRecord() : nullptr)
                total += static_cast<std::int32_t>(record->m_xp);
        }
        statistics->UpdateIntStat(EARNED_XP_STAT, total, false);
    }
}

// Pays just what is missing to the next threshold, so the usual path in GiveXp grants the level
// with its points, sound and event. At 60 of 100 that is a gain of 40. A level beyond the table
// has no threshold and nothing happens.
void CActorWarband::GiveLevelUp(CActorUnit* unit)
{
    const GameDesignData* design = GetDesign();
    if (unit == nullptr || unit->GetRecord() == nullptr || design == nullptr)
        return;
    const DataSheet_Unit& record = *unit->GetRecord();
    if (record.m_level < 1 || static_cast<std::uint32_t>(record.m_level) > design->m_xpArray.Count())
        return;
    const float threshold = static_cast<float>(design->m_xpArray.At(static_cast<std::uint32_t>(record.m_level - 1)));
    GiveXp(unit, threshold - record.m_xp);
}

void CActorWarband::GiveRandomGlyphs(std::int32_t count, std::int32_t family)
{
    const GameDesignData* design = GetDesign();
    if (design == nullptr || m_sheet == nullptr)
        return;
    const GlyphList* catalogue = nullptr;
    DataSheet_WarBand::GlyphStock* stock = nullptr;
    switch (family)
    {
    case 2:
        catalogue = &design->m_offensiveGlyphs;
        stock = &m_sheet->m_offensiveGlyphs;
        break;
    case 3:
        catalogue = &design->m_supportGlyphs;
        stock = &m_sheet->m_supportGlyphs;
        break;
    case 4:
        catalogue = &design->m_defensiveGlyphs;
        stock = &m_sheet->m_defensiveGlyphs;
        break;
    default:
        return;
    }
    const std::uint32_t n = catalogue->m_glyphs.Count();
    // An empty catalogue has to stop here, since the draw below takes a remainder by its size.
    if (n == 0)
        return;
    for (std::int32_t i = 0; i < count; ++i)
    {
        const std::uint32_t drawn = static_cast<std::uint32_t>(Common::CrtRand()) % n;
        // The draw runs over the catalogue but the count lives in the stock. If the stock is
        // shorter, a draw past its end gives nothing and is not repeated.
        if (drawn < stock->Count())
            ++stock->At(drawn);
    }
}

void CActorWarband::AddVictoryPoints(std::int32_t points)
{
    m_victoryPoints += points;
    Common::DebugPrint("Victory points -> %i for warband %i\n", m_victoryPoints, m_index);
    auto* event = new CEventVictoryPoint;
    event->m_warband = this;
    // The event carries the change, not the new total, which is already stored in the warband when
    // the event goes out.
    event->m_points = points;
    event->Dispatch();
}

// More than a query: in a scenario the first call after the end also pays the outstanding check
// points. Outside a scenario the battle is over when no active opponent is left out of agony,
// which includes an empty active list or no opponent at all.
bool CActorWarband::IsBattleOver()
{
    if (m_battle != nullptr && m_battle->IsScenarioBattle())
    {
        // The flag makes the payment happen once, however often this is asked. With two points not
        // passed, the count is 3.
        if (m_scenarioEnded && !m_endXpGranted)
        {
            // The points never reached pay their shares now, with the closing one.
            GiveCheckPointXp(m_battle->CountCheckPointsNotPassed() + 1);
            m_endXpGranted = true;
        }
        return m_scenarioEnded;
    }
    const CActorWarband* opponent = GetOpponent();
    if (opponent == nullptr)
        return true;
    for (std::uint32_t i = 0; i < opponent->m_active.Count(); ++i)
    {
        if (!opponent->m_active.At(i)->GetBattleComponent()->IsAgony())
            return false;
    }
    return true;
}

// Stores the outcome only; the closing experience is paid by the next IsBattleOver call.
void CActorWarband::SetScenarioEnded(bool ended, std::int32_t result)
{
    m_scenarioEnded = ended;
    m_scenarioResult = result;
}

// Works out the start transform of a slot and returns the key of the point used, which callers
// hand to TakeDistance. A slot of -1 or one without a start point falls back to the default point.
std::uint32_t CActorWarband::GetSlotStartTransform(const IScenarioNode& scenario, std::int32_t slot,
                                                  Math::LocalVector3& position, Math::Quaternion& rotation) const
{
    std::uint32_t key = slot >= 0 ? scenario.GetSlotStartPoint(slot) : 0;
    if (key == 0)
        key = m_defaultStartPoint;
    GetStartPointTransform(key, position, rotation);
    return key;
}

void CActorWarband::GetStartPointTransform(std::uint32_t guid, Math::LocalVector3& position,
                                           Math::Quaternion& rotation) const
{
    for (std::uint32_t i = 0; i < m_startPoints.Count(); ++i)
    {
        const StartPointNode* node = m_startPoints.At(i);
        if (node->guid == guid)
        {
            position = node->position;
            rotation = node->rotation;
            return;
        }
    }
    // An identifier not among this side's kept points, 0 for example, gives the warband's own
    // start, so the outputs are set in every case.
    position = m_startPosition;
    rotation = m_startOrientation;
}

// Writes the number of slots, then one entry for each slot including empty ones. LoadUnits counts
// on this, because an entry's position in the stream stands for the unit index.
void CActorWarband::SaveUnits(DataSheetSerializer::ISerializer& serializer) const
{
    std::int32_t count = static_cast<std::int32_t>(m_units.Count());
    serializer.SerializeInt32(&count);
    for (std::uint32_t i = 0; i < m_units.Count(); ++i)
    {
        const CActorUnit* unit = m_units.At(i);
        // A totem is a skill's summoned object, which a save keeps no more than a skill area or a trap: its entry
        // is that of an empty slot, so a loaded battle has none and the units after it keep their indices.
        if (unit != nullptr && !unit->IsTotem())
            unit->SaveState(serializer);
        else
        {
            // An empty slot keeps its place: no sheet name, and a battle state that changes nothing.
            UnitSaveEntry empty;
            empty.code = static_cast<std::int32_t>(UnitBattleCode::Other);
            empty.Serialize(serializer);
        }
    }
}

// Units restored before a read failure stay as they are; the loop just stops. A count outside the
// list's range is refused before any entry is read.
void CActorWarband::LoadUnits(DataSheetSerializer::ISerializer& serializer)
{
    std::int32_t count = 0;
    serializer.SerializeInt32(&count);
    if (serializer.HasFailed())
        return;
    if (count < 0 || count > static_cast<std::int32_t>(MAX_UNITS))
    {
        Common::DebugPrint("CActorWarband::LoadUnits: %d saved units for warband %d, at most %u\n", count, m_index,
                           MAX_UNITS);
        return;
    }
    for (std::int32_t position = 0; position < count && !serializer.HasFailed(); ++position)
        LoadUnitEntry(serializer, position);
}

void CActorWarband::LoadUnitEntry(DataSheetSerializer::ISerializer& serializer, std::int32_t position)
{
    // Every item is read first, so an entry that cannot be used still leaves the stream at the next one.
    UnitSaveEntry entry;
    entry.Serialize(serializer);
    // The names are bound to the members by order of declaration, so reordering the members of
    // UnitSaveEntry would silently swap values of the same type here.
    auto& [place, orientation, life, energy, active, spawned, code, sheetName, firstSlot, stance, knockedOut] = entry;
    if (serializer.HasFailed())
        return;
    const bool knownCode = code == static_cast<std::int32_t>(UnitBattleCode::Other) ||
                           (code >= static_cast<std::int32_t>(UnitBattleCode::Available) &&
                            code <= static_cast<std::int32_t>(UnitBattleCode::Agony));
    if (!knownCode)
    {
        Common::DebugPrint("CActorWarband::LoadUnits: saved unit %d of warband %d has battle state %d, skipped\n",
                           position, m_index, code);
        return;
    }

    // The first warband already has its units from Init, so an entry updates the one at its
    // position. Entries past its end, and those of the other warband, create units further down.
    if (m_index == 0 && static_cast<std::uint32_t>(position) < m_units.Count())
    {
        CActorUnit* unit = m_units.At(static_cast<std::uint32_t>(position));
        if (unit == nullptr)
            return;  // an empty slot stays empty
        // Switching the flag moves the unit between lists; the filing below then has the last word.
        if (unit->IsSpawnedAvailable() != spawned)
            unit->SetSpawnedAvailable(spawned);
        unit->SetPosition(place, true);
        unit->SetOrientation(orientation);
        // A unit already in its target list stays where it is in that list.
        const auto file = [&](auto& target, const char* listName)
        {
            // Skipping a unit already in place keeps the order of the list. Any other unit is
            // removed from all four lists before it is added, so it ends up in one.
            if (Contains(target, unit))
                return;
            m_fallen.Remove(unit);
            m_reinforcements.Remove(unit);
            m_active.Remove(unit);
            m_disabled.Remove(unit);
            AddToList(target, unit, listName, m_index);
        };
        // Stunned and agonising units are still on the field and belong in the active list. The
        // remaining code, Other, leaves the lists as they are.
        switch (static_cast<UnitBattleCode>(code))
        {
        case UnitBattleCode::Available:
        case UnitBattleCode::Stun:
        case UnitBattleCode::Agony:
            file(m_active, "active");
            break;
        case UnitBattleCode::Renforcement:
            file(m_reinforcements, "reinforcement");
            break;
        case UnitBattleCode::Dead:
            file(m_fallen, "fallen");
            break;
        case UnitBattleCode::Disable:
        case UnitBattleCode::DisableNotSpawn:
            file(m_disabled, "disabled");
            break;
        default:
            break;
        }
        unit->SetLife(life);
        unit->SetEnergy(energy);
        unit->RestoreBattleState(code - 1);
        if (firstSlot != unit->IsFirstSlotCurrent())
            unit->ChangeWeaponSlot(firstSlot);
        // The record may have gained levels and skills since the unit was made.
        unit->RebuildSkills();
        unit->SetStance(stance);
        unit->SetKnockedOut(knockedOut);
        return;
    }

    // An entry that makes no unit still takes its unit index, so the units after it keep theirs.
    if (sheetName.empty())
    {
        AddEmptySlot();
        return;
    }
    CDataSheetManager* sheets = GetBattleContext().sheets;
    DataSheet_Unit* record = sheets != nullptr ? sheets->GetDataSheet<DataSheet_Unit>(sheetName.c_str()) : nullptr;
    if (record == nullptr)
    {
        Common::DebugPrint("CActorWarband::LoadUnits: unit record \"%s\" of saved unit %d of warband %d not found, "
                           "skipped\n", sheetName.c_str(), position, m_index);
        AddEmptySlot();
        return;
    }
    // The unit is appended, so it gets its saved index only if the list held exactly that many
    // slots before. The empty slots added for unusable entries keep this true from one entry to
    // the next.
    CActorUnit* unit = SpawnUnitAt(record, place);
    if (unit == nullptr)
        return;
    // What its making started (its passive skills' effects) is in force before anything reads it.
    unit->GetEffectManager()->FlushPendingChanges();
    // An active unit is added without a reset and gets its saved life afterwards. Any other is put
    // into the dead state and hidden, using the same "code less one" form as the branch above.
    if (active)
    {
        AddUnit(unit, place, true, false, orientation);
        unit->SetLife(life);
    }
    else
    {
        unit->RestoreBattleState(static_cast<std::int32_t>(UnitBattleCode::Dead) - 1);
        unit->SetShown(false);
    }
}

const GameDesignData* CActorWarband::GetDesign() const
{
    return m_battle != nullptr ? m_battle->GetGameDesignData() : nullptr;
}

// Null stands for a battle without a scenario, and the placing, activation and swap code picks its
// path by it.
IScenarioNode* CActorWarband::GetScenario() const
{
    return m_battle != nullptr ? m_battle->GetScenarioNode() : nullptr;
}

void CActorWarband::PlaceUnit(CActorUnit* unit, const Math::LocalVector3& start, float distance,
                              const Math::Quaternion& rotation)
{
    // The distance runs along the start point's own y axis: at distance 0 the unit stands on the
    // point, and larger values move it out in the direction the rotation gives. The ground height
    // is read after that, at the final x and y.
    Math::LocalVector3 position = start.Add(rotation.Rotate(Math::LocalVector3{0.0f, distance, 0.0f}));
    position.z = GroundHeightAt(position, 0.0f);
    unit->SetPosition(position, true);
    unit->SetSpawnedAvailable(true);
}

// Hands out the next free place in the row of one start point. Successive calls for the same key
// return 0, one spacing, two spacings, while another key starts at 0 again.
float CActorWarband::TakeDistance(std::uint32_t guid)
{
    float* next = m_placementDistances.Find(guid);
    const float distance = next != nullptr ? *next : 0.0f;
    m_placementDistances.Set(guid, distance + UNIT_SPACING);
    return distance;
}

// Two different fallbacks apply: 0 without a battle, and the level interface's own "no ground"
// value when there is a battle but no level.
float CActorWarband::GroundHeightAt(const Math::LocalVector3& position, float stepHeight) const
{
    if (m_battle == nullptr)
        return 0.0f;
    const IBattleLevel* level = m_battle->GetLevel();
    return level != nullptr ? level->GetHeight(position, stepHeight) : IBattleLevel::NO_GROUND_HEIGHT;
}

// Makes the projectiles, the battle and the units of both sides drop their references to a unit.
// It has to run while the unit is still alive, as the projectile manager is given a reference to
// it.
void CActorWarband::ForgetEverywhere(const CActorUnit* unit) const
{
    if (m_battle != nullptr && m_battle->GetProjectileManager() != nullptr && unit != nullptr)
        m_battle->GetProjectileManager()->ForgetUnit(*unit);
    if (m_battle != nullptr)
        m_battle->ForgetUnit(unit);
    const CActorWarband* warbands[] = {this, GetOpponent()};
    for (const CActorWarband* warband : warbands)
    {
        if (warband == nullptr)
            continue;
        for (std::uint32_t i = 0; i < warband->m_units.Count(); ++i)
        {
            CActorUnit* other = warband->m_units.At(i);
            if (other != nullptr && other != unit)
                other->ForgetUnit(unit);
        }
    }
}

void CActorWarband::UnlistEverywhere(CActorUnit* unit)
{
    m_fallen.Remove(unit);
    m_reinforcements.Remove(unit);
    m_active.Remove(unit);
    m_disabled.Remove(unit);
    // The units after it keep their indices: its place becomes an empty slot, and empty slots at the end go.
    const std::int32_t position = PositionOf(m_units, unit);
    // The state lists are clean at this point; a unit already out of the main list, as in the
    // destructor, needs no more.
    if (position < 0)
        return;
    m_units.At(static_cast<std::uint32_t>(position)) = nullptr;
    // Five units 0 to 4: removing 2 leaves a hole, removing 4 shortens the list to four, and
    // removing 3 then takes the hole with it and leaves two. Indices trimmed this way are given to
    // later spawned units.
    while (m_units.Count() > 0 && m_units.At(m_units.Count() - 1) == nullptr)
        m_units.RemoveAt(m_units.Count() - 1);
    NoteLayoutChanged();
}

void CActorWarband::AddEmptySlot()
{
    // A full list stays unchanged, so a caller cannot assume that the count has grown.
    if (m_units.Count() < MAX_UNITS)
        m_units.InsertAt(m_units.Count(), nullptr);
    NoteLayoutChanged();
}

// Answers from counts made once per step for the whole warband. The first question in a step fills
// them; they hold while step, layout stamp and range stay the same. Units of the other warband, or
// a missing design, are counted directly.
std::int32_t CActorWarband::CountAlliesNearOf(const CActorUnit& unit)
{
    const GameDesignData* design = GetDesign();
    if (design == nullptr || unit.GetWarband() != this)
        return unit.CountAlliesNear();
    const float range = design->m_proximityRange;
    const bool current = m_allyCountsStep == m_stepSerial && m_allyCountsStamp == m_layoutStamp &&
                         m_allyCountsRange == range;
    if (!current)
    {
        if (m_allyCountsStep == m_stepSerial)
            return unit.CountAlliesNear();  // something moved since this step's counts: count directly
        m_allyCountsStep = m_stepSerial;
        m_allyCountsStamp = m_layoutStamp;
        m_allyCountsRange = range;
        // A failed pass is remembered too, so for the rest of the step questions go straight to
        // the direct count and the pass is not tried again.
        m_allyCountsValid = CountAllAlliesNear(range);
    }
    if (!m_allyCountsValid || unit.GetIndex() >= m_allyCounts.size())
        return unit.CountAlliesNear();
    return m_allyCounts[unit.GetIndex()];
}

// The units are sorted along the horizontal axis they spread most along. Pairs farther apart on it than any pair's
// reach can be in range of each other are never tested: for them that squared offset alone exceeds the square of a
// bound on every reach, and the full squared distance of the test is at least that. The bound has a margin over
// the float sums the test makes.
bool CActorWarband::CountAllAlliesNear(float range)
{
    m_unitsAlongAxis.clear();
    m_allyCounts.assign(m_units.Count(), 0);
    // A value minus itself is 0 for finite numbers and NaN for infinity or NaN, so this one test
    // refuses both.
    if (range < 0.0f || range - range != 0.0f)
        return false;
    float largestRadius = 0.0f;
    float lowest[2] = {0.0f, 0.0f};
    float highest[2] = {0.0f, 0.0f};
    bool first = true;
    for (std::uint32_t i = 0; i < m_units.Count(); ++i)
    {
        const CActorUnit* unit = m_units.At(i);
        if (unit == nullptr)
            continue;
        const Math::LocalVector3& position = unit->GetPosition();
        const float radius = unit->GetRadius();
        // A NaN or infinity cannot be sorted; a negative radius turns the bound around.
        if (position.x - position.x != 0.0f || position.y - position.y != 0.0f || radius < 0.0f ||
            radius - radius != 0.0f)
            return false;
        largestRadius = std::max(largestRadius, radius);
        const float coordinates[2] = {position.x, position.y};
        for (int axis = 0; axis < 2; ++axis)
        {
            // The first unit seeds the limits. Starting from 0 would count the way from the origin
            // as spread: units between x 50 and 60 would seem 60 apart and not 10.
            lowest[axis] = first ? coordinates[axis] : std::min(lowest[axis], coordinates[axis]);
            highest[axis] = first ? coordinates[axis] : std::max(highest[axis], coordinates[axis]);
        }
        first = false;
    }
    const bool alongY = highest[1] - lowest[1] > highest[0] - lowest[0];
    for (std::uint32_t i = 0; i < m_units.Count(); ++i)
    {
        if (const CActorUnit* unit = m_units.At(i))
            m_unitsAlongAxis.emplace_back(alongY ? unit->GetPosition().y : unit->GetPosition().x, i);
    }
    // Two of the largest radii plus the range bound any pair's reach. With radius 0.5 and range 5
    // that is 6, and the margin makes it 6.007.
    const float bound = (2.0f * largestRadius + range) * 1.001f + 0.001f;
    const float boundSquared = bound * bound;
    // Pairs compare by coordinate first and by index on a tie. The sort needs properly ordered
    // values, which is why the loop above refuses NaN.
    std::sort(m_unitsAlongAxis.begin(), m_unitsAlongAxis.end());
    for (std::size_t a = 0; a < m_unitsAlongAxis.size(); ++a)
    {
        const CActorUnit& first = *m_units.At(m_unitsAlongAxis[a].second);
        // Starting after a visits each pair once. Both directions are tested below because the
        // range check is given the two units in different roles.
        for (std::size_t b = a + 1; b < m_unitsAlongAxis.size(); ++b)
        {
            // Sorted order makes this zero or more, and it only grows with b, so the first offset
            // past the bound ends the search for this unit.
            const float dx = m_unitsAlongAxis[b].first - m_unitsAlongAxis[a].first;
            if (dx * dx > boundSquared)
                break;  // and so are all the units after it
            const CActorUnit& second = *m_units.At(m_unitsAlongAxis[b].second);
            if (CActorUnit::IsInRange(second, &first, range, 0.0f))
                ++m_allyCounts[first.GetIndex()];
            if (CActorUnit::IsInRange(first, &second, range, 0.0f))
                ++m_allyCounts[second.GetIndex()];
        }
    }
    return true;
}

// Puts a unit made elsewhere at the position of its own index, filling a hole or extending the
// list. An occupied slot is refused, since two units cannot share an index.
bool CActorWarband::TakeSlot(CActorUnit* unit)
{
    const std::uint32_t index = unit->GetIndex();
    if (index >= MAX_UNITS)
    {
        Common::DebugPrint("CActorWarband::AddUnit: unit index %u of warband %d is past the %u it holds\n", index,
                           m_index, MAX_UNITS);
        return false;
    }
    if (index < m_units.Count())
    {
        if (m_units.At(index) != nullptr)
        {
            Common::DebugPrint("CActorWarband::AddUnit: unit index %u of warband %d belongs to another unit, not "
                               "added\n", index, m_index);
            return false;
        }
        m_units.At(index) = unit;
        NoteLayoutChanged();
        return true;
    }
    // Pads up to the unit's index: with three slots and index 5, slots 3 and 4 become empty and
    // the unit lands at 5. The range check above is what lets this loop end, because AddEmptySlot
    // stops adding at the maximum.
    while (m_units.Count() < index)
        AddEmptySlot();
    m_units.InsertAt(m_units.Count(), unit);
    NoteLayoutChanged();
    return true;
}

// Used for switching on and off alike. The event names the warband and the unit but not the
// direction, so a listener has to read that from the unit, and callers must finish the change
// before posting.
void CActorWarband::PostActivationChange(CActorUnit* unit)
{
    auto* event = new CEventUnitActivationChange;
    event->m_warband = this;
    event->m_unit = unit;
    event->Dispatch();
}
