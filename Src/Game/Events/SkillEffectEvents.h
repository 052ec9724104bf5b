#pragma once  // Src/Game/Events/SkillEffectEvents.h
#include "Events/CEventPool.h"

#include <cstdint>

class CActorEffect;
class DataSheet_Skill;

// Events around skills, effects and the conditions that take a unit out of its owner's hands. A unit in a log text
// is "<name> <warband index>". Posters fill the fields, name fields through CopyEventName, and dispatch. Main thread.

// A skill was given a target (phase 0) or launched (phase 1); posted by the skill use state. Subject: the launcher,
// or none for a scripted or map skill.
class CEventUseSkill : public CUnitEventInfo<CEventUseSkill>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::UseSkill;
    static constexpr const char* TYPE_NAME = "Use Skill";
    static constexpr std::int32_t PHASE_PREPARED = 0;
    static constexpr std::int32_t PHASE_LAUNCHED = 1;
    // The launch text reads the launcher's skill costs now. Any phase other than 0 and 1 gives "".
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    const DataSheet_Skill* m_skill = nullptr;  // not owned; its record name is printed
    std::int32_t m_phase = PHASE_PREPARED;
    char m_targetName[32] = {};  // "Ground" for a ground target
    std::int32_t m_targetWarband = 0;  // -1 for a ground target
};

// A charge reached its target; posted by the charge state. Subject: the charging unit.
class CEventCharge : public CUnitEventInfo<CEventCharge>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Charge;
    static constexpr const char* TYPE_NAME = "Charge";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
};

// A skill being prepared or launched was broken off; posted by the skill use state. Subject: the launcher.
class CEventSkillInterruption : public CUnitEventInfo<CEventSkillInterruption>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::SkillInterruption;
    static constexpr const char* TYPE_NAME = "SkillInterruption";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
};

// A unit was stunned; posted when it enters its stun state. Subject: that unit.
class CEventStun : public CUnitEventInfo<CEventStun>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Stun;
    static constexpr const char* TYPE_NAME = "Stun";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
};

// A condition effect hindered a unit. Subject: that unit.
class CEventHinder : public CUnitEventInfo<CEventHinder>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Hinder;
    static constexpr const char* TYPE_NAME = "Hinder";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
};

// A unit was charmed; posted when it enters its charmed state. Subject: that unit.
class CEventCharme : public CUnitEventInfo<CEventCharme>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Charme;
    static constexpr const char* TYPE_NAME = "Charme";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
};

// A unit took fright; posted when it enters its fear state. Subject: that unit.
class CEventFear : public CUnitEventInfo<CEventFear>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Fear;
    static constexpr const char* TYPE_NAME = "Fear";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
};

// A unit was provoked; posted when it enters its provoked state. Subject: the provoked unit.
class CEventProvocation : public CUnitEventInfo<CEventProvocation>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Provocation;
    static constexpr const char* TYPE_NAME = "Provocation";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
    // For the script view ("Attacker"): the provoker, or null.
    IEventUnit* GetProvoker() const { return m_provoker; }

    IEventUnit* m_provoker = nullptr;
};

// An effect started; posted once per effect start. Subject: the unit the effect applies to.
class CEventCreateEffect : public CUnitEventInfo<CEventCreateEffect>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::CreateEffect;
    static constexpr const char* TYPE_NAME = "CreateEffect";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    char m_effectName[64] = {};  // the effect's skill record name
    // Not owned; the effect may be gone while the event sits in the history, so nothing reads it after dispatch.
    CActorEffect* m_effect = nullptr;
};

// An effect's value ("Value") or duration ("Duration") was computed. Subject: the unit the effect applies to.
class CEventComputeEffect : public CUnitEventInfo<CEventComputeEffect>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::ComputeEffect;
    static constexpr const char* TYPE_NAME = "Compute Effect";
    // A sub-effect only says so; the coefficients are printed only when m_showCoefficients is set.
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    char m_what[32] = {};
    char m_effectName[64] = {};
    bool m_subEffect = false;  // takes its father's value and the default duration and power
    bool m_criticApplied = false;
    bool m_resistApplied = false;
    bool m_showCoefficients = false;
    float m_baseValue = 0.0f;
    float m_valueMultiplier = 0.0f;
    float m_linkedCharacteristicModifier = 0.0f;
    float m_resistCoefficient = 0.0f;
    float m_criticCoefficient = 0.0f;
    float m_finalValue = 0.0f;
    std::int32_t m_skillLevel = 0;
};

// An effect finished (not posted once the battle is over). Subject: the unit the effect applied to.
class CEventEffectEnd : public CUnitEventInfo<CEventEffectEnd>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::EffectEnd;
    static constexpr const char* TYPE_NAME = "EffectEnd";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    char m_launcherName[32] = {};  // "No launcher" when the effect has none
    std::int32_t m_launcherWarband = 0;  // 1 when the effect has no launcher
    char m_effectName[64] = {};
    float m_plannedDuration = 0.0f;  // seconds
    float m_elapsedDuration = 0.0f;  // seconds: the share of ticks done times the planned duration
    CActorEffect* m_effect = nullptr;  // not owned and never read, as in CEventCreateEffect
};
