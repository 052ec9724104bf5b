#pragma once  // Src/Game/Combat/Effects/CActorEffectDamage.h
#include "Combat/Effects/CActorEffect.h"

// The effects that move an amount of life, mana, stamina or faith. Each computes its whole amount when it starts,
// splits it over the ticks of its duration and applies one share at each due tick; an instant one applies the whole
// amount at its start. They revert nothing. Main thread only.
class CActorEffectValueMover : public CActorEffect
{
public:
    // The tick clock; a due tick applies one share. True.
    bool Step(const Common::Dt& dt) override;
    // Base Start, Apply, took effect.
    void Start() override;
    // Base Apply, the amount computed and split, an instant one applied at once.
    void Apply() override;
    void Clear() override {}
    void Finish() override { End(); }

protected:
    // The whole amount, posting the class's event.
    virtual float ComputeAmount() = 0;
    virtual void ApplyShare(float share) = 0;
};

// Magical and energy damage: types 2 to 7 (a damage type through the target's armour), 12 to 14 (mana, stamina,
// faith removed).
class CActorEffectDamage final : public CActorEffectValueMover
{
public:
    // The damage type of a type 2 to 7; 0 otherwise.
    static std::int32_t DamageTypeOf(std::int32_t effectType);

protected:
    float ComputeAmount() override;
    void ApplyShare(float share) override;
};

// Physical damage: type 8 (a blow of the launcher's current weapon), 9 blunt, 10 edge, 11 pierce.
class CActorEffectPhysicDamage final : public CActorEffectValueMover
{
public:
    // A weapon blow takes effect only through its launcher's strike.
    void Start() override;

protected:
    float ComputeAmount() override;
    void ApplyShare(float share) override;

private:
    std::int32_t GetDamageType() const;
};

// Healing and restoring: types 15 life, 16 mana, 17 stamina, 18 faith.
class CActorEffectHelp final : public CActorEffectValueMover
{
protected:
    float ComputeAmount() override { return m_value; }
    void ApplyShare(float share) override;
};

// Type 37: takes energy of the record's target kind from the target and gives energy of its launcher kind to the
// launcher (energy kinds 2 mana, 3 life, 4 stamina, 5 faith).
class CActorEffectLeech final : public CActorEffectValueMover
{
protected:
    float ComputeAmount() override;
    void ApplyShare(float share) override;
};
