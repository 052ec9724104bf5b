#pragma once  // Src/Game/Combat/Effects/CActorEffectMultiEffect.h
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"

// Type 25: bundles the record's child effects under one. At its start it creates them on its target as sub-effects
// (endless, held by it), keeps them while it lives and lets them run out when it ends: they go at their manager's
// next step, reverting what they did. It never competes with other effects. It does not own its children (their
// manager does); a child that ends first leaves its list. Main thread only.
class CActorEffectMultiEffect : public CActorEffect
{
public:
    ~CActorEffectMultiEffect() override;
    bool Step(const Common::Dt& dt) override;
    void Start() override;
    void Apply() override;
    // Lets the children go.
    void Clear() override;
    bool IsSameKind(const CActorEffect&) const override { return false; }
    void Reassert() override;
    void OnChildEnded(CActorEffect* child) override;
    void Finish() override;

    const CActorEffectManager::EffectList& GetChildren() const { return m_children; }

protected:
    void ReleaseChildren();

    CActorEffectManager::EffectList m_children;
};

// Type 35: a multi-effect that also hides its target (invisible, not detected, no automatic reaction) and hides
// it again at every step while applied.
class CActorEffectInvisibility final : public CActorEffectMultiEffect
{
public:
    ~CActorEffectInvisibility() override;
    void Apply() override;
    void Clear() override;
    void Reassert() override;
    // Its own revert and the children let go; its end event comes when it is destroyed.
    void Finish() override;

private:
    void Reveal();
};

// Type 36: marks its target detected (visible although invisible) while applied.
class CActorEffectInvisibilityDetection final : public CActorEffect
{
public:
    ~CActorEffectInvisibilityDetection() override;
    void Start() override;
    void Apply() override;
    void Clear() override;
    void Reassert() override;
    void Finish() override;
};
