// A cooked asset (".qef": models, props, decals and effects the data builder cooks) as the renderer's loader reads
// it into a template Link, then each prop's collision record from the user data, as the tile prototypes read it.
#include "TemplateLink.h"

#include "World/TilePrototype.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::TemplateLink asset("Fuzz");
    if (!asset.Load(data, size))
        return 0;
    for (const QelRenderer::UserData* node = asset.link.GetUserDataList(); node != nullptr; node = node->next)
    {
        PropCollision record;
        PropCollision::Read(std::span<const std::uint8_t>(node->blob, node->size), "fuzz.qef", record);
    }
    return 0;
}
