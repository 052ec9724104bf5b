#pragma once  // Src/libs/QelRenderer/Scene/ParameterWriteContext.h
#include <cstdint>

namespace QelRenderer
{
class Camera;
struct DrawItem;
struct LinkTransform;
struct Node;

// What the device hands the writers of an upload (the record's context): the frame being drawn, its two
// elapsed times, the draw item being written (null outside per-item writes) and the camera the draw is seen
// through (null without one). Render thread.
struct ParameterWriteContext
{
    std::int32_t frameNumber = 0;
    float frameSeconds = 0.0f;  // wall time of the last frame; runs on while a battle pauses
    float gameSeconds = 0.0f;
    const DrawItem* item = nullptr;  // its Link head and draw entry below
    const LinkTransform* link = nullptr;
    const Node* entry = nullptr;
    Camera* camera = nullptr;

    // The context a writer receives; null for an upload made without one.
    static const ParameterWriteContext* From(std::uintptr_t context)
    {
        return reinterpret_cast<const ParameterWriteContext*>(context);
    }
};
}
