// The sounds of skills: the unit skill's four tickets, the skill-use state's warm-up, cast, channel and behaviour
// sounds, a projectile's impact and a skill area's sound, over the real sound manager on the recording fakes.
#include "SkillStateFixture.h"

#include "Battle/CActorFxManager.h"
#include "Battle/CActorSkillArea.h"
#include "Battle/UnitRef.h"
#include "Combat/SkillLaunch.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_SkillFx.h"
#include "Database/DataSheet_Sound.h"
#include "Support/FakeFxLayoutPool.h"
#include "Support/SoundRequestLog.h"

#include <array>
#include <deque>
#include <string>
#include <vector>

using namespace SkillTest;
using TestSupport::SoundRequest;
using Subject = TestSupport::SoundRequest::Subject;

namespace
{
// The sound manager and the effect layouts, made before the battle and gone after it.
struct SoundAndLayouts : TestSupport::SoundRequestContext
{
    // Sounds long enough to outlast what a test looks at, so that only a stop ends or fades them.
    SoundAndLayouts()
    {
        // The system can be null when the sound manager did not start. The constructor then leaves
        // the length alone, and SetUp fails the test through m_soundStarted.
        if (m_sound.GetSystem() != nullptr)
            m_sound.GetSystem()->m_defaultLengthMs = 20000;
    }
    // SetUp hands the battle's effect manager a pointer to this pool, so the pool has to outlive
    // the battle.
    TestSupport::FakeFxLayoutPool m_layouts;
};

// The order of the bases matters. C++ builds them as written and destroys them in reverse, so the
// sound manager and the layouts exist before SkillStateTest is built and until it is gone.
// Swapped, the battle could reach destroyed objects while it is torn down.
class SkillSound : public SoundAndLayouts, public SkillStateTest
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the tests use the sound
        // system and m_flames without checking them again.
        ASSERT_TRUE(m_soundStarted);
        SkillStateTest::SetUp();
        m_fixture.Battle().GetFxManager()->SetLayoutPool(&m_layouts);
        m_flames = m_soundSheets.GetDataSheet<DataSheet_Fx>("Fx_Flames");
        ASSERT_NE(m_flames, nullptr);
    }
    // Looks a sound sheet up by name. ASSERT cannot be used in a function that returns a value, so
    // a missing sheet is recorded as a failure and null is returned. The cast is there because the
    // fields of DataSheet_SkillFx take non-const pointers.
    DataSheet_Sound* Known(const char* name)
    {
        const DataSheet_Sound* sheet = Sheet(name);
        EXPECT_NE(sheet, nullptr) << name;
        return const_cast<DataSheet_Sound*>(sheet);
    }
    // A record of the skill's phases: the four sounds [opt each], and the flames for the phases asked.
    DataSheet_SkillFx& Phases(const char* warmup, const char* cast, const char* channel, const char* behaviour)
    {
        // Skills keep pointers to these records, and a deque does not move its elements when one
        // is added at the end, so a second call leaves the first record's address valid. The
        // effect fields are left untouched here; a test that wants flames sets m_castFx,
        // m_channelFx or m_behaviourFx itself.
        DataSheet_SkillFx& fx = m_phaseRecords.emplace_back();
        fx.m_warmupSfx = warmup != nullptr ? Known(warmup) : nullptr;
        fx.m_castSfx = cast != nullptr ? Known(cast) : nullptr;
        fx.m_channelSfx = channel != nullptr ? Known(channel) : nullptr;
        fx.m_behaviourSfx = behaviour != nullptr ? Known(behaviour) : nullptr;
        return fx;
    }
    // Battle steps, each followed by a frame of the sound manager.
    void Run(int count = 1)
    {
        // The step comes first so that the sound manager's frame handles what that step asked for.
        // Tests that must look at a sound between the two call Step and SoundFrame themselves.
        for (int i = 0; i < count; ++i)
        {
            Step();
            SoundFrame();
        }
    }
    // Runs until the predicate holds and returns how many runs that took, counted from 1. The
    // predicate is first checked after one run, so a condition that already holds still costs a
    // step.
    template <typename Predicate>
    int RunUntil(Predicate holds, int limit = 200)
    {
        for (int i = 1; i <= limit; ++i)
        {
            Run();
            if (holds())
                return i;
        }
        // One past the limit means the condition was not met: with a limit of 40 the result is 41,
        // which is why callers assert that it is less than 41.
        return limit + 1;
    }
    std::int32_t StepNow() { return m_fixture.Battle().GetStepCount(); }
    // True when the sound was asked for on this very unit. A sound placed at a position does not
    // count, even if the unit stands there.
    static bool IsOn(const SoundRequest& request, const CActorUnit& unit)
    {
        return request.subject == Subject::Unit && request.unit == MakeUnitRef(&unit);
    }

    DataSheet_Fx* m_flames = nullptr;
    std::deque<DataSheet_SkillFx> m_phaseRecords;
    std::deque<DataSheet_Sound> m_soundRecords;
};

TEST_F(SkillSound, AUnitSkillMakesATicketForEachKnownSoundAndGivesThemBackWhenDeleted)
{
    DataSheet_Sound& unknown = m_soundRecords.emplace_back();  // its sound names no file: the manager cannot know it
    unknown.SetName("Sfx_Nowhere");
    unknown.m_label = Text("Nowhere");
    // The fixture may already hold tickets, so the test compares with this count and not with
    // zero.
    const std::uint32_t before = m_sound.GetTicketGroupCount();
    struct Case
    {
        const char* name;
        DataSheet_SkillFx* fx;
        // Indexed by CActorUnitSkill::Sound, in the order of the arguments of Phases: warm-up,
        // cast, channel, behaviour.
        std::array<bool, 4> made;
    };
    DataSheet_SkillFx& all = Phases("Sfx_ChantLoop", "Sfx_FireRoar", "Sfx_FrostChime", "Sfx_HexBurst");
    DataSheet_SkillFx& some = Phases(nullptr, "Sfx_FireRoar", nullptr, nullptr);
    // Set directly, as Known would record a failure for a sheet that is not in the database.
    some.m_warmupSfx = &unknown;
    const Case cases[] = {
        {"four known sheets", &all, {true, true, true, true}},
        {"an unknown and a missing sheet", &some, {false, true, false, false}},
        {"no SkillFx", nullptr, {false, false, false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataSheet_Skill& skill = NewSkill("Skill_Sounding");
        skill.m_skillFx = c.fx;
        auto actor = std::make_unique<CActorUnitSkill>(false);
        actor->Init(m_caster, &skill);
        std::uint32_t made = 0;
        for (std::size_t i = 0; i < 4; ++i)
        {
            const bool has = actor->GetSoundTicket(static_cast<CActorUnitSkill::Sound>(i)) != nullptr;
            EXPECT_EQ(has, c.made[i]) << i;
            made += has ? 1u : 0u;
        }
        // The count must rise by exactly the tickets found: 4, 1 and 0 for the three cases. A
        // ticket made for the unknown sheet but not handed out would show here.
        EXPECT_EQ(m_sound.GetTicketGroupCount(), before + made);
        actor.reset();
        EXPECT_EQ(m_sound.GetTicketGroupCount(), before);
    }
}

// A skill with a preparation and a one-second cast whose moment falls half way, its phases sounding on the caster.
struct PhaseCase
{
    const char* name;
    // With cast effects the cast sound is asked for once; without them it is asked for again at
    // each step of the cast.
    bool castEffects;
};

class SkillPhaseSound : public SkillSound, public testing::WithParamInterface<PhaseCase>
{
};

TEST_P(SkillPhaseSound, TheWarmUpStartsWithThePreparationAndFadesInTheCastWhichSoundsOnceOrEveryStep)
{
    // With steps of 50 ms the preparation of 0.2 s takes about 4 steps and the cast moment, half
    // way through one second, comes about 10 steps later. The loop's 40 steps are therefore ample.
    Time("cast_a", 1.0f, 20, 10);
    DataSheet_Skill& skill = NewSkill("Skill_Phased");
    skill.m_preparationTime = 0.2f;
    skill.m_launchAnim = Text("cast_a");
    DataSheet_SkillFx& fx = Phases("Sfx_ChantLoop", "Sfx_FireRoar", nullptr, nullptr);
    if (GetParam().castEffects)
        fx.m_castFx = m_flames;
    skill.m_skillFx = &fx;
    OrderOnUnit(*m_caster, skill, m_enemy);
    SoundFrame();  // the skill's files arrive
    CStateUnitUseSkill* use = UseOf(*m_caster);
    ASSERT_NE(use, nullptr);
    // The ticket is fetched while the use state exists, then serves to look up the sound's
    // instances through the later phases.
    Sdk::CSoundTicket* warmup = use->GetUnitSkill()->GetSoundTicket(CActorUnitSkill::Sound::Warmup);
    ASSERT_NE(warmup, nullptr);

    Run();
    ASSERT_EQ(use->GetPhase(), CStateUnitUseSkill::PHASE_PREPARE);
    const std::vector<SoundRequest> warm = Asked("Sfx_ChantLoop");
    ASSERT_EQ(warm.size(), 1u);
    EXPECT_TRUE(IsOn(warm[0], *m_caster));
    EXPECT_EQ(warm[0].step, StepNow());
    EXPECT_TRUE(warm[0].started);
    ASSERT_EQ(InstancesOf(warmup).size(), 1u);
    EXPECT_NE(InstancesOf(warmup)[0]->state, 5);  // playing, not fading
    EXPECT_TRUE(Asked("Sfx_FireRoar").empty());

    int castSteps = 0;
    bool fadedAtFirstCastStep = false;
    for (int i = 0; i < 40; ++i)
    {
        // Fetched again each time round, because the state goes away when the use ends and the old
        // pointer must not be followed.
        use = UseOf(*m_caster);
        if (use == nullptr || use->IsLaunched())
            break;
        // The phase is read before the step and the launch after it. A step counts as a cast step
        // only if it began in the cast phase and did not launch, which matches the steps where the
        // state asks for the cast sound.
        const bool casting = use->GetPhase() == CStateUnitUseSkill::PHASE_CAST;
        Step();
        // The animation, stepped before the state, launches at the cast moment: that step leaves the cast phase.
        const bool launched = UseOf(*m_caster) == nullptr || UseOf(*m_caster)->IsLaunched();
        // The fade is looked at between Step and SoundFrame, so it has to come from this step
        // itself. The increment sits last in the condition so that a launching step is not
        // counted, and comparing it with 1 confines the check to the first cast step.
        if (casting && !launched && ++castSteps == 1)
            fadedAtFirstCastStep = !InstancesOf(warmup).empty() && InstancesOf(warmup)[0]->state == 5;
        SoundFrame();
    }
    // Several steps are needed to tell the two cases apart: with a single cast step, once and
    // every step would give the same count.
    ASSERT_GT(castSteps, 3);
    EXPECT_TRUE(fadedAtFirstCastStep);  // stopped by its fade, not at once
    const std::vector<SoundRequest> cast = Asked("Sfx_FireRoar");
    EXPECT_EQ(cast.size(), GetParam().castEffects ? 1u : static_cast<std::size_t>(castSteps));
    for (const SoundRequest& request : cast)
        EXPECT_TRUE(IsOn(request, *m_caster));
    // The log holds the whole test, so this shows the warm-up sound was not asked for again during
    // the cast.
    EXPECT_EQ(Asked("Sfx_ChantLoop").size(), 1u);
}

const PhaseCase PHASE_CASES[] = {{"WithCastEffects", true}, {"WithoutCastEffects", false}};
INSTANTIATE_TEST_SUITE_P(SkillSound, SkillPhaseSound, testing::ValuesIn(PHASE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SkillSound, AMaintainedSkillWithChannelEffectsPlaysItsChannelSoundOnceAndStopsItByItsFade)
{
    DataSheet_Skill& skill = NewSkill("Skill_Channelled");
    skill.m_behaviourTarget = 2;
    // The cast's end launches; the hold lasts the maintenance (without one the skill ends with its cast).
    Time("channel_cast", 0.1f);
    skill.m_launchAnim = Text("channel_cast");
    skill.m_maintainAnim = Text("channel_hold");
    skill.m_skillMaintainDuration = 2.0f;
    // Longer than the 2 s hold, so no payment falls due that could end the skill early.
    skill.m_maintainCostFrequency = 10.0f;
    DataSheet_SkillFx& fx = Phases(nullptr, nullptr, "Sfx_ChantLoop", nullptr);
    fx.m_channelFx = m_flames;
    skill.m_skillFx = &fx;
    OrderOnUnit(*m_caster, skill, m_enemy);
    SoundFrame();
    // Fetched now because the use state is gone by the time the fade is checked.
    Sdk::CSoundTicket* channel = UseOf(*m_caster)->GetUnitSkill()->GetSoundTicket(CActorUnitSkill::Sound::Channel);
    ASSERT_NE(channel, nullptr);
    ASSERT_LT(RunUntil([&] {
                  return UseOf(*m_caster) != nullptr &&
                         UseOf(*m_caster)->GetPhase() == CStateUnitUseSkill::PHASE_MAINTAIN;
              }),
              20);
    // Ten steps are half a second, well inside the hold. A channel sound asked for at every step
    // would show up as more than one request.
    Run(10);
    ASSERT_EQ(UseOf(*m_caster)->GetPhase(), CStateUnitUseSkill::PHASE_MAINTAIN);
    const std::vector<SoundRequest> asked = Asked("Sfx_ChantLoop");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(IsOn(asked[0], *m_caster));
    EXPECT_TRUE(asked[0].started);
    // The hold lasts about 40 steps, of which more than ten are gone, so 60 leaves room. The sound
    // itself lasts 20 s, so a fading instance right after the end can only come from the skill
    // stopping it.
    ASSERT_LT(RunUntil([&] { return UseOf(*m_caster) == nullptr; }, 60), 61);
    ASSERT_EQ(InstancesOf(channel).size(), 1u);
    EXPECT_EQ(InstancesOf(channel)[0]->state, 5);
}

// Where the launch puts the behaviour sound.
enum class Heard
{
    Nowhere,
    OnTarget,
    AtPoint,
    AtTargetsPosition,  // a position, where the target stands
    OnCaster,
};
// Usage 2 orders the skill on the enemy, 3 on a ground point and 4 on the caster. The behaviour
// number and the projectile flag then decide where the launch sounds, if it does.
struct BehaviourCase
{
    const char* name;
    std::int32_t usage;
    std::int32_t behaviour;
    bool behaviourFx;
    bool projectile;
    Heard heard;
};
// On a unit, behaviours 1, 2 and 4 sound on the target, 0 and 6 at its position, and 5 is silent
// at the launch because the skill area plays the sound itself. A projectile shot at a unit is
// silent too, as its impact sounds later. Among the pairs that differ only in behaviourFx, just
// the ground projectile changes its result.
const BehaviourCase BEHAVIOUR_CASES[] = {
    {"UnitStrikeWithFx", 2, 1, true, false, Heard::OnTarget},
    {"UnitStrikeWithoutFx", 2, 1, false, false, Heard::OnTarget},
    {"UnitMaintainedWithFx", 2, 2, true, false, Heard::OnTarget},
    {"UnitAreaWithoutFx", 2, 4, false, false, Heard::OnTarget},
    {"UnitAreaWithFx", 2, 4, true, false, Heard::OnTarget},
    {"UnitSkillAreaWithFx", 2, 5, true, false, Heard::Nowhere},
    {"UnitSkillAreaWithoutFx", 2, 5, false, false, Heard::Nowhere},
    {"UnitLastingAreaWithFx", 2, 6, true, false, Heard::AtTargetsPosition},
    {"UnitLastingAreaWithoutFx", 2, 6, false, false, Heard::AtTargetsPosition},
    {"UnitNoBehaviourWithFx", 2, 0, true, false, Heard::AtTargetsPosition},
    {"UnitNoBehaviourWithoutFx", 2, 0, false, false, Heard::AtTargetsPosition},
    {"UnitProjectileWithFx", 2, 1, true, true, Heard::Nowhere},
    {"UnitProjectileWithoutFx", 2, 1, false, true, Heard::Nowhere},
    {"GroundStrikeWithFx", 3, 1, true, false, Heard::AtPoint},
    {"GroundAreaWithoutFx", 3, 4, false, false, Heard::AtPoint},
    {"GroundSkillAreaWithoutFx", 3, 5, false, false, Heard::AtPoint},
    {"GroundProjectileWithFx", 3, 1, true, true, Heard::AtPoint},
    {"GroundProjectileWithoutFx", 3, 1, false, true, Heard::Nowhere},
    {"SelfStrikeWithFx", 4, 1, true, false, Heard::OnCaster},
    {"SelfLastingAreaWithoutFx", 4, 6, false, false, Heard::OnCaster},
    // Behaviour 5: no impact sound to meet the launch's, as a shot at oneself lands at once.
    {"SelfProjectileWithFx", 4, 5, true, true, Heard::OnCaster},
};

class BehaviourSound : public SkillSound, public testing::WithParamInterface<BehaviourCase>
{
};

TEST_P(BehaviourSound, TheLaunchPlaysTheBehaviourSoundWhereUsageAndBehaviourSay)
{
    const BehaviourCase& c = GetParam();
    DataSheet_Skill& skill = NewSkill("Skill_Behaving");
    skill.m_usage = c.usage;
    skill.m_behaviourTarget = c.behaviour;
    skill.m_canTargetSelf = true;
    skill.m_rangeMax = 8.0f;
    skill.m_skillMaintainDuration = 1.0f;
    skill.m_maintainCostFrequency = 10.0f;
    skill.m_cooldown = 5.0f;  // the launch shows as a skill that is not ready
    skill.m_isProjectile = c.projectile;
    // A slow shot: its impact comes steps after the launch.
    skill.m_projectile = m_soundSheets.GetDataSheet<DataSheet_Projectile>("Proj_Boulder");
    DataSheet_SkillFx& fx = Phases(nullptr, nullptr, nullptr, "Sfx_FireBlast");
    if (c.behaviourFx)
        fx.m_behaviourFx = m_flames;
    skill.m_skillFx = &fx;
    const Math::LocalVector3 point = Ground(-38.0f, -6.0f);
    if (c.usage == 3)
        OrderOnGround(*m_caster, skill, point);
    else
        OrderOnUnit(*m_caster, skill, c.usage == 4 ? m_caster : m_enemy);
    SoundFrame();
    ASSERT_NE(UseOf(*m_caster), nullptr);
    // Stops at the end of the launching step, so StepNow below is still the step of the launch.
    // The state may already be gone by then, as not every skill stays after launching.
    ASSERT_LT(RunUntil([&] { return UseOf(*m_caster) == nullptr || UseOf(*m_caster)->IsLaunched(); }, 40), 41);
    // A use that was broken off would also leave no state, so the running cooldown proves the
    // launch. The skill under test is the caster's last one.
    ASSERT_FALSE(m_caster->GetSkill(m_caster->GetSkillCount() - 1)->IsReady()) << "not launched";
    std::vector<SoundRequest> atLaunch;
    // Keeps only the requests of the launch step, so that a sound from any other step is not taken
    // for the launch's.
    for (const SoundRequest& request : Asked("Sfx_FireBlast"))
        if (request.step == StepNow())
            atLaunch.push_back(request);
    if (c.heard == Heard::Nowhere)
    {
        // GoogleTest evaluates the streamed text only when the check fails, so front() is not
        // called on an empty vector.
        EXPECT_TRUE(atLaunch.empty()) << atLaunch.front().Format();
        return;
    }
    ASSERT_EQ(atLaunch.size(), 1u);
    const SoundRequest& request = atLaunch[0];
    switch (c.heard)
    {
    case Heard::OnTarget:
        EXPECT_TRUE(IsOn(request, *m_enemy)) << request.Format();
        break;
    case Heard::OnCaster:
        EXPECT_TRUE(IsOn(request, *m_caster)) << request.Format();
        break;
    default:
        ASSERT_EQ(request.subject, Subject::Position) << request.Format();
        // A unit's order has no point of its own: the sound goes where the target stands, not to the origin.
        const Math::LocalVector3 expected = c.heard == Heard::AtPoint ? point : m_enemy->GetPosition();
        // Both expected points must lie well away from the origin, or a sound wrongly placed there
        // could pass the checks below.
        ASSERT_GT(expected.Length(), 10.0f);
        // The order carries the point in fixed point.
        EXPECT_NEAR(request.position.x, expected.x, 0.001f);
        EXPECT_NEAR(request.position.y, expected.y, 0.001f);
        EXPECT_NEAR(request.position.z, expected.z, 0.001f);
        break;
    }
}
INSTANTIATE_TEST_SUITE_P(SkillSound, BehaviourSound, testing::ValuesIn(BEHAVIOUR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SkillSound, StoppingTheEffectsFadesTheBehaviourSoundUnlessItStrikesOneUnitOrPassesAsAnArea)
{
    for (std::int32_t behaviour = 1; behaviour <= 6; ++behaviour)
    {
        SCOPED_TRACE(behaviour);
        DataSheet_Skill& skill = NewSkill("Skill_Stopped");
        skill.m_behaviourTarget = behaviour;
        skill.m_skillFx = &Phases(nullptr, nullptr, nullptr, "Sfx_FireBlast");
        OrderOnUnit(*m_caster, skill, m_enemy);
        SoundFrame();
        CStateUnitUseSkill* use = UseOf(*m_caster);
        ASSERT_NE(use, nullptr);
        Sdk::CSoundTicket* ticket = use->GetUnitSkill()->GetSoundTicket(CActorUnitSkill::Sound::Behaviour);
        // Played by hand, before any battle step, so the ticket has exactly one instance and its
        // state afterwards depends on StopSkillFx alone.
        ASSERT_TRUE(m_sound.PlayOn(ticket, m_enemy));
        use->StopSkillFx();
        ASSERT_EQ(InstancesOf(ticket).size(), 1u);
        // Behaviours 1 and 4 let the sound play out; 2, 3, 5 and 6 put it into its fade.
        const bool kept = behaviour == 1 || behaviour == 4;
        EXPECT_EQ(InstancesOf(ticket)[0]->state == 5, !kept);
        // The kept or fading sound is ended while its ticket still exists. Clearing the queue and
        // setting the caster idle then drop this use, so that the next round's UseOf finds the new
        // skill's state.
        m_sound.StopNow(ticket);
        m_caster->GetQueue()->ClearQueue();
        m_caster->GetBasicComponent()->SetIdle();
        Run();
    }
}

TEST_F(SkillSound, AProjectilesImpactPlaysItsBehaviourSoundAtThePositionOnATicketThatGoesOnceItEnds)
{
    for (std::int32_t behaviour : {1, 4, 5})
    {
        SCOPED_TRACE(behaviour);
        DataSheet_Skill& skill = NewSkill("Skill_Bolt");
        skill.m_isProjectile = true;
        skill.m_behaviourTarget = behaviour;
        skill.m_skillFx = &Phases(nullptr, nullptr, nullptr, "Sfx_HexBurst");
        m_sound.GetSystem()->m_defaultLengthMs = 1000;  // the impact's sound ends by itself
        // The hit is made directly, without an order or a unit skill that would have loaded the
        // sound.
        ASSERT_TRUE(m_sound.LoadSound(skill.m_skillFx->m_behaviourSfx));
        SoundFrame();
        const std::uint32_t tickets = m_sound.GetTicketGroupCount();
        // The log keeps the requests of earlier rounds, so each round compares with the count
        // before its own hit.
        const std::size_t asked = Asked("Sfx_HexBurst").size();
        const Math::LocalVector3 point = Ground(-36.0f, -5.0f);
        SkillHitCallBack(skill, m_caster, nullptr, point, false).Hit();
        const std::vector<SoundRequest> requests = Asked("Sfx_HexBurst");
        // Behaviour 5 leaves the sound to the skill area, so the impact neither asks for one nor
        // makes a ticket.
        if (behaviour == 5)
        {
            EXPECT_EQ(requests.size(), asked);
            EXPECT_EQ(m_sound.GetTicketGroupCount(), tickets);
            continue;
        }
        ASSERT_EQ(requests.size(), asked + 1);
        const SoundRequest& impact = requests.back();
        ASSERT_EQ(impact.subject, Subject::Position);
        // Compared exactly, since the point goes straight to the callback and not through an
        // order's fixed point.
        EXPECT_EQ(impact.position.x, point.x);
        EXPECT_EQ(impact.position.y, point.y);
        EXPECT_TRUE(impact.started);
        EXPECT_EQ(m_sound.GetTicketGroupCount(), tickets + 1);  // kept while it sounds
        for (int i = 0; i < 30; ++i)
            SoundFrame();
        EXPECT_EQ(m_sound.GetTicketGroupCount(), tickets);
    }
}

// Where a skill area's sound starts, and that it stops with the area.
struct AreaCase
{
    const char* name;
    std::int32_t usage;
    std::int32_t behaviour;
    bool attached;
    Heard heard;
};
// OnTarget means the unit the area is attached to, which is m_enemy even for usage 4. The first
// row is attached as well, yet a ground skill sounds at the centre. Behaviour 1 has no area sound
// even when attached.
const AreaCase AREA_CASES[] = {
    {"GroundAtTheCentre", 3, 5, true, Heard::AtPoint},
    {"UnattachedAtTheCentre", 2, 5, false, Heard::AtPoint},
    {"UnitAreaOnTheUnit", 2, 4, true, Heard::OnTarget},
    {"UnitSkillAreaOnTheUnit", 2, 5, true, Heard::OnTarget},
    {"SelfLastingAreaOnTheUnit", 4, 6, true, Heard::OnTarget},
    {"UnitStrikeAreaNowhere", 2, 1, true, Heard::Nowhere},
};

class SkillAreaSound : public SkillSound, public testing::WithParamInterface<AreaCase>
{
};

TEST_P(SkillAreaSound, TheAreasSoundStartsWhereItsEffectsDoAndFadesWhenTheAreaGoes)
{
    const AreaCase& c = GetParam();
    DataSheet_Skill& skill = NewSkill("Skill_Area");
    skill.m_usage = c.usage;
    skill.m_behaviourTarget = c.behaviour;
    skill.m_areaTargetType = CActorSkillArea::KIND_EVERY_TICK;
    skill.m_areaTargetRadius = 3.0f;
    skill.m_areaTargetDuration = 2.0f;
    skill.m_areaTargetFrequencyTicks = 3;
    DataSheet_SkillFx& fx = Phases(nullptr, nullptr, nullptr, "Sfx_FireBlast");
    fx.m_behaviourFx = m_flames;
    skill.m_skillFx = &fx;
    CActorSkillArea::Setup setup;
    setup.cast = MakeSkillCast(skill);
    setup.caster = m_caster;
    setup.attached = c.attached ? m_enemy : nullptr;
    setup.centre = Ground(-36.0f, -5.0f);
    ASSERT_TRUE(m_sound.LoadSound(fx.m_behaviourSfx));  // as the caster's skill has it loaded
    SoundFrame();
    const std::size_t asked = Asked("Sfx_FireBlast").size();
    // The area is created directly, so the new request can only come from the area and not from a
    // launch.
    CActorSkillArea* area = CActorSkillArea::Create(m_fixture.Battle(), setup);
    ASSERT_NE(area, nullptr);
    const std::vector<SoundRequest> requests = Asked("Sfx_FireBlast");
    if (c.heard == Heard::Nowhere)
    {
        EXPECT_EQ(requests.size(), asked);
        return;
    }
    ASSERT_EQ(requests.size(), asked + 1);
    const SoundRequest& request = requests.back();
    if (c.heard == Heard::OnTarget)
        EXPECT_TRUE(IsOn(request, *m_enemy)) << request.Format();
    else
    {
        ASSERT_EQ(request.subject, Subject::Position) << request.Format();
        EXPECT_EQ(request.position.x, setup.centre.x);
        EXPECT_EQ(request.position.y, setup.centre.y);
    }
    EXPECT_TRUE(request.started);
    // Counted while the area's sound plays, so its own ticket is included and the last check
    // expects one fewer.
    const std::uint32_t tickets = m_sound.GetTicketGroupCount();
    // Nothing else may be sounding, which makes the last instance the area's and gives access to
    // its ticket.
    ASSERT_EQ(m_sound.GetInstances().size(), 1u);
    const Sdk::CSoundTicket* ticket = m_sound.GetInstances().back()->ticket;
    m_fixture.Battle().RemoveSkillAreasOf(m_caster, &skill);
    ASSERT_EQ(InstancesOf(ticket).size(), 1u);
    EXPECT_EQ(InstancesOf(ticket)[0]->state, 5);  // fading out
    // Enough frames for the fade to finish. The sound would last 20 s by itself, so its end here
    // comes from the area's removal, and its ticket goes with it.
    for (int i = 0; i < 20; ++i)
        SoundFrame();
    EXPECT_TRUE(InstancesOf(ticket).empty());
    EXPECT_EQ(m_sound.GetTicketGroupCount(), tickets - 1);
}
INSTANTIATE_TEST_SUITE_P(SkillSound, SkillAreaSound, testing::ValuesIn(AREA_CASES),
                         [](const auto& info) { return std::string(info.param.name); });
}
