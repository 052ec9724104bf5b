/*
 * Builds a drawable actor from a description, follows its loads over several frames and takes it
 * apart again. Create runs Init, which loads a model or builds a debug shape, then puts the actor
 * on an intrusive list headed by one global pointer. UpdateLoading walks that list; when an
 * actor's two queries are finished, Update builds the attachment children, marks an animated actor
 * ready and unlists it. Changes to draw items are posted to the render thread or sent as visitors,
 * while Link placement and visibility are set directly. Release undoes it all and also serves
 * actors whose Init failed.
 */
#include "Rendering/CGameMotionActor.h"

#include <algorithm>
#include <cstring>

#include "Common/DebugOutput.h"
#include "Common/Math/BoundingVolumes.h"
#include "Common/Math/Quaternion.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Particles/ParticleVisitors.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/BoneModifiers.h"
#include "Rendering/CMotionActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"

namespace
{
constexpr std::int32_t FORMAT_FLOAT = 114;

// Taken before it is incremented: the process's first actor has 1 in its low 24 bits.
std::int32_t g_actorCounter = 1;
// Head of the loading list, chained through m_older and m_newer. No lock guards it, so it must
// stay on one thread.
CGameMotionActor* g_newestLoading = nullptr;

// Borrowed pointers to the current renderer's parts, looked up afresh for each use rather than
// kept by an actor. Each one may be null: without a renderer all three are, without a world the
// octree and bucket are.
struct RenderScene
{
    QelRenderer::RenderThread* thread = nullptr;
    QelRenderer::LOctreeRoot* octree = nullptr;
    QelRenderer::Bucket* bucket = nullptr;
};

RenderScene CurrentScene()
{
    RenderScene scene;
    CRenderer* renderer = GetCurrentRenderer();
    if (renderer == nullptr)
        return scene;
    scene.thread = renderer->GetRenderThread();
    if (IRenderWorld* world = renderer->GetWorld())
    {
        scene.octree = world->GetOctree();
        scene.bucket = world->GetBucket();
    }
    return scene;
}

QelRenderer::CAnimManager* CurrentAnimManager()
{
    CRenderer* renderer = GetCurrentRenderer();
    return renderer != nullptr ? renderer->GetAnimManager() : nullptr;
}

// Takes the pointer by reference so the member itself becomes null, which is what IsLoading and a
// second Release rely on.
void DeleteQuery(QelRenderer::spQuery*& handle)
{
    delete handle;
    handle = nullptr;
}

// A handle without query, or whose query is done, goes; true while it stays.
bool KeepPending(QelRenderer::spQuery*& handle)
{
    if (handle == nullptr)
        return false;
    if (handle->Get() == nullptr || handle->GetStatus() == QelRenderer::QueryBase::STATUS_DONE)
    {
        DeleteQuery(handle);
        return false;
    }
    return true;
}

// Copies the bytes because user data comes as a plain byte pointer, and reading it through a float
// pointer would assume alignment and break aliasing rules.
float ReadFloat(const std::uint8_t* bytes)
{
    float value = 0.0f;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}
}

// The id joins the counter in the low 24 bits with the scene index above them: the first actor in
// scene 2 gets 1 | (2 << 24) = 33554433. Both queries are made here, before it is known whether
// either will be used; KeepPending discards one that stayed empty.
CGameMotionActor::CGameMotionActor() : m_id(g_actorCounter++)
{
    m_modelQuery = new QelRenderer::spQuery();
    m_animationQuery = new QelRenderer::spQuery();
    const RenderScene scene = CurrentScene();
    const std::int32_t sceneIndex = scene.octree != nullptr ? scene.octree->GetSceneIndex() : 0;
    m_id |= static_cast<std::int32_t>(static_cast<std::uint32_t>(sceneIndex) << SCENE_SHIFT);
}

CGameMotionActor::~CGameMotionActor()
{
    Release();
}

// Listing comes last, so a failed actor never enters the list and its destructor has only the
// parts Init managed to make to let go of.
CGameMotionActor* CGameMotionActor::Create(const MotionActorDesc& desc)
{
    auto* actor = new CGameMotionActor();
    if (!actor->Init(desc))
    {
        delete actor;
        return nullptr;
    }
    actor->PushToList();
    return actor;
}

void CGameMotionActor::Delete(CGameMotionActor* actor)
{
    delete actor;
}

bool CGameMotionActor::HasRenderScene()
{
    const RenderScene scene = CurrentScene();
    return scene.thread != nullptr && scene.octree != nullptr && scene.bucket != nullptr;
}

bool CGameMotionActor::Init(const MotionActorDesc& desc)
{
    // Copied before the checks, because the messages below and the later steps, some of them
    // frames away, read m_desc and not the caller's description.
    m_desc.CopyFrom(desc);
    const RenderScene scene = CurrentScene();
    if (scene.thread == nullptr || scene.octree == nullptr || scene.bucket == nullptr)
    {
        Common::DebugPrint("CGameMotionActor: \"%s\" needs a world with its octree and a render thread\n",
                           m_desc.name);
        return false;
    }
    if (m_desc.kind == MotionActorDesc::KIND_MODEL)
        InitModel();
    else
        InitDebugShape();
    // Only a missing Link counts as failure. An actor whose animation, material or attachment
    // could not be set up is still returned, without that part.
    return m_link != nullptr;
}

void CGameMotionActor::InitModel()
{
    const RenderScene scene = CurrentScene();
    // The Link is usable at once for placing and for posting modifiers, while m_modelQuery tells
    // Update when the load behind it is done.
    m_link = scene.octree->LoadLink(*scene.bucket, m_desc.modelPath, *m_modelQuery, m_id, nullptr,
                                    m_desc.boneChildren);
    if (m_link == nullptr)
    {
        Common::DebugPrint("CGameMotionActor: no Link for %s\n", m_desc.modelPath);
        return;
    }
    m_link->SetPosition(m_desc.position);
    m_link->SetRotation(Math::Quaternion());
    if (m_desc.animated != 0)
    {
        m_motionActor = new CMotionActor(this, m_link);
        if (scene.thread->LoadAnimatedActor(m_desc.animationPath, m_link, m_motionActor, *m_animationQuery) ==
            nullptr)
        {
            Common::DebugPrint("CGameMotionActor: %s cannot be registered for animation\n", m_desc.animationPath);
            // Registration is what hands the motion actor to the animation manager. It failed, so
            // the object is still owned here, and leaving m_motionActor null keeps the actor from
            // ever becoming ready.
            delete m_motionActor;
            m_motionActor = nullptr;
        }
    }
    // The three cases exclude one another, in this order: an army painter actor is not attached to
    // a parent here even if attachToParent is set, and the plain outline material is made only
    // when neither applies.
    if (m_desc.armyPainter != 0)
    {
        static const char* const NAMES[] = {"OUTLINE_COLOR", "PAINTCOLOR10", "PAINTCOLOR11", "PAINTCOLOR20",
                                            "PAINTCOLOR21",  "PAINTCOLOR30", "PAINTCOLOR31", "HOVER_HIGHLIGHT",
                                            "PETRIFY"};
        static const std::int32_t FORMATS[] = {QelRenderer::FORMAT_FLOAT3, QelRenderer::FORMAT_FLOAT3,
                                               QelRenderer::FORMAT_FLOAT3, QelRenderer::FORMAT_FLOAT3,
                                               QelRenderer::FORMAT_FLOAT3, QelRenderer::FORMAT_FLOAT3,
                                               QelRenderer::FORMAT_FLOAT3, FORMAT_FLOAT,
                                               FORMAT_FLOAT};
        if (QelRenderer::Material* material = AttachOwnMaterial(NAMES, FORMATS, 9))
        {
            // The index is shifted by one because NAMES starts with OUTLINE_COLOR: colour 0 goes
            // to PAINTCOLOR10, colour 1 to PAINTCOLOR11.
            for (std::size_t i = 0; i < MotionActorDesc::PAINT_COLOURS; ++i)
                material->SetParameter(NAMES[i + 1], m_desc.paintColours[i], 1, 0, sizeof(m_desc.paintColours[i]));
        }
        // Until the army painter's mode is on, its items stay out of the forward passes.
        UpdateRenderStep("ArmyPainter", this, FORWARD_STEPS, 0);
    }
    else if (m_desc.attachToParent != 0)
        AttachToParent();
    else if (m_desc.outline != 0)
    {
        static const char* const NAMES[] = {"OUTLINE_COLOR"};
        static const std::int32_t FORMATS[] = {QelRenderer::FORMAT_FLOAT3};
        AttachOwnMaterial(NAMES, FORMATS, 1);
    }
    if (m_desc.realTimeParticles != 0)
        SetParticlesIgnorePause();
}

// Declares the parameters, takes the actor's one reference in m_material and gives starting values
// before anything is posted. With attach false the material is only made, for a caller that hands
// it over itself, as AttachToParent does.
QelRenderer::Material* CGameMotionActor::AttachOwnMaterial(const char* const* names, const std::int32_t* formats,
                                                           std::uint32_t count, bool attach)
{
    // As long as the longest list passed in, the army painter's nine names. A longer list would be
    // cut to nine without a message, so raise this together with the names.
    constexpr std::uint32_t MOST = 9;
    QelRenderer::InputElementDesc declaration[MOST];
    count = std::min(count, MOST);
    for (std::uint32_t i = 0; i < count; ++i)
        declaration[i] = QelRenderer::InputElementDesc::Make(names[i], formats[i]);
    QelRenderer::Material* material = QelRenderer::NewMaterial();
    if (material == nullptr || !material->DeclareParameters(declaration, count))
    {
        Common::DebugPrint("CGameMotionActor: no material for \"%s\"\n", m_desc.name);
        if (material != nullptr)
        {
            // Nobody holds this material yet, so one reference is taken and dropped to let the
            // reference count dispose of it.
            material->AddRef();
            material->Release();
        }
        return nullptr;
    }
    material->AddRef();
    m_material = material;
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const float zero = 0.0f;
    material->SetParameter("OUTLINE_COLOR", white, 1, 0, sizeof(white));
    material->SetParameter("HOVER_HIGHLIGHT", &zero, 1, 0, sizeof(zero));
    material->SetParameter("PETRIFY", &zero, 1, 0, sizeof(zero));
    if (attach)
    {
        const RenderScene scene = CurrentScene();
        scene.thread->PostAttachLinkPropertyModifier(m_link, material, scene.bucket, nullptr, nullptr, false, false,
                                                     false);
    }
    return material;
}

// The weapon's draw entries join the parent's Link: the bone matrix and the highlight reach every entry but the
// trail's, the trail modifier only the "WeaponTrail" entries. The material also holds the rim colour of the outline
// step (white until set), so a colour set on the holder's Link reaches the weapons' rims too.
void CGameMotionActor::AttachToParent()
{
    static const char* const NAMES[] = {"HOVER_HIGHLIGHT", "OUTLINE_COLOR"};
    static const std::int32_t FORMATS[] = {FORMAT_FLOAT, QelRenderer::FORMAT_FLOAT3};
    // Not attached to the weapon's own Link: the material travels in the modifiers array below and
    // is applied as the entries join the parent.
    AttachOwnMaterial(NAMES, FORMATS, 2, false);
    QelRenderer::CAnimManager* manager = CurrentAnimManager();
    m_attachment = NewHavokAttachmentModifier();
    m_trail = NewTrailModifier();
    const RenderScene scene = CurrentScene();
    if (m_attachment == nullptr || m_trail == nullptr || m_material == nullptr)
    {
        Common::DebugPrint("CGameMotionActor: the attachment of \"%s\" cannot be made\n", m_desc.name);
        return;
    }
    m_attachment->AddRef();
    m_attachment->Bind(manager, m_desc.boneName);
    m_trail->AddRef();
    m_trail->Bind(manager, m_desc.boneName);
    QelRenderer::TextureDesc texture;
    texture.SetPath("3D/Textures/FX/WeaponTrails/Trail_Speed_ADD.tga");
    texture.SetName("DIFFUSE");
    m_trail->SetTexture(scene.bucket->GetTexture(texture));
    // The parent's Link must exist by now, since nothing retries later. Without it the weapon
    // keeps its own Link, unattached, and Init still succeeds.
    QelRenderer::Link* parent = m_desc.parent != nullptr ? m_desc.parent->GetLink() : nullptr;
    if (parent == nullptr)
    {
        Common::DebugPrint("CGameMotionActor: \"%s\" has no parent Link to attach to\n", m_desc.name);
        return;
    }
    QelRenderer::PropertyModifier* const modifiers[3] = {m_attachment, m_material, m_trail};
    scene.thread->PostAttachLinkToLink(m_link, parent, m_desc.attachOption != 0, modifiers, 3,
                                       m_desc.hasPrefix != 0 ? m_desc.prefix : nullptr, scene.bucket, scene.octree,
                                       FilterAttachModifier,
                                       [](QelRenderer::Node& entry, std::uint32_t& clear, std::uint32_t& set)
                                       { GetAttachStepMasks(entry, clear, set); });
}

// Nothing is loaded here, so both queries stay empty and the first Update drops them and takes the
// shape off the loading list.
void CGameMotionActor::InitDebugShape()
{
    const RenderScene scene = CurrentScene();
    QelRenderer::DrawGeometry* draw = CreateDebugShape(m_desc);
    m_link = draw != nullptr ? scene.octree->CreateLink() : nullptr;
    if (m_link == nullptr)
    {
        Common::DebugPrint("CGameMotionActor: no debug shape of kind %d\n", static_cast<int>(m_desc.kind));
        return;
    }
    m_link->SetPosition(m_desc.position);
    m_link->SetScale(1.0f);
    QelRenderer::Node entry;
    entry.drawGeometry = draw;
    // One lock covers both calls, so no other holder of the octree's lock sees the Link with its
    // entry added but its placement not yet updated.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*scene.octree);
    m_link->AddDrawEntry(entry);
    scene.octree->UpdateLinkPlacement(m_link);
}

// Puts the actor at the newest end. It must not be listed already, since its old neighbours would
// keep pointing at it.
void CGameMotionActor::PushToList()
{
    m_older = g_newestLoading;
    m_newer = nullptr;
    if (g_newestLoading != nullptr)
        g_newestLoading->m_newer = this;
    g_newestLoading = this;
}

void CGameMotionActor::Unlist()
{
    if (!IsListed())
        return;
    // Without a newer neighbour the actor is the head, so the head moves on. Taking B out of C, B,
    // A (newest first) sets C's older to A and A's newer to C.
    if (m_newer != nullptr)
        m_newer->m_older = m_older;
    else
        g_newestLoading = m_older;
    if (m_older != nullptr)
        m_older->m_newer = m_newer;
    m_newer = nullptr;
    m_older = nullptr;
}

bool CGameMotionActor::IsListed() const
{
    // The head test is needed for an actor alone in the list, which has no neighbour on either
    // side.
    return g_newestLoading == this || m_newer != nullptr || m_older != nullptr;
}

CGameMotionActor* CGameMotionActor::GetNewestLoading()
{
    return g_newestLoading;
}

void CGameMotionActor::UpdateLoading()
{
    CGameMotionActor* actor = g_newestLoading;
    while (actor != nullptr)
    {
        CGameMotionActor* older = actor->m_older;  // Update may unlist the actor
        actor->Update();
        actor = older;
    }
}

bool CGameMotionActor::Update()
{
    // Both results are taken before the test, so a finished animation query is dropped even while
    // the model is still loading.
    const bool modelPending = KeepPending(m_modelQuery);
    const bool animationPending = KeepPending(m_animationQuery);
    if (modelPending || animationPending)
        return true;
    // Runs once per actor only because Unlist below ends the updates. Calling Update on an actor
    // that has left the list would build the children again.
    BuildAttachmentChildren();
    if (m_motionActor != nullptr)
        m_ready = 1;
    Unlist();
    return true;
}

// The list's count comes from the model file: the whole list must fit the slot and every name end inside its
// field, or no child is made at all.
void CGameMotionActor::BuildAttachmentChildren()
{
    // Reads the count first, then asks for the slot again at the full size, and checks every name
    // before it makes a child. A bad list therefore yields nothing, while a child that merely
    // fails to load is skipped alone. Children either follow the actor as Links of their own
    // (boneChildren) or are merged into its Link.
    if (m_link == nullptr)
        return;
    const std::uint8_t* head = m_link->GetUserData(ATTACHMENT_SLOT, 4);
    if (head == nullptr)
        return;
    std::uint32_t count = 0;
    std::memcpy(&count, head, sizeof(count));
    // Worked out in 64 bits because the count is file data and the product could wrap in 32. Three
    // entries need 4 + 3 * 284 = 856 bytes.
    const std::uint64_t size = 4 + static_cast<std::uint64_t>(count) * ATTACHMENT_ENTRY_SIZE;
    const std::uint8_t* list =
        size <= 0xFFFFFFFFu ? m_link->GetUserData(ATTACHMENT_SLOT, static_cast<std::uint32_t>(size)) : nullptr;
    if (list == nullptr)
    {
        Common::DebugPrint("CGameMotionActor: %s lists %u attachments, more than its slot holds; none made\n",
                           m_desc.modelPath, count);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::uint8_t* name = list + 4 + i * ATTACHMENT_ENTRY_SIZE + ATTACHMENT_NAME_OFFSET;
        // The name is later used as a C string, so its terminator must lie within its 256 bytes or
        // reading would run into the next entry or past the list.
        if (std::memchr(name, '\0', ATTACHMENT_NAME_SIZE) == nullptr)
        {
            Common::DebugPrint("CGameMotionActor: attachment %u of %s has an unterminated name; none made\n", i,
                               m_desc.modelPath);
            return;
        }
    }
    const RenderScene scene = CurrentScene();
    if (scene.octree == nullptr || scene.bucket == nullptr || scene.thread == nullptr)
        return;
    if (m_desc.boneChildren != 0 && m_childList == nullptr)
    {
        m_childList = NewHavokChildListModifier();
        if (m_childList == nullptr)
            return;
        m_childList->AddRef();
        m_childList->Bind(CurrentAnimManager());
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // An entry holds three floats of offset at 0, four of rotation at 12 and the file name at
        // 28; 28 + 256 makes the stride of 284.
        const std::uint8_t* entry = list + 4 + i * ATTACHMENT_ENTRY_SIZE;
        const Math::LocalVector3 offset{ReadFloat(entry), ReadFloat(entry + 4), ReadFloat(entry + 8)};
        Math::Quaternion rotation;
        rotation.x = ReadFloat(entry + 12);
        rotation.y = ReadFloat(entry + 16);
        rotation.z = ReadFloat(entry + 20);
        rotation.w = ReadFloat(entry + 24);
        const char* file = reinterpret_cast<const char*>(entry + ATTACHMENT_NAME_OFFSET);
        // Local to this pass: the children's loads are not followed, so the actor can become ready
        // before they have finished.
        QelRenderer::spQuery loaded;
        QelRenderer::Link* child = scene.octree->LoadLink(*scene.bucket, file, loaded, -1);
        if (child == nullptr)
        {
            Common::DebugPrint("CGameMotionActor: attachment %s of %s cannot be loaded\n", file, m_desc.modelPath);
            continue;
        }
        if (m_desc.boneChildren != 0)
        {
            // A child of its own beside the actor: placed at the actor's Link plus the offset, turned as it.
            Math::FixedVector3 position = m_link->GetPosition();
            position.AddLocal(offset);
            child->SetPosition(position);
            child->SetRotation(m_link->GetRotation());
            // Remembered so that Release can destroy it along with the actor's own Link.
            m_childLinks.push_back(child);
            // Not attached yet: the render thread does not see the list until the post below.
            const float childOffset[3] = {offset.x, offset.y, offset.z};
            const float childRotation[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
            m_childList->AddChild(child, childOffset, 0, "NO_BONE", 0, childRotation);
        }
        else
        {
            // The file's draw entries join the actor's Link at the offset; the loaded Link is hidden then.
            child->SetPosition(Math::FixedVector3::FromLocal(offset));
            child->SetRotation(rotation);
            scene.thread->PostAttachLinkToLink(child, m_link, true, nullptr, 0, nullptr, scene.bucket, nullptr, {},
                                               {});
        }
    }
    // Posted once, after the loop, because the list may be filled from here only while the render
    // thread has not received it.
    if (m_childList != nullptr)
        scene.thread->PostAttachLinkPropertyModifier(m_link, m_childList, scene.bucket, nullptr, nullptr, false, true,
                                                     true);
}

// The order matters: the instance handle is read from the Link, and the octree is asked of it, so
// both come before DestroyLink. Each pointer is set to null as it goes, which makes a second call,
// such as the destructor's after an explicit Release, do nothing.
void CGameMotionActor::Release()
{
    if (m_attachment != nullptr)
        m_attachment->Release();
    m_attachment = nullptr;
    if (m_material != nullptr)
        m_material->Release();
    m_material = nullptr;
    if (m_trail != nullptr)
        m_trail->Release();
    m_trail = nullptr;
    if (m_childList != nullptr)
        m_childList->Release();
    m_childList = nullptr;
    if (m_link != nullptr)
    {
        m_link->Hide();
        if (m_motionActor != nullptr)
        {
            std::int32_t id = -1;
            std::int32_t index = -1;
            m_link->GetInstanceHandle(id, index);
            if (QelRenderer::CAnimManager* manager = CurrentAnimManager())
                manager->RemoveInstance(id, index, m_motionActor);
            // Cleared without a delete, since a registered motion actor belongs to the animation
            // manager.
            m_motionActor = nullptr;
        }
        QelRenderer::LOctreeRoot* octree = m_link->GetOctree();
        if (octree != nullptr)
        {
            octree->DestroyLink(m_link);
            for (QelRenderer::Link* child : m_childLinks)
                octree->DestroyLink(child);
        }
        m_childLinks.clear();
        m_link = nullptr;
    }
    DeleteQuery(m_modelQuery);
    DeleteQuery(m_animationQuery);
    Unlist();
    m_ready = 0;  // its controls went with the animated instance
}

void CGameMotionActor::SetVisible(bool visible)
{
    if (m_link != nullptr)
        m_link->SetHidden(!visible);
}

Havok::DefaultAnimationControl* CGameMotionActor::PlayAnimation(bool startEased, std::int32_t animation, bool loop,
                                                                float easeInS, float speed)
{
    if (m_ready == 0 || m_motionActor == nullptr)
        return nullptr;
    // The arguments change order here: startEased, first in this method, goes next to last. A
    // negative index turns into a very large unsigned one, -1 into 4294967295.
    return m_motionActor->PlayAnimation(static_cast<std::uint32_t>(animation), loop, easeInS, speed, startEased,
                                        true);
}

void CGameMotionActor::StopAnimation(Havok::DefaultAnimationControl* control)
{
    if (m_ready != 0 && m_motionActor != nullptr)
        m_motionActor->StopAnimation(control);
}

void CGameMotionActor::SetOutlineColor(float red, float green, float blue)
{
    SetActorMaterialFloat3("OUTLINE_COLOR", this, red, green, blue);
}

bool CGameMotionActor::RestartParticles()
{
    if (m_link == nullptr)
        return false;
    return PostLinkVisitor(m_link, QelRenderer::RestartParticleVisitor(m_link, 1, true));
}

void CGameMotionActor::SetParticlesIgnorePause()
{
    if (m_link != nullptr)
        PostLinkVisitor(m_link, QelRenderer::DtTypeParticleVisitor(1));
}

void CGameMotionActor::UpdateRenderStep(const char* effectName, CGameMotionActor* actor, std::uint32_t clearMask,
                                        std::uint32_t setMask)
{
    if (effectName == nullptr || actor == nullptr || (clearMask == 0 && setMask == 0))
        return;
    PostLinkVisitor(actor->m_link, UpdateRenderStepVisitor(effectName, clearMask, setMask));
}

// Swaps the two masks between clearing and setting. Turning it on clears 8224 (bits 5 and 13, 32 +
// 8192) and sets 20 (bits 2 and 4, 4 + 16); turning it off does the reverse. The early return
// spares the render thread a post that would change nothing.
void CGameMotionActor::SetArmyPainterMode(bool on)
{
    if ((m_armyPainterOn != 0) == on)
        return;
    m_armyPainterOn = on ? 1 : 0;
    const std::uint32_t clearMask = on ? OPAQUE_STEPS : FORWARD_STEPS;
    const std::uint32_t setMask = on ? FORWARD_STEPS : OPAQUE_STEPS;
    UpdateRenderStep("ArmyPainter", this, clearMask, setMask);
    UpdateRenderStep("UnifiedShaderAttach", this, clearMask, setMask);
}

// Rejects cheaply first, by the ray's distance from the Link's position, and only then turns the
// ray into the Link's frame for the box test.
ActorRayHit CGameMotionActor::IntersectRay(const Math::Ray& ray, const CGameMotionActor* actor)
{
    ActorRayHit result;
    const QelRenderer::Link* link = actor != nullptr ? actor->m_link : nullptr;
    if (link == nullptr ||
        link->HasFlags(QelRenderer::Link::FLAG_HIDDEN | QelRenderer::Link::FLAG_NOT_LOADED))
        return result;
    const std::uint8_t* boxBytes = link->GetUserData(BOX_SLOT, BOX_SIZE);
    if (boxBytes == nullptr)
        return result;
    Math::BoundingBox box;
    box.min = {ReadFloat(boxBytes), ReadFloat(boxBytes + 4), ReadFloat(boxBytes + 8)};
    box.max = {ReadFloat(boxBytes + 12), ReadFloat(boxBytes + 16), ReadFloat(boxBytes + 20)};
    std::uint32_t kind = 0;
    std::memcpy(&kind, boxBytes + 24, sizeof(kind));
    box.kind = static_cast<Math::BoundsKind>(kind);

    // The squared distance of the farther of the two stored corners from the Link's origin: min
    // (-1, 0, -1) and max (1, 2, 1) give 2 and 6, so 6.
    const float radiusSquared = std::max(Math::Dot(box.min, box.min), Math::Dot(box.max, box.max));
    const Math::LocalVector3 toOrigin = ray.origin.Subtract(link->GetPosition().ToLocal());
    // The cross product gives the distance from the centre to the ray's line without a square
    // root. Direction (0, 0, 2) and toOrigin (3, 0, 0) give (0, 6, 0), and 36 / 4 = 9 is 3
    // squared. It measures the whole line, so a box behind the origin is not rejected here.
    const Math::LocalVector3 cross = Math::Cross(ray.direction, toOrigin);
    const float directionSquared = Math::Dot(ray.direction, ray.direction);
    // The zero-length test must stand first, as it keeps the division from running with a zero
    // divisor.
    if (directionSquared <= 0.0f || Math::Dot(cross, cross) / directionSquared >= radiusSquared)
        return result;
    // Turning the ray back by the inverse rotation leaves the box aligned to its axes. Rotation
    // keeps the direction's length, so the distance found holds for the caller's ray as well.
    const Math::Quaternion inverse = link->GetRotation().Inverse();
    Math::Ray local;
    local.origin = inverse.Rotate(toOrigin);
    local.direction = inverse.Rotate(ray.direction);
    float distance = 0.0f;
    result.hit = Math::RayIntersectsBounds(local, box, distance);
    result.distance = result.hit ? distance : 0.0f;
    return result;
}
