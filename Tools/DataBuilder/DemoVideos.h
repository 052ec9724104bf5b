#pragma once  // Tools/DataBuilder/DemoVideos.h
#include <filesystem>

namespace DataBuilder
{
// Draws and encodes the intro videos "<data>/Videos/Intro_en.ogv" and "Intro_fr.ogv": 320 x 240, 25 fps, 4 s,
// with a stereo 44,100 Hz track. False with a message on failure.
bool WriteDemoVideos(const std::filesystem::path& dataFolder);
}
