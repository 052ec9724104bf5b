#pragma once  // Src/Game/Combat/Effects/CActorEffectManager.h
#include "StateMachine/CActor.h"

#include "Common/Containers/CList.h"
#include "Database/DataSheet_Effect.h"

#include <cstdint>
#include <memory>
#include <vector>

class CActorEffect;
class CActorUnit;

// The per-skill sums that skill-modifier effects keep; skills add them to their costs and cooldown.
struct SkillModifierRecord
{
    char name[32] = {};  // the modified skill record's name text, cut at 31 characters
    float manaCost = 0.0f;
    float faithCost = 0.0f;
    float staminaCost = 0.0f;
    float cooldownPercent = 0.0f;
};

// A change of one skill-modifier sum: kind 2 mana cost, 3 stamina cost, 4 faith cost, 5 cooldown percent.
struct SkillModifierChange
{
    std::int32_t kind = 0;
    float value = 0.0f;
    bool add = true;
};

// The effects on one unit (its owner): the only maker and owner of effect objects. It creates an effect of the
// record's class, refuses it on a unit in agony or immune to its category, lets only the strongest of same-kind
// effects be in force (the others wait suspended, their clocks running), steps the effects every fixed step,
// resumes the next waiting one when one runs out and destroys what has ended. Additions and removals made while it
// steps go through its pending lists and take hold at the flushes that begin and end the step.
//
// It holds at most MAX_EFFECTS effects (applied, suspended and pending additions, each counted once): a further
// one is refused. Created and owned by its unit. Main thread only.
class CActorEffectManager : public CActor
{
public:
    static constexpr std::uint32_t MAX_EFFECTS = 128;
    using EffectList = CList<CActorEffect*, MAX_EFFECTS>;
    using EffectRecordList = CList<DataSheet_Effect*, DataSheet_Effect::MAX_LIST>;

    explicit CActorEffectManager(CActorUnit* owner) : m_owner(owner) {}
    // Clear.
    ~CActorEffectManager() override;

    // Empties the manager: the owner is forgotten and every effect it holds is destroyed once.
    void Clear() override;
    // Steps the effects (see the class comment). True.
    bool Step(const Common::Dt& dt) override;

    // Creates one effect on the owner; true when it was added and took effect. outEffect [opt] receives it (an
    // instant one is gone when the call returns; one refused for immunity is then the caller's to delete). False,
    // nothing made: record null, no owner, the owner in agony, an unlisted type.
    bool CreateEffect(const DataSheet_Effect* record, CActorEffect** outEffect, CActorUnit* launcher,
                      const DataSheet_Skill* skill, std::int32_t skillLevel, bool resisted, bool critic,
                      bool subEffect, bool alwaysApplied);
    // CreateEffect for each record as an independent effect; true when at least one took effect.
    bool CreateEffects(const EffectRecordList& records, CActorUnit* launcher, const DataSheet_Skill* skill,
                       std::int32_t skillLevel, bool resisted, bool critic);
    // CreateEffect for each record as a sub-effect; each made effect (or null) is appended to outList, emptied
    // first.
    void CreateSubEffects(const EffectRecordList& records, CActorUnit* launcher, const DataSheet_Skill* skill,
                          std::int32_t skillLevel, bool alwaysApplied, EffectList& outList);

    // Queries over the applied list.
    CActorEffect* FindEffectOfType(std::int32_t type) const;
    CActorEffect* FindModifierEffect(std::int32_t modifierType) const;
    bool HasEffectOfCategory(std::int32_t category) const;
    bool IsImmune(std::int32_t category) const;
    bool IsCategoryAllowed(std::int32_t category) const;
    // [opt] null when no effect changes that skill.
    const SkillModifierRecord* FindSkillModifier(const char* skillName) const;

    void RemoveEffectsOfType(std::int32_t type, bool removeNow);
    void ExpireEffects();
    void RemoveEffectsOfSkill(const CActorUnit* launcher, const DataSheet_Skill* skill, const DataSheet_Effect* record);
    void RemoveEffectsOfSkillRecord(const DataSheet_Skill* skill);
    void RemoveEffectsOfRecord(const DataSheet_Effect* record);
    void EndProvocations();
    // True when at least one effect was dissipated.
    bool DissipateCategory(std::int32_t category);
    // Moves an effect held here to another unit [opt: nothing when null]; a passive one stays.
    void TransferEffect(CActorEffect* effect, CActorUnit* newUnit);
    // Applies the pending removals without the additions, destroys the pending additions.
    void DiscardPending();
    void FlushPendingChanges();

    void ChangeSkillModifier(const SkillModifierChange& change, const char* skillName);

    // The unit went: effects it launched have no launcher from now on.
    void ForgetUnit(const CActorUnit* gone);
    // Adds an effect made elsewhere (a transfer); false when it is outranked or the manager is full.
    bool AddEffect(CActorEffect* effect);

    CActorUnit* GetOwner() const { return m_owner; }
    // Every applied effect is lasting and friendly; recomputed every step.
    bool HasOnlyLastingOwnEffects() const { return m_onlyLastingOwnEffects; }
    const EffectList& GetApplied() const { return m_applied; }
    const EffectList& GetSuspended() const { return m_suspended; }
    const EffectList& GetPendingAdditions() const { return m_pendingAdditions; }
    std::uint32_t GetSkillModifierCount() const { return m_skillModifiers.Count(); }
    // Effects held, each counted once.
    std::uint32_t NumHeld() const;
    bool IsInStep() const { return m_inStep; }

private:
    struct PendingRemoval
    {
        CActorEffect* effect = nullptr;
        bool remove = false;  // destroyed at the flush
    };

    bool IsOutranked(CActorEffect* effect);
    CActorEffect* FindRunningSameKind(const EffectList& list, const CActorEffect& effect) const;
    void Suspend(CActorEffect* effect);
    void Resume(CActorEffect* effect);
    void QueueAddition(CActorEffect* effect);
    void QueueRemoval(CActorEffect* effect, bool remove);
    bool IsHeld(const CActorEffect* effect) const;
    // Destroys effects never started (full manager, immunity): no end event.
    static void DestroyQuietly(CActorEffect* effect);
    void RemoveMatching(bool (*match)(const CActorEffect&, const void*), const void* key, bool firstAppliedOnly);

    EffectList m_suspended;
    EffectList m_applied;
    CActorUnit* m_owner = nullptr;
    CList<SkillModifierRecord*, MAX_EFFECTS> m_skillModifiers;
    EffectList m_pendingAdditions;
    bool m_inStep = false;
    std::vector<CActorEffect*> m_ranOut;  // Step's effects that ran out, kept for its capacity
    CList<PendingRemoval, MAX_EFFECTS> m_pendingRemovals;
    bool m_onlyLastingOwnEffects = true;
};
