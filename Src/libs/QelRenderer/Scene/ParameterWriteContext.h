#pragma once  // Src/libs/QelRenderer/Scene/ParameterWriteContext.h
#include <cstdint>

namespace QelRenderer
{
class BufferReference;
class Camera;
class InputLayout;
class Property;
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

// The context of a geometry generator's write (particles, lines, user instancing), once per frame and Link at a
// draw item's commit: the generator advances and writes its points into the Property's instance buffer (its CPU
// memory, locked by the device) and sets the Property's instance count. With registerFill the write only asks the
// generator to register its fill writer for destinationLayout; it answers false then. The camera may be absent.
// The update's record carries the Property's per-frame block as target 1 when that block is on the device.
struct GeneratorUpdateContext
{
    bool registerFill = false;
    InputLayout* destinationLayout = nullptr;
    Property* property = nullptr;
    BufferReference* particleBuffer = nullptr;
    std::uint8_t* particleMemory = nullptr;
    const LinkTransform* link = nullptr;
    const Node* entry = nullptr;  // the draw entry of the item being committed; may be absent
    const Camera* camera = nullptr;
    std::int32_t frameNumber = 0;
    float realSeconds = 0.0f;  // runs on while the game is paused
    float gameSeconds = 0.0f;
};

// What a generator's fill writer reads when a draw item's instance records are written: nothing is filled while
// kind is 0. The points come from the Property's instance buffer; the records are of destinationLayout.
struct GeneratorFillContext
{
    std::uint32_t kind = 0;
    Property* property = nullptr;             // its instance count: the points to fill
    std::uint8_t* particleMemory = nullptr;   // the instance buffer's first record
    InputLayout* destinationLayout = nullptr;  // its record size is the stride written
};
}
