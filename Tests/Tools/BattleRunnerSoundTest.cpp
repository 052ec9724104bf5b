// The skills battle of the demo with its sounds: every play the battle asks of the real sound manager (over the
// recording fakes), which never changes the battle.
#include "SkillBattleOrders.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/UnitRef.h"
#include "Battle/Unit/CActorUnit.h"

#include "Common/CrtRandom.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Support/SoundRequestLog.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using TestSupport::SoundRequest;

namespace
{
constexpr std::int32_t SOUND_ORDERS_STEP = 40;
constexpr std::int32_t BOLT_ORDER_STEP = 200;

// What the simulation showed after a step: the sync checksum when a turn began in it (else 0) and the two
// generators.
struct StepState
{
    std::uint32_t turnChecksum = 0;
    std::uint32_t crtState = 0;
    std::uint64_t sfmtDraws = 0;
    bool operator==(const StepState&) const = default;
};

struct SoundBattleRun
{
    bool ok = false;
    std::string error;
    BattleRunnerResult result;
    std::vector<SoundRequest> requests;
    std::string log;
    std::vector<StepState> states;
    std::vector<std::pair<std::int32_t, UnitRef>> deaths;  // the step in which each unit was found dead
    UnitRef seer = NO_UNIT_REF;
    UnitRef chaplain = NO_UNIT_REF;
    UnitRef shaman = NO_UNIT_REF;
};

// The landed skills battle with the orders that sound: the seer's fire burst on the ground towards the shaman, the
// chaplain's war banner, and later the shaman's hex bolt on the warden, twice. (The soul drain is no skill for a
// fight, which the seer is in by then: the burst's launch gives the behaviour sound.)
void GiveSoundOrders(CActorBattle& battle, std::int32_t step, std::int32_t& bolt)
{
    using namespace SkillBattleOrders;
    CActorWarband& own = *battle.GetWarband(0);
    CActorWarband& enemies = *battle.GetWarband(1);
    CActorUnit& warden = *own.GetActiveUnits().At(0);
    CActorUnit& seer = *own.GetActiveUnits().At(1);
    CActorUnit& shaman = *enemies.GetActiveUnits().At(3);
    if (step == SOUND_ORDERS_STEP)
    {
        CActorUnit& chaplain = *own.GetActiveUnits().At(3);
        // Within reach at once: the burst goes before the second wave of orders.
        const Math::LocalVector3 from = seer.GetPosition();
        const Math::LocalVector3 towards = shaman.GetPosition().Subtract(from);
        const float reach = 6.0f / std::max(towards.Length(), 0.001f);
        Push(own, std::make_unique<GroundSkillCommand>(Near(seer, towards.x * reach, towards.y * reach), &seer,
                                                       Grant(seer, "Skill_Fireburst"), false));
        Push(own, std::make_unique<TargetSkillCommand>(&chaplain, Grant(chaplain, "Skill_WarBanner"), &chaplain,
                                                       false));
    }
    // Twice: the first shot's flight asks for its record's sound before the files have arrived.
    if (step == BOLT_ORDER_STEP)
        bolt = Grant(shaman, "Skill_HexBolt");
    if ((step == BOLT_ORDER_STEP || step == 2 * BOLT_ORDER_STEP) && !shaman.IsDead() && !warden.IsDead())
        Push(enemies, std::make_unique<TargetSkillCommand>(&shaman, bolt, &warden, false));
}

// The battle at frames of frameMs (0: none), with the sound log as the battle's sound manager or without one.
SoundBattleRun RunSoundBattle(std::int32_t frameMs, bool withSound)
{
    std::optional<TestSupport::SoundRequestContext> sound;
    if (withSound)
        sound.emplace();
    else
        GetBattleContext().sound = nullptr;
    SoundBattleRun run;
    if (sound.has_value() && !sound->m_soundStarted)
    {
        run.error = "the sound manager did not start";
        return run;
    }
    TestSupport::TempFolder user;
    std::int32_t lastTurn = -1;
    std::int32_t bolt = -1;
    auto afterStep = [&](CActorBattle& battle, std::int32_t step)
    {
        if (step == 1)
        {
            run.seer = MakeUnitRef(battle.GetWarband(0)->GetActiveUnits().At(1));
            run.chaplain = MakeUnitRef(battle.GetWarband(0)->GetActiveUnits().At(3));
            run.shaman = MakeUnitRef(battle.GetWarband(1)->GetActiveUnits().At(3));
        }
        SkillBattleOrders::Give(battle, step);
        GiveSoundOrders(battle, step, bolt);
        if (sound.has_value() && frameMs == 0)
            sound->SoundFrame();  // the manager's own frame, as the game updates it
        StepState state;
        if (battle.GetTurnNumber() != lastTurn)
            state.turnChecksum = battle.ComputeSyncChecksum();
        lastTurn = battle.GetTurnNumber();
        state.crtState = Common::CrtGetState();
        state.sfmtDraws = SfmtGetDrawCount();
        run.states.push_back(state);
        for (std::int32_t w = 0; w < 2; ++w)
        {
            const auto& units = battle.GetWarband(w)->GetUnits();
            for (std::uint32_t i = 0; i < units.Count(); ++i)
            {
                const CActorUnit* unit = units.At(i);
                const UnitRef ref = MakeUnitRef(unit);
                const bool known = std::any_of(run.deaths.begin(), run.deaths.end(),
                                               [ref](const auto& death) { return death.second == ref; });
                if (unit != nullptr && unit->IsDead() && !known)
                    run.deaths.emplace_back(step, ref);
            }
        }
    };
    auto frame = [&](CActorBattle& battle, const Common::Dt& dt)
    {
        if (!sound.has_value())
        {
            battle.Update(dt);
            return;
        }
        sound->m_sound.SetInFrame(true);
        battle.Update(dt);
        sound->m_sound.SetInFrame(false);
        sound->SoundFrame(dt.ms);
    };
    run.ok = RunBattle(SkillBattleOrders::Options(frameMs), user.Path(), run.result, run.error, afterStep, frame);
    if (sound.has_value())
    {
        run.requests = sound->m_sound.GetRequests();
        run.log = sound->m_sound.Format();
    }
    return run;
}

std::vector<SoundRequest> FixedStepRequests(const SoundBattleRun& run)
{
    std::vector<SoundRequest> fixed;
    std::copy_if(run.requests.begin(), run.requests.end(), std::back_inserter(fixed),
                 [](const SoundRequest& request) { return !request.frame; });
    return fixed;
}

// The frame requests of each unit, in order.
std::map<UnitRef, std::vector<SoundRequest>> FrameRequestsByUnit(const SoundBattleRun& run)
{
    std::map<UnitRef, std::vector<SoundRequest>> byUnit;
    for (const SoundRequest& request : run.requests)
        if (request.frame && request.subject == SoundRequest::Subject::Unit)
            byUnit[request.unit].push_back(request);
    return byUnit;
}

bool Started(const SoundBattleRun& run, const std::function<bool(const SoundRequest&)>& match)
{
    return std::any_of(run.requests.begin(), run.requests.end(),
                       [&](const SoundRequest& request) { return request.started && match(request); });
}

// The orders of the skills battle and the sounding skills, at 16 ms frames: each kind of sound the battle makes
// starts, and the log goes beside the test executable.
TEST(BattleRunnerSound, TheSkillsBattleSoundsEveryPhaseImpactAreaSwingVoiceHitDeathAndFlight)
{
    const SoundBattleRun run = RunSoundBattle(16, true);
    ASSERT_TRUE(run.ok) << run.error;
    const std::filesystem::path folder = std::filesystem::path(TestSupport::FromTestBinary(".")) / "SoundLogs";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "SkillsBattle16ms.log") << run.log;

    using Subject = SoundRequest::Subject;
    const UnitRef seer = run.seer;
    const UnitRef chaplain = run.chaplain;
    const UnitRef shaman = run.shaman;
    auto on = [](const char* sheet, UnitRef unit, bool frame) {
        return [=](const SoundRequest& r) {
            return r.sheet == sheet && r.subject == Subject::Unit && r.unit == unit && r.frame == frame;
        };
    };
    auto at = [](const char* sheet) {
        return [=](const SoundRequest& r) { return r.sheet == sheet && r.subject == Subject::Position && !r.frame; };
    };
    EXPECT_TRUE(Started(run, on("Sfx_ChantLoop", seer, false))) << "the fire burst's warm-up";
    EXPECT_TRUE(Started(run, on("Sfx_HexChant", shaman, false))) << "the hex bolt's cast";
    EXPECT_TRUE(Started(run, on("Sfx_ChantLoop", chaplain, false))) << "the war banner's channel";
    EXPECT_TRUE(Started(run, at("Sfx_HexBurst"))) << "the hex bolt's impact";
    // The first bolt's flight is refused (its file has not arrived yet), the second's starts.
    EXPECT_TRUE(Started(run, at("Sfx_HexWhine"))) << "the hex bolt's flight";
    // The fire burst's area sounds at its centre, and its launch at the same point in the same step.
    bool areaAndLaunch = false;
    for (const SoundRequest& a : run.requests)
        for (const SoundRequest& b : run.requests)
            areaAndLaunch = areaAndLaunch || (&a != &b && a.sheet == "Sfx_FireBlast" && b.sheet == a.sheet &&
                                              a.started && b.started && a.step == b.step &&
                                              a.subject == Subject::Position && b.subject == Subject::Position &&
                                              a.position.x == b.position.x && a.position.y == b.position.y);
    EXPECT_TRUE(areaAndLaunch) << "the skill area's sound with the launch's behaviour sound";
    EXPECT_TRUE(Started(run, [](const SoundRequest& r) { return r.sheet == "Sfx_SwordSwing" && r.frame; }))
        << "a whoosh";
    EXPECT_TRUE(Started(run, [](const SoundRequest& r) { return r.sheet == "Sfx_WarCry" && r.frame; })) << "a voice";
    EXPECT_TRUE(Started(run, [](const SoundRequest& r) {
        return r.sheet == "Sfx_BladeHit" && r.subject == Subject::Unit && !r.frame;
    })) << "a weapon hit";
    bool deathSounded = false;
    for (const auto& [step, unit] : run.deaths)
        deathSounded = deathSounded || Started(run, [&](const SoundRequest& r) {
                           return r.sheet == "Sfx_StoneCrash" && r.subject == Subject::Unit && r.unit == unit &&
                                  r.step == step;
                       });
    EXPECT_FALSE(run.deaths.empty());
    EXPECT_TRUE(deathSounded) << "a death";
}

// What the fixed step asks is the same step by step at any frame rate; what the frames ask is, unit by unit, the
// same sheets in the same order, each in the same step or the one beside it.
TEST(BattleRunnerSound, TheFixedStepsRequestsDoNotDependOnFramesAndTheFramesRequestsOnlyByAStep)
{
    const SoundBattleRun headless = RunSoundBattle(0, true);
    const SoundBattleRun fast = RunSoundBattle(16, true);
    const SoundBattleRun slow = RunSoundBattle(33, true);
    for (const SoundBattleRun* run : {&headless, &fast, &slow})
        ASSERT_TRUE(run->ok) << run->error;
    const std::vector<SoundRequest> reference = FixedStepRequests(headless);
    ASSERT_GT(reference.size(), 100u);
    for (const SoundBattleRun* run : {&fast, &slow})
    {
        const std::vector<SoundRequest> fixed = FixedStepRequests(*run);
        ASSERT_EQ(fixed.size(), reference.size());
        for (std::size_t i = 0; i < fixed.size(); ++i)
            ASSERT_TRUE(fixed[i].SameAsk(reference[i])) << i << ": " << fixed[i].Format() << " / "
                                                        << reference[i].Format();
    }
    EXPECT_TRUE(FrameRequestsByUnit(headless).empty());

    const auto fastFrames = FrameRequestsByUnit(fast);
    const auto slowFrames = FrameRequestsByUnit(slow);
    ASSERT_FALSE(fastFrames.empty());
    ASSERT_EQ(fastFrames.size(), slowFrames.size());
    const std::int32_t lastStep = fast.result.steps;
    for (const auto& [unit, requests] : fastFrames)
    {
        SCOPED_TRACE(static_cast<int>(unit));
        ASSERT_EQ(slowFrames.count(unit), 1u);
        const std::vector<SoundRequest>& other = slowFrames.at(unit);
        const std::size_t common = std::min(requests.size(), other.size());
        // Only the battle's last step may end between a swing's sounds at one frame rate and at the other.
        for (std::size_t i = common; i < requests.size(); ++i)
            EXPECT_GE(requests[i].step, lastStep - 1) << requests[i].Format();
        for (std::size_t i = common; i < other.size(); ++i)
            EXPECT_GE(other[i].step, lastStep - 1) << other[i].Format();
        for (std::size_t i = 0; i < common; ++i)
        {
            EXPECT_EQ(requests[i].sheet, other[i].sheet) << i;
            EXPECT_LE(std::abs(requests[i].step - other[i].step), 1) << requests[i].Format() << " / "
                                                                     << other[i].Format();
        }
    }
}

// Sound on or off, at every frame rate: the same checksums and generators after every step, so sound never changes
// a battle.
TEST(BattleRunnerSound, TheBattleIsTheSameWithAndWithoutSound)
{
    for (std::int32_t frameMs : {0, 16, 33})
    {
        SCOPED_TRACE(frameMs);
        const SoundBattleRun silent = RunSoundBattle(frameMs, false);
        const SoundBattleRun heard = RunSoundBattle(frameMs, true);
        ASSERT_TRUE(silent.ok) << silent.error;
        ASSERT_TRUE(heard.ok) << heard.error;
        EXPECT_TRUE(silent.requests.empty());
        EXPECT_FALSE(heard.requests.empty());
        ASSERT_EQ(silent.states.size(), heard.states.size());
        for (std::size_t i = 0; i < silent.states.size(); ++i)
            ASSERT_EQ(silent.states[i], heard.states[i]) << "after step " << i + 1;
        EXPECT_EQ(FormatBattleRunnerResult(silent.result), FormatBattleRunnerResult(heard.result));
    }
}
}
