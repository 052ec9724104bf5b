#pragma once  // Tools/DataBuilder/SkinFiles.h
#include "Platform/Havok/AnimFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace DataBuilder
{
// The effect and texture the demo units are drawn with.
constexpr const char* SKIN_EFFECT = "ArmyPainter";
constexpr const char* SKIN_TEXTURE = "3D/Textures/Placeholder.tga";

// The box that stands for a demo bone, around the bone's origin in model axes (the skeleton's reference pose has
// no turns): the pelvis, torso, head, arm, forearm, leg and foot bones have limb-sized boxes, the others (root,
// hands, weapon and effect bones) small cubes.
void DemoBoneBox(const std::string& bone, float outLow[3], float outHigh[3]);

// Every bone's model transform at the reference pose, composed through the parents.
std::vector<Havok::AnimFileTransform> ReferenceModelTransforms(const std::vector<Havok::AnimFileBone>& bones);

// A part of a skin's armour: a box around a bone's origin (model axes, as DemoBoneBox's), drawn like the skin.
struct ArmourPart
{
    std::string name;  // the draw entry's name
    std::string bone;
    std::array<float, 3> low{};
    std::array<float, 3> high{};
};

// The armour of a skin: its parts, then for each armour level from 1 whether each part is shown.
struct SkinArmour
{
    std::vector<ArmourPart> parts;
    std::vector<std::vector<bool>> levels;
};

// The armour table of user-data slot 2 (the part count N, the level count L, then L rows of N entries of the
// draw entry index, the shown byte and 3 bytes of padding), the parts being the draw entries from firstEntry on.
std::vector<std::uint8_t> ArmourTableBytes(const SkinArmour& armour, std::int32_t firstEntry);

// The bytes of a demo unit's cooked model ("3D/Skins/<Model>.fbx", cooked to ".qef"): a Link (category 0, file
// flag clear) whose one draw entry "Skin" is an indexed geometry of one box per bone in the bind (reference)
// pose, each vertex bound to its bone alone (BLENDINDICES: the bone, BLENDWEIGHT: 1, 0, 0, 0), drawn with
// SKIN_EFFECT and a "DIFFUSE" holder of SKIN_TEXTURE, and a Hierarchy naming the bones in skeleton order with
// their bind transforms (the inverse of each bone's reference model transform) and one key: the animation file's
// key (its name's CRC-32) to the bone count. With an armour, each part follows as a draw entry of its name, bound
// to its bone alone and drawn as the skin is, but written hidden (the armour look shows the parts of the unit's
// level), and user-data slot 2 holds its ArmourTableBytes. False with one message when the writer fails, a part's
// bone is not in the skeleton, or a level does not name every part.
bool CookSkinBytes(const std::vector<Havok::AnimFileBone>& bones, const std::string& animationFile,
                   std::vector<std::uint8_t>& outBytes, const SkinArmour* armour = nullptr);

// A part of an animated prop: boxes in model axes at the bind pose, every vertex bound to the part's bone alone,
// drawn with the prop's effect and the part's own texture.
struct PropPart
{
    std::string name;  // the draw entry's name
    std::string bone;
    std::string texture;
    std::vector<std::array<float, 3>> lows;
    std::vector<std::array<float, 3>> highs;  // one per low
};

// The bytes of an animated prop's cooked model: a Link (category 0, file flag clear) with one skinned draw entry
// per part in order (the vertices of a skin, drawn with effect and a "DIFFUSE" holder of the part's texture), all
// sharing one Hierarchy of the bones as CookSkinBytes makes it (the key that of animationFile), and the user-data
// blob given (the prop's collision record). Each entry's radius holds its boxes in any turn of their bone about
// its reference place. False with one message when a part's bone is not in the skeleton, a part has no box or
// the writer fails.
bool CookSkinnedPropBytes(const std::vector<Havok::AnimFileBone>& bones, const std::string& animationFile,
                          const std::string& effect, const std::vector<PropPart>& parts,
                          const std::vector<std::uint8_t>& userDataBlob, std::vector<std::uint8_t>& outBytes);
}
