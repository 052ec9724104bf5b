#pragma once  // Src/Game/Rendering/CRestoreContext.h
#include "Rendering/CRenderContext.h"

// The first pass of every frame: draws the "Restore" effect once, with no geometry, to put the device's state
// back where the frame expects it.
class CRestoreContext : public CRenderContext
{
public:
    bool Init(CRenderer& renderer) override;
    // Draws the restore item whether enabled or not.
    void Render(CRenderer& renderer) override;
    std::uint32_t GetValue() const { return m_value; }

private:
    QelRenderer::DrawGeometry* m_draw = nullptr;  // the default bucket's
    std::uint32_t m_value = 1;
};
