/*
 * Builds throwaway levels for world tests: heightmaps, cooked props and layout XML, placed below
 * the asset root of a temporary world. A test writes its files through LevelFolder, composes the
 * layout with LayoutText, NodeText, Vector and GuidOf, and calls Load last, since that reads the
 * layout from disk. Nodes and tileset refer to each other by hash: GuidOf and LayoutText agree on
 * a prop when the tileset path is spelled exactly 3D/Props/name.fbx. LevelFolder replaces the
 * current world and restores it on destruction, so overlapping fixtures must end in reverse order
 * of creation.
 */
#include "Support/LevelFixtures.h"

#include "DataBuilder/LevelFiles.h"
#include "World/CHeightMap.h"
#include "World/CLevel.h"
#include "World/WorldContext.h"

#include "Common/Crc32.h"

#include <fstream>
#include <iterator>

namespace TestSupport
{
std::string BuiltDataRoot()
{
    // The error code overload does not throw on a failed read; the path is then empty and the
    // function returns "/". Otherwise two levels are dropped, so /build/Tests/run gives /build/.
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return exe.parent_path().parent_path().string() + "/";
}

// Start with an empty relative, which grows by one name per level and is what realPaths are
// matched against. With the real path Data/3D/Props, the folders Data, Data/3D and Data/3D/Props
// are made for real, while their other entries become links. Writing below a linked folder would
// reach into source, so a folder the test changes must be on a real path. Give source as an
// absolute path, because a relative link target is resolved from the link's own folder.
void Mirror(const std::filesystem::path& source, const std::filesystem::path& target,
            const std::filesystem::path& relative, std::initializer_list<const char*> realPaths)
{
    namespace fs = std::filesystem;
    fs::create_directories(target);
    for (const fs::directory_entry& entry : fs::directory_iterator(source))
    {
        const fs::path name = entry.path().filename();
        const fs::path child = relative / name;
        bool onRealPath = false;
        for (const char* path : realPaths)
        {
            const std::string text = path;
            const std::string prefix = child.generic_string();
            // The added slash limits the match to whole names: Data/3D/Prop is not taken for a
            // parent of Data/3D/Props.
            onRealPath = onRealPath || text == prefix || text.rfind(prefix + "/", 0) == 0;
        }
        if (onRealPath && entry.is_directory())
            Mirror(entry.path(), target / name, child, realPaths);
        else if (entry.is_directory())
            fs::create_directory_symlink(entry.path(), target / name);
        else
            fs::create_symlink(entry.path(), target / name);
    }
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint16_t> FlatSamples(std::uint32_t width, std::uint32_t height, std::uint16_t value)
{
    // The cast comes before the multiplication so that the product is not cut to 32 bits.
    return std::vector<std::uint16_t>(static_cast<std::size_t>(width) * height, value);
}

std::vector<std::uint16_t> SlopeSamples(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint16_t> samples;
    for (std::uint32_t y = 0; y < height; ++y)
    {
        // Integer division rounds down: a width of 5 gives 0, 16383, 32767, 49151, 65535 in every
        // row. The width must be at least 2, as 1 would divide by zero.
        for (std::uint32_t x = 0; x < width; ++x)
            samples.push_back(static_cast<std::uint16_t>(65535u * x / (width - 1)));
    }
    return samples;
}

PropCollision BoxRecord(const Math::LocalVector3& low, const Math::LocalVector3& high,
                        const std::vector<std::string>& states)
{
    PropCollision record = DataBuilder::MakeBoxRecord(low, high);
    if (!states.empty())
    {
        record.hasAnimTable = true;
        record.animStates = states;
        // The matrix is square and stored row by row: two states give 100, 101, 200, 201. Up to
        // 100 states the values are all different, so a test can tell a swapped row and column by
        // the number it reads.
        for (std::size_t row = 0; row < states.size(); ++row)
        {
            for (std::size_t column = 0; column < states.size(); ++column)
                record.animMatrix.push_back(static_cast<std::int32_t>(100 * (row + 1) + column));
        }
    }
    return record;
}

// The members are initialised in the order they are declared, so m_folder exists before m_root
// takes its path. The previous world is noted here, before the body makes the new one current.
LevelFolder::LevelFolder()
    : m_root(m_folder.Path() + "/"), m_world(std::make_unique<CWorld>()), m_previousWorld(GetCurrentWorld())
{
    std::filesystem::create_directories(m_root + "Data/3D/Levels");
    std::filesystem::create_directories(m_root + "Data/3D/Props");
    m_world->SetAssetRoot(m_root);
    m_world->Init();
    SetCurrentWorld(m_world.get());
}

LevelFolder::~LevelFolder()
{
    // The current world is switched back before the fixture's own is destroyed, so the global
    // never refers to a dead world. The temp folder, declared first, is destroyed last and
    // outlives the world that loaded from it.
    SetCurrentWorld(m_previousWorld);
    m_world.reset();
}

std::string LevelFolder::LevelPath(const std::string& name) const
{
    return m_root + "Data/3D/Levels/" + name;
}

void LevelFolder::WriteLevelFile(const std::string& name, const std::string& text) const
{
    TempFolder::WriteFile(LevelPath(name), text);
}

void LevelFolder::WriteHeightmap(const std::string& name, std::uint32_t width, std::uint32_t height,
                                 const std::vector<std::uint16_t>& samples) const
{
    WriteBytes(LevelPath(name), WritePgm16(width, height, samples));
}

void LevelFolder::WriteProp(const std::string& name, const PropCollision& record) const
{
    std::vector<std::uint8_t> bytes;
    const DataBuilder::PropLook look;
    DataBuilder::CookPropBytes(record, &look, bytes);
    WriteBytes(m_root + "Data/3D/Props/" + name + ".qef", bytes);
}

// Takes the bare level name and adds .layout.xml, whereas WriteLevelFile expects the full file
// name. Passing false for buildTree leaves the level as LoadLevel made it.
void LevelFolder::Load(const std::string& name, bool buildTree)
{
    m_world->LoadLevel(LevelPath(name + ".layout.xml"));
    if (buildTree)
        m_world->GetLevel()->BuildLevelTree();
}

// Paths and nodes go in as they are, without XML escaping, so an ampersand or angle bracket in a
// path would break the document. Without a heightmap, width, height and maxHeight are all ignored.
std::string LayoutText(std::uint32_t width, std::uint32_t height, const std::string& heightmap, float maxHeight,
                       const std::vector<std::string>& tilesetPaths, const std::vector<std::string>& nodes)
{
    std::string text = "<?xml version=\"1.0\"?>\n<Layout>\n";
    if (!heightmap.empty())
        text += "<Ground><Heightmap><PathWithName>" + heightmap + "</PathWithName><MaxHeight>" +
                std::to_string(maxHeight) + "</MaxHeight></Heightmap><Width>" + std::to_string(width) +
                "</Width><Height>" + std::to_string(height) + "</Height></Ground>\n";
    text += "<Props><Tileset>\n";
    for (const std::string& path : tilesetPaths)
        text += "<Tile><Guid>" + std::to_string(Common::HashString(path.c_str())) + "</Guid><Path>" + path +
                "</Path></Tile>\n";
    text += "</Tileset><Objects>\n";
    for (const std::string& node : nodes)
        text += node + "\n";
    text += "</Objects></Props>\n</Layout>\n";
    return text;
}

std::string NodeText(std::int32_t type, const std::string& inner)
{
    return "<LevelNode Type=\"" + std::to_string(type) + "\">" + inner + "</LevelNode>";
}

std::string Vector(const char* name, float x, float y, float z)
{
    // std::to_string writes six decimals: 1.5 becomes 1.500000, and anything smaller than half a
    // millionth becomes zero.
    return std::string("<") + name + " X=\"" + std::to_string(x) + "\" Y=\"" + std::to_string(y) + "\" Z=\"" +
           std::to_string(z) + "\"/>";
}

std::string GuidOf(const std::string& propName)
{
    return "<GUID>" + std::to_string(Common::HashString(("3D/Props/" + propName + ".fbx").c_str())) + "</GUID>";
}
}
