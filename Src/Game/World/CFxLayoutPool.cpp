/*
 * Hands out particle effects by layout name and reuses finished ones instead of loading them
 * again. Acquire turns the name into an id, takes an idle instance of that id or creates an actor,
 * and the caller later passes the same id to Recycle, which hides the instance and files it for
 * reuse. Instances in use are not tracked here, so Clear and the destructor delete only idle ones.
 * Fades, scales and local positions are posted to the Link as visitors that hold a reference to
 * the effect's holder.
 */
#include "World/CFxLayoutPool.h"

#include <cstdio>

#include "Common/DebugOutput.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Particles/ParticleVisitors.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/CGameMotionActor.h"

namespace
{
// A particle visitor that keeps the effect's holder referenced while its work item waits, and visits nothing once
// the holder has died.
template <typename V>
class HeldVisitor : public QelRenderer::PropertyVisitor
{
public:
    HeldVisitor(IFxReferenceHolder& holder, const V& visitor) : m_holder(&holder), m_visitor(visitor)
    {
        m_holder->AddRef();
    }
    // Each copy takes its own reference because each destructor releases one. A copy made from a
    // temporary raises the count by two in all, and the temporary's end leaves one for the copy.
    // Declaring this also suppresses the implicit move, so moves come through here and stay
    // balanced.
    HeldVisitor(const HeldVisitor& other) : m_holder(other.m_holder), m_visitor(other.m_visitor)
    {
        m_holder->AddRef();
    }
    HeldVisitor& operator=(const HeldVisitor&) = delete;
    ~HeldVisitor() override { m_holder->Release(); }

    bool VisitParticleSystemLayout(QelRenderer::ParticleSystemLayout* layout) override
    {
        // The holder is tested at visit time, not when posting, since it can die in between. A
        // dead holder yields true without the layout being touched.
        return !m_holder->IsAlive() || m_visitor.VisitParticleSystemLayout(layout);
    }
    // A dead holder reports no delay, so its leftover item asks for no further wait.
    float GetDelay() const override { return m_holder->IsAlive() ? m_visitor.GetDelay() : 0.0f; }
    void Begin() override { m_visitor.Begin(); }
    void UpdateDelay(float elapsed) override { m_visitor.UpdateDelay(elapsed); }

private:
    IFxReferenceHolder* m_holder;
    V m_visitor;
};
}

CFxLayoutInstance::~CFxLayoutInstance()
{
    // The instance owns its actor, so deleting a pooled instance also removes its model.
    CGameMotionActor::Delete(m_actor);
}

std::uint32_t CFxLayoutInstance::GetLinkFlags() const
{
    const QelRenderer::Link* link = m_actor != nullptr ? m_actor->GetLink() : nullptr;
    // Zero can mean no actor, no Link, or a Link with no flags set.
    return link != nullptr ? link->GetFlags() : 0;
}

void CFxLayoutInstance::SetRotation(const Math::Quaternion& rotation)
{
    if (QelRenderer::Link* link = m_actor != nullptr ? m_actor->GetLink() : nullptr)
        link->SetRotation(rotation);
}

void CFxLayoutInstance::SetVisible(bool visible)
{
    if (m_actor != nullptr)
        m_actor->SetVisible(visible);
}

void CFxLayoutInstance::SetPosition(const Math::FixedVector3& position)
{
    if (QelRenderer::Link* link = m_actor != nullptr ? m_actor->GetLink() : nullptr)
        link->SetPosition(position);
}

void CFxLayoutInstance::RequestAliveCheck()
{
    if (QelRenderer::Link* link = m_actor != nullptr ? m_actor->GetLink() : nullptr)
        link->RequestAliveCheck();
}

void CFxLayoutInstance::PostFade(IFxReferenceHolder& holder, float seconds)
{
    QelRenderer::Link* link = m_actor != nullptr ? m_actor->GetLink() : nullptr;
    // The Link is both the target of the post and an argument of the visitor; the wrapper takes
    // its reference before the post is made, so the holder is already held when the work is
    // queued.
    PostLinkVisitor(link, HeldVisitor(holder, QelRenderer::FadeParticleVisitor(link, seconds)));
}

void CFxLayoutInstance::PostGlobalScale(IFxReferenceHolder& holder, float scale)
{
    QelRenderer::Link* link = m_actor != nullptr ? m_actor->GetLink() : nullptr;
    PostLinkVisitor(link, HeldVisitor(holder, QelRenderer::ParticleVisitor_SetGlobalScale(link, scale)));
}

void CFxLayoutInstance::PostLocalPos(IFxReferenceHolder& holder, const Math::LocalVector3& position)
{
    QelRenderer::Link* link = m_actor != nullptr ? m_actor->GetLink() : nullptr;
    PostLinkVisitor(link, HeldVisitor(holder, QelRenderer::SetLocalPosParticleVisitor(link, position)));
}

void CFxLayoutInstance::SetParticlesIgnorePause()
{
    if (m_actor != nullptr)
        m_actor->SetParticlesIgnorePause();
}

CFxLayoutPool::~CFxLayoutPool()
{
    Clear();
}

IFxInstance* CFxLayoutPool::Acquire(const char* layoutName, const Math::LocalVector3& position, std::int32_t& outId)
{
    // Set before anything can fail, so the caller has the id even when null is returned.
    outId = static_cast<std::int32_t>(QelRenderer::NameHash(layoutName != nullptr ? layoutName : ""));
    const Math::FixedVector3 at = Math::FixedVector3::FromLocal(position);
    auto idle = m_idle.find(outId);
    // A list stays in the map after its last instance is taken, so finding the id is not enough.
    if (idle != m_idle.end() && !idle->second.empty())
    {
        // Takes the most recently recycled instance, which leaves the rest of the list unmoved.
        CFxLayoutInstance* instance = idle->second.back();
        idle->second.pop_back();
        // Recycle left the instance hidden; it is moved and restarted before being shown, so the
        // old effect does not appear at its former place.
        instance->SetPosition(at);
        if (CGameMotionActor* actor = instance->GetActor())
        {
            actor->RestartParticles();
            actor->SetVisible(true);
        }
        return instance;
    }
    MotionActorDesc desc;
    // A layout named "smoke" becomes "3D/FX/smoke.layout"; a path too long for the buffer is cut
    // but still terminated.
    std::snprintf(desc.modelPath, sizeof(desc.modelPath), "3D/FX/%s.layout", layoutName != nullptr ? layoutName : "");
    desc.position = at;
    CGameMotionActor* actor = CGameMotionActor::Create(desc);
    if (actor == nullptr)
        return nullptr;
    // The new instance belongs to the caller until Recycle and is in no list before then.
    return new CFxLayoutInstance(actor);
}

void CFxLayoutPool::Recycle(std::int32_t id, IFxInstance* instance)
{
    if (instance == nullptr)
        return;
    // Every instance this pool hands out is one of its own.
    auto* own = static_cast<CFxLayoutInstance*>(instance);
    own->SetVisible(false);
    // The id must be the one Acquire gave, as it alone decides which layout name will get this
    // instance next. Hand each instance back once per Acquire: a second entry could give it to two
    // users.
    m_idle[id].push_back(own);
}

void CFxLayoutPool::Clear()
{
    for (auto& [id, instances] : m_idle)
    {
        for (auto it = instances.rbegin(); it != instances.rend(); ++it)
            delete *it;
    }
    // Empties the map along with the deleted pointers, so the pool can be used again after Clear.
    m_idle.clear();
}

std::size_t CFxLayoutPool::GetIdleCount(std::int32_t id) const
{
    const auto idle = m_idle.find(id);
    return idle != m_idle.end() ? idle->second.size() : 0;
}
