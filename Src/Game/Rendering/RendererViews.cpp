#include "Rendering/RendererViews.h"

namespace
{
CRenderer* g_currentRenderer = nullptr;
}

CRenderer* GetCurrentRenderer()
{
    return g_currentRenderer;
}

void SetCurrentRenderer(CRenderer* renderer)
{
    g_currentRenderer = renderer;
}
