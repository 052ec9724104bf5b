#pragma once  // Src/Game/Database/DataSheet_Skill.h
#include "Database/DataSheetFields.h"
#include "Database/DataSheet_Effect.h"

class DataSheet_CameraShakeEffect;
class DataSheet_Projectile;
class DataSheet_SkillFx;
class DataSheet_Unit;

// A skill: its costs, targets, range, timing, areas, the effects it puts on each group of units, how it looks,
// and the totem or trap it may make. Costs and cooldowns add their "Multi" value once per level above 1. The
// combat rules give the codes their meaning.
class DataSheet_Skill : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 12;
    static constexpr std::uint32_t MAX_EFFECT_LINKS = 256;
    static constexpr std::uint32_t MAX_TRAP_SKILLS = 512;
    using EffectLinkList = TNestedList<DataSheet_EffectLink, MAX_EFFECT_LINKS>;
    DataSheet_Skill() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TextKeyValue m_name;
    TextKeyValue m_desc;
    std::int32_t m_category = 0;  // minus 2 indexes the game design record's linked characteristics
    std::int32_t m_type = 0;  // effects scale only for type 2
    std::int32_t m_level = 0;
    bool m_isMagic = false;
    bool m_canCritic = false;
    std::int32_t m_usage = 0;  // how a weapon aims it: 2 its target, 3 the target's position, 4 the attacker
    bool m_isProjectile = false;
    std::int32_t m_behaviourTarget = 0;  // 4-6 areas (5, 6 lasting), 7 a totem, 8 a trap; else the target alone
    bool m_canTargetSelf = false;
    bool m_canTargetAlly = false;
    bool m_canTargetEnemy = false;
    bool m_canTargetCover = false;
    bool m_canTargetUnitKO = false;
    std::int32_t m_rangeType = 0;  // 1 or 2: which range test applies
    float m_rangeMin = 0.0f;
    float m_rangeMax = 0.0f;
    float m_preparationTime = 0.0f;  // seconds; 0 lets the animation's length stand
    float m_skillMaintainDuration = 0.0f;
    bool m_linkedToHandSlot = false;
    bool m_linkedToRangeSlot = false;
    bool m_useEquipedWeaponRange = false;
    float m_baseSkillFail = 0.0f;
    bool m_canBeUseOnFight = false;
    std::int32_t m_lifeCost = 0;
    float m_lifeCostMulti = 0.0f;
    std::int32_t m_lifeCostMaintained = 0;
    float m_lifeCostMaintainedMulti = 0.0f;
    std::int32_t m_manaCost = 0;
    float m_manaCostMulti = 0.0f;
    std::int32_t m_manaCostMaintained = 0;
    float m_manaCostMaintainedMulti = 0.0f;
    std::int32_t m_faithCost = 0;
    float m_faithCostMulti = 0.0f;
    std::int32_t m_faithCostMaintained = 0;
    float m_faithCostMaintainedMulti = 0.0f;
    std::int32_t m_staminaCost = 0;
    float m_staminaCostMulti = 0.0f;
    std::int32_t m_staminaCostMaintained = 0;
    float m_staminaCostMaintainedMulti = 0.0f;
    float m_maintainCostFrequency = 0.0f;
    float m_cooldown = 0.0f;
    float m_cooldownMulti = 0.0f;
    float m_cooldownInterrupted = 0.0f;
    float m_cooldownInterruptedMulti = 0.0f;
    std::int32_t m_areaLocation = 0;  // 1 at the target, 2 at the launcher, 3 both
    std::int32_t m_areaTargetType = 0;
    bool m_areaLinkToTarget = false;
    float m_areaTargetRadius = 0.0f;
    float m_areaTargetDuration = 0.0f;
    std::int32_t m_areaTargetFrequencyTicks = 0;
    std::int32_t m_areaLauncherType = 0;
    bool m_areaLinkToLauncher = false;
    float m_areaLauncherRadius = 0.0f;
    float m_areaLauncherDuration = 0.0f;
    std::int32_t m_areaLauncherFrequencyTicks = 0;
    EffectLinkList m_effectsTarget;
    EffectLinkList m_effectsLauncher;
    EffectLinkList m_effectsEnemy;
    EffectLinkList m_effectsAlly;
    EffectLinkList m_effectsCover;
    bool m_launcherIncludedInAlly = false;
    bool m_targetEffectExcludeOthers = false;
    bool m_transmitCriticTarget = false;
    bool m_transmitCriticLauncher = false;
    bool m_transmitCriticEnemy = false;
    bool m_transmitCriticAlly = false;
    bool m_transmitCriticCover = false;
    bool m_canResistTarget = false;
    bool m_canResistLauncher = false;
    bool m_canResistEnemy = false;
    bool m_canResistAlly = false;
    bool m_canResistCover = false;
    HeapText m_preparationAnim;
    HeapText m_launchAnim;  // "WeaponSkillAnim": the launcher's own weapon-skill animation
    HeapText m_maintainAnim;
    DataSheet_SkillFx* m_skillFx = nullptr;
    DataSheet_CameraShakeEffect* m_cameraShakeEffect = nullptr;
    DataSheet_Projectile* m_projectile = nullptr;
    HeapText m_image;
    float m_duration = 0.0f;  // of the totem it makes
    bool m_endlessTotem = false;
    DataSheet_Unit* m_unitSheet = nullptr;  // the unit of the totem it makes
    float m_trapRadius = 0.0f;
    float m_trapTimer = 0.0f;
    CList<DataSheet_Skill*, MAX_TRAP_SKILLS> m_trapSkills;
    HeapText m_statKey;  // integer statistic raised by one on each launch; empty for none
};
