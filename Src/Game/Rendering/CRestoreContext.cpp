/*
 * Creates one draw item for the "Restore" effect in the default bucket and posts it for immediate
 * drawing on each Render.
 */
#include "Rendering/CRestoreContext.h"

#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"

bool CRestoreContext::Init(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    if (bucket == nullptr)
        return false;
    const QelRenderer::Property empty;
    // The null geometry and empty property are intended: the effect alone does the work. Without a
    // draw item Init fails and Render posts nothing.
    m_draw = bucket->CreateDrawGeometry(nullptr, bucket->GetEffect("Restore", nullptr, false), &empty);
    m_value = 0;
    return m_draw != nullptr;
}

void CRestoreContext::Render(CRenderer& renderer)
{
    if (m_draw != nullptr && renderer.GetRenderThread() != nullptr)
        renderer.GetRenderThread()->PostRenderImmediate(*m_draw);
}
