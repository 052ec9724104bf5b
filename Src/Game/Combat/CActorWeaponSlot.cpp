/*
 * Sets up one weapon slot of a unit and keeps what hangs on its two weapons: sound tickets,
 * meshes, animation keys, special timers and skill lists. Init stores the weapons first, because
 * the tickets, meshes and keys are all derived from them. The weapon type is the index that links
 * the parts: one table gives the animation set and the bones, and small type tests choose attack
 * names and left-hand attacks. Meshes are later shown or hidden by node name, so creation and
 * visibility share one naming method. Skills given to the unit are taken back by walking the same
 * slot list.
 */
#include "Combat/CActorWeaponSlot.h"

#include "Battle/BattleContext.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/AnimationKeys.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Weapon.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/BoneModifiers.h"
#include "Rendering/CGameMotionActor.h"

#include <array>
#include <cstdio>

namespace
{
constexpr std::int32_t USAGE_PASSIVE = 1;

// Per weapon type: the animation set's name and the bones a weapon of the type hangs from, as main-hand
// (primary) and off-hand (secondary) weapon. The unit's weapon meshes, the warband page and the army painter read it.
struct WeaponType
{
    const char* set;
    const char* mainBone;
    const char* offBone;
};
// The index is the weapon type, so the row order is fixed. A missing row still compiles and leaves
// null pointers at the end. A new type also needs a look at IsTwoHandedType, IsStrikingSecondType
// and the prefix choice in MakeAnimationNames, which test type numbers directly.
constexpr std::array<WeaponType, CActorWeaponSlot::MAX_WEAPON_TYPE + 1> WEAPON_TYPES = {{
    {"None", "None", "None"},
    {"None", "None", "None"},
    {"1HSword", "Bip01 Link_epee", "Bip01 L_Weapon"},
    {"2HSword", "Bip01 Link_epee", "Bip01"},
    {"1HHammer", "Bip01 Link_epee", "Bip01 L_Weapon"},
    {"2HHammer", "Bip01 Weapon2Hand", "Bip01"},
    {"2HStaff", "Bip01 Weapon2Hand", "Bip01"},
    {"1HAxe", "Bip01 Link_epee", "Bip01 L_Weapon"},
    {"2HAxe", "Bip01 Weapon2Hand", "Bip01"},
    {"Bow", "Bip01", "Bip01"},
    {"Balist", "Bip01 Link_epee", "Bip01"},
    {"Crossbow", "Bip01 R Forearm", "Bip01 L Forearm"},
    {"Claw", "Bip01 R Hand", "Bip01 L Hand"},
    {"Gun", "Bip01 R Hand", "Bip01 L Hand"},
    {"Riffle", "Bip01 Link_epee", "Bip01"},
    {"Dagger", "Bip01 Link_epee", "Bip01 L_Weapon"},
    {"Tonfa", "Bip01 Tonfa_Right", "Bip01 Tonfa_Left"},
    {"Gemme", "Bip01 R Hand", "Bip01 L_Weapon"},
    {"BattleFlag", "Bip01", "Banner"},
    {"Artefact", "Bip01", "Bip01 L Hand"},
    {"Buckler", "Bip01", "Bip01 Shield"},
}};

// Stops at exactly 0 instead of running below it: 10 ms left and a 16 ms step give 0, not -6. A
// timer already at 0 or less is left as it is.
void CountDown(float& timerMs, float elapsedMs)
{
    if (timerMs <= 0.0f)
        return;
    timerMs -= elapsedMs;
    if (timerMs < 0.0f)
        timerMs = 0.0f;
}
}

bool CActorWeaponSlot::IsTwoHandedType(std::int32_t type)
{
    switch (type)
    {
    case 3: case 5: case 6: case 8: case 9: case 10: case 14:
        return true;
    default:
        return false;
    }
}

bool CActorWeaponSlot::IsStrikingSecondType(std::int32_t type)
{
    // Types 0 and 1 pass although their set is "None", so only the absence of a weapon (-1) or
    // types 18 to 20 suppress the left-hand attacks.
    return type >= 0 && (type < 18 || type > 20);
}

bool CActorWeaponSlot::MakeAnimationNames(std::int32_t primaryType, std::int32_t secondaryType,
                                          WeaponAnimationNames& out)
{
    // Reset before the type is checked, so a caller that reuses its struct finds no names of an
    // earlier weapon after a false.
    out = WeaponAnimationNames{};
    const char* set = GetAnimationSet(primaryType);
    if (set == nullptr)
        return false;
    out.stance = std::string("Stance_") + set;
    out.skill = std::string("Skill_") + set;
    out.run = std::string("Run_") + set;
    out.relax = std::string("Relax_") + set;
    // Types 11 and 17 are not two-handed but share the plain prefix. Type 3 gives
    // "Attack_2HSword_01", type 2 gives "Attack_R_1HSword_01".
    const char* prefix = IsTwoHandedType(primaryType) || primaryType == 11 || primaryType == 17 ? "Attack_" : "Attack_R_";
    const bool leftHand = IsStrikingSecondType(secondaryType);
    for (int i = 1; i <= 3; ++i)
    {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), "_0%d", i);
        out.right.push_back(std::string(prefix) + set + suffix);
        if (leftHand)
        {
            // Left-hand and double attacks are named after the primary's set, never the
            // secondary's: a primary of type 2 with a secondary of type 15 gives
            // "Attack_L_1HSword_01" and "Attack_D_1HSword_01".
            out.left.push_back(std::string("Attack_L_") + set + suffix);
            out.both.push_back(std::string("Attack_D_") + set + suffix);
        }
    }
    return true;
}

const char* CActorWeaponSlot::GetAnimationSet(std::int32_t weaponType)
{
    // Tested before the cast, since -1 as an unsigned index would lie far outside the table. Types
    // 0 and 1 return the text "None", not null.
    if (weaponType < 0 || weaponType > MAX_WEAPON_TYPE)
        return nullptr;
    return WEAPON_TYPES[static_cast<std::size_t>(weaponType)].set;
}

const char* CActorWeaponSlot::GetWeaponBone(std::int32_t weaponType, bool secondary)
{
    if (weaponType < 0 || weaponType > MAX_WEAPON_TYPE)
        return nullptr;
    const WeaponType& type = WEAPON_TYPES[static_cast<std::size_t>(weaponType)];
    return secondary ? type.offBone : type.mainBone;
}

CActorWeaponSlot::~CActorWeaponSlot()
{
    ReleaseSoundTickets();
    for (CGameMotionActor*& mesh : m_meshes)
    {
        CGameMotionActor::Delete(mesh);
        mesh = nullptr;
    }
}

void CActorWeaponSlot::TakeSoundTickets()
{
    // Old tickets go back first, while the maker that made them is still known; this lets Init run
    // again on the same slot.
    ReleaseSoundTickets();
    const DataSheet_Weapon* weapons[] = {m_primary, m_secondary};
    for (std::size_t hand = 0; hand < 2; ++hand)
    {
        if (weapons[hand] == nullptr)
            continue;
        CSoundManager* maker = nullptr;
        // Each hand owns two neighbouring places, the hit at 2 x hand and the whoosh after it, so
        // the secondary uses 2 and 3. GetHitSound and GetWhooshSound rely on this layout.
        m_sounds[2 * hand] = MakeBattleSoundTicket(weapons[hand]->m_hitSfx, maker);
        // Only a maker that was found is stored, so a null one does not erase the maker the
        // release needs for the tickets already held.
        if (maker != nullptr)
            m_soundMaker = maker;
        m_sounds[2 * hand + 1] = MakeBattleSoundTicket(weapons[hand]->m_whoosh, maker);
        if (maker != nullptr)
            m_soundMaker = maker;
    }
}

void CActorWeaponSlot::ReleaseSoundTickets()
{
    for (Sdk::CSoundTicket*& ticket : m_sounds)
        ReleaseBattleSoundTicket(m_soundMaker, ticket);
    // Cleared only after the loop, which passes it along with each ticket.
    m_soundMaker = nullptr;
}

bool CActorWeaponSlot::Init(CActorUnit& owner, std::int32_t slotType, const DataSheet_Weapon* primary,
                            const DataSheet_Weapon* secondary, bool meshesShown, std::int32_t slotIndex)
{
    m_owner = &owner;
    m_slotType = slotType;
    m_slotIndex = slotIndex;
    // Together with the cap in AddAddedSkill, this reserve means that adding a skill never
    // reallocates the list.
    m_addedSkills.reserve(MAX_ADDED_SKILLS);
    m_primary = primary;
    m_secondary = secondary;
    TakeSoundTickets();
    m_twoHanded = primary != nullptr && IsTwoHandedType(primary->m_weaponType);
    m_primarySpecialMs = 0.0f;
    m_secondarySpecialMs = 0.0f;
    // Needs the owner, both weapons and the slot index set above: the index becomes part of the
    // node names.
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
    // The secondary weapon's range does not count.
    return m_primary != nullptr ? m_primary->m_range : 0.0f;
}

void CActorWeaponSlot::SetSpecialTimers(float primaryMs, float secondaryMs)
{
    m_primarySpecialMs = primaryMs;
    m_secondarySpecialMs = secondaryMs;
}

CGameMotionActor* CActorWeaponSlot::CreateWeaponMesh(const DataSheet_Weapon& weapon, bool secondary, bool shown) const
{
    const char* bone = GetWeaponBone(weapon.m_weaponType, secondary);
    CGameMotionActor* holder = m_owner != nullptr ? m_owner->GetModel() : nullptr;
    if (bone == nullptr || holder == nullptr)
        return nullptr;
    MotionActorDesc desc;
    BuildModelPaths(desc, weapon.m_model.get(), false, false);
    desc.attachToParent = 1;
    desc.parent = holder;
    desc.attachOption = shown ? 1 : 0;
    CopyActorText(desc.boneName, sizeof(desc.boneName), bone);
    // One call fills both fields: GetMeshName writes the prefix into the description and returns
    // it, and the same text is copied as the name.
    CopyActorText(desc.name, sizeof(desc.name), GetMeshName(secondary, desc.prefix));
    desc.hasPrefix = 1;
    return CGameMotionActor::Create(desc);
}

const char* CActorWeaponSlot::GetMeshName(bool secondary, char (&out)[MotionActorDesc::BONE_NAME_SIZE]) const
{
    // Slot 1 gives "WP1_" for the primary and "WS1_" for the secondary. SetWeaponMeshesVisible
    // rebuilds this text to find the nodes, so a change of slot index after the meshes are made
    // would lose them.
    std::snprintf(out, sizeof(out), secondary ? "WS%d_" : "WP%d_", m_slotIndex);
    return out;
}

void CActorWeaponSlot::CreateWeaponMeshes(bool shown)
{
    if (m_primary == nullptr)
        return;
    const auto hasSkin = [](const DataSheet_Weapon* weapon)
    { return weapon != nullptr && weapon->m_model != nullptr && weapon->m_model[0] != '\0'; };
    // A primary without a skin leaves the mesh already held in place, whereas the secondary's mesh
    // is deleted in either case.
    if (hasSkin(m_primary))
    {
        CGameMotionActor::Delete(m_meshes[0]);
        m_meshes[0] = CreateWeaponMesh(*m_primary, false, shown);
    }
    CGameMotionActor::Delete(m_meshes[1]);
    m_meshes[1] = hasSkin(m_secondary) ? CreateWeaponMesh(*m_secondary, true, shown) : nullptr;
}

void CActorWeaponSlot::SetWeaponMeshesVisible(bool visible)
{
    // Done before the early return below, so the trails go out even when the meshes are held
    // hidden or there is no render thread.
    if (!visible)
        SetTrails(0.0f, 0.0f);
    CGameMotionActor* holder = m_owner != nullptr ? m_owner->GetModel() : nullptr;
    QelRenderer::RenderThread* thread = CurrentRenderThread();
    // The held-hidden mark blocks hiding as well as showing.
    if (m_meshesHeldHidden || holder == nullptr || holder->GetLink() == nullptr || thread == nullptr)
        return;
    for (std::size_t i = 0; i < m_meshes.size(); ++i)
    {
        if (m_meshes[i] == nullptr)
            continue;
        char name[MotionActorDesc::BONE_NAME_SIZE];
        thread->PostSetNodeVisibilityByName(holder->GetLink(), GetMeshName(i == 1, name), visible);
    }
}

void CActorWeaponSlot::SetTrails(float secondary, float primary)
{
    // The parameters come secondary first, but the values are put in the order of m_meshes,
    // primary first.
    const float values[2] = {primary, secondary};
    for (std::size_t i = 0; i < m_meshes.size(); ++i)
    {
        if (CTrailModifier* trail = m_meshes[i] != nullptr ? m_meshes[i]->GetTrail() : nullptr)
            trail->SetOpacity(values[i]);
    }
}

void CActorWeaponSlot::RestoreWeaponMeshes()
{
    if (m_owner == nullptr || m_owner->GetCurrentWeaponSlot() != this || !m_showOnRestore)
        return;
    // Must come before the call, which returns early while the mark is set.
    m_meshesHeldHidden = false;
    SetWeaponMeshesVisible(true);
}

void CActorWeaponSlot::ApplySkillsToUnit(bool give)
{
    if (m_owner == nullptr)
        return;
    // Taking walks the list as it is now, so it must run before SetSlotSkills refills the list, or
    // skills given earlier stay on the unit. Entries must not be null: their usage is read
    // unchecked.
    for (std::uint32_t i = 0; i < m_slotSkills.Count(); ++i)
    {
        const DataSheet_Skill* skill = m_slotSkills.At(i);
        // A passive acts only through what it puts on the unit; any other skill joins the unit's skill list.
        const bool passive = skill->m_usage == USAGE_PASSIVE;
        if (give && passive)
            m_owner->AddWeaponPassive(skill);
        else if (give)
            m_owner->GrantSkill(skill);
        else if (passive)
            m_owner->RemovePassiveSkill(skill);
        else
            m_owner->WithdrawSkill(skill);
    }
    m_owner->RecomputeMaxValues();
    // An effect taken away ends at the effect manager's next flush, and one given during a step waits for it as
    // well: the unit looks at its maxima again once its effects have stepped.
    if (m_slotSkills.Count() > 0)
        m_owner->RequestRecomputeMaxValues();
}

void CActorWeaponSlot::BuildAnimationKeys()
{
    // Only the attack lists are emptied here. Without a primary weapon the stance, skill, run and
    // relax keys keep their former values, 0xFFFFFFFF before the first build.
    m_rightKeys.clear();
    m_leftKeys.clear();
    m_doubleKeys.clear();
    if (m_primary == nullptr)
        return;
    const std::int32_t secondaryType = m_secondary != nullptr ? m_secondary->m_weaponType : -1;
    m_leftHandAttack = IsStrikingSecondType(secondaryType);
    WeaponAnimationNames names;
    if (!MakeAnimationNames(m_primary->m_weaponType, secondaryType, names))
        return;
    const auto key = [](const std::string& name) { return AnimationKeys::MakeAnimationKey(name.c_str(), "", ""); };
    m_stanceKey = key(names.stance);
    m_skillKey = key(names.skill);
    m_runKey = key(names.run);
    m_relaxKey = key(names.relax);
    // Keys keep the order of the names, so index 0 is the "_01" attack in each list.
    for (const std::string& name : names.right)
        m_rightKeys.push_back(key(name));
    for (const std::string& name : names.left)
        m_leftKeys.push_back(key(name));
    for (const std::string& name : names.both)
        m_doubleKeys.push_back(key(name));
}

void CActorWeaponSlot::SetSlotSkills(std::span<const DataSheet_Skill* const> skills)
{
    m_slotSkills.Clear();
    for (const DataSheet_Skill* skill : skills)
    {
        // With 130 skills given, the first 128 stay and the return ends the loop after a single
        // log line.
        if (m_slotSkills.Count() >= MAX_SLOT_SKILLS)
        {
            Common::DebugPrint("CActorWeaponSlot::SetSlotSkills: slot %d keeps %u of %zu skills\n", m_slotIndex,
                               m_slotSkills.Count(), skills.size());
            return;
        }
        m_slotSkills.InsertAt(m_slotSkills.Count(), skill);
    }
}

bool CActorWeaponSlot::AddAddedSkill(const AddedSkill& entry)
{
    if (entry.skill == nullptr)
        return false;
    if (m_addedSkills.size() >= MAX_ADDED_SKILLS)
    {
        Common::DebugPrint("CActorWeaponSlot::AddAddedSkill: slot %d already holds %zu added skills\n", m_slotIndex,
                           m_addedSkills.size());
        return false;
    }
    // Duplicates are accepted: the same effect and skill added twice make two entries, and each
    // needs its own RemoveAddedSkill.
    m_addedSkills.push_back(entry);
    return true;
}

void CActorWeaponSlot::RemoveAddedSkill(const CActorEffect* addingEffect, const DataSheet_Skill* skill)
{
    // Counts down without an unsigned index passing below 0: a size of 3 visits 2, 1 and 0, an
    // empty list nothing. The erase keeps the order of the other entries but shifts the later
    // ones, so references into the list do not survive it.
    for (std::size_t i = m_addedSkills.size(); i-- > 0;)
        if (m_addedSkills[i].addingEffect == addingEffect && m_addedSkills[i].skill == skill)
        {
            m_addedSkills.erase(m_addedSkills.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}
