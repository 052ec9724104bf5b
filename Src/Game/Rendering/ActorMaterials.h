#pragma once  // Src/Game/Rendering/ActorMaterials.h
#include <cstdint>

#include "QelRenderer/Scene/PropertyModifier.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
class EffectCompiler;
class Link;
class Property;
struct Node;
}
class CGameMotionActor;

// Small operations on the draw items and materials under a motion actor's Link. Each posts one visitor work item
// over the Link's draw entries to the renderer owner's render thread; main thread.

// True when the effect's name (its source less the defines) is exactly name. A null effect matches nothing.
bool IsEffectNamed(const QelRenderer::EffectCompiler* effect, const char* name);

// Moves the draw items of one effect (an empty name: every item) between render steps: for each bit 0 to 20 a set
// bit of clearMask clears that step bit, otherwise a set bit of setMask sets it. Bits 21 to 31 stay.
class UpdateRenderStepVisitor : public QelRenderer::PropertyVisitor
{
public:
    static constexpr std::uint32_t STEP_BITS = 21;
    static constexpr std::size_t NAME_SIZE = 64;

    UpdateRenderStepVisitor(const char* effectName, std::uint32_t clearMask, std::uint32_t setMask);
    bool VisitProperty(QelRenderer::Property* property) override;

private:
    std::uint32_t m_clearMask;
    std::uint32_t m_setMask;
    char m_effectName[NAME_SIZE] = {};
};

// The running renderer owner's render thread; null without one.
QelRenderer::RenderThread* CurrentRenderThread();

// Posts the visitor over every draw entry of the Link; false (nothing posted) without a Link or render thread.
template <typename V>
bool PostLinkVisitor(QelRenderer::Link* link, const V& visitor)
{
    QelRenderer::RenderThread* thread = CurrentRenderThread();
    if (link == nullptr || thread == nullptr)
        return false;
    return thread->PostWork(new QelRenderer::VisitorLinkWorker<V>(link, visitor));
}

// The model's "ArmyPainter" draw items put into (on) or taken out of render step 7, the knocked-out look. Nothing
// without a model.
void SetArmyPainterStep(CGameMotionActor* model, bool on);

// The named parameter set on every material under the actor's Link that declares it, and on the actor's own
// material even before that has joined the Link (1 or 3 floats). False without actor, Link or render thread.
bool SetActorMaterialFloat(const char* name, float value, CGameMotionActor* actor);
bool SetActorMaterialFloat3(const char* name, CGameMotionActor* actor, float x, float y, float z);

// The attach callbacks of a weapon's draw entries joining its holder's Link: modifier 2 (the trail) goes only to
// the "WeaponTrail" entries, every other modifier to the other entries; "UnifiedShaderAttach" entries leave the
// forward steps 2 and 4 and the outline step 8 (clear mask 276): a weapon joins the outline only while its holder
// is hovered, as the holder's skin does. The others keep theirs.
bool FilterAttachModifier(QelRenderer::Node& entry, QelRenderer::PropertyModifier* modifier, std::int32_t index);
std::uint32_t GetAttachStepMasks(QelRenderer::Node& entry, std::uint32_t& outClearMask, std::uint32_t& outSetMask);

// [opt] a new Link in the world's octree drawing a line strip through the points in one packed colour ("VertexColor"
// effect, step bits 3, 16 and 18 cleared), shown and placed; the caller owns it. Null without world, render
// thread or points.
QelRenderer::Link* CreateVertexColorMesh(const float (*points)[3], std::uint32_t count, std::uint32_t colour);
