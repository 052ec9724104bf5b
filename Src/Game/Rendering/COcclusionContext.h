#pragma once  // Src/Game/Rendering/COcclusionContext.h
#include "Rendering/CRenderContext.h"

// Draws the scene's occluded parts (step "Occlusion", id 7) into the scene texture through the game camera, in
// battle only.
class COcclusionContext : public CRenderContext
{
public:
    static constexpr std::int32_t STEP_ID = 7;

    bool Init(CRenderer& renderer) override;
    // Nothing when disabled, without octree or camera, at the world's display mode 2 or a view mode other than 0;
    // only the display mode 0 draws.
    void Render(CRenderer& renderer) override;
};
