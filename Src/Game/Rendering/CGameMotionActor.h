#pragma once  // Src/Game/Rendering/CGameMotionActor.h
#include <cstdint>
#include <vector>

#include "Common/Math/Ray.h"
#include "QelRenderer/Threads/Query.h"
#include "Rendering/MotionActorDesc.h"

namespace Havok
{
class DefaultAnimationControl;
}
namespace QelRenderer
{
class Link;
class Material;
class DrawGeometry;
}
class CMotionActor;
class CHavokAttachmentModifier;
class CHavokChildListModifier;
class CTrailModifier;

// What a ray test of an actor found: the hit and its distance along the ray, in units of the direction's length.
struct ActorRayHit
{
    bool hit = false;
    float distance = 0.0f;
};

// The game's handle on one drawable thing of the world: a unit's body, a prop, an effect layout or a debug shape.
// It owns its Link in the world's octree, the animated instance registered for it (owned by the animation manager
// once registered), its own material and the child Links of its model's attachment list. What it changes on the
// render side goes as Link commands or posted visitors. Actors whose loads are in flight are listed, newest
// first; the game updates the list each frame until each has loaded. Main thread only.
class CGameMotionActor
{
public:
    static constexpr std::uint32_t SCENE_SHIFT = 24;
    static constexpr std::int32_t BOX_SLOT = 0;
    static constexpr std::uint32_t BOX_SIZE = 32;
    // The model's attachment list: a count, then per entry an offset, a rotation and a model file name.
    static constexpr std::int32_t ATTACHMENT_SLOT = 4;
    static constexpr std::size_t ATTACHMENT_ENTRY_SIZE = 284;
    static constexpr std::size_t ATTACHMENT_NAME_OFFSET = 28;
    static constexpr std::size_t ATTACHMENT_NAME_SIZE = 256;
    // Step masks of the army painter's draw items: "Deferred" (5) and "ZPrePass" (13) against "ForwardAlpha" (2)
    // and "FinalZ" (4).
    static constexpr std::uint32_t OPAQUE_STEPS = 8224;
    static constexpr std::uint32_t FORWARD_STEPS = 20;
    // The "Outline" step (8): a model or weapon is drawn there only while hovered or highlighted.
    static constexpr std::uint32_t OUTLINE_STEP = 256;

    // [opt] a new actor made from the description and listed as loading; null when it cannot be set up (nothing
    // listed then). Needs the running renderer owner and a world with an octree.
    static CGameMotionActor* Create(const MotionActorDesc& desc);
    // The destructor, then the memory. Null is ignored.
    static void Delete(CGameMotionActor* actor);
    // Whether Create has what it needs: the running renderer owner's render thread and a world with its octree
    // and bucket.
    static bool HasRenderScene();
    ~CGameMotionActor();
    CGameMotionActor(const CGameMotionActor&) = delete;
    CGameMotionActor& operator=(const CGameMotionActor&) = delete;

    // Lets go of the Links, the animated instance, the material and the queries, and leaves the list; no longer
    // ready. Safe twice.
    void Release();
    // Once per frame while listed: once both loads are done, makes the attachment list's children, becomes ready
    // when animated and leaves the list. True.
    bool Update();

    // The newest listed actor and each one's older neighbour. Update may unlist the actor, so a walk reads the
    // neighbour before calling it.
    static CGameMotionActor* GetNewestLoading();
    CGameMotionActor* GetOlder() const { return m_older; }
    bool IsListed() const;
    // Updates every listed actor, newest first.
    static void UpdateLoading();

    // The Link's hidden flag, at once.
    void SetVisible(bool visible);
    // [opt] the control of the animation played, eased in and looping as asked; null before the actor is ready
    // or when the model has no such animation.
    Havok::DefaultAnimationControl* PlayAnimation(bool startEased, std::int32_t animation, bool loop, float easeInS,
                                                  float speed);
    // Removes a control PlayAnimation gave; nothing before ready or for null.
    void StopAnimation(Havok::DefaultAnimationControl* control);
    void SetOutlineColor(float red, float green, float blue);
    // Particle restart over the Link; false without a Link.
    bool RestartParticles();
    // The particle layouts under the Link (and every Link sharing them) step in real time, so go on while paused.
    void SetParticlesIgnorePause();
    // Posts the step update of the draw items whose effect is named (empty: all): a bit in clearMask clears that
    // step bit, otherwise a bit in setMask sets it (bits 0 to 20). Nothing for a null name, a null actor or both
    // masks 0.
    static void UpdateRenderStep(const char* effectName, CGameMotionActor* actor, std::uint32_t clearMask,
                                 std::uint32_t setMask);
    // Moves the "ArmyPainter" and "UnifiedShaderAttach" items into the forward passes (on) or back; nothing when
    // already in that mode.
    void SetArmyPainterMode(bool on);
    bool IsArmyPainterOn() const { return m_armyPainterOn != 0; }
    // The ray against the model's box in the Link's frame (no scale), after a bounding-sphere test. A miss without
    // a Link, for a hidden or loading Link, or when the model has no box.
    static ActorRayHit IntersectRay(const Math::Ray& ray, const CGameMotionActor* actor);

    QelRenderer::Link* GetLink() const { return m_link; }
    const std::vector<QelRenderer::Link*>& GetChildLinks() const { return m_childLinks; }
    CMotionActor* GetMotionActor() const { return m_motionActor; }
    QelRenderer::Material* GetMaterial() const { return m_material; }
    CTrailModifier* GetTrail() const { return m_trail; }
    CHavokAttachmentModifier* GetAttachment() const { return m_attachment; }
    // [opt] the modifier that carries the bone-following children.
    CHavokChildListModifier* GetChildList() const { return m_childList; }
    const MotionActorDesc& GetDesc() const { return m_desc; }
    std::int32_t GetId() const { return m_id; }
    bool IsReady() const { return m_ready != 0; }
    bool IsLoading() const { return m_modelQuery != nullptr || m_animationQuery != nullptr; }

private:
    CGameMotionActor();
    bool Init(const MotionActorDesc& desc);
    void InitModel();
    void InitDebugShape();
    void AttachToParent();
    // The actor's material of the given declarations, attached to every draw item of the Link when asked.
    QelRenderer::Material* AttachOwnMaterial(const char* const* names, const std::int32_t* formats,
                                             std::uint32_t count, bool attach = true);
    void BuildAttachmentChildren();
    void PushToList();
    void Unlist();

    QelRenderer::Link* m_link = nullptr;
    std::vector<QelRenderer::Link*> m_childLinks;
    QelRenderer::spQuery* m_modelQuery = nullptr;
    QelRenderer::spQuery* m_animationQuery = nullptr;
    CHavokAttachmentModifier* m_attachment = nullptr;  // one reference
    CTrailModifier* m_trail = nullptr;                 // one reference
    CHavokChildListModifier* m_childList = nullptr;    // one reference
    std::uint8_t m_armyPainterOn = 0;
    CMotionActor* m_motionActor = nullptr;
    QelRenderer::Material* m_material = nullptr;  // one reference
    float m_localBoxMin[3] = {-0.5f, -0.5f, -0.5f};
    float m_localBoxMax[3] = {0.5f, 0.5f, 0.5f};
    MotionActorDesc m_desc;
    std::int32_t m_id = 0;
    std::uint8_t m_ready = 0;
    CGameMotionActor* m_newer = nullptr;
    CGameMotionActor* m_older = nullptr;
};

// A draw geometry of a debug shape (kinds 1 to 4) in the bucket, coloured by the description; null when it
// cannot be made. Exposed for its table of sizes.
QelRenderer::DrawGeometry* CreateDebugShape(const MotionActorDesc& desc);
