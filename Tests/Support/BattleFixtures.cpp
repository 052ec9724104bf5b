/*
 * Supplies unit tests with start points, design and unit records of fixed values, and a small
 * battle to use them in. UnitBattleFixture::Build creates the battle from the design, level and
 * scenario, AddUnit then spawns units into its warbands, and StepWarbands moves time on. The
 * battle's units use records that the fixture owns, so the battle has to be destroyed first.
 */
#include "Support/BattleFixtures.h"

#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"

#include "Common/Dt.h"

// An index outside the list, such as the -1 of an empty slot, counts as absent.
bool FakeScenarioNode::IsPresent(std::int32_t unitIndex) const
{
    return unitIndex >= 0 && unitIndex < GetPresenceCount() && presence[static_cast<std::size_t>(unitIndex)];
}

void FakeScenarioNode::SetPresent(std::int32_t unitIndex, bool present)
{
    // An index outside the list is ignored and the list does not grow, so a test must size
    // presence first.
    if (unitIndex >= 0 && unitIndex < GetPresenceCount())
        presence[static_cast<std::size_t>(unitIndex)] = present;
}

StartPointNode StartPoint(std::uint32_t guid, std::int32_t side, Math::LocalVector3 position, float yawRadians)
{
    StartPointNode node;
    node.guid = guid;
    node.side = side;
    node.position = position;
    node.cameraPosition = position.Add({0.0f, 0.0f, 20.0f});
    node.rotation = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, yawRadians);
    return node;
}

std::unique_ptr<GameDesignData> MakeTestDesign()
{
    auto design = std::make_unique<GameDesignData>();
    design->SetName("main.gd");
    design->m_staminaRegenCoeff = 2.0f;
    design->m_hpConst = 5.0f;
    design->m_manaRegenConst = 1.0f;
    design->m_proximityRange = 5.0f;
    design->m_wisMulti = 0.1f;
    design->m_intMulti = 0.05f;
    design->m_faithMod0 = 0.5f;
    design->m_faithMod1 = 1.0f;
    design->m_faithMod2 = 1.5f;
    design->m_faithMod3 = 2.0f;
    design->m_handToHandRadius = 1.5f;
    design->m_ambiConst = 0.0f;
    design->m_routTimer = 8.0f;
    design->m_victoryPoints = 100;
    design->m_agonyPoints = 20.0f;
    design->m_walkConst = 3.0f;
    design->m_walkMulti = 2.0f;
    design->m_maxUnitOnBattle = 4;
    design->m_penaltyXp = 0.5f;
    design->m_regenTimer = 10.0f;
    design->m_regenHp = 1.0f;
    // Inserting at Count() appends, so the twenty rising thresholds keep this order.
    for (std::int32_t xp : {100, 250, 450, 700, 1000, 1400, 1900, 2500, 3200, 4000, 5000, 6000, 7000, 8000, 9000, 10000,
                            11000, 12000, 13000, 14000})
        design->m_xpArray.InsertAt(design->m_xpArray.Count(), xp);
    design->m_agonyPointMod.m_easyModifier = 10.0f;
    design->m_agonyPointMod.m_normalModifier = 5.0f;
    design->m_agonyPointMod.m_hardModifier = 2.0f;
    return design;
}

std::unique_ptr<DataSheet_Unit> MakeTestUnitRecord(const char* name)
{
    auto record = std::make_unique<DataSheet_Unit>();
    record->SetName(name);
    record->m_race = 1;
    record->m_level = 1;
    record->m_competenceType = CActorUnit::ENERGY_STAMINA;
    record->m_characForce = 10;
    record->m_characConstitution = 10;
    record->m_characAgility = 10;
    record->m_characVivacity = 10;
    record->m_characIntelligence = 10;
    record->m_characWisdom = 10;
    record->m_characBravery = 10;
    record->m_life = 100.0f;
    record->m_lifeMulti = 10.0f;
    record->m_mana = 20.0f;
    record->m_manaMulti = 2.0f;
    record->m_stamina = 30.0f;
    record->m_faith = 40.0f;
    record->m_faithMulti = 4.0f;
    record->m_radius = 0.5f;
    record->m_scale = 1.0f;
    record->m_xpWeight = 1.0f;
    return record;
}

std::unique_ptr<DataSheet_Unit> MakeArmedTestUnitRecord(const char* name)
{
    // The record holds only a pointer to the weapon, so the weapon must outlive it. One static
    // object serves all armed records; a change to it shows in each of them.
    static DataSheet_Weapon sword;
    std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
    record->m_firstSlotPrimary = &sword;
    return record;
}

UnitBattleFixture::UnitBattleFixture(FakeScenarioNode* scenario) : m_design(MakeTestDesign()), m_scenario(scenario)
{
}

UnitBattleFixture::~UnitBattleFixture()
{
    // Members are destroyed in reverse order of declaration, which would free m_records before
    // m_battle. After TakeBattle the pointer is null and this does nothing.
    m_battle.reset();  // the units go before their records
}

void UnitBattleFixture::Build(std::int32_t difficulty)
{
    m_battle = std::make_unique<CActorBattle>(m_design.get());
    m_battle->SetLevel(m_levelInUse);
    m_battle->SetScenarioNode(m_scenario);
    BattleInit init;
    init.warbandCount = 2;
    for (std::int32_t i = 0; i < 2; ++i)
    {
        init.warbands[static_cast<std::size_t>(i)].index = i;
        init.warbands[static_cast<std::size_t>(i)].controllerType =
            static_cast<std::int32_t>(m_controllerTypes[static_cast<std::size_t>(i)]);
    }
    init.difficulty = difficulty;
    m_battle->Init(init);
}

CActorUnit* UnitBattleFixture::AddUnit(std::int32_t warband, std::unique_ptr<DataSheet_Unit> record,
                                       const Math::LocalVector3& position)
{
    CActorWarband& owner = Warband(warband);
    // The unit is spawned from the raw pointer before the record moves into m_records. Moving the
    // unique_ptr leaves the record at its address, so the pointer stays good even when the vector
    // grows. If the spawn fails, the record is kept all the same and null is returned.
    CActorUnit* unit = owner.SpawnUnitAt(record.get(), position);
    m_records.push_back(std::move(record));
    if (unit != nullptr)
        owner.AddUnit(unit, position, true, false, Math::Quaternion{});
    return unit;
}

// Warband 0 steps before warband 1 in each round; a count of 3 gives each of them three steps, 150
// ms in total.
void UnitBattleFixture::StepWarbands(int count)
{
    const Common::Dt step(50);
    for (int i = 0; i < count; ++i)
    {
        Warband(0).Step(step);
        Warband(1).Step(step);
    }
}

// Needs a battle: call it after Build and not after TakeBattle, with the index of an existing
// warband.
CActorWarband& UnitBattleFixture::Warband(std::int32_t index)
{
    return *m_battle->GetWarband(index);
}
