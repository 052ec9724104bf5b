/*
 * Carries one operation per visitor to each ParticleSystemLayout it is handed, and returns true
 * whether or not the layout accepted it. The Link's id is copied at construction, and visits aimed
 * at a Link test it before they touch the layout. A refusal adds 1.0 to m_failures, so two
 * refusing layouts in one pass give a delay of 2.0. The restart and fade visitors also meet
 * through the Link's FLAG_ALIVE_SUPPRESSED bit.
 */
#include "QelRenderer/Particles/ParticleVisitors.h"

#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Scene/Link.h"

namespace QelRenderer
{
ParticleVisitor::ParticleVisitor(const Link* link) : m_linkId(link != nullptr ? link->GetId() : -1)
{
}

bool DtTypeParticleVisitor::VisitParticleSystemLayout(ParticleSystemLayout* layout)
{
    layout->GetSharedState().useRealTime = m_useRealTime;
    return true;
}

RestartParticleVisitor::RestartParticleVisitor(Link* link, std::int32_t value, bool markPending)
    : m_link(link), m_linkId(link != nullptr ? link->GetId() : -1), m_value(value), m_markPending(markPending)
{
    // Without a Link there is no flag word to change.
    if (m_markPending && m_link != nullptr)
        m_link->ReplaceFlags(Link::FLAG_ALIVE_CHECKED | Link::FLAG_ALIVE | Link::FLAG_ALIVE_SUPPRESSED,
                             Link::FLAG_ALIVE_SUPPRESSED);
}

bool RestartParticleVisitor::VisitParticleSystemLayout(ParticleSystemLayout* layout)
{
    if (m_linkId != -1)
        layout->Restart(m_linkId, m_value);
    // The bit goes only after Restart has been called, because FadeParticleVisitor counts a set
    // bit as a refusal.
    if (m_markPending && m_link != nullptr)
        m_link->ClearFlags(Link::FLAG_ALIVE_SUPPRESSED);
    return true;
}

bool ParticleVisitor_CheckApplyAttachment::VisitParticleSystemLayout(ParticleSystemLayout* layout)
{
    if (m_linkId == -1)
        return true;
    ++m_visited;
    if (!layout->HasInstance(m_linkId))
        ++m_missing;
    return true;
}

bool ParticleVisitor_SetGlobalScale::VisitParticleSystemLayout(ParticleSystemLayout* layout)
{
    if (m_linkId != -1 && !layout->SetGlobalScale(m_linkId, m_scale))
        m_failures += 1.0f;
    return true;
}

bool SetLocalPosParticleVisitor::VisitParticleSystemLayout(ParticleSystemLayout* layout)
{
    if (m_linkId != -1 && !layout->SetLocalPos(m_linkId, m_position))
        m_failures += 1.0f;
    return true;
}

bool FadeParticleVisitor::VisitParticleSystemLayout(ParticleSystemLayout* layout)
{
    if (m_link == nullptr || m_linkId == -1)
        return true;
    // The flag is tested first, so Fade is not called on the layout while the bit is set.
    if (m_link->HasFlags(Link::FLAG_ALIVE_SUPPRESSED) || !layout->Fade(m_linkId, m_seconds))
        m_failures += 1.0f;
    return true;
}
}
