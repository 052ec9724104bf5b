/*
 * Fills in the description a motion actor is made from: defaults, a copy that treats the box
 * apart, and the model and animation paths. Every text written here is cut to its field and
 * terminated, so a long name loses its suffix rather than running over.
 */
#include "Rendering/MotionActorDesc.h"

#include <cstdio>
#include <cstring>

namespace
{
void Compose(char (&path)[MotionActorDesc::PATH_SIZE], const char* prefix, const char* name, const char* suffix)
{
    std::snprintf(path, sizeof(path), "%s%s%s", prefix, name, suffix);
    path[sizeof(path) - 1] = '\0';
}
}

MotionActorDesc::MotionActorDesc()
{
    CopyActorText(name, sizeof(name), "undefined");
    // The paint colours have no initialiser in the class, so without this loop they would be
    // indeterminate; they start as mid grey.
    for (float(&colour)[3] : paintColours)
        colour[0] = colour[1] = colour[2] = 0.5f;
}

void MotionActorDesc::CopyFrom(const MotionActorDesc& source)
{
    // Saved first, because the whole assignment below overwrites the corners.
    float ownMin[3];
    float ownMax[3];
    std::memcpy(ownMin, boxMin, sizeof(ownMin));
    std::memcpy(ownMax, boxMax, sizeof(ownMax));
    *this = source;
    // A source with mode 3, for example, hands over its corners and leaves the destination in mode
    // 1.
    if (source.boxMode != 0 && source.boxMode != 2)
    {
        boxMode = 1;
        return;
    }
    // The corners of a box-less description are not its own choice: the destination keeps its box.
    boxMode = source.boxMode;
    std::memcpy(boxMin, ownMin, sizeof(ownMin));
    std::memcpy(boxMax, ownMax, sizeof(ownMax));
}

void BuildModelPaths(MotionActorDesc& desc, const char* name, bool withAnimation, bool isEffect)
{
    const char* safeName = name != nullptr ? name : "";
    if (isEffect)
        Compose(desc.modelPath, "3D/FX/", safeName, ".layout");
    else
        Compose(desc.modelPath, "3D/Skins/", safeName, ".fbx");
    // Without an animation, the path and the flag keep what an earlier call or copy put there.
    if (withAnimation)
    {
        Compose(desc.animationPath, "3D/Skins/", safeName, ".anim");
        desc.animated = 1;
    }
}

void CopyActorText(char* destination, std::size_t size, const char* text)
{
    if (size == 0)
        return;
    std::size_t length = 0;
    if (text != nullptr)
    {
        // One byte is held back for the terminator: with size 4, "abcdef" is stored as "abc".
        while (length + 1 < size && text[length] != '\0')
            ++length;
        std::memcpy(destination, text, length);
    }
    destination[length] = '\0';
}
