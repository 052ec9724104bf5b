#pragma once  // Tools/SceneCheck/SceneCheck.h
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Common/Math/LocalVector3.h"

namespace QelRenderer
{
class Link;
}

namespace SceneCheck
{
constexpr std::uint32_t WIDTH = 640;
constexpr std::uint32_t HEIGHT = 360;

// A posed unit: its animation advances in steps of this many milliseconds, and one more for the rest.
constexpr float UNIT_STEP_MS = 50.0f;

struct SceneCheckOptions
{
    std::string dataFolder;  // the "Data" folder of a build
    std::string layout;      // a level layout file (none when a unit is posed)
    std::string output;      // the BMP written
    // Before the gate of the second campaign map, looking down at its wall, doors and crate.
    Math::LocalVector3 eye{12.0f, -20.0f, 9.0f};
    Math::LocalVector3 target{10.0f, 6.0f, 0.0f};
    // --time: seconds of simulated time before the frame is read back, in frames of 1/30 s on both time steps.
    float seconds = 1.0f;
    // --fx: an effect layout ("3D/FX/<fx>.layout") drawn alone at the origin instead of a level's props; the eye
    // then defaults to FX_EYE and FX_TARGET, in front of it.
    std::string fx;
    // A unit posed instead of a level: its model ("3D/Skins/<unit>.fbx" with "3D/Skins/<unit>.anim"), the
    // animation it plays (looping, fully in at once) and, from --time, the seconds it has played.
    std::string unit;
    std::string animation;
    float timeS = 0.0f;
    // --frame: the level drawn whole as the battle draws it (see SceneFrame.h), at the video settings of the
    // --preset (0 to 4; -1 for the shipped configuration's); viewGiven when --eye and --target place the camera
    // instead of the level's first start point.
    bool frame = false;
    std::int32_t preset = -1;
    bool viewGiven = false;
};

constexpr std::int32_t PRESET_COUNT = 5;

constexpr Math::LocalVector3 FX_EYE{0.0f, -3.0f, 1.0f};
constexpr Math::LocalVector3 FX_TARGET{0.0f, 0.0f, 0.6f};
constexpr float FX_FRAME_SECONDS = 1.0f / 30.0f;

// The unit's view unless --eye and --target say otherwise: from its right side and a little ahead, at chest height.
constexpr Math::LocalVector3 UNIT_EYE{1.6f, -3.6f, 1.4f};
constexpr Math::LocalVector3 UNIT_TARGET{0.0f, 0.0f, 1.0f};

// "<Data folder> <level layout> <out.bmp> [--eye x,y,z --target x,y,z]", "<Data folder> <out.bmp> --fx <layout>
// [--time <seconds>] [--eye ... --target ...]" (0 < seconds <= 600), or "<Data folder> <out.bmp> --unit <model>
// --animation <name> [--time <seconds>] [--eye ... --target ...]" (0 <= seconds <= 3600), or "<Data folder> <level
// layout> <out.bmp> --frame [--preset <n>] [--eye ... --target ...]" (both points or neither). False with the reason
// otherwise.
bool ParseSceneCheckArguments(std::span<const char* const> args, SceneCheckOptions& outOptions, std::string& outError);
const char* SceneCheckUsage();

// Draws the level's tiles and doors as the game's renderer would see them from the eye: a render thread on the
// device the environment chooses, the frame-wide Property, the props loaded as Links of one octree at their
// nodes' places, one render step into a WIDTH x HEIGHT target cleared to CLEAR_COLOUR. Frames run until every
// Link is loaded and drawable, then the target is read back: A8R8G8B8 texels, rows from the top. Meanwhile the
// working folder is the Data folder's parent, where the loaders look for "Data/"; it is put back before the
// return. False, with the cause, when the level, a model or the device fails, nothing is ready within 30 s, or the
// device is the null one, which draws nothing (a headless run). With frame, DrawFrame draws instead. With fx, the effect's Link is drawn from the first
// frame after it is loaded and drawable, for the simulated seconds (the render thread's particle generator in its
// start state). With a unit, its model's Link is placed at the origin and its animated instance registered with
// the render thread's animation manager; once bound it plays the animation, the manager steps to the time, and each
// frame the manager advances as the game's does, so the draw's palette is the posed one.
bool DrawScene(const SceneCheckOptions& options, std::vector<std::uint32_t>& outTexels, std::string& outCause);

// Loaded, and every draw entry's effect made and its textures on the device. Under the octree lock.
bool IsLinkDrawable(QelRenderer::Link& link);

// The texels as a 24-bit BMP. False with the cause when the count does not match or the file cannot be written.
bool WriteSceneBmp(const std::string& path, std::span<const std::uint32_t> texels, std::string& outCause);

// Red, green, blue of the clear colour, in 0..1.
constexpr float CLEAR_COLOUR[4] = {0.2f, 0.3f, 0.45f, 1.0f};
}
