#pragma once  // Tools/DataBuilder/AnimationFiles.h
#include <filesystem>

namespace DataBuilder
{
// Writes "<data>/3D/Skins/<model>.anim" for every skin the unit records name: the animations whose lengths,
// frames or tags time a rule for those units (their weapons' attack lists and stances, the falls, the revival,
// the charge strike) and the loops the animation states play, read back and checked for every key the units
// need. Beside each, the skin's model "3D/Skins/<model>.fbx" cooked as a skinned Link over the same skeleton
// (CookSkinBytes), with its armour parts and table when "<source>/3D/Skins.xml" gives the skin an Armour. Then
// every weapon skin of that source is cooked to "3D/Skins/<name>.qef" (CookWeaponSkinBytes). False with a message
// naming the unit, the weapon or the skin, for a weapon type outside 0..20 too, and when a weapon record's Model
// is no weapon skin, a hand-to-hand weapon's skin has no trail, a weapon's type hangs it from a bone the demo
// skeleton lacks, an Armour's skin is no unit's Model, or a skin is both a unit's and a weapon's.
bool WriteDemoAnimations(const std::filesystem::path& sources, const std::filesystem::path& dataFolder);
}
