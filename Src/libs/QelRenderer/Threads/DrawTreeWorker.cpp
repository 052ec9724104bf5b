/*
 * Draws one culled tree from a draw list and hands the list back. The constructor takes references
 * on both cameras and copies the Property, so the item does not depend on the caller's Property
 * while it waits. DoWork sets up the Property, collects, draws and undoes the setup in reverse;
 * the destructor returns a list that was never drawn and drops the cameras.
 */
#include "QelRenderer/Threads/DrawTreeWorker.h"

#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Resources/InputLayoutMap.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/DrawList.h"

namespace QelRenderer
{
DrawTreeWorker::DrawTreeWorker(const RenderStep& step, Camera* camera, Camera* original,
                               const Property* globalProperty, DrawList* list, DrawListPool* pool)
    : m_step(step), m_camera(camera), m_original(original), m_hasProperty(globalProperty != nullptr),
      m_list(list), m_pool(pool)
{
    if (m_camera != nullptr)
        m_camera->AddRef();
    if (m_original != nullptr)
        m_original->AddRef();
    if (globalProperty != nullptr)
        m_property = *globalProperty;
}

DrawTreeWorker::~DrawTreeWorker()
{
    GiveBackList();
    // The copy goes before the original whose writer map it uses.
    if (m_camera != nullptr)
        m_camera->Release();
    if (m_original != nullptr)
        m_original->Release();
}

void DrawTreeWorker::GiveBackList()
{
    if (m_pool != nullptr && m_list != nullptr)
        m_pool->PutBack(m_list);
    // Makes a second call harmless: the destructor calls this again after DoWork.
    m_list = nullptr;
}

bool DrawTreeWorker::DoWork(Renderer* renderer)
{
    if (renderer == nullptr || m_list == nullptr || m_camera == nullptr)
    {
        GiveBackList();
        return true;
    }
    if (m_hasProperty)
    {
        // Registers only when no writer is found, so a layout already in the shared map is not
        // registered twice.
        if (InputLayout* layout = m_property.GetStaticLayout(); layout != nullptr &&
                                                                 m_camera->FindNestedWriter(layout) == nullptr)
            m_camera->RegisterWriters(layout);
        m_property.AttachModifier(m_camera);
        renderer->SetCurrentProperty(&m_property);
    }
    m_step.CollectTree(*renderer, m_list->GetItems(), m_camera->GetPosition(), ~0u);
    m_step.Draw(*renderer, ~0u);
    if (m_hasProperty)
    {
        // m_property dies with this item, so the device must not keep pointing at it.
        renderer->SetCurrentProperty(nullptr);
        m_property.DetachModifier(m_camera);
        // The copy's own block tree (its buffers are the frame-wide Property's).
        InputLayoutMap*& blocks = m_property.BlockMap();
        // The blocks are reached through the map, so they go before it.
        Renderer::DeleteParameterBlocks(blocks);
        FreeInputLayoutMap(blocks);
        blocks = nullptr;
    }
    GiveBackList();
    return true;
}
}
