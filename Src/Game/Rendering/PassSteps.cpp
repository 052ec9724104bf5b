/*
 * Builds render steps and texture descriptions for the passes from plain arguments, so that
 * callers need not fill in the parameter structs themselves.
 */
#include "Rendering/PassSteps.h"

#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Threads/Bucket.h"

std::unique_ptr<QelRenderer::RenderStep> MakePassStep(const char* name, std::int32_t id, QelRenderer::Texture* target,
                                                      const float* clearColour, bool clearDepth,
                                                      QelRenderer::EffectCompiler* effect)
{
    QelRenderer::RenderStepParams params;
    params.name = name;
    params.id = id;
    params.camera = effect;
    params.target = target;
    // A null colour switches the colour clear off; depth has its own flag, so a step can clear
    // either one alone.
    params.clearColour = clearColour != nullptr ? 1 : 0;
    params.colour = clearColour;
    params.clearDepthStencil = clearDepth ? 1 : 0;
    params.depth = 1.0f;
    auto step = std::make_unique<QelRenderer::RenderStep>();
    step->ConstructFromParams(params);
    return step;
}

QelRenderer::TextureDesc NamedTextureDesc(QelRenderer::Bucket& bucket, const char* path, const char* name)
{
    QelRenderer::TextureDesc desc;
    // With the bucket's copies in the description, the caller's strings need not outlive this
    // call.
    desc.SetPath(bucket.CopyString(path));
    desc.SetName(bucket.CopyString(name));
    return desc;
}
