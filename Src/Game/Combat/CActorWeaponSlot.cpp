#include "Combat/CActorWeaponSlot.h"

#include "Battle/Unit/CActorUnit.h"
#include "Combat/AnimationKeys.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Weapon.h"

#include <array>
#include <cstdio>

namespace
{
constexpr std::array<const char*, CActorWeaponSlot::MAX_WEAPON_TYPE + 1> ANIMATION_SETS = {
    "None",     "None",  "1HSword", "2HSword", "1HHammer", "2HHammer", "2HStaff",
    "1HAxe",    "2HAxe", "Bow",     "Balist",  "Crossbow", "Claw",     "Gun",
    "Riffle",   "Dagger", "Tonfa",  "Gemme",   "BattleFlag", "Artefact", "Buckler",
};

bool IsTwoHandedType(std::int32_t type)
{
    switch (type)
    {
    case 3: case 5: case 6: case 8: case 9: case 10: case 14:
        return true;
    default:
        return false;
    }
}

// A flag, an artefact or a buckler in the second hand does not strike.
bool StrikesWithSecondHand(const DataSheet_Weapon* secondary)
{
    return secondary != nullptr && (secondary->m_weaponType < 18 || secondary->m_weaponType > 20);
}

void CountDown(float& timerMs, float elapsedMs)
{
    if (timerMs <= 0.0f)
        return;
    timerMs -= elapsedMs;
    if (timerMs < 0.0f)
        timerMs = 0.0f;
}
}

const char* CActorWeaponSlot::GetAnimationSet(std::int32_t weaponType)
{
    if (weaponType < 0 || weaponType > MAX_WEAPON_TYPE)
        return nullptr;
    return ANIMATION_SETS[static_cast<std::size_t>(weaponType)];
}

bool CActorWeaponSlot::Init(CActorUnit& owner, std::int32_t slotType, const DataSheet_Weapon* primary,
                            const DataSheet_Weapon* secondary, bool meshesShown, std::int32_t slotIndex)
{
    m_owner = &owner;
    m_slotType = slotType;
    m_slotIndex = slotIndex;
    m_primary = primary;
    m_secondary = secondary;
    m_twoHanded = primary != nullptr && IsTwoHandedType(primary->m_weaponType);
    m_primarySpecialMs = 0.0f;
    m_secondarySpecialMs = 0.0f;
    CreateWeaponMeshes(meshesShown);
    BuildAnimationKeys();
    return true;
}

bool CActorWeaponSlot::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    CountDown(m_primarySpecialMs, static_cast<float>(dt.ms));
    CountDown(m_secondarySpecialMs, static_cast<float>(dt.ms));
    return true;
}

bool CActorWeaponSlot::Update(const Common::Dt& dt)
{
    CActor::Update(dt);
    return false;
}

float CActorWeaponSlot::GetRange() const
{
    return m_primary != nullptr ? m_primary->m_range : 0.0f;
}

void CActorWeaponSlot::SetSpecialTimers(float primaryMs, float secondaryMs)
{
    m_primarySpecialMs = primaryMs;
    m_secondarySpecialMs = secondaryMs;
}

void CActorWeaponSlot::CreateWeaponMeshes(bool /*shown*/)
{
    // The unit has no model to hang meshes on before the renderer binds one: nothing is created or deleted.
}

void CActorWeaponSlot::SetWeaponMeshesVisible(bool /*visible*/)
{
    // No meshes exist before the renderer binds the unit's model.
}

void CActorWeaponSlot::RestoreWeaponMeshes()
{
    if (m_owner == nullptr || m_owner->GetCurrentWeaponSlot() != this || !m_showOnRestore)
        return;
    m_meshesHeldHidden = false;
    SetWeaponMeshesVisible(true);
}

void CActorWeaponSlot::ApplySkillsToUnit(bool /*give*/)
{
    // The slot skills are granted and withdrawn once the unit rebuilds its skill list from its equipment; the
    // list stays empty until then, and the maxima are recomputed either way.
    if (m_owner != nullptr)
        m_owner->RecomputeMaxValues();
}

void CActorWeaponSlot::BuildAnimationKeys()
{
    m_rightKeys.clear();
    m_leftKeys.clear();
    m_doubleKeys.clear();
    if (m_primary == nullptr)
        return;
    m_leftHandAttack = StrikesWithSecondHand(m_secondary);
    const std::int32_t type = m_primary->m_weaponType;
    const char* set = GetAnimationSet(type);
    if (set == nullptr)
        return;
    m_stanceKey = AnimationKeys::MakeAnimationKey("Stance_", set, "");
    m_skillKey = AnimationKeys::MakeAnimationKey("Skill_", set, "");
    m_runKey = AnimationKeys::MakeAnimationKey("Run_", set, "");
    m_relaxKey = AnimationKeys::MakeAnimationKey("Relax_", set, "");
    const char* prefix = m_twoHanded || type == 11 || type == 17 ? "Attack_" : "Attack_R_";
    for (int i = 1; i <= 3; ++i)
    {
        char suffix[8];
        std::snprintf(suffix, sizeof(suffix), "_0%d", i);
        m_rightKeys.push_back(AnimationKeys::MakeAnimationKey(prefix, set, suffix));
        if (m_leftHandAttack)
        {
            m_leftKeys.push_back(AnimationKeys::MakeAnimationKey("Attack_L_", set, suffix));
            m_doubleKeys.push_back(AnimationKeys::MakeAnimationKey("Attack_D_", set, suffix));
        }
    }
}
