#pragma once  // Tools/SceneCheck/SceneFrame.h
#include "SceneCheck/SceneCheck.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SceneCheck
{
// Loading frames allowed before the renderer owner or the ground's layer colours are done (of 5 ms waits each).
constexpr std::int32_t FRAME_LOADING_FRAMES = 3000;
// Still frames over which the same Links staying undrawable means they never will be.
constexpr std::int32_t STABLE_FRAMES = 10;
// Frames of FRAME_STEP_MS drawn once everything has loaded: particles and water move a little, the same in every run.
constexpr std::int32_t FRAMES_AFTER_LOADING = 2;
constexpr std::int32_t FRAME_STEP_MS = 33;

// The level drawn whole as the game draws it in battle: the battle runner's renderer owner (the pass chain over the
// world, its host and game camera) at WIDTH x HEIGHT with the video settings of "Data/DefaultConfigs/
// Config_0<preset>.xml" (the shipped "Data/Config.xml" without a preset), the world readied and the level loaded
// into it, the fog of war lifted over the whole ground. The camera stands at the level's first start point's camera,
// looking at the start point, or at the options' eye and target. Still frames run until the renderer has loaded
// everything; then the level tree is built and the light quality applied as the loading state does, still frames
// run until the ground's layer colours are read and its colour map written, then until every Link of the world's
// octree can be drawn (those that stay undrawable for STABLE_FRAMES are named on stderr and left out), then
// FRAMES_AFTER_LOADING more, and the back buffer is read. The working folder is the Data folder's parent. False with the cause.
bool DrawFrame(const SceneCheckOptions& options, std::vector<std::uint32_t>& outTexels, std::string& outCause);
}
