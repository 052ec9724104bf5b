#pragma once  // Tests/Game/Combat/SkillStateFixture.h
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/CStateUnitUseSkill.h"

#include "Common/Crc32.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Weapon.h"
#include "Events/CEventInfo.h"
#include "Events/CEventLog.h"
#include "Support/BattleFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/SkillFixtures.h"
#include "Support/WeaponFixtures.h"
#include "World/CLevel.h"
#include "World/CWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace SkillTest
{
inline HeapText Text(const char* text)
{
    HeapText copy(new char[std::strlen(text) + 1]);
    std::strcpy(copy.get(), text);
    return copy;
}

inline std::uint32_t Key(const char* name)
{
    return Crc32Strings(name, nullptr, 0);
}

// A one-target skill on an enemy in reach 5: no preparation, no animation, no costs.
inline void FillTargetSkill(DataSheet_Skill& skill, const char* name)
{
    skill.SetName(name);
    skill.m_level = 1;
    skill.m_usage = 2;
    skill.m_behaviourTarget = 1;
    skill.m_canTargetEnemy = true;
    skill.m_rangeType = 1;
    skill.m_rangeMax = 5.0f;
    skill.m_canBeUseOnFight = true;
    skill.m_isMagic = true;
}

// A fight on the first campaign map (its navigation mesh and crowd) between a caster (warband 0, human player) with a sword in its first slot and a bow in
// its second, an ally beside it and an enemy 3 away; the caster's skin has the timing table of the fixture. The
// battle keeps an event history without a file, read back as lines.
class SkillStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FillTestSword(m_sword, 1, 1.0f);
        FillTestBow(m_bow, 1, 1.0f, 10.0f);
        m_fixture.Design().m_handToHandRadius = 1.0f;
        m_fixture.Design().m_chargeSpeed = 8.0f;
        m_fixture.Design().m_castOffset = 1.0f;
        m_fixture.Design().m_maintainOffset = 1.0f;
        m_fixture.Design().m_interrptionCdPenalty = 1.5f;
        m_fixture.Design().m_regenHp = 0.0f;  // life changes only by what the tests do
        m_world.SetAssetRoot(TestSupport::BuiltDataRoot());
        m_world.LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp01_Ashford.layout.xml");
        ASSERT_NE(m_world.GetLevel(), nullptr);
        m_fixture.UseLevel(m_world.GetLevel());
        m_fixture.Build();
        m_fixture.Battle().ChangeState(new CStateBattleFight);
        m_fixture.Warband(0).SetController(std::make_unique<CActorControllerHuman>());
        SfmtSeed(11);
        m_caster = Add(0, "Unit_Caster", Ground(-40.0f, -6.0f));
        m_ally = Add(0, "Unit_Ally", Ground(-40.0f, -4.0f));
        m_enemy = Add(1, "Unit_Enemy", Ground(-37.0f, -6.0f));
        m_caster->SetAnimTimings(&m_timings);
        m_log = std::make_unique<CEventLog>("");
    }
    void TearDown() override { m_log.reset(); }

    // A point on the ground near the home start point (-40, -6).
    Math::LocalVector3 Ground(float x, float y) const
    {
        Math::LocalVector3 at{x, y, 0.0f};
        at.z = m_world.GetLevel()->GetHeight(at, 1.0f);
        return at;
    }
    CActorUnit* Add(std::int32_t warband, const char* name, const Math::LocalVector3& at)
    {
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
        m_names.push_back(Text(name));
        record->m_name.text = m_names.back().get();  // the event lines print it
        record->m_firstSlotType = CActorWeaponSlot::HAND_TO_HAND;
        record->m_firstSlotPrimary = &m_sword;
        record->m_secondSlotType = CActorWeaponSlot::DISTANCE;
        record->m_secondSlotPrimary = &m_bow;
        return m_fixture.AddUnit(warband, std::move(record), at);
    }
    // The skill is given to the unit (action code 9 for the first) and ordered at the target through the queue.
    void OrderOnUnit(CActorUnit& unit, DataSheet_Skill& skill, CActorUnit* target, bool queued = false)
    {
        unit.GrantSkill(&skill);
        const std::int32_t code = ActionCodeOf(unit, skill);
        unit.GetQueue()->AddCommand(std::make_unique<TargetSkillCommand>(&unit, code, target, queued));
    }
    void OrderOnGround(CActorUnit& unit, DataSheet_Skill& skill, const Math::LocalVector3& point)
    {
        unit.GrantSkill(&skill);
        const std::int32_t code = ActionCodeOf(unit, skill);
        unit.GetQueue()->AddCommand(
            std::make_unique<GroundSkillCommand>(Math::FixedVector3::FromLocal(point), &unit, code, false));
    }
    static std::int32_t ActionCodeOf(const CActorUnit& unit, const DataSheet_Skill& skill)
    {
        for (std::uint32_t i = 0; i < unit.GetSkillCount(); ++i)
            if (unit.GetSkill(i)->GetSkill() == &skill)
                return CActorUnit::FIRST_SKILL_ACTION + static_cast<std::int32_t>(i);
        return -1;
    }
    static CStateUnitUseSkill* UseOf(const CActorUnit& unit) { return unit.GetBasicComponent()->GetUseSkill(); }
    // One animation of count seconds with frames frames and, when tag is at least 0, its cast tag at that frame.
    void Time(const char* name, float seconds, std::int32_t frames = 30, std::int32_t tag = -1)
    {
        AnimTiming timing;
        timing.lengthS = seconds;
        timing.frameCount = frames;
        if (tag >= 0)
            timing.tags.push_back({Key(name), tag});
        m_timings.Set(Key(name), timing);
    }
    DataSheet_Skill& NewSkill(const char* name)
    {
        DataSheet_Skill& skill = m_skills.emplace_back();
        FillTargetSkill(skill, name);
        return skill;
    }
    // Whole battle steps: the crowd, then the warbands.
    void Step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            m_fixture.Battle().Step(Common::Dt(50));
    }
    // Steps until the predicate holds, at most limit steps; the number of steps taken (limit + 1: never).
    template <typename Predicate>
    int StepUntil(Predicate holds, int limit = 400)
    {
        for (int i = 1; i <= limit; ++i)
        {
            Step();
            if (holds())
                return i;
        }
        return limit + 1;
    }
    // The history's lines of the given event types, "<type>: <text>", oldest first.
    std::vector<std::string> Lines(std::initializer_list<const char*> types) const
    {
        std::vector<std::string> lines;
        for (std::int32_t i = 0; i < m_log->Num(); ++i)
        {
            const CEventInfo* event = m_log->At(i);
            for (const char* type : types)
            {
                if (std::strcmp(event->GetTypeName(), type) != 0)
                    continue;
                char text[512] = {};
                event->Describe(text, sizeof(text));
                lines.push_back(std::string(type) + ": " + text);
            }
        }
        return lines;
    }

    DataSheet_Weapon m_sword;
    DataSheet_Weapon m_bow;
    CAnimTimingTable m_timings;
    std::deque<DataSheet_Skill> m_skills;  // stable addresses, alive until the units are gone
    std::vector<HeapText> m_names;
    SkillRecords m_records;  // effect records outlive the effects made of them
    CWorld m_world;
    UnitBattleFixture m_fixture;
    CActorUnit* m_caster = nullptr;
    CActorUnit* m_ally = nullptr;
    CActorUnit* m_enemy = nullptr;
    std::unique_ptr<CEventLog> m_log;
};
}
