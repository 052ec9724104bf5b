#pragma once  // Src/libs/QelRenderer/Scene/LinkTransform.h
#include <cstdint>
#include <vector>

#include "Common/Math/FixedVector3.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

namespace QelRenderer
{
class DrawGeometry;

// One draw entry of a Link: a DrawGeometry placed at a local offset and rotation (Link units before scale).
struct Node
{
    static constexpr std::uint32_t FLAG_VISIBLE = 0x1;
    static constexpr std::uint32_t FLAG_SCALE_RADIUS = 0x2;  // the radius grows with the Link's scale when culled

    Math::LocalVector3 offset;
    Math::Quaternion rotation;
    const char* name = nullptr;  // in the bucket's strings; may be null
    DrawGeometry* drawGeometry = nullptr;
    std::uint32_t flags = FLAG_VISIBLE | FLAG_SCALE_RADIUS;

    void Show() { flags |= FLAG_VISIBLE; }
    void Hide() { flags &= ~FLAG_VISIBLE; }
    bool IsVisible() const { return (flags & FLAG_VISIBLE) != 0; }
};

// The head of a Link, also copied whole into draw lists: its world placement, its draw entries, the mask of
// entries left out (entries past 31 reuse the bits in rotation) and its instance handle (id, animation instance;
// -1 for none). Copies own their own entry storage.
struct LinkTransform
{
    Math::FixedVector3 position;
    Math::Quaternion rotation;
    float scale = 1.0f;
    std::vector<Node> drawEntries;
    std::uint32_t entrySkipMask = 0;
    std::int32_t id = -1;
    std::int32_t animInstance = -1;

    bool IsEntrySkipped(std::uint32_t index) const { return (entrySkipMask & (1u << (index % 32))) != 0; }
};
}
