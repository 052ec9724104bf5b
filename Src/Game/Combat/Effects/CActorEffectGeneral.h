#pragma once  // Src/Game/Combat/Effects/CActorEffectGeneral.h
#include "Combat/Effects/CActorEffect.h"

// Holds its target in a condition while in force: rooted (20), silenced (21), disarmed (22), stunned (23), afraid
// (24), charmed (30), asleep (31), knocked over (32) or provoked (34). It sets the unit's and its slots' flags or
// changes a component machine to a condition state, lifts the condition when stopped, reverted or destroyed, and
// imposes it again at every step while applied (other rules may lift it behind its back). A sub-effect keeps its
// condition until its father lets it go. Sleep changes nothing until the sleep state exists. Main thread only.
class CActorEffectGeneral final : public CActorEffect
{
public:
    ~CActorEffectGeneral() override;
    void Clear() override;
    void Start() override;
    void Stop() override;
    void Reassert() override;
    void Finish() override;

private:
    void ConditionOn();
    void ConditionOff();
};
