/*
 * Work items that carry scene changes and single draws over to the renderer: a constructor
 * captures what the job needs, DoWork carries it out, and the destructor drops references still
 * held. Items that wait on counted objects hold a reference from construction to destruction, so
 * these survive the wait. Properties, geometries and the contents of a copied step are held as
 * plain pointers and have to stay valid until the work has run.
 */
#include "QelRenderer/Scene/SceneWorkers.h"

#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayoutMap.h"

namespace QelRenderer
{
// Builds a draw of its own from the source's geometry, effect, property and primitive range, so
// the source draw itself isn't needed later.
RenderImmediateWorker::RenderImmediateWorker(const DrawGeometry& draw) : m_mode(MODE_DRAW_GEOMETRY)
{
    m_draw.Construct(draw.GetGeometry(), draw.GetProperty().GetEffect(), &draw.GetProperty(), draw.GetStart(),
                     draw.GetPrimitiveCount());
}

RenderImmediateWorker::RenderImmediateWorker(const RenderStep& step)
    : m_mode(MODE_RENDER_STEP), m_step(std::make_unique<RenderStep>(step))
{
}

bool RenderImmediateWorker::DoWork(Renderer* renderer)
{
    if (m_mode == MODE_RENDER_STEP)
    {
        if (renderer == nullptr)
            return true;
        static const std::vector<DrawItem> NO_ITEMS;
        // The empty list clears any items copied along with the step, so what gets drawn comes
        // from steps with their own geometry; clears and resolves still happen. The full mask
        // admits every sub-step with a non-zero id.
        m_step->CollectTree(*renderer, NO_ITEMS, Math::FixedVector3{}, ~0u);
        m_step->Draw(*renderer, ~0u);
        return true;
    }
    Property& property = m_draw.GetProperty();
    renderer->SetCurrentProperty(&property);
    // A draw that fails answers for itself alone: the frame goes on without it.
    renderer->DrawItem(m_draw);
    renderer->SetCurrentProperty(nullptr);
    // The copy shares the source's buffers but not its block tree: the tree its draw made is its own.
    InputLayoutMap*& blocks = property.BlockMap();
    // The blocks are deleted while the map still leads to them, then the map is freed. The
    // reference is nulled so that the property keeps no pointer to it.
    Renderer::DeleteParameterBlocks(blocks);
    FreeInputLayoutMap(blocks);
    blocks = nullptr;
    return true;
}

bool DeleteParameterBlocksWorker::DoWork(Renderer*)
{
    Renderer::DeleteParameterBlocks(m_tree);
    FreeInputLayoutMap(m_tree);
    m_tree = nullptr;
    return true;
}

SetAreTexturesReadyCacheWorker::SetAreTexturesReadyCacheWorker(Property* property, bool ready, Bucket* bucket)
    : m_property(property), m_ready(ready), m_bucket(bucket)
{
    // This reference keeps the bucket alive while the item waits; the destructor gives it back
    // whether or not the work ran.
    if (m_bucket != nullptr)
        m_bucket->AddRef();
}

SetAreTexturesReadyCacheWorker::~SetAreTexturesReadyCacheWorker()
{
    if (m_bucket != nullptr)
        m_bucket->Release();
}

bool SetAreTexturesReadyCacheWorker::DoWork(Renderer*)
{
    if (m_property != nullptr)
        m_property->SetTexturesReadyCache(m_ready);
    return true;
}

AttachPropertyModifierWorker::AttachPropertyModifierWorker(Property* property, PropertyModifier* modifier,
                                                           Bucket* bucket, bool detach)
    : m_property(property), m_modifier(modifier), m_bucket(bucket), m_detach(detach)
{
    if (m_modifier != nullptr)
        m_modifier->AddRef();
    if (m_bucket != nullptr)
        m_bucket->AddRef();
}

AttachPropertyModifierWorker::~AttachPropertyModifierWorker()
{
    // This may be the last reference, for example after a detach, and then deletes the modifier
    // here.
    if (m_modifier != nullptr)
        m_modifier->Release();
    if (m_bucket != nullptr)
        m_bucket->Release();
}

bool AttachPropertyModifierWorker::DoWork(Renderer*)
{
    if (m_property == nullptr)
        return true;
    // The item's own reference keeps the modifier alive through either branch. Only attaching
    // registers it with the bucket, before the property gets it.
    if (m_detach)
        m_property->DetachModifier(m_modifier);
    else
    {
        if (m_bucket != nullptr)
            m_bucket->KeepModifier(m_modifier);
        m_property->AttachModifier(m_modifier);
    }
    // Needed after attaching and detaching alike, since both change the set of modifiers the
    // property has.
    m_property->ForgetCommittedStamps();
    return true;
}

bool DeleteGeometryWorker::DoWork(Renderer*)
{
    if (m_geometry == nullptr)
        return true;
    m_geometry->Release(nullptr);  // on the render thread: the references go at once
    // Checked after the release; a geometry with any other handle is released but not deleted
    // here.
    if (m_geometry->GetHandle() == -1)
        delete m_geometry;
    m_geometry = nullptr;
    return true;
}

// Clamps the count to 0 up to MAX_STREAMS. No reference is added, so the item takes over the
// caller's references to the buffers.
ReplaceBuffersWorker::ReplaceBuffersWorker(Geometry* geometry, BufferReference* const* buffers, std::int32_t count)
    : m_geometry(geometry), m_count(count < 0 ? 0 : (count > MAX_STREAMS ? MAX_STREAMS : count))
{
    for (std::int32_t i = 0; i < m_count; ++i)
        m_buffers[i] = buffers[i];
}

ReplaceBuffersWorker::~ReplaceBuffersWorker()
{
    // Releases what the slots hold now: the replaced buffers after the work ran, or the new ones
    // if it never did.
    for (BufferReference* buffer : m_buffers)
    {
        if (buffer != nullptr)
            buffer->Release();
    }
}

bool ReplaceBuffersWorker::DoWork(Renderer*)
{
    if (m_geometry == nullptr)
        return true;
    // Surplus buffers are not installed: with three given and two in the geometry, the third stays
    // in its slot and is released with the item.
    const std::int32_t count = m_count < m_geometry->GetBufferCount() ? m_count : m_geometry->GetBufferCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        BufferReference* old = m_geometry->GetBuffer(i);
        m_geometry->SetBuffer(i, m_buffers[i]);
        m_buffers[i] = old;  // dropped with the item
    }
    return true;
}
}
