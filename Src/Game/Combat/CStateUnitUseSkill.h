#pragma once  // Src/Game/Combat/CStateUnitUseSkill.h
#include "Battle/CActorFxManager.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitSkill.h"

#include "Common/Math/LocalVector3.h"

#include <array>
#include <cstdint>
#include <optional>

class CActorUnit;
class DataSheet_Fx;
class DataSheet_Skill;

// The action state of a unit using one of its skills on a unit or a ground point. It walks the unit into range,
// prepares (warm-up effects, "PreparationTime"), plays the skill's animation and launches at the animation's cast
// moment (costs, cooldown, critic test, the skill itself), keeps a maintained skill running while its periodic
// costs can be paid, and ends: normally, on a lost target, on an interruption, or when the target is too close.
// After a skill on an enemy the unit queues an attack on it. A charge skill hands over to the charge state at the
// start of its preparation. Owned by the unit's action machine; main thread, fixed step.
class CStateUnitUseSkill final : public CStateUnit
{
public:
    static constexpr std::int32_t KIND = 7;

    enum Phase : std::int32_t
    {
        PHASE_APPROACH = 0,
        PHASE_WAIT = 1,
        PHASE_PREPARE = 2,
        PHASE_CAST = 3,
        PHASE_MAINTAIN = 4,
        PHASE_DONE = 5,
        PHASE_INTERRUPTED = 6,
        PHASE_TOO_CLOSE = 7,
        PHASE_BROKEN = 8,
    };
    static constexpr float WAIT_MS = 1000.0f;
    static constexpr float FX_STOP_FADE_S = 1.0f;
    static constexpr float CAST_FX_STOP_FADE_S = 16.0f;
    static constexpr std::int32_t BEHAVIOUR_CHARGE = 3;
    static constexpr std::int32_t BEHAVIOUR_AREA_MAINTAINED = 6;

    explicit CStateUnitUseSkill(CActorUnitBasic& owner) : CStateUnit(owner, KIND) {}

    // The skill's order on a unit (also called again from the wait phase): stores the skill and the target, posts
    // the preparing CEventUseSkill, switches the weapon slot for a slot-linked skill and moves the unit into range
    // when it is not. False (one log line) without a skill or target.
    bool SetTargetUnit(CActorUnitSkill* skill, CActorUnit* target);
    // The same for a ground point; the event names "Ground" and warband -1.
    bool SetTargetGround(CActorUnitSkill* skill, const Math::LocalVector3& point);

    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    bool OnInterrupt(std::uint32_t reason) override;
    void OnAnimationEnd(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second) override;
    void OnSequenceTransition(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second) override;
    void OnSequenceSignal(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second) override;

    // Whether the skill can go now: the range widened by offset, the use check and the target (or ground) check,
    // reported unless the unit is scripted.
    bool CheckCanLaunch(float rangeOffset);
    // The launch at the cast moment; once per state.
    void Launch();
    // Launches (once) and finishes: a skill with no animation to play.
    void LaunchAndFinish();
    // Ends the order (while this state is current and the skill is no charge) and queues the follow-up attack
    // on a living enemy target for a non-scripted unit with nothing queued.
    void Finish();
    // Ends a maintained skill: its skill areas (a lasting area skill) or its effects go; phase 5.
    void EndMaintained();
    // A new order replaces the skill (the unit's StopSkillCast): the maintained skill ends, a preparation without
    // "PreparationTime" breaks, any phase but approach, wait and done is interrupted.
    void Interrupt();
    // Stops the state's visual effects (with a fade of 1 s) and, each by its fade, the warm-up and channel sounds
    // and the behaviour sound of a skill whose "BehaviourTarget" is neither 1 nor 4; once per state.
    void StopSkillFx();
    // The order display's progress of the phase, both never below 0; 1 and 1 outside prepare, cast and maintain.
    void GetProgress(float& outDone, float& outTotal) const;
    // A charge skill starts its charge: the launch event, costs, cooldown, critic test, and the action machine
    // changes to the charge state. Nothing for another skill.
    void StartChargeSkill();
    // The unit is about to be deleted: a target that is it is forgotten (the state then ends as for a lost target).
    void ForgetUnit(const CActorUnit* gone);

    Phase GetPhase() const { return m_phase; }
    float GetPhaseTimer() const { return m_phaseTimerMs; }
    float GetCostTimer() const { return m_costTimerMs; }
    bool IsPrepared() const { return m_prepared; }
    bool IsLaunched() const { return m_launched; }
    CActorUnitSkill* GetUnitSkill() const { return m_skill; }
    const DataSheet_Skill* GetSkill() const;
    CActorUnit* GetTargetUnit() const { return m_target; }
    const Math::LocalVector3& GetTargetPoint() const { return m_targetPoint; }

private:
    enum FxGroup : std::uint32_t
    {
        FX_WARMUP = 0,
        FX_CAST = 1,
        FX_CHANNEL = 2,
        FX_BEHAVIOUR = 3,
        FX_GROUPS = 4,
    };
    void PostPrepared(const char* targetName, std::int32_t targetWarband) const;
    void SwitchSlotForSkill() const;
    bool IsTargetLost() const;
    bool IsTooClose() const;
    bool IsInRange(float offset) const;
    void StepApproach();
    void StepWait(const Common::Dt& dt);
    void StepPrepare(const Common::Dt& dt);
    void StepCast(const Common::Dt& dt);
    void StepMaintain(const Common::Dt& dt);
    // Launch when not launched yet: the launched flag first, so a launch happens once.
    void LaunchOnce();
    void EndMaintainedAndFinish();
    // The cast moment, in milliseconds, of the unit's skill animation state; unchanged without one.
    bool GetCastMomentMs(float& outMs) const;
    // Pays the skill's launch costs: life never below 1, the others never below 0.
    void PayLaunchCosts() const;
    // The invisibility of another skill ends, then every detection effect.
    void EndInvisibilityAndDetection() const;
    struct AnimKeys
    {
        std::int32_t preparation;
        std::int32_t cast;
        std::int32_t maintain;
    };
    // The keys of the unit's skill animation state; none without one.
    std::optional<AnimKeys> GetAnimKeys() const;
    void StartFxGroup(FxGroup group, const DataSheet_Fx* fx, CActorUnit& on);
    void StopFxGroup(FxGroup group, float fade);
    bool HasFx(FxGroup group) const;
    void StartBehaviourFx();
    // The launch's behaviour sound: on the target, at the target point or on the unit, by usage and behaviour.
    void PlayBehaviourSound();
    // [opt] The unit skill's ticket of that sound.
    Sdk::CSoundTicket* SoundOf(CActorUnitSkill::Sound sound) const;

    CActorUnitSkill* m_skill = nullptr;
    CActorUnit* m_target = nullptr;
    Math::LocalVector3 m_targetPoint;
    Phase m_phase = PHASE_APPROACH;
    float m_phaseTimerMs = 0.0f;
    float m_costTimerMs = 0.0f;
    bool m_prepared = false;
    bool m_launched = false;
    bool m_effectsStopped = false;
    bool m_targetGone = false;  // the target unit was deleted: lost, as a dead one
    std::array<std::array<FxHandle, 3>, FX_GROUPS> m_fx{};
};
