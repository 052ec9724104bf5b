#pragma once  // Src/Game/World/FxLayoutPool.h
#include "Common/Math/FixedVector3.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

#include <cstdint>

class CGameMotionActor;

// What render work about a visual effect holds of it: the work item binds it (AddRef), lets it go (Release), and
// does nothing once it is no longer alive. Reference counts are interlocked: render threads call them.
class IFxReferenceHolder
{
public:
    virtual ~IFxReferenceHolder() = default;
    virtual bool IsAlive() const = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

// An instantiated effect layout, handed out by the layout pool: its scene Link's flags, placement and visibility,
// and the particle visitors posted to the render thread for it (each item binds the holder while it waits). The
// rendering side implements it; the battle only drives it. Main thread only.
class IFxInstance
{
public:
    // Link flags read by the battle: every particle system has died, unless one of the two emitting flags is set.
    static constexpr std::uint32_t LINK_PARTICLES_DEAD = 0x80000;
    static constexpr std::uint32_t LINK_EMITTING = 0x100000;
    static constexpr std::uint32_t LINK_EMITTING_CHILD = 0x200000;

    virtual ~IFxInstance() = default;
    virtual std::uint32_t GetLinkFlags() const = 0;
    virtual void SetRotation(const Math::Quaternion& rotation) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetPosition(const Math::FixedVector3& position) = 0;
    virtual void RequestAliveCheck() = 0;
    virtual void PostFade(IFxReferenceHolder& holder, float seconds) = 0;
    virtual void PostGlobalScale(IFxReferenceHolder& holder, float scale) = 0;
    virtual void PostLocalPos(IFxReferenceHolder& holder, const Math::LocalVector3& position) = 0;
    // The instance's particles step in real time from now on, so go on while the game is paused. Base: nothing.
    virtual void SetParticlesIgnorePause() {}
    // [opt] the instance's motion actor (its Link carries the particles); the instance owns it.
    virtual CGameMotionActor* GetMotionActor() const { return nullptr; }
};

// The world's pool of effect layout instances. Main thread only.
class FxLayoutPool
{
public:
    virtual ~FxLayoutPool() = default;
    // An instance of the named layout placed at position, with its id; null when the layout cannot be made.
    virtual IFxInstance* Acquire(const char* layoutName, const Math::LocalVector3& position, std::int32_t& outId) = 0;
    // Takes an instance back; it must no longer be used.
    virtual void Recycle(std::int32_t id, IFxInstance* instance) = 0;
};
