#pragma once  // Src/Game/Combat/Effects/CActorEffectModifier.h
#include "Combat/Effects/CActorEffect.h"

#include "Common/Containers/CList.h"

class DataSheet_Skill;

// The effects that change the rules applying to their target rather than its energy. Main thread only.

// Type 19: adds its value to one entry of the target's modifier array (the record's ModifierType; entry 1, entries
// below 1 and entries beyond the array change nothing) while in force.
class CActorEffectModifier final : public CActorEffect
{
public:
    ~CActorEffectModifier() override { Clear(); }
    // The bonus taken back, when started and not held by a father.
    void Clear() override;
    void Start() override;
    void Stop() override;
    bool IsSameKind(const CActorEffect& other) const override;
    void Finish() override;

private:
    void ChangeBonus(bool apply);
};

// Type 33: adds its value to a cost or cooldown sum of each skill of its list, kept by the target's manager.
// Never the same kind as another effect: such effects add up.
class CActorEffectSkillModifier final : public CActorEffect
{
public:
    ~CActorEffectSkillModifier() override { Clear(); }
    void Clear() override;
    void Start() override;
    void Stop() override;
    bool IsSameKind(const CActorEffect&) const override { return false; }
    void Finish() override;

private:
    void ChangeSums(bool add);
};

// Type 38: lends the record's added skills to both weapon slots of the target (their added-skill lists) and keeps
// the list of what it lent, at most MAX_ADDED; it makes a previous adder run out. A suspended adder leaves its
// skills on the weapons; only its revert takes them back.
class CActorEffectWeaponSkillAdder final : public CActorEffect
{
public:
    static constexpr std::uint32_t MAX_ADDED = 128;
    ~CActorEffectWeaponSkillAdder() override { Clear(); }
    void Clear() override;
    void Start() override;
    void Apply() override;
    bool IsSameKind(const CActorEffect&) const override { return false; }
    void Finish() override;
    std::uint32_t NumAddedSkills() const { return m_addedSkills.Count(); }

private:
    CList<const DataSheet_Skill*, MAX_ADDED> m_addedSkills;
};

// Compares Type, Category and CounterMagicCategory.
class CActorEffectCounterMagic : public CActorEffect
{
public:
    bool IsSameKind(const CActorEffect& other) const override;
    void Finish() override { End(); }
    void Clear() override {}
};

// Type 28: the target refuses new effects of the record's CounterMagicCategory (the manager's IsImmune).
class CActorEffectImmunity final : public CActorEffectCounterMagic
{
public:
    void Start() override;
};

// Type 29: the target cannot use skills of the record's CounterMagicCategory (the manager's IsCategoryAllowed).
class CActorEffectInterdict final : public CActorEffectCounterMagic
{
public:
    void Start() override;
};

// Type 26: at every start, ends the target's effects of the record's CounterMagicCategory.
class CActorEffectDissipation final : public CActorEffectCounterMagic
{
public:
    void Start() override;
    void Apply() override;
};

// Type 27: at every start, moves the target's effects of the record's CounterMagicCategory to the launcher.
class CActorEffectTranfer final : public CActorEffectCounterMagic
{
public:
    void Start() override;
    void Apply() override;
};
