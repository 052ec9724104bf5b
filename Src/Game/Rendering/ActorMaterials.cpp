/*
 * Changes an actor's look through visitors that are posted to the render thread, where they alter
 * step bits and material parameters. The setters return at once, and the change takes effect only
 * when the posted work runs. IsEffectNamed is the shared test that picks draw items by effect, for
 * the step visitor as well as the attach callbacks. CreateVertexColorMesh works differently: it
 * builds geometry and Link directly and posts only the vertex data.
 */
#include "Rendering/ActorMaterials.h"

#include <cstring>

#include "Common/DebugOutput.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Particles/ParticleVisitors.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"

QelRenderer::RenderThread* CurrentRenderThread()
{
    CRenderer* renderer = GetCurrentRenderer();
    return renderer != nullptr ? renderer->GetRenderThread() : nullptr;
}

bool IsEffectNamed(const QelRenderer::EffectCompiler* effect, const char* name)
{
    if (effect == nullptr || name == nullptr)
        return false;
    // The name ends at the first ';'. Without one, find gives npos and the min takes the whole
    // text. For the source "WeaponTrail;A=1" the length is 11, so "WeaponTrail" matches and
    // "Weapon" does not.
    const std::string& source = effect->GetSourceText();
    const std::size_t length = std::min(source.find(';'), source.size());
    return source.compare(0, length, name) == 0 && std::strlen(name) == length;
}

UpdateRenderStepVisitor::UpdateRenderStepVisitor(const char* effectName, std::uint32_t clearMask,
                                                 std::uint32_t setMask)
    : m_clearMask(clearMask), m_setMask(setMask)
{
    // A null name leaves the zeroed array empty, which matches every item. A long name is cut to
    // 63 characters, so the last zero stays as terminator.
    if (effectName != nullptr)
        std::strncpy(m_effectName, effectName, sizeof(m_effectName) - 1);
}

bool UpdateRenderStepVisitor::VisitProperty(QelRenderer::Property* property)
{
    if (property == nullptr)
        return true;
    if (m_effectName[0] != '\0' && !IsEffectNamed(property->GetEffect(), m_effectName))
        return true;
    // A bit in neither mask is left as it was: clear mask 128 with set mask 0 calls
    // ClearStepBit(7) and touches nothing else.
    for (std::uint32_t bit = 0; bit < STEP_BITS; ++bit)
    {
        // Clearing wins over setting, so a bit named in both masks ends cleared.
        if ((m_clearMask & (1u << bit)) != 0)
            property->ClearStepBit(bit);
        else if ((m_setMask & (1u << bit)) != 0)
            property->SetStepBit(bit);
    }
    return true;
}

void SetArmyPainterStep(CGameMotionActor* model, bool on)
{
    constexpr std::uint32_t KO_STEP = 128;  // render-step bit 7
    CGameMotionActor::UpdateRenderStep("ArmyPainter", model, on ? 0 : KO_STEP, on ? KO_STEP : 0);
}

namespace
{
// The actor's own material is set directly as well as through its Link: its attach to the Link's entries is a
// frame command that may run after a visit of the Link posted later (the visit runs as soon as the Link has
// loaded), and a value set only through the Link would then miss the material and be lost.
bool PostActorMaterialVisitor(CGameMotionActor* actor, const QelRenderer::MaterialVisitor& visitor)
{
    if (actor == nullptr)
        return false;
    QelRenderer::RenderThread* thread = CurrentRenderThread();
    // A material that has already joined the Link may be visited by both work items, with the same
    // value. The result covers only the Link: without one it is false although the item for the
    // own material was posted.
    if (QelRenderer::Material* own = actor->GetMaterial(); own != nullptr && thread != nullptr)
    {
        using Worker = QelRenderer::VisitorWorker<QelRenderer::MaterialVisitor, QelRenderer::Material>;
        thread->PostWork(new Worker(own, visitor, thread->GetDefaultBucket()));
    }
    return PostLinkVisitor(actor->GetLink(), visitor);
}
}

bool SetActorMaterialFloat(const char* name, float value, CGameMotionActor* actor)
{
    return PostActorMaterialVisitor(actor, QelRenderer::MaterialVisitor(name, &value, 1, 1, 0, 0.0f, false));
}

bool SetActorMaterialFloat3(const char* name, CGameMotionActor* actor, float x, float y, float z)
{
    const float values[3] = {x, y, z};
    return PostActorMaterialVisitor(actor, QelRenderer::MaterialVisitor(name, values, 3, 1, 0, 0.0f, false));
}

namespace
{
// An entry without draw geometry has no effect to compare, so FilterAttachModifier treats it as a
// non-trail entry and gives it every modifier except 2.
bool EntryHasEffect(const QelRenderer::Node& entry, const char* name)
{
    return entry.drawGeometry != nullptr && IsEffectNamed(entry.drawGeometry->GetProperty().GetEffect(), name);
}
}

bool FilterAttachModifier(QelRenderer::Node& entry, QelRenderer::PropertyModifier*, std::int32_t index)
{
    constexpr std::int32_t TRAIL_MODIFIER = 2;
    const bool trail = EntryHasEffect(entry, "WeaponTrail");
    return index == TRAIL_MODIFIER ? trail : !trail;
}

std::uint32_t GetAttachStepMasks(QelRenderer::Node& entry, std::uint32_t& outClearMask, std::uint32_t& outSetMask)
{
    outSetMask = 0;
    // Steps 2, 4 and 8 give 4 + 16 + 256 = 276. The set mask is 0 in both cases, so a result of 0
    // means that the entry's steps stay as they are.
    outClearMask = EntryHasEffect(entry, "UnifiedShaderAttach")
                       ? CGameMotionActor::FORWARD_STEPS | CGameMotionActor::OUTLINE_STEP
                       : 0;
    return outClearMask;
}

QelRenderer::Link* CreateVertexColorMesh(const float (*points)[3], std::uint32_t count, std::uint32_t colour)
{
    // Each lookup passes a null on, so the one test below covers a missing renderer, thread,
    // world, octree or bucket.
    CRenderer* renderer = GetCurrentRenderer();
    QelRenderer::RenderThread* thread = renderer != nullptr ? renderer->GetRenderThread() : nullptr;
    IRenderWorld* world = renderer != nullptr ? renderer->GetWorld() : nullptr;
    QelRenderer::LOctreeRoot* octree = world != nullptr ? world->GetOctree() : nullptr;
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    if (points == nullptr || count == 0 || octree == nullptr || bucket == nullptr)
        return nullptr;
    // 12 bytes of position and 4 of colour make the 16-byte vertex that the copy loop writes by
    // hand; a change here needs the same change there.
    const QelRenderer::InputElementDesc layout[2] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("COLOR", QelRenderer::FORMAT_COLOUR32),
    };
    QelRenderer::Geometry* geometry = bucket->CreateVertexGeometry(layout, 2, count, false);
    if (geometry == nullptr)
    {
        Common::DebugPrint("CreateVertexColorMesh: no geometry of %u points\n", count);
        return nullptr;
    }
    // The update is either posted or freed. Three points need 48 bytes, with point 2 at byte 32
    // and its colour at byte 44.
    if (QelRenderer::BufferUpdate* update = thread->NewStreamUpdate(geometry, 0, 0, 0);
        update != nullptr && static_cast<std::size_t>(update->size) >= count * 16u)
    {
        auto* bytes = static_cast<std::uint8_t*>(update->data);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::memcpy(bytes + i * 16u, points[i], 12);
            std::memcpy(bytes + i * 16u + 12, &colour, 4);
        }
        thread->PostUpdateBuffer(update, true);
    }
    else
        QelRenderer::FreeBufferUpdate(update);
    geometry->SetRadius(1.0f);
    QelRenderer::Property property;
    property.ClearStepBit(3);
    property.ClearStepBit(16);
    property.ClearStepBit(18);
    QelRenderer::DrawGeometry* draw =
        bucket->CreateDrawGeometry(geometry, bucket->GetEffect("VertexColor", nullptr, false), &property);
    QelRenderer::Link* link = draw != nullptr ? octree->CreateLink() : nullptr;
    if (link == nullptr)
    {
        Common::DebugPrint("CreateVertexColorMesh: no Link for the line\n");
        return nullptr;
    }
    QelRenderer::Node entry;
    entry.drawGeometry = draw;
    // Adding, showing and placing share one hold of the octree lock, so another thread that takes
    // it finds the Link either still empty or complete.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*octree);
    link->AddDrawEntry(entry);
    link->Show();
    octree->UpdateLinkPlacement(link);
    return link;
}
