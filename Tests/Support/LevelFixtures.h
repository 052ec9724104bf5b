#pragma once  // Tests/Support/LevelFixtures.h
#include "Support/TempFolder.h"

#include "World/CWorld.h"
#include "World/TilePrototype.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport
{
// The folder holding the Data folder the build made from DemoData ("<build>/"), for tests of the demo levels.
std::string BuiltDataRoot();

// Mirrors source into target with a link per entry; a folder on one of the real paths (relative, "/"-separated)
// is made for real and mirrored the same way, so a test can leave out or replace a file below it.
void Mirror(const std::filesystem::path& source, const std::filesystem::path& target,
            const std::filesystem::path& relative, std::initializer_list<const char*> realPaths);

// Raw bytes of a file; empty when it cannot be read.
std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Samples of a heightmap: one value everywhere, or a slope rising along x from 0 to 65535.
std::vector<std::uint16_t> FlatSamples(std::uint32_t width, std::uint32_t height, std::uint16_t value);
std::vector<std::uint16_t> SlopeSamples(std::uint32_t width, std::uint32_t height);

// A crate-like record: a finite box with its twelve triangles in the first set; with states, an animation
// table whose matrix holds 100 * (row + 1) + column.
PropCollision BoxRecord(const Math::LocalVector3& low, const Math::LocalVector3& high,
                        const std::vector<std::string>& states = {});

// A level folder in a temp folder: "<root>Data/3D/Levels" for layouts and heightmaps, "<root>Data/3D/Props" for
// cooked props, and a world whose asset root is the temp folder, current while the fixture lives.
class LevelFolder
{
public:
    LevelFolder();
    ~LevelFolder();
    LevelFolder(const LevelFolder&) = delete;
    LevelFolder& operator=(const LevelFolder&) = delete;

    // "<root>Data/3D/Levels/<name>".
    std::string LevelPath(const std::string& name) const;
    void WriteLevelFile(const std::string& name, const std::string& text) const;
    void WriteHeightmap(const std::string& name, std::uint32_t width, std::uint32_t height,
                        const std::vector<std::uint16_t>& samples) const;
    // Cooks "3D/Props/<name>.fbx" into "<root>Data/3D/Props/<name>.qef".
    void WriteProp(const std::string& name, const PropCollision& record) const;
    // Loads "<name>.layout.xml" of the level folder into the world, then builds the level tree.
    void Load(const std::string& name, bool buildTree = true);

    CWorld& World() { return *m_world; }
    const std::string& Root() const { return m_root; }

private:
    TempFolder m_folder;
    std::string m_root;
    std::unique_ptr<CWorld> m_world;
    CWorld* m_previousWorld;
};

// A layout text: a "Ground" of the size with the heightmap and maximum height (none when heightmap is empty),
// then a tileset of the paths and the node elements given, each a whole "LevelNode" element.
std::string LayoutText(std::uint32_t width, std::uint32_t height, const std::string& heightmap, float maxHeight,
                       const std::vector<std::string>& tilesetPaths, const std::vector<std::string>& nodes);
// A "LevelNode" element of the type with the inner elements given (ID, position ... as XML text).
std::string NodeText(std::int32_t type, const std::string& inner);
// A vector element: <name X="x" Y="y" Z="z"/>.
std::string Vector(const char* name, float x, float y, float z);
// "<GUID>hash of 3D/Props/<name>.fbx</GUID>".
std::string GuidOf(const std::string& propName);
}
