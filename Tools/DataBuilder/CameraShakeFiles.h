#pragma once  // Tools/DataBuilder/CameraShakeFiles.h
#include <filesystem>
#include <set>
#include <string>

namespace DataBuilder
{
// Reads every "<source>/Camera/*.xml" and checks it is a camera curve: readable XML whose root is "shakePoints"
// holding at least one "point" element, each with numeric "x" and "y" attributes and nothing else. outFiles gets
// the path each file has for the game, "Data/Camera/<file name>". A missing Camera folder gives no files.
// False (outFiles emptied) with one message on the standard error naming the file.
bool ReadCameraShakeFiles(const std::filesystem::path& sourceFolder, std::set<std::string>& outFiles);

// Replaces "<data>/Camera" by copies of the source curves. False with one message when a copy fails.
bool CopyCameraShakeFiles(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder);
}
