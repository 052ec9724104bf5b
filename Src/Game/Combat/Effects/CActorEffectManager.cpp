/*
 * Turns effect records into effect objects and moves them between one unit's applied, suspended
 * and pending lists. A new effect passes the immunity check and reaches AddEffect, where an
 * instant one starts and is deleted at once and a lasting one is ranked against running effects of
 * its kind. Start and Stop run immediately, but the applied list usually changes later, when
 * FlushPendingChanges works off the two pending lists. Step flushes, advances the effects, hands
 * over from those that ran out to waiting ones, reasserts the rest and flushes again. The removal
 * methods mark effects and leave the deleting to a flush.
 */
#include "Combat/Effects/CActorEffectManager.h"

#include "Battle/Unit/CActorUnit.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectDamage.h"
#include "Combat/Effects/CActorEffectGeneral.h"
#include "Combat/Effects/CActorEffectModifier.h"
#include "Combat/Effects/CActorEffectMultiEffect.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Skill.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <memory>

namespace
{
// Compares addresses only and never looks inside the effect, so it may be asked about a pointer
// whose object has already been deleted.
bool Contains(const CActorEffectManager::EffectList& list, const CActorEffect* effect)
{
    for (std::uint32_t i = 0; i < list.Count(); ++i)
        if (list.At(i) == effect)
            return true;
    return false;
}

// Keeps a list free of duplicates, which the deletion code relies on: removing an effect once must
// leave no second pointer to it behind.
void Append(CActorEffectManager::EffectList& list, CActorEffect* effect)
{
    if (!Contains(list, effect))
        list.InsertAt(list.Count(), effect);
}

// The effect of the record's type, or null for a type no class handles.
std::unique_ptr<CActorEffect> MakeEffect(std::int32_t type)
{
    // The ranges are not contiguous: 32 and 34 are conditions but 33 between them modifies skills,
    // and 39 to 44 use the plain base class. A new type needs a case here, or CreateEffect refuses
    // its records.
    switch (type)
    {
    case 2: case 3: case 4: case 5: case 6: case 7: case 12: case 13: case 14:
        return std::make_unique<CActorEffectDamage>();
    case 8: case 9: case 10: case 11:
        return std::make_unique<CActorEffectPhysicDamage>();
    case 15: case 16: case 17: case 18:
        return std::make_unique<CActorEffectHelp>();
    case 19:
        return std::make_unique<CActorEffectModifier>();
    case 20: case 21: case 22: case 23: case 24: case 30: case 31: case 32: case 34:
        return std::make_unique<CActorEffectGeneral>();
    case 25:
        return std::make_unique<CActorEffectMultiEffect>();
    case 26:
        return std::make_unique<CActorEffectDissipation>();
    case 27:
        return std::make_unique<CActorEffectTranfer>();
    case 28:
        return std::make_unique<CActorEffectImmunity>();
    case 29:
        return std::make_unique<CActorEffectInterdict>();
    case 33:
        return std::make_unique<CActorEffectSkillModifier>();
    case 35:
        return std::make_unique<CActorEffectInvisibility>();
    case 36:
        return std::make_unique<CActorEffectInvisibilityDetection>();
    case 37:
        return std::make_unique<CActorEffectLeech>();
    case 38:
        return std::make_unique<CActorEffectWeaponSkillAdder>();
    case 39: case 40: case 41: case 42: case 43: case 44:
        return std::make_unique<CActorEffect>();
    default:
        return nullptr;
    }
}
}

CActorEffectManager::~CActorEffectManager()
{
    Clear();
}

void CActorEffectManager::DestroyQuietly(CActorEffect* effect)
{
    effect->DiscardQuietly();
    delete effect;
}

bool CActorEffectManager::IsHeld(const CActorEffect* effect) const
{
    return Contains(m_applied, effect) || Contains(m_suspended, effect) || Contains(m_pendingAdditions, effect);
}

// An effect can sit in two lists until the next flush, for example one just suspended that is
// still in the applied list. With 3 applied, 2 suspended of which one is also applied, and 1
// pending addition found nowhere else, the result is 3 + 1 + 1 = 5.
std::uint32_t CActorEffectManager::NumHeld() const
{
    std::uint32_t count = m_applied.Count();
    for (std::uint32_t i = 0; i < m_suspended.Count(); ++i)
        if (!Contains(m_applied, m_suspended.At(i)))
            ++count;
    for (std::uint32_t i = 0; i < m_pendingAdditions.Count(); ++i)
    {
        const CActorEffect* effect = m_pendingAdditions.At(i);
        if (!Contains(m_applied, effect) && !Contains(m_suspended, effect))
            ++count;
    }
    return count;
}

bool CActorEffectManager::CreateEffect(const DataSheet_Effect* record, CActorEffect** outEffect, CActorUnit* launcher,
                                       const DataSheet_Skill* skill, std::int32_t skillLevel, bool resisted,
                                       bool critic, bool subEffect, bool alwaysApplied)
{
    // Checked before anything is made, so on this path outEffect is left untouched; a caller
    // should set its pointer to null beforehand, as CreateSubEffects does.
    if (record == nullptr || m_owner == nullptr || m_owner->IsInAgony())
        return false;
    std::unique_ptr<CActorEffect> made = MakeEffect(record->m_type);
    if (made == nullptr)
        return false;
    EffectInit init;
    init.record = record;
    init.skill = skill;
    init.resisted = resisted;
    init.critic = critic;
    init.subEffect = subEffect;
    init.alwaysApplied = alwaysApplied;
    init.skillLevel = skillLevel;
    init.launcher = launcher;
    init.target = m_owner;
    made->Init(init);
    // From here no smart pointer guards the object: it is handed to the caller, destroyed quietly
    // or passed to AddEffect, which takes over ownership.
    CActorEffect* effect = made.release();
    // Immunity stops neither passive effects nor sub-effects. The category tested is the new
    // record's own, against the counter-magic category of each applied immunity.
    if (!effect->IsPassive() && !effect->IsSubEffect() && IsImmune(record->m_category))
    {
        // Only its compute events were posted: it never started, so it ends without an end event.
        if (outEffect != nullptr)
            *outEffect = effect;
        else
            DestroyQuietly(effect);
        return false;
    }
    // Written before AddEffect because that call may delete the effect. Afterwards the pointer may
    // only be compared, as CreateSubEffects does through IsHeld, until it is known to be held.
    if (outEffect != nullptr)
        *outEffect = effect;
    return AddEffect(effect);
}

bool CActorEffectManager::CreateEffects(const EffectRecordList& records, CActorUnit* launcher,
                                        const DataSheet_Skill* skill, std::int32_t skillLevel, bool resisted,
                                        bool critic)
{
    bool tookEffect = false;
    // The |= does not short-circuit, so the remaining records are still created after one has
    // taken effect.
    for (std::uint32_t i = 0; i < records.Count(); ++i)
        tookEffect |= CreateEffect(records.At(i), nullptr, launcher, skill, skillLevel, resisted, critic, false, false);
    return tookEffect;
}

void CActorEffectManager::CreateSubEffects(const EffectRecordList& records, CActorUnit* launcher,
                                           const DataSheet_Skill* skill, std::int32_t skillLevel, bool alwaysApplied,
                                           EffectList& outList)
{
    outList.Clear();
    for (std::uint32_t i = 0; i < records.Count(); ++i)
    {
        // Reset for each record, so a refused record yields null rather than the previous record's
        // effect.
        CActorEffect* effect = nullptr;
        CreateEffect(records.At(i), &effect, launcher, skill, skillLevel, false, false, true, alwaysApplied);
        // An instant child is gone already; only a lasting one is kept.
        if (effect != nullptr && !IsHeld(effect))
            effect = nullptr;
        // Null entries are inserted too, so outList keeps the order and positions of the records:
        // a lasting record followed by an instant one gives the effect at 0 and null at 1.
        outList.InsertAt(outList.Count(), effect);
    }
}

// Takes ownership in every case: the effect is deleted, queued as an addition or put among the
// suspended. False does not mean that it is gone, since an outranked effect is kept waiting.
bool CActorEffectManager::AddEffect(CActorEffect* effect)
{
    if (effect->IsInstant())
    {
        effect->Start();
        // The result has to be read before the delete. Instant effects never enter a list, so they
        // neither count towards the limit nor compete with others.
        const bool tookEffect = effect->TookEffect();
        delete effect;
        return tookEffect;
    }
    // An effect already held adds nothing to the count and passes even when the manager is full.
    if (!IsHeld(effect) && NumHeld() >= MAX_EFFECTS)
    {
        Common::DebugPrint("CActorEffectManager: unit \"%s\" holds %u effects; effect refused\n",
                           m_owner != nullptr ? m_owner->GetEventName() : "", MAX_EFFECTS);
        DestroyQuietly(effect);
        return false;
    }
    // IsOutranked does more than answer: when the new effect wins, it has already suspended the
    // weaker rival, so the rival's Stop runs before the Start below.
    if (!IsOutranked(effect))
    {
        QueueAddition(effect);
        effect->Start();
        return effect->TookEffect();
    }
    // An outranked effect waits without having been started; Resume starts it when the stronger
    // one runs out.
    if (effect->GetTarget() == m_owner)
        Append(m_suspended, effect);
    return false;
}

// Decides whether the new effect must wait, and suspends the rival if it need not. Ties go to the
// effect already there: against a running value of 10, a new 10 waits, while a new 12 suspends the
// old one and runs.
bool CActorEffectManager::IsOutranked(CActorEffect* effect)
{
    // Effects that are always applied, or that have no duration and are not endless, skip the
    // ranking and run beside others of their kind.
    if (effect->IsAlwaysApplied() || (effect->GetRecord()->m_duration <= 0.0f && !effect->IsEndless()))
        return false;
    if (CActorEffect* rival = FindRunningSameKind(m_applied, *effect))
    {
        if (effect->GetValue() <= rival->GetValue())
            return true;
        Suspend(rival);
        return false;
    }
    // Effects added since the last flush are not in the applied list yet, so the pending additions
    // are searched as well. Otherwise two of the same kind added in quick succession would both
    // run.
    CActorEffect* rival = FindRunningSameKind(m_pendingAdditions, *effect);
    if (rival == nullptr)
        return false;
    if (effect->GetValue() <= rival->GetValue())
        return true;
    // Taken out of the queue so that the next flush does not put the suspended effect into the
    // applied list.
    m_pendingAdditions.Remove(rival);
    Suspend(rival);
    return false;
}

// Skips the effect itself, always-applied ones and those no longer running. When several match,
// the one listed last is returned.
CActorEffect* CActorEffectManager::FindRunningSameKind(const EffectList& list, const CActorEffect& effect) const
{
    CActorEffect* found = nullptr;
    for (std::uint32_t i = 0; i < list.Count(); ++i)
    {
        CActorEffect* listed = list.At(i);
        if (listed != nullptr && listed != &effect && !listed->IsAlwaysApplied() && listed->IsSameKind(effect) &&
            listed->IsRunning())
            found = listed;
    }
    return found;
}

// Stops the effect at once but only queues its departure from the applied list, so a loop walking
// that list by index is not disturbed. One already suspended is not stopped a second time.
void CActorEffectManager::Suspend(CActorEffect* effect)
{
    if (Contains(m_suspended, effect))
        return;
    effect->Stop();
    Append(m_suspended, effect);
    QueueRemoval(effect, false);
}

// Moves a waiting effect back into force without ranking it again. It starts immediately and joins
// the applied list at the next flush.
void CActorEffectManager::Resume(CActorEffect* effect)
{
    if (Contains(m_applied, effect))
        return;
    m_suspended.Remove(effect);
    QueueAddition(effect);
    effect->Start();
}

void CActorEffectManager::QueueAddition(CActorEffect* effect)
{
    if (effect->GetTarget() == m_owner)
        Append(m_pendingAdditions, effect);
}

// Keeps one entry per effect, and a request to destroy is never weakened: false followed by true
// gives true, and true followed by false stays true. Two entries for one effect could make the
// flush delete it twice.
void CActorEffectManager::QueueRemoval(CActorEffect* effect, bool remove)
{
    for (std::uint32_t i = 0; i < m_pendingRemovals.Count(); ++i)
    {
        PendingRemoval& pending = m_pendingRemovals.At(i);
        if (pending.effect == effect)
        {
            pending.remove = pending.remove || remove;
            return;
        }
    }
    m_pendingRemovals.InsertAt(m_pendingRemovals.Count(), PendingRemoval{effect, remove});
}

// Runs several times per unit and step, nearly always with nothing pending: an empty list is left as it is, since
// clearing one rewrites all of its slots (an empty list has every slot free already).
void CActorEffectManager::FlushPendingChanges()
{
    if (m_pendingRemovals.Count() == 0 && m_pendingAdditions.Count() == 0)
        return;
    // Removals go before additions. An effect suspended while still a pending addition and then
    // resumed has an entry in both queues; in the reverse order the removal would take it out of
    // the applied list again.
    for (std::uint32_t i = 0; i < m_pendingRemovals.Count(); ++i)
    {
        const PendingRemoval pending = m_pendingRemovals.At(i);
        if (pending.remove)
        {
            // Cleared from all three lists before the delete, so the additions loop below cannot
            // meet a dangling pointer.
            m_pendingAdditions.Remove(pending.effect);
            m_applied.Remove(pending.effect);
            m_suspended.Remove(pending.effect);
            // An effect moved to another unit belongs to that unit's manager now.
            if (pending.effect->GetTarget() == nullptr || pending.effect->GetTarget() == m_owner)
                delete pending.effect;
        }
        else
        {
            // The effect lives on, either in the suspended list or with another unit's manager.
            m_applied.Remove(pending.effect);
        }
    }
    m_pendingRemovals.Clear();
    for (std::uint32_t i = 0; i < m_pendingAdditions.Count(); ++i)
    {
        CActorEffect* effect = m_pendingAdditions.At(i);
        // An effect whose target changed while it was queued is dropped here without being
        // deleted.
        if (effect->GetTarget() == m_owner)
            Append(m_applied, effect);
    }
    m_pendingAdditions.Clear();
}

bool CActorEffectManager::Step(const Common::Dt& dt)
{
    m_inStep = true;
    // Starts true, so a unit without running effects counts as having only lasting, friendly ones.
    m_onlyLastingOwnEffects = true;
    FlushPendingChanges();

    // A kept member: a list of 128 on the stack would be built and cleared for every unit at every step.
    std::vector<CActorEffect*>& ranOut = m_ranOut;
    ranOut.clear();
    for (std::uint32_t i = 0; i < m_applied.Count(); ++i)
    {
        CActorEffect* effect = m_applied.At(i);
        if (effect->IsRunning())
        {
            effect->Step(dt);
            const CActorUnit* launcher = effect->GetLauncher();
            // Friendly means that the owner is scripted or the launcher is in the owner's warband.
            // With no launcher, only a scripted owner qualifies. Passive effects pass the test
            // below without being friendly.
            const bool friendly = m_owner != nullptr &&
                                  (m_owner->IsScripted() ||
                                   (launcher != nullptr && launcher->GetWarbandIndex() == m_owner->GetWarbandIndex()));
            m_onlyLastingOwnEffects = m_onlyLastingOwnEffects && (effect->IsPassive() || (effect->IsEndless() && friendly));
        }
        else
        {
            ranOut.push_back(effect);
        }
    }
    // Handled after the walk over the applied list is complete. The ended effect stays alive until
    // the closing flush, so it can still serve as the pattern for finding its successor.
    for (CActorEffect* effect : ranOut)
    {
        CActorEffect* next = FindRunningSameKind(m_suspended, *effect);
        QueueRemoval(effect, true);
        if (next != nullptr)
        {
            Resume(next);
            // Resume has taken this effect out of the suspended list, so the loop below will not
            // reach it; without this call its clock would miss a step.
            next->Step(dt);
        }
    }
    // Waiting effects are stepped too and can run out before their turn comes; those are destroyed
    // without ever being resumed.
    for (std::uint32_t i = 0; i < m_suspended.Count(); ++i)
    {
        CActorEffect* effect = m_suspended.At(i);
        effect->Step(dt);
        if (!effect->IsRunning())
            QueueRemoval(effect, true);
    }
    // One that ran out is going: imposing its condition again would undo what its end is about to do.
    for (std::uint32_t i = 0; i < m_applied.Count(); ++i)
        if (m_applied.At(i)->IsRunning())
            m_applied.At(i)->Reassert();
    // Brings in the effects resumed or added during this step and deletes those that ended, so the
    // queries see the new state before the next step.
    FlushPendingChanges();
    m_inStep = false;
    return true;
}

// Like the other queries, it sees only the applied list: an effect that has started but awaits a
// flush is not found yet, and a suspended one is not found at all.
CActorEffect* CActorEffectManager::FindEffectOfType(std::int32_t type) const
{
    for (std::uint32_t i = 0; i < m_applied.Count(); ++i)
        if (m_applied.At(i)->GetType() == type)
            return m_applied.At(i);
    return nullptr;
}

CActorEffect* CActorEffectManager::FindModifierEffect(std::int32_t modifierType) const
{
    for (std::uint32_t i = 0; i < m_applied.Count(); ++i)
    {
        CActorEffect* effect = m_applied.At(i);
        if (effect->GetType() == CActorEffect::TYPE_MODIFIER && effect->GetRecord()->m_modifierType == modifierType)
            return effect;
    }
    return nullptr;
}

bool CActorEffectManager::HasEffectOfCategory(std::int32_t category) const
{
    for (std::uint32_t i = 0; i < m_applied.Count(); ++i)
        if (m_applied.At(i)->GetCategory() == category)
            return true;
    return false;
}

// An immunity begins to protect at the flush that puts it into the applied list, not when it is
// started.
bool CActorEffectManager::IsImmune(std::int32_t category) const
{
    for (std::uint32_t i = 0; i < m_applied.Count(); ++i)
    {
        const CActorEffect* effect = m_applied.At(i);
        if (effect->GetType() == CActorEffect::TYPE_IMMUNITY && effect->GetRecord()->m_counterMagicCategory == category)
            return true;
    }
    return false;
}

bool CActorEffectManager::IsCategoryAllowed(std::int32_t category) const
{
    for (std::uint32_t i = 0; i < m_applied.Count(); ++i)
    {
        const CActorEffect* effect = m_applied.At(i);
        if (effect->GetType() == CActorEffect::TYPE_INTERDICT &&
            effect->GetRecord()->m_counterMagicCategory == category)
            return false;
    }
    return true;
}

const SkillModifierRecord* CActorEffectManager::FindSkillModifier(const char* skillName) const
{
    if (skillName == nullptr)
        return nullptr;
    for (std::uint32_t i = 0; i < m_skillModifiers.Count(); ++i)
        if (std::strcmp(m_skillModifiers.At(i)->name, skillName) == 0)
            return m_skillModifiers.At(i);
    return nullptr;
}

// Without removeNow the effects are only expired and stay listed until Step finds that they no
// longer run. With it they are also queued, which means destruction at the next flush, not inside
// this call.
void CActorEffectManager::RemoveEffectsOfType(std::int32_t type, bool removeNow)
{
    for (const EffectList* list : {&m_applied, &m_suspended})
    {
        for (std::uint32_t i = 0; i < list->Count(); ++i)
        {
            CActorEffect* effect = list->At(i);
            if (effect->GetType() != type)
                continue;
            effect->Expire();
            if (removeNow)
                QueueRemoval(effect, true);
        }
    }
}

// Passive effects are spared, and pending additions are not touched. Nothing is queued here: Step
// collects the effects once they have stopped running.
void CActorEffectManager::ExpireEffects()
{
    for (const EffectList* list : {&m_applied, &m_suspended})
        for (std::uint32_t i = 0; i < list->Count(); ++i)
            if (!list->At(i)->IsPassive())
                list->At(i)->Expire();
}

// In the applied list only running matches are taken, and just the first if firstAppliedOnly is
// set. Waiting and pending matches are all removed whatever the flag says. An effect found in two
// lists still gets a single removal entry.
void CActorEffectManager::RemoveMatching(bool (*match)(const CActorEffect&, const void*), const void* key,
                                         bool firstAppliedOnly)
{
    for (std::uint32_t i = 0; i < m_applied.Count(); ++i)
    {
        CActorEffect* effect = m_applied.At(i);
        if (effect->IsRunning() && match(*effect, key))
        {
            effect->Expire();
            QueueRemoval(effect, true);
            if (firstAppliedOnly)
                break;
        }
    }
    for (const EffectList* list : {&m_suspended, &m_pendingAdditions})
    {
        for (std::uint32_t i = 0; i < list->Count(); ++i)
        {
            CActorEffect* effect = list->At(i);
            if (match(*effect, key))
            {
                effect->Expire();
                QueueRemoval(effect, true);
            }
        }
    }
}

void CActorEffectManager::RemoveEffectsOfSkill(const CActorUnit* launcher, const DataSheet_Skill* skill,
                                               const DataSheet_Effect* record)
{
    // Bundles the three values behind the one untyped pointer that RemoveMatching passes on. The
    // matcher has no captures, as it must convert to a plain function pointer; the key lives on
    // this stack frame, which outlasts the call.
    struct Key
    {
        const CActorUnit* launcher;
        const DataSheet_Skill* skill;
        const DataSheet_Effect* record;
    } key{launcher, skill, record};
    RemoveMatching(
        [](const CActorEffect& effect, const void* k) {
            const Key& wanted = *static_cast<const Key*>(k);
            return effect.GetLauncher() == wanted.launcher && effect.GetSkill() == wanted.skill &&
                   effect.GetRecord() == wanted.record;
        },
        &key, true);
}

void CActorEffectManager::RemoveEffectsOfSkillRecord(const DataSheet_Skill* skill)
{
    // Compares record addresses, so a null skill matches the effects that were created without
    // one.
    RemoveMatching([](const CActorEffect& effect, const void* k) { return effect.GetSkill() == k; }, skill, false);
}

void CActorEffectManager::RemoveEffectsOfRecord(const DataSheet_Effect* record)
{
    RemoveMatching([](const CActorEffect& effect, const void* k) { return effect.GetRecord() == k; }, record, false);
}

void CActorEffectManager::EndProvocations()
{
    for (std::uint32_t i = 0; i < m_applied.Count(); ++i)
    {
        CActorEffect* effect = m_applied.At(i);
        if (effect->GetType() == CActorEffect::TYPE_PROVOKED)
        {
            effect->Expire();
            QueueRemoval(effect, true);
        }
    }
}

bool CActorEffectManager::DissipateCategory(std::int32_t category)
{
    // Only independent, timed effects can be dissipated: sub-effects, passive, area and endless
    // ones are left alone even when the category matches.
    const auto dissipable = [category](const CActorEffect& effect) {
        return effect.GetCategory() == category && !effect.IsSubEffect() && !effect.IsPassive() &&
               !effect.IsAreaEffect() && !effect.IsEndless();
    };
    bool any = false;
    for (std::uint32_t i = 0; i < m_applied.Count(); ++i)
    {
        CActorEffect* effect = m_applied.At(i);
        if (dissipable(*effect))
        {
            effect->Expire();
            QueueRemoval(effect, true);
            any = true;
        }
    }
    for (std::uint32_t i = 0; i < m_suspended.Count(); ++i)
    {
        CActorEffect* effect = m_suspended.At(i);
        if (dissipable(*effect))
        {
            QueueRemoval(effect, true);
            any = true;
        }
    }
    return any;
}

void CActorEffectManager::TransferEffect(CActorEffect* effect, CActorUnit* newUnit)
{
    if (effect == nullptr || newUnit == nullptr || effect->IsPassive() || newUnit->GetEffectManager() == nullptr)
        return;
    if (Contains(m_applied, effect))
    {
        // Finish comes before SetTarget so that it runs while the old unit is still the target.
        effect->Finish();
        effect->SetTarget(newUnit);
        // During a step the applied list may be in the middle of a walk by index, so the removal
        // waits for the flush; otherwise it can happen directly.
        if (m_inStep)
            QueueRemoval(effect, false);
        else
            m_applied.Remove(effect);
    }
    else
    {
        effect->SetTarget(newUnit);
    }
    m_suspended.Remove(effect);
    m_pendingAdditions.Remove(effect);
    // Withdraws a queued destruction, since the effect continues on the other unit.
    for (std::uint32_t i = 0; i < m_pendingRemovals.Count(); ++i)
    {
        if (m_pendingRemovals.At(i).effect == effect && m_pendingRemovals.At(i).remove)
        {
            m_pendingRemovals.RemoveAt(i);
            break;
        }
    }
    // Comes last, once the target is set, because AddEffect lists an effect only if its target is
    // that manager's owner. There it is ranked like a new one and may start, wait or be destroyed
    // if that manager is full.
    newUnit->GetEffectManager()->AddEffect(effect);
}

void CActorEffectManager::DiscardPending()
{
    for (std::uint32_t i = 0; i < m_pendingRemovals.Count(); ++i)
    {
        const PendingRemoval pending = m_pendingRemovals.At(i);
        // Entries of both kinds leave the applied list; only those marked for destruction leave
        // the other lists and are deleted, unless they now belong to another unit.
        m_applied.Remove(pending.effect);
        if (pending.remove)
        {
            m_suspended.Remove(pending.effect);
            m_pendingAdditions.Remove(pending.effect);
            if (pending.effect->GetTarget() == nullptr || pending.effect->GetTarget() == m_owner)
                delete pending.effect;
        }
    }
    m_pendingRemovals.Clear();
    for (std::uint32_t i = 0; i < m_pendingAdditions.Count(); ++i)
    {
        CActorEffect* effect = m_pendingAdditions.At(i);
        // A suspended effect waiting to be resumed is still the suspended list's.
        m_suspended.Remove(effect);
        delete effect;
    }
    m_pendingAdditions.Clear();
}

void CActorEffectManager::ChangeSkillModifier(const SkillModifierChange& change, const char* skillName)
{
    if (skillName == nullptr)
        skillName = "";
    // The cast is sound because the records are created here as non-const objects; only the
    // query's return type adds the const.
    SkillModifierRecord* record = const_cast<SkillModifierRecord*>(FindSkillModifier(skillName));
    if (record == nullptr)
    {
        // Taking away from a skill without a record does nothing, so no record with negative sums
        // is created that way.
        if (!change.add || m_skillModifiers.Count() >= MAX_EFFECTS)
            return;
        record = new SkillModifierRecord;
        // The name array starts zeroed and at most 31 characters are copied, so the last byte
        // stays zero and ends the text.
        std::strncpy(record->name, skillName, sizeof(record->name) - 1);
        m_skillModifiers.InsertAt(m_skillModifiers.Count(), record);
    }
    const float delta = change.add ? change.value : -change.value;
    switch (change.kind)
    {
    case 2: record->manaCost += delta; break;
    case 3: record->staminaCost += delta; break;
    case 4: record->faithCost += delta; break;
    case 5: record->cooldownPercent += delta; break;
    default: break;
    }
    // The record goes once all four sums are back at exactly zero. Adding 10 of kind 5 sets
    // cooldownPercent to 10; taking the same 10 away gives 0 and deletes the record, provided the
    // other sums are zero.
    if (!change.add && record->manaCost == 0.0f && record->staminaCost == 0.0f && record->faithCost == 0.0f &&
        record->cooldownPercent == 0.0f)
    {
        m_skillModifiers.Remove(record);
        delete record;
    }
}

void CActorEffectManager::ForgetUnit(const CActorUnit* gone)
{
    for (const EffectList* list : {&m_applied, &m_suspended, &m_pendingAdditions})
        for (std::uint32_t i = 0; i < list->Count(); ++i)
            if (list->At(i)->GetLauncher() == gone)
                list->At(i)->ForgetLauncher();
    // An effect moved to another unit during a step may still have an entry here, so the queue is
    // searched as well as the lists.
    for (std::uint32_t i = 0; i < m_pendingRemovals.Count(); ++i)
        if (m_pendingRemovals.At(i).effect->GetLauncher() == gone)
            m_pendingRemovals.At(i).effect->ForgetLauncher();
}

void CActorEffectManager::Clear()
{
    // Without an owner, CreateEffect refuses everything, so an effect that ends below cannot cause
    // new ones to be made here.
    m_owner = nullptr;
    // Gather every effect held once, then destroy: an effect's end may reach its father, still listed here.
    std::vector<CActorEffect*> held;
    // The same effect may be in several lists; gathering it once prevents a double delete.
    const auto gather = [&held](CActorEffect* effect) {
        if (effect != nullptr && std::find(held.begin(), held.end(), effect) == held.end())
            held.push_back(effect);
    };
    for (const EffectList* list : {&m_applied, &m_suspended, &m_pendingAdditions})
        for (std::uint32_t i = 0; i < list->Count(); ++i)
            gather(list->At(i));
    // Entries not marked for destruction are skipped: such an effect is either suspended and
    // already gathered, or has moved to another unit and is not this manager's to delete.
    for (std::uint32_t i = 0; i < m_pendingRemovals.Count(); ++i)
        if (m_pendingRemovals.At(i).remove)
            gather(m_pendingRemovals.At(i).effect);
    // The lists are emptied before the first delete, so code reached from an effect's destructor
    // finds no pointers to destroyed effects in them.
    m_applied.Clear();
    m_suspended.Clear();
    m_pendingAdditions.Clear();
    m_pendingRemovals.Clear();
    for (CActorEffect* effect : held)
        delete effect;
    for (std::uint32_t i = 0; i < m_skillModifiers.Count(); ++i)
        delete m_skillModifiers.At(i);
    m_skillModifiers.Clear();
}
