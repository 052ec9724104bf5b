/*
 * Runs effects that bundle child effects, and the two that hide a unit or mark it detected. Start
 * leads to the virtual Apply, which has the target's manager create the children and makes this
 * effect their father; ReleaseChildren undoes that link when the bundle ends. The visibility
 * effects write flags on the target that both kinds share, so Reassert puts back a flag that
 * another effect has overwritten.
 */
#include "Combat/Effects/CActorEffectMultiEffect.h"

#include "Battle/Unit/CActorUnit.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Effect.h"

CActorEffectMultiEffect::~CActorEffectMultiEffect()
{
    ReleaseChildren();
}

bool CActorEffectMultiEffect::Step(const Common::Dt& dt)
{
    CActorEffect::Step(dt);
    // The base step's result is dropped: the bundle reports true whatever it was.
    return true;
}

void CActorEffectMultiEffect::Start()
{
    CActorEffect::Start();
    Apply();
    m_tookEffect = true;
}

void CActorEffectMultiEffect::Apply()
{
    CActorEffect::Apply();
    CActorEffectManager* manager = m_target != nullptr ? m_target->GetEffectManager() : nullptr;
    if (manager == nullptr)
        return;
    manager->CreateSubEffects(m_record->m_childEffects, m_launcher, m_skill, m_skillLevel, m_alwaysApplied,
                              m_children);
    for (std::uint32_t i = 0; i < m_children.Count(); ++i)
        if (CActorEffect* child = m_children.At(i))
            child->SetFather(this);
}

void CActorEffectMultiEffect::ReleaseChildren()
{
    for (std::uint32_t i = 0; i < m_children.Count(); ++i)
    {
        CActorEffect* child = m_children.At(i);
        if (child == nullptr)
            continue;
        // The hold must go, since a child such as CActorEffectModifier keeps its bonus in Clear
        // while it is held. The father pointer is dropped too, so that no child points at a
        // destroyed bundle.
        child->SetHeldByFather(false);
        child->SetEndless(false);
        child->Expire();
        child->SetPassive(false);
        child->SetFather(nullptr);
    }
    m_children.Clear();
}

void CActorEffectMultiEffect::Clear()
{
    ReleaseChildren();
}

void CActorEffectMultiEffect::Reassert()
{
    for (std::uint32_t i = 0; i < m_children.Count(); ++i)
        if (CActorEffect* child = m_children.At(i))
            child->Reassert();
}

void CActorEffectMultiEffect::OnChildEnded(CActorEffect* child)
{
    for (std::uint32_t i = 0; i < m_children.Count(); ++i)
    {
        if (m_children.At(i) == child)
        {
            // Returns at once, as the removal changes the list being walked. A child that is not
            // listed changes nothing.
            m_children.RemoveAt(i);
            return;
        }
    }
}

void CActorEffectMultiEffect::Finish()
{
    ReleaseChildren();
    End();
}

CActorEffectInvisibility::~CActorEffectInvisibility()
{
    if (m_started && m_target != nullptr)
        Reveal();
}

// Reached from the inherited Start through the virtual call, so the children are created before
// the target is hidden.
void CActorEffectInvisibility::Apply()
{
    CActorEffectMultiEffect::Apply();
    m_target->SetInvisible(true);
    m_target->SetDetected(false);
    m_target->SetAutoReaction(false);
}

void CActorEffectInvisibility::Reveal()
{
    m_target->SetInvisible(false);
    m_target->SetDetected(false);
    m_target->SetAutoReaction(true);
}

void CActorEffectInvisibility::Clear()
{
    if (m_started && m_target != nullptr)
        Reveal();
}

void CActorEffectInvisibility::Reassert()
{
    CActorEffectMultiEffect::Reassert();
    // Only the invisible flag is restored. The detected flag is left alone, so a detection effect
    // on the same target keeps its mark.
    if (!m_target->IsInvisible())
        m_target->SetInvisible(true);
}

void CActorEffectInvisibility::Finish()
{
    Clear();
    // Clear only reveals the target here, so the children need a release of their own.
    ReleaseChildren();
}

CActorEffectInvisibilityDetection::~CActorEffectInvisibilityDetection()
{
    if (m_started && m_target != nullptr)
        m_target->SetDetected(false);
}

void CActorEffectInvisibilityDetection::Start()
{
    CActorEffect::Start();
    Apply();
}

void CActorEffectInvisibilityDetection::Apply()
{
    CActorEffect::Apply();
    m_target->SetDetected(true);
}

void CActorEffectInvisibilityDetection::Clear()
{
    if (m_started && m_target != nullptr)
        m_target->SetDetected(false);
}

void CActorEffectInvisibilityDetection::Reassert()
{
    // An invisibility applied or revealed on the same target sets this flag to false, so it is put
    // back here.
    if (!m_target->IsDetected())
        m_target->SetDetected(true);
}

void CActorEffectInvisibilityDetection::Finish()
{
    Clear();
    End();
}
