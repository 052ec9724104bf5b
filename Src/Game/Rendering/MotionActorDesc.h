#pragma once  // Src/Game/Rendering/MotionActorDesc.h
#include <cstdint>

#include "Common/Math/FixedVector3.h"

namespace QelRenderer
{
class EffectCompiler;
class PropertyModifier;
struct InputElementDesc;
}
class CGameMotionActor;

// What a motion actor is made from: the model and its animations, or one of the debug shapes, and how the model is
// dressed (paint colours, outline, a parent's bone to follow). Plain value; main thread.
struct MotionActorDesc
{
    static constexpr std::size_t PATH_SIZE = 256;
    static constexpr std::size_t BONE_NAME_SIZE = 32;
    static constexpr std::size_t PAINT_COLOURS = 6;

    enum Kind : std::int32_t
    {
        KIND_MODEL = 0,
        KIND_DEBUG_BOX = 1,
        KIND_DEBUG_CYLINDER = 2,
        KIND_RING = 3,
        KIND_BOUNDS_BOX = 4,
    };
    enum Colour : std::int32_t
    {
        COLOUR_RED = 0,
        COLOUR_GREEN = 1,
        COLOUR_BLUE = 2,
        COLOUR_YELLOW = 3,
        COLOUR_MAGENTA = 4,
        COLOUR_WHITE = 5,
        COLOUR_BLACK = 6,
    };

    MotionActorDesc();
    // Every field, except that the box corners come over (with box mode 1) only when the source's box mode is
    // neither 0 nor 2; otherwise the box mode is copied and the corners stay as they were.
    void CopyFrom(const MotionActorDesc& source);

    char modelPath[PATH_SIZE] = {};
    char name[PATH_SIZE] = {};
    char animationPath[PATH_SIZE] = {};
    Math::FixedVector3 position;
    std::int32_t kind = KIND_MODEL;
    std::int32_t debugColour = COLOUR_RED;
    float size = 0.5f;  // half width of the debug box, radius of the cylinder and of the ring
    float boxMin[3] = {-0.5f, -0.5f, -0.5f};
    float boxMax[3] = {0.5f, 0.5f, 0.5f};
    std::int32_t boxMode = 0;
    // Non-zero: the Link gets its own copies of the model's draw geometries and the attachment list's children
    // follow the actor's bones.
    std::uint8_t boneChildren = 0;
    std::uint8_t animated = 0;
    std::uint8_t outline = 0;
    std::uint8_t attachOption = 1;
    std::uint8_t realTimeParticles = 0;
    std::uint8_t armyPainter = 0;
    QelRenderer::EffectCompiler* effectOverride = nullptr;   // the ring's effect; "DefaultWF" when none
    QelRenderer::PropertyModifier* ringModifier = nullptr;   // [opt] attached to the ring's Property
    const QelRenderer::InputElementDesc* ringParameters = nullptr;
    std::int32_t ringParameterCount = 0;
    // "PAINTCOLOR10", "PAINTCOLOR11", "PAINTCOLOR20", "PAINTCOLOR21", "PAINTCOLOR30", "PAINTCOLOR31".
    float paintColours[PAINT_COLOURS][3];
    std::int32_t attachToParent = 0;
    CGameMotionActor* parent = nullptr;
    char boneName[BONE_NAME_SIZE] = {};
    std::uint8_t hasPrefix = 0;
    char prefix[BONE_NAME_SIZE] = {};
};

// The model path "3D/FX/<name>.layout" for an effect, else "3D/Skins/<name>.fbx"; with an animation also the
// animation path "3D/Skins/<name>.anim" and the animated flag. Each path is cut to 255 characters.
void BuildModelPaths(MotionActorDesc& desc, const char* name, bool withAnimation, bool isEffect);

// Copies at most size - 1 characters of text (null: none) and terminates.
void CopyActorText(char* destination, std::size_t size, const char* text);
