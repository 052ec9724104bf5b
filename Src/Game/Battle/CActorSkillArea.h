#pragma once  // Src/Game/Battle/CActorSkillArea.h
#include "Battle/CActorArea.h"
#include "Battle/CActorFxManager.h"
#include "Combat/SkillLaunch.h"

#include <array>
#include <cstdint>

class CActorUnit;
class CSoundManager;
class DataSheet_Skill;
namespace Sdk
{
class CSoundTicket;
}

// An area a skill leaves on the ground or on a unit: kind 1 gives its skill's ally or enemy effects while a unit is
// inside (and takes them back as it leaves), kind 2 on entering and again on leaving, kind 3 at every tick to every
// unit inside. Detection effects reveal the traps inside. It counts its ticks over its duration and is finished
// after the last, unless its skill lasts while maintained (usage 1 or "BehaviourTarget" 6), in which case the
// battle removes it with RemoveSkillAreasOf. Owned by the battle's skill-area list. Main thread only, inside the
// fixed step.
class CActorSkillArea final : public CActorArea
{
public:
    // The area kinds ("AreaTargetType", "AreaLauncherType").
    static constexpr std::int32_t KIND_WHILE_INSIDE = 1;
    static constexpr std::int32_t KIND_ENTER_AND_LEAVE = 2;
    static constexpr std::int32_t KIND_EVERY_TICK = 3;
    static constexpr float FX_SCALE_PER_RADIUS = 0.25f;

    struct Setup
    {
        SkillCast cast;
        CActorUnit* caster = nullptr;    // [opt]
        CActorUnit* attached = nullptr;  // [opt] the area follows it
        CActorUnit* excluded = nullptr;  // [opt] never touched
        Math::LocalVector3 centre;
        bool affectsCaster = false;
        bool critic = false;
        bool launcherArea = false;  // the launcher-area fields instead of the target-area ones
    };

    // Makes, sets up and lists a skill area in the battle: the entry for skill hits and for auras (a launcher area
    // of the unit's passive skill, caster and attached unit both the unit). None, one log line, without a skill or
    // when the battle's list is full (nothing is applied then).
    static CActorSkillArea* Create(CActorBattle& battle, const Setup& setup);

    explicit CActorSkillArea(CActorBattle* battle);
    // Kind 1 takes its effects back from every unit inside; the traps inside lose their detection; its visual
    // effects stop and its sound fades out.
    ~CActorSkillArea() override;

    // Kind, radius, duration and ticks from the skill's fields; a circle at the centre, active, attached; the
    // members found at once, entries handled for kinds 1 and 2, no exits. The cast's skill must be set.
    void Init(const Setup& setup);
    // Members updated with both handlers; then a tick when the timer has reached the interval (kind 3 applies
    // the skill to every unit inside and marks the traps). True.
    bool Step(const Common::Dt& dt) override;
    // Never for a maintained skill; otherwise once the ticks are done.
    bool IsFinished() const;

    void OnUnitEntered(CActorUnit& unit) override;
    void OnUnitLeft(CActorUnit& unit) override;
    void OnTrapEntered(CActorTrap& trap) override;
    void OnTrapLeft(CActorTrap& trap) override;
    // Also forgets the caster (its warband at the area's creation decides from then on, through the cast's side)
    // and the excluded unit.
    void ForgetUnit(const CActorUnit* gone) override;

    // RemoveSkillAreasOf asked for the area while the battle stepped its areas: it goes after the current step.
    void MarkForRemoval() { m_removalWanted = true; }
    bool IsMarkedForRemoval() const { return m_removalWanted; }

    const DataSheet_Skill* GetSkill() const { return m_cast.skill; }
    const SkillCast& GetCast() const { return m_cast; }
    CActorUnit* GetCaster() const { return m_caster; }
    CActorUnit* GetExcluded() const { return m_excluded; }
    std::int32_t GetKind() const { return m_kind; }
    float GetTickInterval() const { return m_tickIntervalMs; }
    float GetTickTimer() const { return m_tickTimerMs; }
    std::int32_t GetTickCount() const { return m_tickCount; }
    std::int32_t GetTicksDone() const { return m_ticksDone; }
    bool IsLauncherArea() const { return m_launcherArea; }
    bool IsCritic() const { return m_critic; }

private:
    // The unit is not touched: the excluded one, the caster unless it may be, or one in agony, routed or dead.
    bool Skips(const CActorUnit& unit) const;
    // Ally: the caster's warband, or without one the cast's side (the gone caster's warband).
    bool IsAllySide(std::int32_t warbandIndex) const;
    const DataSheet_Skill::EffectLinkList& RelationLinks(std::int32_t warbandIndex) const;
    void TakeEffectsBack(CActorUnit& unit);
    // The behaviour effects, scaled to the radius, and the behaviour sound: at the centre, or on the attached unit.
    void StartPresentation(float radius);

    SkillCast m_cast;
    CActorUnit* m_caster = nullptr;
    std::int32_t m_casterSide = SkillCast::NO_SIDE;  // the caster's warband, or the cast's side without a caster
    bool m_launcherArea = false;
    bool m_critic = false;
    bool m_affectsCaster = false;
    std::int32_t m_kind = 0;
    float m_tickIntervalMs = 0.0f;
    float m_tickTimerMs = 0.0f;
    std::int32_t m_tickCount = 1;
    std::int32_t m_ticksDone = 0;
    CActorUnit* m_excluded = nullptr;
    std::array<FxHandle, 3> m_fx{};
    Sdk::CSoundTicket* m_sound = nullptr;
    CSoundManager* m_soundMaker = nullptr;
    bool m_removalWanted = false;
};
