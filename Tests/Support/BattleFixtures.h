#pragma once  // Tests/Support/BattleFixtures.h
#include "Battle/BattleInit.h"
#include "Battle/CActorBattle.h"
#include "Support/FlatGroundLevel.h"
#include "World/IScenarioNode.h"
#include "Battle/Unit/UnitInit.h"

#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CActorUnit;
class CActorWarband;

// A scenario node with four settable slots and a presence list.
class FakeScenarioNode final : public IScenarioNode
{
public:
    struct Slot
    {
        std::int32_t unitIndex = -1;
        std::int32_t type = SLOT_NONE;
        std::uint32_t startPoint = 0;
    };

    std::int32_t GetSlotUnitIndex(std::int32_t slot) const override { return slots[slot].unitIndex; }
    void SetSlotUnitIndex(std::int32_t slot, std::int32_t unitIndex) override { slots[slot].unitIndex = unitIndex; }
    std::int32_t GetSlotType(std::int32_t slot) const override { return slots[slot].type; }
    std::uint32_t GetSlotStartPoint(std::int32_t slot) const override { return slots[slot].startPoint; }
    std::int32_t GetPresenceCount() const override { return static_cast<std::int32_t>(presence.size()); }
    bool IsPresent(std::int32_t unitIndex) const override;
    void SetPresent(std::int32_t unitIndex, bool present) override;
    float GetXpFromUnits() const override { return xpFromUnits; }
    float GetXpFromPoints() const override { return xpFromPoints; }
    bool DoNonPlayingUnitsGainXp() const override { return nonPlayingGainXp; }

    std::array<Slot, SLOT_COUNT> slots{};
    std::vector<bool> presence;
    float xpFromUnits = 0.0f;
    float xpFromPoints = 0.0f;
    bool nonPlayingGainXp = true;
};

// A start point of a side (1 for warband 0, 2 for warband 1) turned by yaw about +Z, its camera 20 above it.
StartPointNode StartPoint(std::uint32_t guid, std::int32_t side, Math::LocalVector3 position, float yawRadians);

// A game design record with plausible values for unit tests; tests change what they test.
std::unique_ptr<GameDesignData> MakeTestDesign();
// A unit record "<name>": level 1, every characteristic 10, life 100 (+10 per level), mana 20, stamina 30,
// faith 40, energy stamina, radius 0.5, scale 1, no equipment.
std::unique_ptr<DataSheet_Unit> MakeTestUnitRecord(const char* name);
// The same with a weapon in its first slot, so that the slot is current and can strike.
std::unique_ptr<DataSheet_Unit> MakeArmedTestUnitRecord(const char* name);

// A battle of two AI warbands without records on flat ground, built from the test design record, into which
// tests put units of their own records.
class UnitBattleFixture
{
public:
    // scenario [opt]: makes a scenario battle. Must be set before Build.
    explicit UnitBattleFixture(FakeScenarioNode* scenario = nullptr);
    ~UnitBattleFixture();
    UnitBattleFixture(const UnitBattleFixture&) = delete;
    UnitBattleFixture& operator=(const UnitBattleFixture&) = delete;

    // Fights the battle on that level [not null, outlives the fixture's battle] instead of the flat ground; call
    // before Build.
    void UseLevel(IBattleLevel* level) { m_levelInUse = level; }
    // The controller type of each warband (AI for both unless set); call before Build.
    void SetControllerTypes(ControllerType first, ControllerType second)
    {
        m_controllerTypes = {first, second};
    }
    // Builds the battle (CActorBattle::Init) with the difficulty; call once, after setting the level.
    void Build(std::int32_t difficulty = 1);
    // A new unit of the record in the warband, listed with the next index and active at position (start state
    // available); the fixture keeps the record alive.
    CActorUnit* AddUnit(std::int32_t warband, std::unique_ptr<DataSheet_Unit> record, const Math::LocalVector3& position);
    // Steps the battle's warbands count times by 50 ms, without the turn scheduler.
    void StepWarbands(int count);

    GameDesignData& Design() { return *m_design; }
    FlatGroundLevel& Level() { return m_level; }
    CActorBattle& Battle() { return *m_battle; }
    // Hands the battle over (to a game actor); the records stay here, so the fixture must outlive it.
    std::unique_ptr<CActorBattle> TakeBattle() { return std::move(m_battle); }
    CActorWarband& Warband(std::int32_t index);

private:
    std::unique_ptr<GameDesignData> m_design;
    FlatGroundLevel m_level;
    IBattleLevel* m_levelInUse = &m_level;
    FakeScenarioNode* m_scenario;
    std::unique_ptr<CActorBattle> m_battle;
    std::vector<std::unique_ptr<DataSheet_Unit>> m_records;
    std::array<ControllerType, 2> m_controllerTypes{ControllerType::AI, ControllerType::AI};
};
