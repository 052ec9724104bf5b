/*
 * Draws the octree through four render steps. The sky goes into a texture of fixed size until one
 * draw was complete, the reflection goes into a half-size target and is blurred there, and the
 * forward and outline steps go into the deferred context's final target. The constructor makes the
 * two textures, Init ties them to the steps and builds the blur, and Render posts the work in that
 * order. OnResize keeps the half-size parts in step with the screen, and m_posted lists what the
 * last Render sent.
 */
#include "Rendering/CForwardAlphaContext.h"

#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/CWater.h"
#include "Rendering/PassSteps.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

namespace
{
using QelRenderer::InputElementDesc;

constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr std::int32_t FORMAT_A8R8G8B8 = 21;
const float NO_CLEAR[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// Opaque black, 0xFF000000 (red, green, blue, alpha as the step packs them).
const float BLACK_CLEAR[4] = {0.0f, 0.0f, 0.0f, 1.0f};
// REFLECTED is the name under which the constructor creates m_reflected; renaming the target means
// changing this string too.
const char BLUR_DEFINES[] = "BLUR_SAMPLER=REFLECTED;TEMPBLUR_SAMPLER=TEMPSCREEN_DIV2;USE_BLUR_COLOR=1";

QelRenderer::Texture* MakeTarget(QelRenderer::Bucket& bucket, const char* name, std::uint32_t width,
                                 std::uint32_t height)
{
    return bucket.CreateTexture(NamedTextureDesc(bucket, name, name), FORMAT_A8R8G8B8, width, height, 1, true, true, true, false, false, false,
                                false);
}
}

// The shift rounds down, so a width of 1281 gives 640. Without a bucket both textures stay null.
CForwardAlphaContext::CForwardAlphaContext(CRenderer& renderer)
    : m_renderer(renderer), m_halfWidth(renderer.GetWidth() >> 1), m_halfHeight(renderer.GetHeight() >> 1)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    if (bucket == nullptr)
        return;
    m_reflected = MakeTarget(*bucket, "REFLECTED", m_halfWidth, m_halfHeight);
    m_waterSky = MakeTarget(*bucket, "WATERSKY", WATER_SKY_SIZE, WATER_SKY_SIZE);
}

// Gives back the reference that Init took with AddRef.
CForwardAlphaContext::~CForwardAlphaContext()
{
    if (m_blurMaterial != nullptr)
        m_blurMaterial->Release();
}

bool CForwardAlphaContext::Init(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    // Still reports success, but no step is made, and Render then stops at its test of m_step.
    if (bucket == nullptr)
        return true;
    // The final target is fetched once and handed to two steps, so the deferred context has to
    // have its target by now.
    CDeferredContext* deferred = renderer.GetDeferred();
    QelRenderer::Texture* final = deferred != nullptr ? deferred->GetTarget(CDeferredContext::TARGET_FINAL) : nullptr;
    // No clear colour here or for the outline: both add to a picture that is already in the final
    // target. The reflection and sky steps start from black instead.
    m_step = MakePassStep("ForwardAlpha", FORWARD_ALPHA_ID, final, nullptr, false);
    thread->RegisterRenderStep(*m_step);
    m_reflectedStep = MakePassStep("Reflected", REFLECTED_ID, m_reflected, BLACK_CLEAR, true);
    thread->RegisterRenderStep(*m_reflectedStep);
    m_skyStep = MakePassStep("EyefishSky", EYEFISH_SKY_ID, m_waterSky, BLACK_CLEAR, true);
    if (m_skyStats == nullptr)
        m_skyStats = std::make_unique<QelRenderer::RenderStepStats>();
    // The step keeps a raw pointer, so m_skyStats owns the counters and must outlive its use.
    // Render relies on them existing whenever m_step does.
    m_skyStep->SetStats(m_skyStats.get());
    thread->RegisterRenderStep(*m_skyStep);
    m_outlineStep =
        MakePassStep("Outline", OUTLINE_ID, final, nullptr, false, bucket->GetEffect("Outline", nullptr, false));
    thread->RegisterRenderStep(*m_outlineStep);

    const InputElementDesc* frame = renderer.GetFrameTable();
    // One table serves both the material and the quad's node. The count of 4 passed to
    // DeclareParameters has to follow its length.
    const InputElementDesc entries[] = {InputElementDesc::Make("BLURRADIUS", FORMAT_FLOAT),
                                        InputElementDesc::Make("BLURFALLOFF", FORMAT_FLOAT),
                                        frame[CRenderer::FRAME_VIEWPORTOFFSET], frame[CRenderer::FRAME_QUADOFFSET]};
    if (m_blurMaterial == nullptr)
    {
        m_blurMaterial = QelRenderer::NewMaterial();
        if (m_blurMaterial != nullptr)
        {
            m_blurMaterial->AddRef();
            // The parameters are declared before their values are set by name.
            m_blurMaterial->DeclareParameters(entries, 4);
            SetMaterialFloat(m_blurRadius, m_blurMaterial, "BLURRADIUS");
            SetMaterialFloat(m_blurFalloff, m_blurMaterial, "BLURFALLOFF");
        }
    }
    if (m_blurQuad == nullptr)
    {
        QelRenderer::Property node;
        DeclareNode(node, entries);
        m_blurQuad = CreateScreenQuad(renderer, &node, "Blur", m_halfWidth, m_halfHeight, {m_blurMaterial},
                                      {m_reflected, renderer.GetScratchTarget(1)}, BLUR_DEFINES, false);
    }
    return true;
}

// The texture is resized behind the same pointer, so the steps and the quad need no new one. A
// 1920 x 1080 screen gives 960 x 540. The quad's offsets depend on that size and are set again.
// The sky texture does not follow the screen and is left alone.
bool CForwardAlphaContext::OnResize(QelRenderer::RenderThread& thread, std::uint32_t width, std::uint32_t height)
{
    m_halfWidth = width >> 1;
    m_halfHeight = height >> 1;
    if (m_reflected != nullptr)
        thread.PostResizeTexture(m_reflected, m_halfWidth, m_halfHeight);
    if (m_blurQuad != nullptr)
        SetScreenQuadOffsets(m_renderer, m_halfWidth, m_halfHeight, *m_blurQuad);
    return true;
}

void CForwardAlphaContext::Render(CRenderer& renderer)
{
    // Cleared before the early return, so a skipped frame leaves an empty list and not the
    // previous one.
    m_posted.clear();
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    IRenderWorld* world = renderer.GetWorld();
    const PassCamera camera = renderer.GetGameCamera();
    if (!m_enabled || thread == nullptr || world == nullptr || world->GetOctree() == nullptr || m_step == nullptr ||
        camera.camera == nullptr)
        return;
    QelRenderer::LOctreeRoot* octree = world->GetOctree();
    auto draw = [&](QelRenderer::RenderStep& step, std::uint8_t cullCells)
    {
        thread->DrawTree(octree, camera.camera, camera.visitor, step, cullCells, 0, nullptr, nullptr);
        m_posted.push_back(step.GetName());
    };

    // The sky is drawn again on later frames until drawn equals a non-zero item count; 9 of 10
    // means another try. After that m_skyRedraw is off and the counters are zeroed for a later
    // redraw.
    const std::int32_t items = m_skyStats->items.load();
    const bool drewAll = items != 0 && m_skyStats->drawn.load() == items;
    if (m_skyRedraw && !drewAll)
        draw(*m_skyStep, 0);
    else
    {
        m_skyRedraw = false;
        m_skyStats->items.store(0);
        m_skyStats->drawn.store(0);
    }
    const CWater* water = world->GetWater();
    // Without built water the reflection and its blur are skipped, and m_reflected keeps its old
    // content.
    if (renderer.GetWaterReflection() && water != nullptr && water->IsBuilt())
    {
        draw(*m_reflectedStep, 1);
        // The blur works on what the reflection step has just put into this target, so it is
        // selected without clearing and the two posts must keep their order.
        thread->PostSetRenderTarget(m_reflected, false, false, NO_CLEAR, 0.0f, false, false, 0);
        if (m_blurQuad != nullptr && m_blurQuad->draw != nullptr)
        {
            thread->PostRenderImmediate(*m_blurQuad->draw);
            m_posted.push_back("Blur");
        }
    }
    // Comes after the reflection, so that m_reflected is finished before this step's draws are
    // posted.
    draw(*m_step, 1);
    // The outline goes last, over the forward result, and is left out in view mode 1.
    if (renderer.m_viewMode != 1)
        draw(*m_outlineStep, 1);
}
