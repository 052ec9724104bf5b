#pragma once  // Src/Game/World/CFxLayoutPool.h
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "World/FxLayoutPool.h"

class CGameMotionActor;

// One effect layout instance: a motion actor of "3D/FX/<name>.layout" whose Link the battle drives. Owns the
// actor. Main thread.
class CFxLayoutInstance : public IFxInstance
{
public:
    explicit CFxLayoutInstance(CGameMotionActor* actor) : m_actor(actor) {}
    ~CFxLayoutInstance() override;
    CFxLayoutInstance(const CFxLayoutInstance&) = delete;
    CFxLayoutInstance& operator=(const CFxLayoutInstance&) = delete;

    std::uint32_t GetLinkFlags() const override;
    void SetRotation(const Math::Quaternion& rotation) override;
    void SetVisible(bool visible) override;
    void SetPosition(const Math::FixedVector3& position) override;
    void RequestAliveCheck() override;
    // Each posts a particle visitor over the Link that holds the holder while it waits and does nothing once the
    // holder is no longer alive.
    void PostFade(IFxReferenceHolder& holder, float seconds) override;
    void PostGlobalScale(IFxReferenceHolder& holder, float scale) override;
    void PostLocalPos(IFxReferenceHolder& holder, const Math::LocalVector3& position) override;
    void SetParticlesIgnorePause() override;

    CGameMotionActor* GetActor() const { return m_actor; }
    CGameMotionActor* GetMotionActor() const override { return m_actor; }

private:
    CGameMotionActor* m_actor;
};

// The world's pool of effect layout instances by the name hash of the layout: a name's idle instances are
// reused last first, shown and restarted. Main thread.
class CFxLayoutPool : public FxLayoutPool
{
public:
    ~CFxLayoutPool() override;

    // The last idle instance of the name moved to the position, or a new one made there; null when no actor can
    // be made. outId: the name's hash.
    IFxInstance* Acquire(const char* layoutName, const Math::LocalVector3& position, std::int32_t& outId) override;
    // Hides the instance and keeps it idle under the id. Null is ignored.
    void Recycle(std::int32_t id, IFxInstance* instance) override;
    // Releases every idle instance, the last of each name first.
    void Clear();
    std::size_t GetIdleCount(std::int32_t id) const;

private:
    std::map<std::int32_t, std::vector<CFxLayoutInstance*>> m_idle;
};
