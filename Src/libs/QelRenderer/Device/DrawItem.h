#pragma once  // Src/libs/QelRenderer/Device/DrawItem.h
#include <cstdint>

#include "QelRenderer/Scene/LinkTransform.h"

namespace QelRenderer
{
class EffectCompiler;

// One entry of a sorted draw list: the Link it belongs to, a per-Link value word, the draw entry, its sort key
// and the effect it is drawn with. The entry's draw geometry must be set.
struct DrawItem
{
    std::uint64_t key = 0;
    const LinkTransform* link = nullptr;
    std::uint32_t value = 0;
    const Node* node = nullptr;
    // The variant a render step chose for the item; null draws with the Property's own effect.
    EffectCompiler* effect = nullptr;

    DrawGeometry* GetDrawGeometry() const { return node->drawGeometry; }
};
}
