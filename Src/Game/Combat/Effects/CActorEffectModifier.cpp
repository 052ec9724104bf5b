/*
 * Implements the effects that change what a unit may do or which effects it carries: bonuses on
 * modifiers and skill sums, lent weapon skills, immunity, interdiction, dissipation and transfer.
 * Each Start runs the base Start and an Apply, and the specific change follows. The bonus effects
 * share m_started as the sign that something must be taken back, and Stop and Clear consult it
 * before subtracting. Dissipation and transfer act on other effects through the target's manager
 * and have nothing of their own to revert.
 */
#include "Combat/Effects/CActorEffectModifier.h"

#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Common/DebugOutput.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Skill.h"

#include <array>
#include <vector>

namespace
{
constexpr std::uint32_t INTERDICT_REASON = 5;

constexpr std::int32_t NO_SIDE = 3;  // lent skills are cast for no side: the wearer decides ally and enemy

CActorEffectManager* ManagerOf(const CActorUnit* unit)
{
    return unit != nullptr ? unit->GetEffectManager() : nullptr;
}

// The unit's two weapon slots, first slot first; null where a slot does not exist.
std::array<CActorWeaponSlot*, 2> SlotsOf(const CActorUnit& unit)
{
    return {unit.GetWeaponSlot1(), unit.GetWeaponSlot2()};
}
}

// Reverting adds the negated value rather than restoring an old number, so bonuses on the same
// entry can end in any order: 10 and 5 give 15, and ending the first leaves 5.
void CActorEffectModifier::ChangeBonus(bool apply)
{
    const std::int32_t index = m_record->m_modifierType;
    // The lower bound is tested on the signed value, as a negative type would become a huge
    // unsigned index. Both directions pass the same test, so an entry that took no bonus has none
    // taken back.
    if (index <= 1 || static_cast<std::uint32_t>(index) >= m_target->GetModifierCount())
        return;
    m_target->AddModifier(static_cast<std::uint32_t>(index), apply ? m_value : -m_value);
}

void CActorEffectModifier::Clear()
{
    // An effect held by its father keeps both its bonus and m_started, so the revert is still due
    // once the father drops the hold.
    if (m_started && !m_heldByFather && m_target != nullptr)
        ChangeBonus(false);
    // Reverted once: a later Clear or the destructor must not take the bonus back again.
    m_started = m_started && m_heldByFather;
}

void CActorEffectModifier::Start()
{
    CActorEffect::Start();
    CActorEffect::Apply();
    ChangeBonus(true);
    m_tookEffect = true;
}

void CActorEffectModifier::Stop()
{
    // Read before the base Stop runs, so that the choice to take the bonus back rests on the state
    // from before it.
    const bool wasStarted = m_started;
    CActorEffect::Stop();
    if (wasStarted)
        ChangeBonus(false);
}

bool CActorEffectModifier::IsSameKind(const CActorEffect& other) const
{
    return CActorEffect::IsSameKind(other) && m_record->m_modifierType == other.GetRecord()->m_modifierType;
}

void CActorEffectModifier::Finish()
{
    Clear();
    End();
}

// The value keeps its sign and the flag gives the direction, so the revert must pass the same
// type, value and names as the start did. Null list entries are skipped.
void CActorEffectSkillModifier::ChangeSums(bool add)
{
    CActorEffectManager* manager = ManagerOf(m_target);
    if (manager == nullptr)
        return;
    const SkillModifierChange change{m_record->m_skillModifierType, m_value, add};
    for (std::uint32_t i = 0; i < m_record->m_skillModifiedList.Count(); ++i)
    {
        const DataSheet_Skill* skill = m_record->m_skillModifiedList.At(i);
        if (skill != nullptr)
            manager->ChangeSkillModifier(change, skill->m_name.text);
    }
}

void CActorEffectSkillModifier::Clear()
{
    if (m_started && !m_heldByFather && m_target != nullptr)
        ChangeSums(false);
    m_started = m_started && m_heldByFather;
}

void CActorEffectSkillModifier::Start()
{
    CActorEffect::Start();
    CActorEffect::Apply();
    ChangeSums(true);
    m_tookEffect = true;
}

void CActorEffectSkillModifier::Stop()
{
    const bool wasStarted = m_started;
    CActorEffect::Stop();
    if (wasStarted)
        ChangeSums(false);
}

void CActorEffectSkillModifier::Finish()
{
    Clear();
    End();
}

void CActorEffectWeaponSkillAdder::Start()
{
    CActorEffect::Start();
    Apply();
}

// Makes an earlier adder expire, then gives each skill to both slots under this effect's pointer,
// which Clear passes again to take the entries back.
void CActorEffectWeaponSkillAdder::Apply()
{
    CActorEffect::Apply();
    if (CActorEffectManager* manager = ManagerOf(m_target))
    {
        const auto& applied = manager->GetApplied();
        for (std::uint32_t i = 0; i < applied.Count(); ++i)
        {
            CActorEffect* other = applied.At(i);
            if (other != this && other->GetType() == TYPE_WEAPON_SKILL_ADDER)
            {
                other->Expire();
                break;
            }
        }
    }
    for (std::uint32_t i = 0; i < m_record->m_addedSkills.Count(); ++i)
    {
        const DataSheet_Skill* skill = m_record->m_addedSkills.At(i);
        // Checked before each skill is lent: from an empty list, a record with 130 skills lends
        // 128, prints the message once and drops the last 2.
        if (m_addedSkills.Count() >= MAX_ADDED)
        {
            Common::DebugPrint("CActorEffectWeaponSkillAdder: \"%s\" already lends %u skills; the rest are dropped\n",
                               m_record->m_name.text != nullptr ? m_record->m_name.text : "", MAX_ADDED);
            break;
        }
        // A slot whose list is full refuses the entry (and logs it): that slot simply goes without the skill.
        const CActorWeaponSlot::AddedSkill entry{this, skill, m_skillLevel, NO_SIDE};
        for (CActorWeaponSlot* slot : SlotsOf(*m_target))
            if (slot != nullptr)
                slot->AddAddedSkill(entry);
        m_addedSkills.InsertAt(m_addedSkills.Count(), skill);
    }
    m_tookEffect = true;
}

void CActorEffectWeaponSkillAdder::Clear()
{
    // m_addedSkills, not the record, says what to take back, since the limit may have cut the
    // lending short. Emptying it leaves a second Clear nothing to do.
    for (std::uint32_t i = 0; i < m_addedSkills.Count(); ++i)
        for (CActorWeaponSlot* slot : SlotsOf(*m_target))
            if (slot != nullptr)
                slot->RemoveAddedSkill(this, m_addedSkills.At(i));
    m_addedSkills.Clear();
}

void CActorEffectWeaponSkillAdder::Finish()
{
    Clear();
    End();
}

bool CActorEffectCounterMagic::IsSameKind(const CActorEffect& other) const
{
    return CActorEffect::IsSameKind(other) &&
           m_record->m_counterMagicCategory == other.GetRecord()->m_counterMagicCategory;
}

void CActorEffectImmunity::Start()
{
    CActorEffect::Start();
    CActorEffect::Apply();
    m_tookEffect = true;
}

void CActorEffectInterdict::Start()
{
    CActorEffect::Start();
    CActorEffect::Apply();
    m_tookEffect = true;
    // The state is told once, at the start of the effect; a unit without a basic component or a
    // current state has nothing to interrupt.
    if (m_target->GetBasicComponent() != nullptr && m_target->GetBasicComponent()->GetCurrentState() != nullptr)
        static_cast<CStateUnit*>(m_target->GetBasicComponent()->GetCurrentState())->OnInterrupt(INTERDICT_REASON);
}

void CActorEffectDissipation::Start()
{
    CActorEffect::Start();
    Apply();
}

void CActorEffectDissipation::Apply()
{
    CActorEffect::Apply();
    if (CActorEffectManager* manager = ManagerOf(m_target))
        m_tookEffect = manager->DissipateCategory(m_record->m_counterMagicCategory);
}

void CActorEffectTranfer::Start()
{
    CActorEffect::Start();
    Apply();
}

void CActorEffectTranfer::Apply()
{
    CActorEffect::Apply();
    CActorEffectManager* manager = ManagerOf(m_target);
    if (manager == nullptr)
        return;
    // Copied first, because TransferEffect may change the very lists being walked.
    std::vector<CActorEffect*> gathered;
    for (const auto* list : {&manager->GetApplied(), &manager->GetSuspended()})
        for (std::uint32_t i = 0; i < list->Count(); ++i)
            gathered.push_back(list->At(i));
    for (CActorEffect* effect : gathered)
    {
        // These stay where they are: the transfer itself, other categories, children of a
        // multi-effect, and passive or endless effects.
        if (effect == this || effect->GetCategory() != m_record->m_counterMagicCategory || effect->IsSubEffect() ||
            effect->IsPassive() || effect->IsEndless())
            continue;
        // Without a launcher nothing moves, yet the transfer counts as done: the skills' bonus launches read it.
        if (m_launcher != nullptr)
            manager->TransferEffect(effect, m_launcher);
        m_tookEffect = true;
    }
}
