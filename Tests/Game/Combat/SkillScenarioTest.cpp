// Whole skill uses through the orders, the skill-use state and the launch, checked by the event history they
// leave: the draws' order (critic at the launch, then one resist test per list with a resist flag, the target's
// first, then each touched unit's) is part of the rules, so the lines are pinned in order.
#include "SkillStateFixture.h"

#include "Battle/CActorBattle.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/Effects/CActorEffectManager.h"

#include <cstdio>

using namespace SkillTest;

namespace
{
constexpr std::uint32_t MOD_MARK = 21;
const std::initializer_list<const char*> SKILL_LINES = {"Use Skill", "CriticTest", "ResistTest", "CreateEffect",
                                                        "SkillInterruption", "Charge"};

class SkillScenario : public SkillStateTest
{
protected:
    void SetUp() override
    {
        SkillStateTest::SetUp();
        m_mark = m_records.Modifier("Eff_Mark", MOD_MARK);
    }
    // The lines of a ground skill of the caster that cannot critic, then the given ones.
    static std::vector<std::string> GroundLines(const char* skill, std::initializer_list<std::string> after)
    {
        std::vector<std::string> lines = {
            std::string("Use Skill: (Unit Unit_Caster 0 prepares skill ") + skill + " and target Ground -1)",
            "CriticTest: Critic Test for Unit_Caster 0 (no target) -> Unit cannot critic --> FAILED",
            std::string("Use Skill: (Unit Unit_Caster launches skill ") + skill +
                " : 0.000 life used, 0.000 mana used, 0.000 stamina used, 0.000 faith used)"};
        lines.insert(lines.end(), after);
        return lines;
    }
    DataSheet_Effect* m_mark = nullptr;
};

TEST_F(SkillScenario, ATargetSkillRollsItsCriticThenTheTargetsResistAndMarksTheTarget)
{
    DataSheet_Skill& skill = NewSkill("Skill_Mark");
    skill.m_canCritic = true;
    skill.m_canResistTarget = true;
    SkillRecords::Link(skill.m_effectsTarget, m_mark);
    // Nothing else draws in these steps: the critic roll is the seed's first output, the resist roll its second,
    // each output mod 100 + 1.
    SfmtSeed(11);
    const std::uint32_t criticRoll = SfmtNext32() % 100 + 1;
    const std::uint32_t resistRoll = SfmtNext32() % 100 + 1;
    SfmtSeed(11);
    OrderOnUnit(*m_caster, skill, m_enemy);
    Step(2);
    // Critic: 2 x Intelligence 10 + modifier 47 (0) + the design's constant (0) = 20, below 95 and above 5.
    // Resist: 2 x Wisdom 10 - 2 x Intelligence 10 + resist modifier (0) + constant (0) = 0, clamped to 5.
    char critic[256];
    std::snprintf(critic, sizeof(critic),
                  "CriticTest: Critic Test for Unit_Caster 0 (on Unit_Enemy 1) -> Critic Test Formula -> "
                  "Intelligence (10.000) + Skill X (0.000) = 20.000 . Roll result %u.000 --> %s",
                  criticRoll, 20 >= criticRoll ? "CRITIC" : "FAILED");
    char resist[256];
    std::snprintf(resist, sizeof(resist),
                  "ResistTest: Resist Test for Unit_Caster 0 (on Unit_Enemy 1) -> Resist Test Formula -> "
                  "2*Wisdom (10.000) + Skill X (0.000) = 5.000 . Roll result %u.000 --> %s",
                  resistRoll, 5 >= resistRoll ? "RESIST" : "FAILED");
    ASSERT_LT(5u, resistRoll);  // this seed's draw: not resisted, so the effect starts
    EXPECT_EQ(Lines(SKILL_LINES),
              (std::vector<std::string>{
                  "Use Skill: (Unit Unit_Caster 0 prepares skill Skill_Mark and target Unit_Enemy 1)",
                  critic,
                  "Use Skill: (Unit Unit_Caster launches skill Skill_Mark : 0.000 life used, 0.000 mana used, "
                  "0.000 stamina used, 0.000 faith used)",
                  resist,
                  "CreateEffect: Effect Eff_Mark Start : Target Unit_Enemy 1",
              }));
}

struct AreaCase
{
    std::string name;
    std::int32_t kind;
};
const AreaCase AREA_CASES[] = {{"WhileInside", 1}, {"OnEnteringAndLeaving", 2}, {"AtEveryTick", 3}};
class GroundArea : public SkillScenario, public testing::WithParamInterface<AreaCase> {};

// A ground skill whose lasting area (radius 2, 1 s, 2 ticks) lies on the enemy and not on the caster's ally.
TEST_P(GroundArea, TheAreaMarksTheEnemyInsideAndIsGoneOnceItsTicksAreDone)
{
    const AreaCase& c = GetParam();
    DataSheet_Skill& skill = NewSkill("Skill_Field");
    skill.m_usage = 3;
    skill.m_rangeMax = 8.0f;
    skill.m_behaviourTarget = 5;
    skill.m_areaLocation = 1;
    skill.m_areaTargetType = c.kind;
    skill.m_areaTargetRadius = 2.0f;
    skill.m_areaTargetDuration = 1.0f;
    skill.m_areaTargetFrequencyTicks = 2;
    SkillRecords::Link(skill.m_effectsEnemy, m_mark);
    OrderOnGround(*m_caster, skill, m_enemy->GetPosition());
    Step();
    ASSERT_EQ(m_fixture.Battle().GetSkillAreaCount(), 1u);
    m_enemy->GetEffectManager()->FlushPendingChanges();
    EXPECT_GT(m_enemy->GetModifier(MOD_MARK), 0.0f);
    EXPECT_EQ(m_ally->GetModifier(MOD_MARK), 0.0f);
    Step(30);
    EXPECT_EQ(m_fixture.Battle().GetSkillAreaCount(), 0u);
    // Only the while-inside kind takes its effects back when it ends.
    m_enemy->GetEffectManager()->FlushPendingChanges();
    EXPECT_EQ(m_enemy->GetModifier(MOD_MARK) > 0.0f, c.kind != 1);
    EXPECT_EQ(Lines(SKILL_LINES), GroundLines("Skill_Field", {"CreateEffect: Effect Eff_Mark Start : Target Unit_Enemy 1"}));
}
INSTANTIATE_TEST_SUITE_P(SkillScenario, GroundArea, testing::ValuesIn(AREA_CASES),
                         [](const auto& info) { return info.param.name; });

// A channelled skill on the ally: 3 s, 5 faith every second from the launch, then it ends by itself.
TEST_F(SkillScenario, AMaintainedSkillPaysItsCostsEveryFrequencyFromTheLaunch)
{
    DataSheet_Skill& skill = NewSkill("Skill_Channel");
    skill.m_behaviourTarget = 2;
    skill.m_canTargetAlly = true;
    skill.m_skillMaintainDuration = 3.0f;
    skill.m_maintainCostFrequency = 1.0f;
    skill.m_faithCostMaintained = 5;
    // The cast's end launches; the hold plays for the maintain duration (a skill without one would end with its
    // cast).
    Time("channel_cast", 0.1f);
    skill.m_launchAnim = Text("channel_cast");
    skill.m_maintainAnim = Text("channel_hold");
    SkillRecords::Link(skill.m_effectsTarget, m_mark);
    OrderOnUnit(*m_caster, skill, m_ally);
    std::vector<int> paid;
    int launched = -1;
    float faith = m_caster->GetFaith();
    for (int step = 1; step <= 100; ++step)
    {
        Step();
        CStateUnitUseSkill* use = UseOf(*m_caster);
        if (launched < 0 && use != nullptr && use->IsLaunched())
            launched = step;
        if (m_caster->GetFaith() < faith - 1.0f)
            paid.push_back(step);
        faith = m_caster->GetFaith();
    }
    ASSERT_GT(launched, 0);
    // The launch comes from the animation, stepped before the skill state in the same step, whose 50 ms already
    // count: 20 steps make a second from there. At 3 s the duration runs out before a third payment.
    EXPECT_EQ(paid, (std::vector<int>{launched + 19, launched + 39}));
    EXPECT_EQ(UseOf(*m_caster), nullptr);
    m_ally->GetEffectManager()->FlushPendingChanges();
    EXPECT_EQ(m_ally->GetModifier(MOD_MARK), 0.0f);  // its effects went with it
}

TEST_F(SkillScenario, AMaintainedSkillEndsWhenAPaymentCannotBeMade)
{
    DataSheet_Skill& skill = NewSkill("Skill_Costly");
    skill.m_behaviourTarget = 2;
    skill.m_canTargetAlly = true;
    skill.m_skillMaintainDuration = 10.0f;
    skill.m_maintainCostFrequency = 1.0f;
    skill.m_faithCostMaintained = 25;  // 40 faith: one payment, then 15 left
    Time("channel_cast", 0.1f);
    skill.m_launchAnim = Text("channel_cast");
    skill.m_maintainAnim = Text("channel_hold");
    OrderOnUnit(*m_caster, skill, m_ally);
    const int ended = StepUntil([&] { return UseOf(*m_caster) == nullptr; }, 100);
    EXPECT_GE(ended, 40);
    EXPECT_LT(ended, 50);
    EXPECT_NEAR(m_caster->GetFaith(), 15.0f, 1.5f);  // one payment (and a little regeneration)
}

TEST_F(SkillScenario, ATotemSkillPlantsATotemUnitOfTheCastersSide)
{
    static std::unique_ptr<DataSheet_Unit> totem = MakeTestUnitRecord("Unit_Totem");
    DataSheet_Skill& skill = NewSkill("Skill_Totem");
    skill.m_usage = 3;
    skill.m_rangeMax = 8.0f;
    skill.m_behaviourTarget = 7;
    skill.m_duration = 5.0f;
    skill.m_unitSheet = totem.get();
    OrderOnGround(*m_caster, skill, Ground(-38.0f, -8.0f));
    Step();
    EXPECT_EQ(m_fixture.Battle().GetTotemCount(), 1u);
    EXPECT_EQ(Lines(SKILL_LINES), GroundLines("Skill_Totem", {}));
}

TEST_F(SkillScenario, ATrapSkillLaysATrapThatFiresItsSkillOnTheEnemy)
{
    DataSheet_Skill& struck = NewSkill("Skill_Spring");
    struck.m_usage = 2;
    SkillRecords::Link(struck.m_effectsTarget, m_mark);
    DataSheet_Skill& skill = NewSkill("Skill_Snare");
    skill.m_usage = 3;
    skill.m_rangeMax = 8.0f;
    skill.m_behaviourTarget = 8;
    skill.m_trapRadius = 1.0f;
    skill.m_trapTimer = 30.0f;
    skill.m_trapSkills.InsertAt(0, &struck);
    OrderOnGround(*m_caster, skill, m_enemy->GetPosition());
    Step();
    EXPECT_EQ(m_fixture.Battle().GetTrapCount(), 1u);
    Step(5);
    m_enemy->GetEffectManager()->FlushPendingChanges();
    EXPECT_GT(m_enemy->GetModifier(MOD_MARK), 0.0f);
    EXPECT_EQ(Lines(SKILL_LINES), GroundLines("Skill_Snare", {"CreateEffect: Effect Eff_Mark Start : Target Unit_Enemy 1"}));
}
}
