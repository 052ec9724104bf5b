#pragma once  // Tools/DataBuilder/WeaponSkinFiles.h
#include "SkinFiles.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace DataBuilder
{
// The effect a weapon mesh is drawn with on its holder's model, and the one its swing trail is drawn with.
constexpr const char* WEAPON_EFFECT = "UnifiedShaderAttach";
constexpr const char* TRAIL_EFFECT = "WeaponTrail";
// The samples of a trail strip along the swing: the trail effect keeps 20 placements of the bone.
constexpr std::uint32_t TRAIL_SAMPLES = 20;

// A demo weapon: a box authored from the grip (the origin of the bone it hangs from, in that bone's axes, which
// the demo skeleton's reference pose keeps parallel to the model's: x forward, y to the left, z up) and, for a
// weapon that swings, the blade's two ends its trail is drawn between.
struct WeaponSkin
{
    std::string name;
    std::array<float, 3> low{};
    std::array<float, 3> high{};
    bool trail = false;
    std::array<float, 3> trailFrom{};
    std::array<float, 3> trailTo{};
};

// "<source>/3D/Skins.xml": the demo weapon skins and the armours of unit skins.
struct DemoSkinSources
{
    std::vector<WeaponSkin> weapons;
    std::map<std::string, SkinArmour> armours;  // by unit skin
};

// Reads the source; false with one message when it does not parse, a skin or part has no name, no readable box
// or a box whose low corner is not below its high one on every axis, a name comes twice, a trail has no two
// ends, an armour has no part or no level, or a level does not say shown (1) or hidden (0) of each part.
bool ReadDemoSkinSources(const std::filesystem::path& sources, DemoSkinSources& out);

// The bytes of a cooked weapon skin ("3D/Skins/<name>.fbx", cooked to ".qef"): a Link (category 0, file flag
// clear) whose draw entry "Mesh" is the box (POSITION, NORMAL, TEXCOORD) drawn with WEAPON_EFFECT and a "DIFFUSE"
// holder of SKIN_TEXTURE, and with a trail a second entry "Trail": a strip of TRAIL_SAMPLES columns between its two
// ends (POSITION the blade point, TEXCOORD0 x from 0 at the live sample to 1 at the oldest, y 0 or 1 across the
// blade) drawn with TRAIL_EFFECT. False with one message when the writer fails.
bool CookWeaponSkinBytes(const WeaponSkin& skin, std::vector<std::uint8_t>& outBytes);
}
