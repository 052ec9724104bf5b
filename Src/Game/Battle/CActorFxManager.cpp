/*
 * Starts, moves, fades and deletes the battle's visual effects, each a CFx around an instance
 * taken from the layout pool. The start functions all end in CreateFx, which makes and lists the
 * effect; they differ in where it is placed and whether it gets an owner or a bone. Step takes an
 * effect through its states to its deletion, and Update makes it follow its owner. Bone changes
 * run later on the render thread, and each such work item holds a reference, so an effect is
 * deleted only when its count is zero.
 */
#include "Battle/CActorFxManager.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CMovableObject.h"
#include "Battle/Unit/CActorUnit.h"

#include "Common/CrtRandom.h"
#include "Common/DebugOutput.h"
#include "Common/Math/FixedVector3.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Weapon.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/BoneModifiers.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"

#include <algorithm>
#include <array>

namespace
{
// Seconds over which an effect that is not persistent fades out, counted from its creation.
constexpr float NOT_PERSISTENT_FADE = 16.0f;
constexpr std::int32_t DISTANCE_WEAPON = 2;  // a weapon category

// Entry 7 is not of unit length; it is kept as the layouts were made for it.
constexpr std::array<Math::Quaternion, 8> ORIENTATIONS = {{
    {0.0f, 0.0f, 0.0f, 1.0f},
    {0.0f, 0.0f, 0.0f, 1.0f},
    {0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, -0.5f},
    {0.0f, 0.0f, 0.0f, 1.0f},
    {0.5f, -0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, -0.5f, -0.5f},
    {0.0f, 0.0f, 0.0f, 0.707107f},
}};

constexpr std::uint32_t CLEAR_WAIT_TRIES = 2000;  // of 5 ms each
constexpr std::int32_t MODE_LINK = 2;
constexpr std::int32_t MODE_TURNED = 1;
constexpr std::int32_t MODE_PLAIN = 0;
constexpr std::uint8_t FOLLOWS_BONE = 0;  // the particle byte: the effect's Link itself follows the bone

// A record's text may be null; callers get a pointer they can read without a check.
const char* TextOf(const HeapText& text)
{
    return text != nullptr ? text.get() : "";
}

// A child-list visit that holds the effect while its work item waits. The add does nothing once the effect is no
// longer alive; the remove always takes the Link off, so that no list keeps a Link the pool hands out again.
template <typename V>
class HeldChildVisit final : public V
{
public:
    template <typename... A>
    HeldChildVisit(IFxReferenceHolder& holder, bool onlyWhileAlive, A&&... args)
        : V(std::forward<A>(args)...), m_holder(&holder), m_onlyWhileAlive(onlyWhileAlive)
    {
        m_holder->AddRef();
    }
    // Each copy takes a reference of its own, which its own destructor gives back. A default copy
    // would release one more than was added, and the effect could be deleted while an item still
    // needs it.
    HeldChildVisit(const HeldChildVisit& other)
        : V(other), m_holder(other.m_holder), m_onlyWhileAlive(other.m_onlyWhileAlive)
    {
        m_holder->AddRef();
    }
    HeldChildVisit& operator=(const HeldChildVisit&) = delete;
    ~HeldChildVisit() override { m_holder->Release(); }

    bool VisitHavokChildList(CHavokChildListModifier* modifier) override
    {
        // Tested when the item runs, not when it is posted, because the effect may have been
        // finished in between.
        if (m_onlyWhileAlive && !m_holder->IsAlive())
            return true;
        return V::VisitHavokChildList(modifier);
    }

private:
    IFxReferenceHolder* m_holder;
    bool m_onlyWhileAlive;
};

// False (nothing posted) without a modifier or render thread.
template <typename V>
bool PostChildVisit(CHavokChildListModifier* modifier, const V& visit)
{
    QelRenderer::RenderThread* thread = CurrentRenderThread();
    if (modifier == nullptr || thread == nullptr)
        return false;
    thread->PostWork(new QelRenderer::VisitorWorker<V, CHavokChildListModifier>(modifier, visit, nullptr));
    // True means posted, not done: the bone's child list changes only when the render thread
    // reaches the item.
    return true;
}

// Hangs the effect's Link on the bone of the target's model through its equipment modifier; false (nothing
// posted) without a model, modifier, Link, bone name or render thread.
bool AttachToBone(CFx& effect, const CMovableObject& target, const char* bone, const Math::LocalVector3& offset,
                  const Math::Quaternion& rotation, std::int32_t mode)
{
    QelRenderer::Link* link = effect.GetLink();
    if (target.GetModel() == nullptr || link == nullptr || bone == nullptr || bone[0] == '\0')
        return false;
    const float at[3] = {offset.x, offset.y, offset.z};
    const float turn[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
    return PostChildVisit(target.GetEquipmentModifier(),
                          HeldChildVisit<AddHavokChildVisitor>(effect, true, link, at, bone, mode, FOLLOWS_BONE, turn));
}

bool DetachFromBone(CFx& effect, const CMovableObject& target)
{
    QelRenderer::Link* link = effect.GetLink();
    if (target.GetModel() == nullptr || link == nullptr)
        return false;
    // The removal must run for a Finished effect too, since that is the state in which Step and
    // Clear take effects off their bones.
    return PostChildVisit(target.GetEquipmentModifier(), HeldChildVisit<RemoveHavokChildVisitor>(effect, false, link));
}
}

CActorFxManager* BattleFxOf(const CActorUnit* unit)
{
    CActorBattle* battle = unit != nullptr ? unit->GetBattle() : nullptr;
    return battle != nullptr ? battle->GetFxManager() : nullptr;
}

CFx::CFx(IFxInstance* instance, std::int32_t instanceId, float fadeTime, bool persistent, std::uint32_t serial)
    : m_instance(instance), m_instanceId(instanceId), m_fadeTime(fadeTime), m_persistent(persistent), m_serial(serial)
{
}

// Without an instance only the state changes; the next Step then counts the effect as ended and
// moves it on to Finished.
void CFx::Fade(float seconds)
{
    if (m_instance != nullptr)
        m_instance->PostFade(*this, seconds);
    m_state = State::FadingOut;
}

void CFx::SetGlobalScale(float scale, bool followScale)
{
    // Update calls this again and again, so the comparison keeps a steady scale from posting work
    // every time. The applied scale starts at 1.0, so an owner of scale 1.0 causes no post at all.
    if (scale == m_scale || m_instance == nullptr)
        return;
    m_scale = scale;
    m_followScale = followScale;
    m_instance->PostGlobalScale(*this, scale);
}

void CFx::SetLocalPos(const Math::LocalVector3& position)
{
    if (m_instance != nullptr)
        m_instance->PostLocalPos(*this, position);
}

// Null while the instance is missing or has no motion actor; AttachToBone and DetachFromBone then
// post nothing.
QelRenderer::Link* CFx::GetLink() const
{
    CGameMotionActor* actor = m_instance != nullptr ? m_instance->GetMotionActor() : nullptr;
    return actor != nullptr ? actor->GetLink() : nullptr;
}

void CFx::SetPosition(const Math::LocalVector3& position)
{
    if (m_instance != nullptr)
        m_instance->SetPosition(Math::FixedVector3::FromLocal(position));
}

Math::Quaternion CActorFxManager::GetOrientation(std::int32_t code)
{
    if (code < 0 || code >= static_cast<std::int32_t>(ORIENTATIONS.size()))
    {
        static bool logged = false;
        if (!logged)
        {
            logged = true;
            Common::DebugPrint("CActorFxManager: orientation code %d outside 0..7, identity used\n", code);
        }
        return Math::Quaternion{};
    }
    // Codes 0, 1 and 4 give the identity. Code 2, with all four parts 0.5, is a turn of 120
    // degrees about the diagonal (1, 1, 1), as the cosine of half the angle is 0.5.
    return ORIENTATIONS[static_cast<std::size_t>(code)];
}

CActorFxManager::~CActorFxManager()
{
    Clear();
}

bool CActorFxManager::Init()
{
    m_effects.clear();
    // Room for the first few effects, not a limit: the list grows past 8.
    m_effects.reserve(8);
    return true;
}

// Gives the instance back to the pool and frees the effect. The caller first makes sure that no
// work item holds it, and drops the pointer from the list itself: Step sets its place to null,
// Clear empties the whole list.
void CActorFxManager::Delete(CFx* effect)
{
    if (m_pool != nullptr && effect->GetInstance() != nullptr)
        m_pool->Recycle(effect->GetInstanceId(), effect->GetInstance());
    delete effect;
}

// Forgets the bones as it posts the removals, so a second call finds nothing to do and returns
// false. Step relies on this to know when a finished effect may be deleted.
bool CActorFxManager::DetachBones(CFx& effect)
{
    bool posted = false;
    if (effect.IsAttachedToUnit() && effect.GetAttachedUnit() != nullptr)
        posted = DetachFromBone(effect, *effect.GetAttachedUnit()) || posted;
    effect.SetAttachedUnit(nullptr, false);
    // The owner's bone is handled apart from the unit's, as an effect can hang on both. In both
    // places the call stands before the \"or\", so an earlier success cannot keep it from being
    // made.
    if (effect.IsBoneAttached() && effect.GetOwner() != nullptr)
        posted = DetachFromBone(effect, *effect.GetOwner()) || posted;
    effect.SetBoneAttached(false);
    return posted;
}

// A work item posted for an effect holds it until the render thread has run it, so an effect still held waits for
// the render thread's queues to drain before it goes.
void CActorFxManager::Clear()
{
    CActor::Clear();
    // All effects are finished and their removals posted before the first wait. Attach items still
    // queued then do nothing when they run, and the frames driven for one effect can also work off
    // the items of the others.
    for (CFx* effect : m_effects)
    {
        effect->SetState(CFx::State::Finished);
        DetachBones(*effect);
    }
    for (std::size_t i = m_effects.size(); i-- > 0;)
    {
        CFx* effect = m_effects[i];
        if (CRenderer* renderer = GetCurrentRenderer(); renderer != nullptr && effect->GetReferences() > 0)
            renderer->DriveEmptyFrames([effect] { return effect->GetReferences() > 0; }, CLEAR_WAIT_TRIES, nullptr);
        if (effect->GetReferences() > 0)
        {
            // A work item still holds it and will release it: the effect is left to it (a leak, not a dangling
            // reference); its instance goes back, which the item reaches only through its checked Link.
            Common::DebugPrint("CActorFxManager: an effect is still held by render work after the wait; left\n");
            if (m_pool != nullptr && effect->GetInstance() != nullptr)
                m_pool->Recycle(effect->GetInstanceId(), effect->GetInstance());
            continue;
        }
        Delete(effect);
    }
    // Also drops the pointers to effects that were left to their work items, so no later step
    // touches them.
    m_effects.clear();
}

CFx* CActorFxManager::CreateFx(const DataSheet_Fx* fxRecord, const Math::Quaternion& rotation, const char* layoutName,
                               std::int32_t orientationCode, bool link, const Math::LocalVector3& position,
                               bool persistent, CActorUnit* attachUnit, const char* attachBone)
{
    if (layoutName == nullptr || layoutName[0] == '\0' || m_pool == nullptr)
        return nullptr;
    std::int32_t instanceId = -1;
    // The id comes back with the instance and is kept in the effect, because Recycle needs both.
    IFxInstance* instance = m_pool->Acquire(layoutName, position, instanceId);
    if (instance == nullptr)
        return nullptr;
    if (link)
    {
        // The owner's first update places it.
        instance->SetRotation(Math::Quaternion{});
        instance->SetVisible(false);
    }
    else
    {
        instance->SetRotation(rotation);
    }
    // Without a record the effect's own fade time is 0, which leaves the choice to the caller of
    // StopFx. Serials start at 1, as 0 means no effect.
    auto* effect = new CFx(instance, instanceId, fxRecord != nullptr ? fxRecord->m_fadeOut : 0.0f, persistent,
                           m_nextSerial++);
    // Only code 1 counts as not turned. Codes 0 and 4 give the same identity rotation, yet
    // StartFxOnObject hangs their effects with mode 1 unless the placement is linked.
    effect->SetTurned(orientationCode != 1);
    effect->SetRotation(GetOrientation(orientationCode));
    m_effects.push_back(effect);
    // The fade starts at once, so the effect comes to its end without being stopped. As it is
    // already FadingOut, a later StopFx leaves it alone.
    if (!persistent)
        effect->Fade(NOT_PERSISTENT_FADE);
    // The unit is remembered only when the attach item was posted, so that DetachBones later posts
    // a removal only for an effect that was hung.
    if (link && attachUnit != nullptr)
    {
        if (AttachToBone(*effect, *attachUnit, attachBone, {}, Math::Quaternion{}, MODE_LINK))
            effect->SetAttachedUnit(attachUnit, true);
        else
            effect->SetLocalPos(attachUnit->GetPosition().Add({0.0f, 0.0f, 1.0f}));
    }
    return effect;
}

CFx* CActorFxManager::StartFxOnObject(const DataSheet_Fx* fxRecord, const DataSheet_FxPosition& placement,
                                      CMovableObject* object, bool persistent, CActorUnit* attachUnit)
{
    if (object == nullptr)
        return nullptr;
    const Math::LocalVector3 offset{placement.m_xOffset, placement.m_yOffset, placement.m_zOffset};
    // The offset is added along the world axes: for an object at (10, 5, 0) and an offset of (0,
    // 0, 2) the effect starts at (10, 5, 2), whichever way the object faces.
    CFx* effect = CreateFx(fxRecord, object->GetOrientation(), TextOf(placement.m_layout), placement.m_orientation,
                           placement.m_link, object->GetPosition().Add(offset), persistent, attachUnit,
                           TextOf(placement.m_linkBone));
    if (effect == nullptr)
        return nullptr;
    effect->SetOffset(offset);
    effect->SetOwner(object);
    const std::int32_t mode = placement.m_link ? MODE_LINK : effect->IsTurned() ? MODE_TURNED : MODE_PLAIN;
    // If nothing could be posted, the flag stays false and Update moves the effect with the object
    // instead.
    if (AttachToBone(*effect, *object, TextOf(placement.m_bone), offset, effect->GetRotation(), mode))
        effect->SetBoneAttached(true);
    return effect;
}

// Sets no owner, so Update passes over the effect: it stays where it was started unless it hangs
// on a bone of attachUnit.
CFx* CActorFxManager::StartFxAt(const DataSheet_Fx* fxRecord, const DataSheet_FxPosition& placement,
                                const Math::LocalVector3& position, const Math::Quaternion& rotation, bool persistent,
                                CActorUnit* attachUnit)
{
    return CreateFx(fxRecord, rotation, TextOf(placement.m_layout), placement.m_orientation, placement.m_link,
                    position, persistent, attachUnit, TextOf(placement.m_linkBone));
}

CFx* CActorFxManager::StartNamedFx(const char* layoutName, CMovableObject* object, bool follow, bool persistent)
{
    if (object == nullptr)
        return nullptr;
    CFx* effect = CreateFx(nullptr, object->GetOrientation(), layoutName, 1, false, object->GetPosition(), persistent,
                           nullptr, "Bip01 L Hand");
    // Without follow the effect has no owner, so it stays where it started and DetachOwner does
    // not concern it.
    if (effect != nullptr && follow)
        effect->SetOwner(object);
    return effect;
}

CFx* CActorFxManager::StartHitFx(const DataSheet_Fx* entry, CMovableObject* object)
{
    if (entry == nullptr)
        return nullptr;
    CFx* last = nullptr;
    // A placement that makes no effect, for example for want of a layout name, leaves the result
    // as it was: when only the first one starts, that one is returned.
    for (const DataSheet_FxPosition* placement : {&entry->m_fx1, &entry->m_fx2, &entry->m_fx3})
        if (CFx* effect = StartFxOnObject(entry, *placement, object, false, nullptr))
            last = effect;
    return last;
}

CFx* CActorFxManager::SpawnWeaponHitFx(const DataSheet_Weapon* weapon, CMovableObject* object)
{
    if (weapon == nullptr)
        return nullptr;
    if (weapon->m_weaponCat == DISTANCE_WEAPON && weapon->m_projectile != nullptr)
        return SpawnRandomHitFx(weapon->m_projectile->m_hitFxs, object);
    return SpawnRandomHitFx(weapon->m_hitFxs, object);
}

CFx* CActorFxManager::StartRecordFx(const char* recordName, std::uint32_t placementMask, CMovableObject* object)
{
    CDataSheetManager* sheets = GetBattleContext().sheets;
    const DataSheet_Fx* record = sheets != nullptr ? sheets->GetDataSheet<DataSheet_Fx>(recordName) : nullptr;
    if (record == nullptr || object == nullptr)
        return nullptr;
    CFx* last = nullptr;
    const DataSheet_FxPosition* placements[] = {&record->m_fx1, &record->m_fx2, &record->m_fx3};
    // A mask of 5 (bits 0 and 2) starts m_fx1 and m_fx3 and returns the one from m_fx3 if it could
    // be made.
    for (std::uint32_t i = 0; i < 3; ++i)
        if ((placementMask & (1u << i)) != 0)
            if (CFx* effect = StartFxOnObject(record, *placements[i], object, false, nullptr))
                last = effect;
    return last;
}

void CActorFxManager::StopFx(CFx* effect, float fadeTime)
{
    if (effect == nullptr || (effect->GetState() != CFx::State::Active && effect->GetState() != CFx::State::Ended) ||
        std::find(m_effects.begin(), m_effects.end(), effect) == m_effects.end())
        return;
    // An own time of 2 beats a requested 0: the effect then fades for 2 seconds instead of
    // finishing at once.
    if (effect->GetFadeTime() != 0.0f)
        fadeTime = effect->GetFadeTime();
    if (fadeTime <= 0.0f)
        effect->SetState(CFx::State::Finished);
    else if (effect->GetInstance() != nullptr)
        effect->Fade(fadeTime);
}

// To be called while the object still exists, because the removals are posted through its
// equipment modifier. The effects themselves stay listed and play on.
void CActorFxManager::DetachOwner(const CMovableObject* object)
{
    if (object == nullptr)
        return;
    for (CFx* effect : m_effects)
    {
        if (effect->GetOwner() == object)
        {
            // Must come before the owner is cleared: DetachBones reaches the bone through the
            // owner.
            DetachBones(*effect);
            effect->SetOwner(nullptr);
        }
        else if (effect->GetAttachedUnit() == object)
        {
            // Hung on the object's bone while another object (or none) owns it.
            if (effect->IsAttachedToUnit())
                DetachFromBone(*effect, *object);
            effect->SetAttachedUnit(nullptr, false);
        }
    }
}

CFx* CActorFxManager::Find(FxHandle handle) const
{
    if (!handle)
        return nullptr;
    // Serials are compared, not addresses, since a new effect may be given the address of a
    // deleted one.
    for (CFx* effect : m_effects)
        if (effect->GetHandle().serial == handle.serial)
            return effect;
    return nullptr;
}

bool CActorFxManager::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    // Taken by reference so that a deleted effect's place can be set to null; the list is closed
    // up only after this loop.
    for (CFx*& effect : m_effects)
    {
        IFxInstance* instance = effect->GetInstance();
        const std::uint32_t flags = instance != nullptr ? instance->GetLinkFlags() : 0u;
        // Dead particles alone are not the end: while the Link or a child of it still emits, more
        // can appear.
        const bool ended = instance == nullptr ||
                           ((flags & IFxInstance::LINK_PARTICLES_DEAD) != 0 &&
                            (flags & (IFxInstance::LINK_EMITTING | IFxInstance::LINK_EMITTING_CHILD)) == 0);
        switch (effect->GetState())
        {
        case CFx::State::Active:
        case CFx::State::FadingOut:
            // An Active effect becomes Ended and waits to be stopped, while a fading one goes on
            // to Finished. A missing instance counts as ended, so the branch below can use the
            // pointer without a test.
            if (ended)
                effect->SetState(effect->GetState() == CFx::State::Active ? CFx::State::Ended : CFx::State::Finished);
            else if (effect->GetReferences() == 0)
                instance->RequestAliveCheck();
            break;
        case CFx::State::Finished:
            // Taking it off its bones posts items that hold it: it goes on a later step, once they have run.
            if (effect->GetReferences() == 0 && !DetachBones(*effect))
            {
                Delete(effect);
                effect = nullptr;
            }
            break;
        // Its particles are gone, but nobody has stopped it: it stays listed, and handles to it
        // stay good, until StopFx or Clear.
        case CFx::State::Ended:
            break;
        }
    }
    // Each emptied place takes the last effect: the order does not matter to anyone.
    for (std::size_t i = 0; i < m_effects.size();)
    {
        if (m_effects[i] == nullptr)
        {
            // The index stays put, because the effect moved here may be null as well: from A,
            // null, C, null the first pass leaves A, null, C and the second A, C.
            m_effects[i] = m_effects.back();
            m_effects.pop_back();
        }
        else
        {
            ++i;
        }
    }
    return true;
}

bool CActorFxManager::Update(const Common::Dt& dt)
{
    if (!CActor::Update(dt))
        return true;
    for (CFx* effect : m_effects)
    {
        CMovableObject* owner = effect->GetOwner();
        if (owner == nullptr || effect->GetState() == CFx::State::Finished || effect->GetInstance() == nullptr)
            continue;
        const bool hidden = owner->IsHiddenInFog();
        // Also shows an effect that CreateFx started hidden, once its owner is out of the fog.
        if (!effect->IsAttachedToUnit())
            effect->GetInstance()->SetVisible(!hidden);
        // Without a model there is no scale to take over, and the effect keeps the one it has.
        const QelRenderer::Link* model = owner->GetModelLink();
        if (!effect->IsBoneAttached() && model != nullptr && effect->FollowsScale())
            effect->SetGlobalScale(model->GetScale(), true);
        // A bone carries the effect while its owner is seen.
        if (!effect->IsBoneAttached() || hidden)
            effect->SetPosition(owner->GetPosition());
    }
    return true;
}
