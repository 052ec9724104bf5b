#pragma once  // Src/libs/QelRenderer/Particles/ParticleVisitors.h
#include <cstdint>

#include "Common/Math/LocalVector3.h"
#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
class Link;

// The base of the visitors aimed at one Link's particle states: the layouts that refused the operation are its
// failures, which are also the delay after which VisitorLinkWorker runs it again (each pass starting from 0). A
// visitor made without a Link (id -1) does nothing. Copied into the work item; visits run on the render thread.
class ParticleVisitor : public PropertyVisitor
{
public:
    explicit ParticleVisitor(const Link* link = nullptr);
    float GetDelay() const override { return m_failures; }
    void Begin() override { m_failures = 0.0f; }
    float GetFailures() const { return m_failures; }
    std::int32_t GetLinkId() const { return m_linkId; }

protected:
    float m_failures = 0.0f;
    std::int32_t m_linkId = -1;
};

// Switches every Link of the visited layouts between the game time step (0) and the real one (1). Runs once.
class DtTypeParticleVisitor : public PropertyVisitor
{
public:
    explicit DtTypeParticleVisitor(std::int32_t useRealTime) : m_useRealTime(static_cast<std::uint8_t>(useRealTime)) {}
    bool VisitParticleSystemLayout(ParticleSystemLayout* layout) override;

private:
    std::uint8_t m_useRealTime;
};

// Asks the Link's layouts to restart (value 0 only resets the target scale). With markPending its construction,
// on the posting thread, suppresses the Link's alive check in one change of its flag word, and each visited
// layout lifts the suppression again. Runs once.
class RestartParticleVisitor : public PropertyVisitor
{
public:
    explicit RestartParticleVisitor(Link* link = nullptr, std::int32_t value = 1, bool markPending = true);
    bool VisitParticleSystemLayout(ParticleSystemLayout* layout) override;

private:
    Link* m_link;
    std::int32_t m_linkId;
    std::int32_t m_value;
    bool m_markPending;
};

// Counts the visited layouts and those without a state for the Link yet. Applied directly on the render thread.
class ParticleVisitor_CheckApplyAttachment : public ParticleVisitor
{
public:
    explicit ParticleVisitor_CheckApplyAttachment(const Link* link) : ParticleVisitor(link) {}
    bool VisitParticleSystemLayout(ParticleSystemLayout* layout) override;
    // True when no visited layout still lacks a state for the Link (also when none was visited).
    bool CanApply() const { return m_visited == 0 || m_missing == 0; }

private:
    std::int32_t m_missing = 0;
    std::int32_t m_visited = 0;
};

class ParticleVisitor_SetGlobalScale : public ParticleVisitor
{
public:
    ParticleVisitor_SetGlobalScale(const Link* link, float scale) : ParticleVisitor(link), m_scale(scale) {}
    bool VisitParticleSystemLayout(ParticleSystemLayout* layout) override;

private:
    float m_scale;
};

class SetLocalPosParticleVisitor : public ParticleVisitor
{
public:
    SetLocalPosParticleVisitor() = default;
    SetLocalPosParticleVisitor(const Link* link, const Math::LocalVector3& position)
        : ParticleVisitor(link), m_position(position)
    {
    }
    bool VisitParticleSystemLayout(ParticleSystemLayout* layout) override;

private:
    Math::LocalVector3 m_position;
};

// Fades the Link's particles out over the seconds; a fade asked while a restart is pending waits for it.
class FadeParticleVisitor : public ParticleVisitor
{
public:
    explicit FadeParticleVisitor(const Link* link = nullptr, float seconds = 0.0f)
        : ParticleVisitor(link), m_link(link), m_seconds(seconds)
    {
    }
    bool VisitParticleSystemLayout(ParticleSystemLayout* layout) override;

private:
    const Link* m_link;
    float m_seconds;
};
}
