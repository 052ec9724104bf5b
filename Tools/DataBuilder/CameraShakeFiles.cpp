/*
 * Checks the camera curves among the sources and copies them into the data folder. Checking and
 * copying are separate calls, so that a caller can check its other sources too before the old
 * copies are removed. The copy does not look inside the files and relies on ReadCameraShakeFiles
 * having accepted the same folder.
 */
#include "CameraShakeFiles.h"

#include "BuilderSupport.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace DataBuilder
{
namespace
{
constexpr const char* GAME_FOLDER = "Data/Camera/";

// Messages name a curve by its file name.
bool Fail(const std::filesystem::path& path, const char* what, const std::string& value = {})
{
    // The qualified name matters: a plain Fail would find this overload, turn the string back into
    // a path and call itself endlessly.
    return DataBuilder::Fail(path.filename().string(), what, value);
}

// The number in the text of the point's child element of that name, as the game reads it.
bool ChildNumber(const TiXmlElement& point, const char* name, double& outValue)
{
    const TiXmlElement* child = point.FirstChildElement(name);
    const char* text = child != nullptr ? child->GetText() : nullptr;
    if (text == nullptr)
        return false;
    char* end = nullptr;
    outValue = std::strtod(text, &end);
    // Refuses text without a number and text with anything after it, such as "0.5s".
    return end != text && *end == '\0';
}

bool CheckCurve(const std::filesystem::path& path)
{
    TiXmlDocument document;
    if (!LoadXmlSource(path, document))
        return false;
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "shakePoints") != 0)
        return Fail(path, "has no <shakePoints> root");
    int count = 0;
    for (const TiXmlElement* point = root->FirstChildElement(); point != nullptr; point = point->NextSiblingElement())
    {
        double x = 0.0;
        double y = 0.0;
        if (std::strcmp(point->Value(), "point") != 0)
            return Fail(path, "holds something other than <point>:", point->Value());
        if (!ChildNumber(*point, "x", x) || !ChildNumber(*point, "y", y))
            return Fail(path, "has a point without numeric <x> and <y> elements, number", std::to_string(count));
        // The game skips a point holding -1, so a curve must not rely on one.
        if (x == -1.0 || y == -1.0)
            return Fail(path, "has a point holding -1, which the game skips, number", std::to_string(count));
        // This bound is for x alone; y may lie outside 0 to 1.
        if (x < 0.0 || x > 1.0)
            return Fail(path, "has a point whose time is outside 0 ... 1, number", std::to_string(count));
        // Counted after the point has passed, so the numbers in the messages start at 0. The 128th
        // point is accepted and the 129th refused.
        if (++count > 128)
            return Fail(path, "holds more than 128 points");
    }
    if (count == 0)
        return Fail(path, "holds no point");
    return true;
}
}

bool ReadCameraShakeFiles(const std::filesystem::path& sourceFolder, std::set<std::string>& outFiles)
{
    outFiles.clear();
    for (const std::filesystem::path& path : ListXmlFiles(sourceFolder / "Camera"))
    {
        if (!CheckCurve(path))
        {
            // Drops the names of curves that had already passed, so a failed call leaves no
            // partial list.
            outFiles.clear();
            return false;
        }
        outFiles.insert(GAME_FOLDER + path.filename().string());
    }
    return true;
}

bool CopyCameraShakeFiles(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder)
{
    const std::filesystem::path target = dataFolder / "Camera";
    std::error_code error;
    // Deleting the folder removes curves that are gone from the sources, and copy_file below would
    // fail on a file that already exists. A folder that is not there yet is no error.
    std::filesystem::remove_all(target, error);
    if (!error)
        std::filesystem::create_directories(target, error);
    if (error)
        return Fail(target, "cannot be emptied:", error.message());
    for (const std::filesystem::path& path : ListXmlFiles(sourceFolder / "Camera"))
    {
        std::filesystem::copy_file(path, target / path.filename(), error);
        if (error)
            return Fail(path, "cannot be copied:", error.message());
    }
    return true;
}
}
