#pragma once  // Tools/DataBuilder/AnimationFiles.h
#include <filesystem>

namespace DataBuilder
{
// Writes "<data>/3D/Skins/<model>.anim" for every skin the unit records name: the animations whose lengths,
// frames or tags time a rule for those units (their weapons' attack lists and stances, the falls, the revival,
// the charge strike) and the loops the animation states play, read back and checked for every key the units
// need. Beside each, the skin's model "3D/Skins/<model>.fbx" cooked as a skinned Link over the same skeleton
// (CookSkinBytes). False with a message naming the unit, the weapon or the skin, for a weapon type outside 0..20
// too.
bool WriteDemoAnimations(const std::filesystem::path& sources, const std::filesystem::path& dataFolder);
}
