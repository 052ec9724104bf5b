#pragma once  // Src/Game/Battle/CActorFxManager.h
#include "StateMachine/CActor.h"
#include "World/FxLayoutPool.h"

#include "Common/CrtRandom.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CActorUnit;
class CMovableObject;
class DataSheet_Fx;
class DataSheet_FxPosition;
class DataSheet_Weapon;
namespace QelRenderer
{
class Link;
}

// A handle on a visual effect that detects a deleted one: the effect's serial number, never reused.
struct FxHandle
{
    std::uint32_t serial = 0;  // 0: none
    explicit operator bool() const { return serial != 0; }
};

// One visual effect (an effect layout's instance) on or around an actor. Owned by the battle's effect manager,
// which deletes it once it has ended and no render work holds it. Nothing in the simulation reads it. Main thread,
// but for the reference count.
class CFx final : public IFxReferenceHolder
{
public:
    enum class State : std::int32_t
    {
        Active = 1,
        Ended = 2,
        FadingOut = 3,
        Finished = 4,
    };

    CFx(IFxInstance* instance, std::int32_t instanceId, float fadeTime, bool persistent, std::uint32_t serial);

    bool IsAlive() const override { return m_state != State::Finished; }
    void AddRef() override { m_references.fetch_add(1); }
    void Release() override { m_references.fetch_sub(1); }

    // Fades the particles out over seconds; the effect is fading from now on.
    void Fade(float seconds);
    // Posts the scale when it differs from the one applied last.
    void SetGlobalScale(float scale, bool followScale);
    void SetLocalPos(const Math::LocalVector3& position);
    void SetPosition(const Math::LocalVector3& position);
    // [opt] the Link that carries the particles.
    QelRenderer::Link* GetLink() const;

    State GetState() const { return m_state; }
    void SetState(State state) { m_state = state; }
    IFxInstance* GetInstance() const { return m_instance; }
    std::int32_t GetInstanceId() const { return m_instanceId; }
    CMovableObject* GetOwner() const { return m_owner; }
    void SetOwner(CMovableObject* owner) { m_owner = owner; }
    const Math::LocalVector3& GetOffset() const { return m_offset; }
    void SetOffset(const Math::LocalVector3& offset) { m_offset = offset; }
    const Math::Quaternion& GetRotation() const { return m_rotation; }
    void SetRotation(const Math::Quaternion& rotation) { m_rotation = rotation; }
    bool IsTurned() const { return m_turned; }
    void SetTurned(bool turned) { m_turned = turned; }
    float GetScale() const { return m_scale; }
    float GetFadeTime() const { return m_fadeTime; }
    bool IsPersistent() const { return m_persistent; }
    bool FollowsScale() const { return m_followScale; }
    // Hung on a bone of the owner's model.
    bool IsBoneAttached() const { return m_boneAttached; }
    void SetBoneAttached(bool attached) { m_boneAttached = attached; }
    // [opt] the unit on whose bone the effect was hung at its creation, and whether that was done.
    CActorUnit* GetAttachedUnit() const { return m_attachedUnit; }
    bool IsAttachedToUnit() const { return m_attachedToUnit; }
    void SetAttachedUnit(CActorUnit* unit, bool attached)
    {
        m_attachedUnit = unit;
        m_attachedToUnit = attached;
    }
    std::int32_t GetReferences() const { return m_references.load(); }
    FxHandle GetHandle() const { return {m_serial}; }

private:
    IFxInstance* m_instance = nullptr;
    std::int32_t m_instanceId = -1;
    float m_scale = 1.0f;
    CMovableObject* m_owner = nullptr;
    bool m_boneAttached = false;
    CActorUnit* m_attachedUnit = nullptr;
    bool m_attachedToUnit = false;
    Math::LocalVector3 m_offset{};
    Math::Quaternion m_rotation{};
    bool m_turned = false;
    State m_state = State::Active;
    float m_fadeTime = 0.0f;  // seconds; 0: the stopper's time applies
    bool m_followScale = true;
    bool m_persistent = true;
    std::atomic<std::int32_t> m_references{0};
    std::uint32_t m_serial = 0;
};

// The battle's visual effects: starts them from layout names at positions or on objects, lets them follow their
// owners, fades and stops them, and deletes them once ended and free of render work. Without a layout pool (no
// render side) it makes nothing and every start returns null. Made by the battle at Init; main thread only.
class CActorFxManager : public CActor
{
public:
    // The orientation code's rotation; the identity for a code outside 0 to 7 (logged once).
    static Math::Quaternion GetOrientation(std::int32_t code);

    CActorFxManager() = default;
    ~CActorFxManager() override;

    bool Init() override;
    // Every effect finished and taken off the bones it hangs on, then, from the last to the first, deleted once free
    // of render work: while a work item holds one, empty frames are driven through the renderer owner (about ten
    // seconds at most). Without a renderer owner no work item can hold an effect, and nothing waits.
    void Clear() override;
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;

    // pool [opt, outlives the manager's effects].
    void SetLayoutPool(FxLayoutPool* pool) { m_pool = pool; }
    FxLayoutPool* GetLayoutPool() const { return m_pool; }

    // Null for an empty name or without a pool or instance. fxRecord, attachUnit [opt]. With link and attachUnit the
    // effect hangs on the unit's attachBone [opt] when the unit has a model (a child-list work item on its
    // equipment modifier, mode 2); otherwise its particles go 1.0 above the unit.
    CFx* CreateFx(const DataSheet_Fx* fxRecord, const Math::Quaternion& rotation, const char* layoutName,
                  std::int32_t orientationCode, bool link, const Math::LocalVector3& position, bool persistent,
                  CActorUnit* attachUnit, const char* attachBone = nullptr);
    // object [opt: null result without one]. A placement that names a Bone hangs the effect on that bone of the
    // object's model, at the placement's offset (mode 2 with "Link", else 1 when turned, else 0).
    CFx* StartFxOnObject(const DataSheet_Fx* fxRecord, const DataSheet_FxPosition& placement, CMovableObject* object,
                         bool persistent, CActorUnit* attachUnit);
    CFx* StartFxAt(const DataSheet_Fx* fxRecord, const DataSheet_FxPosition& placement,
                   const Math::LocalVector3& position, const Math::Quaternion& rotation, bool persistent,
                   CActorUnit* attachUnit);
    // The named layout on the object [opt: null without one], following it when follow is set.
    CFx* StartNamedFx(const char* layoutName, CMovableObject* object, bool follow, bool persistent);
    // One entry of the list (a CList of records) picked by the runtime rand (never the battle's generator), its
    // three placements started on the object, not persistent; the last one started. The draw is made whenever the
    // list is not empty, whatever becomes of the pictures (no pool, no object), so every peer draws alike; nothing
    // drawn here may reach the simulation.
    template <typename FxList>
    CFx* SpawnRandomHitFx(const FxList& list, CMovableObject* object)
    {
        if (list.Count() == 0)
            return nullptr;
        return StartHitFx(list.At(static_cast<std::uint32_t>(Common::CrtRand()) % list.Count()), object);
    }
    // A weapon's hit effects on the object: its projectile's "Hit Fxs" for a distance weapon (category 2) with a
    // projectile, else its own. weapon [opt].
    CFx* SpawnWeaponHitFx(const DataSheet_Weapon* weapon, CMovableObject* object);
    // The placements selected by placementMask (bit 0 "Fx 1" to bit 2 "Fx 3") of the visual-effect record named
    // recordName, read from the battle context's data sheets, started on the object, not persistent; the last one
    // started. Null without data sheets, record or object.
    CFx* StartRecordFx(const char* recordName, std::uint32_t placementMask, CMovableObject* object);
    // Nothing for an effect that is not listed, or not active or ended. The effect's own fade time wins over
    // fadeTime; 0 or less finishes it at once.
    void StopFx(CFx* effect, float fadeTime);
    void StopFx(FxHandle handle, float fadeTime) { StopFx(Find(handle), fadeTime); }
    // The object goes: the effects it owns are taken off the bones they hang on and have no owner from now on, and
    // every effect hung on the object's bones at its creation is taken off them and forgets it.
    void DetachOwner(const CMovableObject* object);

    // Null when the effect was deleted.
    CFx* Find(FxHandle handle) const;
    std::uint32_t NumFx() const { return static_cast<std::uint32_t>(m_effects.size()); }
    CFx* GetFx(std::uint32_t index) const { return m_effects[index]; }

private:
    void Delete(CFx* effect);
    // Takes the effect off every bone it hangs on; true when a work item was posted for it.
    bool DetachBones(CFx& effect);
    // The entry's three placements on the object, not persistent; entry [opt].
    CFx* StartHitFx(const DataSheet_Fx* entry, CMovableObject* object);

    std::vector<CFx*> m_effects;  // owned
    FxLayoutPool* m_pool = nullptr;
    std::uint32_t m_nextSerial = 1;
};

// The visual effects of the unit's battle; null without a unit or battle.
CActorFxManager* BattleFxOf(const CActorUnit* unit);
