#pragma once  // Src/Game/Rendering/PassSteps.h
#include <cstdint>
#include <memory>

#include "QelRenderer/Resources/Texture.h"

namespace QelRenderer
{
class Bucket;
class EffectCompiler;
class RenderStep;
class Texture;
}

// A plain step of the passes: name, id and target; with a colour (red, green, blue, alpha in 0..1), the colour
// cleared to it; with clearDepth, depth cleared to 1; the effect, when given, draws every item of the step.
// Main thread.
std::unique_ptr<QelRenderer::RenderStep> MakePassStep(const char* name, std::int32_t id, QelRenderer::Texture* target,
                                                      const float* clearColour, bool clearDepth,
                                                      QelRenderer::EffectCompiler* effect = nullptr);

// A texture description whose path and name are the bucket's copies of the texts.
QelRenderer::TextureDesc NamedTextureDesc(QelRenderer::Bucket& bucket, const char* path, const char* name);
