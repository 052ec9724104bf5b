/*
 * Turns the ground part of a level layout into the world's height maps, fog rules, grass, water
 * and ground textures. LoadGroundSection first reads everything the map needs and hands it over in
 * one SetMapSize call; up to there, any refusal ends the load with false and none of the world's
 * setters has been called. The later parts are optional: they log their problem and go on, and the
 * result stays true. They run after SetMapSize because the sea is built over the new ground and
 * the blend images are compared with its size.
 */
#include "World/GroundSection.h"

#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CWaterMaterial.h"
#include "World/CWorld.h"
#include "World/LevelXml.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/CWater.h"

#include "Rendering/GrassField.h"

#include "Common/DebugOutput.h"
#include "Common/PathName.h"
#include "Platform/Win32/Files.h"

#include <cstring>
#include <stb_image.h>
#include <memory>
#include <optional>
#include <tinyxml.h>

namespace
{
// Longest joined path, in characters; what goes beyond it is cut off, not refused.
constexpr std::size_t JOINED_PATH_LIMIT = 255;

// What a map element says about its map: the joined file path, and the height handed to CHeightMap
// as its maximum.
struct MapSource
{
    std::string path;
    float maxHeight = 0.0f;
};

// Logs the reason and always returns false, so a caller can report and fail in one return
// statement.
bool Refuse(const char* what, const char* element)
{
    Common::DebugPrint("LoadGroundSection: %s \"%s\"; no ground\n", what, element);
    return false;
}

// The "PathWithName" and "MaxHeight" of a map element.
bool ReadMapSource(const TiXmlElement& map, const char* name, const std::string& folder, MapSource& out)
{
    const char* path = LevelXml::Text(map.FirstChildElement("PathWithName"));
    if (path == nullptr || path[0] == '\0')
        return Refuse("missing or empty PathWithName in", name);
    double maxHeight = 0.0;
    // The negated comparison sits beside an upper limit just under the largest float, so the
    // narrowing cast below cannot overflow.
    if (!LevelXml::ParseFiniteNumber(LevelXml::Text(map.FirstChildElement("MaxHeight")), maxHeight) ||
        !(maxHeight > 0.0) || maxHeight > 3.4e38)
        return Refuse("MaxHeight is not a finite number above 0 in", name);
    // Folder and name are joined as they stand, with no separator put in, so the folder has to
    // bring its own.
    out.path = (folder + path).substr(0, JOINED_PATH_LIMIT);
    out.maxHeight = static_cast<float>(maxHeight);
    return true;
}

// The raw 16-bit samples of a map file with their dimensions. They are kept apart from CHeightMap
// because the ground's samples may also have to serve for both camera maps.
struct Samples
{
    std::vector<std::uint16_t> values;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

std::optional<Samples> ReadMapFile(const std::string& path)
{
    // The check runs on the joined path, so a parent component in the folder part refuses the file
    // as well.
    if (Common::HasParentComponent(path))
    {
        Common::DebugPrint("LoadGroundSection: %s climbs out of its folder; not read\n", path.c_str());
        return std::nullopt;
    }
    std::FILE* file = Win32::FileOpen(path, "rb");
    if (file == nullptr)
    {
        Common::DebugPrint("LoadGroundSection: %s cannot be opened\n", path.c_str());
        return std::nullopt;
    }
    Samples samples;
    std::optional<std::vector<std::uint16_t>> values = ReadPgm16(file, path.c_str(), samples.width, samples.height);
    if (!values)
        return std::nullopt;
    samples.values = std::move(*values);
    return samples;
}

// Width and height have to fit 16 bits, as the casts keep no more than that.
std::unique_ptr<CHeightMap> MakeMap(const Samples& samples, float maxHeight)
{
    return std::make_unique<CHeightMap>(static_cast<std::uint16_t>(samples.width),
                                        static_cast<std::uint16_t>(samples.height), samples.values, maxHeight);
}

// A camera map: its own file when it reads, else the ground's samples; its maximum height becomes the last one.
std::unique_ptr<CHeightMap> ReadCameraMap(const TiXmlElement& ground, const char* name, const std::string& folder,
                                          const Samples& groundSamples, float& lastMaxHeight, bool& ok)
{
    const TiXmlElement* element = ground.FirstChildElement(name);
    std::optional<Samples> own;
    if (element != nullptr)
    {
        // A malformed element and an unreadable file end differently: the first clears ok and
        // stops the whole load, the second only falls back to the ground's samples.
        MapSource source;
        if (!ReadMapSource(*element, name, folder, source))
        {
            ok = false;
            return nullptr;
        }
        // Set before the file is read, so the new height holds even when the file fails, and it
        // carries over to the next camera map. With a ground of 60 and a CamPosMap of 40, a layout
        // without CamLookMap gets its look map from the ground's samples at 40.
        lastMaxHeight = source.maxHeight;
        own = ReadMapFile(source.path);
    }
    std::unique_ptr<CHeightMap> map = MakeMap(own ? *own : groundSamples, lastMaxHeight);
    // Resampled to the dimensions of its own source, whatever Width and Height the layout gives.
    map->Resample(map->GetSourceWidth(), map->GetSourceHeight());
    return map;
}


// The wind, then the grass file handed open to the world's grass with the blade texture ("Texture", or the grass's
// own default). A missing or unreadable file leaves the grass as it was, with one line.
void LoadGrassElement(CWorld& world, const TiXmlElement& grass, const std::string& folder)
{
    float speed = 1.0f;
    float strength = 0.1f;
    LevelXml::ReadFloat(grass, "WindSpeed", speed);
    LevelXml::ReadFloat(grass, "WindStrength", strength);
    // Set before the file name is looked at, so the wind changes even when no grass gets loaded.
    world.SetWind(speed, strength);
    const char* name = LevelXml::Text(grass.FirstChildElement("PathWithName"));
    if (name == nullptr || name[0] == '\0')
    {
        Common::DebugPrint("LoadGroundSection: \"Grass\" names no PathWithName; no grass\n");
        return;
    }
    const std::string path = (folder + name).substr(0, JOINED_PATH_LIMIT);
    if (Common::HasParentComponent(path))
    {
        Common::DebugPrint("LoadGroundSection: %s climbs out of its folder; not read\n", path.c_str());
        return;
    }
    // Looked up before the file is opened, so the silent return for a world without grass leaves
    // no open file behind.
    GrassField* field = world.GetGrass();
    if (field == nullptr)
        return;
    std::FILE* file = Win32::FileOpen(path, "rb");
    if (file == nullptr)
    {
        Common::DebugPrint("LoadGroundSection: the grass file %s cannot be opened\n", path.c_str());
        return;
    }
    field->Load(file, LevelXml::Text(grass.FirstChildElement("Texture")));  // closes the file
}

// An active "Water" section: water material 0, the sea over the new ground at a quarter of the heightmap's maximum
// height, then the section's records (over their defaults) applied to material 0 and the sea at its "WaterHeight".
// False when the section is active and the world has no sea: the ground section ends there.
bool LoadWaterSection(CWorld& world, const TiXmlElement& layout, float groundMaxHeight)
{
    const TiXmlElement* water = layout.FirstChildElement("Water");
    const char* active = water != nullptr ? LevelXml::Text(water->FirstChildElement("IsActive")) : nullptr;
    // Only the exact text "true" switches the water on; "True" or "1" counts as inactive. Inactive
    // water returns true, so the ground textures still follow.
    if (active == nullptr || std::strcmp(active, "true") != 0)
        return true;
    CWater* sea = world.GetWater();
    CWaterMaterial* material = world.GetWaterMaterial(0);
    if (sea == nullptr || material == nullptr)
        return false;
    // A provisional level for building the mesh: a maximum height of 40 puts the sea at 10 until
    // SetHeight below moves it to the section's own value.
    const float firstHeight = groundMaxHeight * 0.25f;
    if (sea->IsBuilt())
        sea->UpdateMesh(world, firstHeight);
    else
        sea->Build(world, firstHeight);
    // Reading starts from the defaults and not from the material's present values, so settings of
    // an earlier level do not carry over.
    WaterParameters parameters = DefaultWaterParameters();
    WaterFlowSettings flow = DefaultWaterFlow();
    ReadWaterParameters(parameters, *water);
    ReadWaterFlow(flow, *water);
    material->SetParameters(parameters);
    material->SetFlow(flow);
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        WaterWaveLayer layer = DefaultWaterWaveLayer(i);
        ReadWaterWaveLayer(layer, *water, i);
        material->SetWaveLayer(i, layer);
    }
    sea->SetHeight(parameters.waterHeight);
    return true;
}

// One blend image of the map's size, 4 bytes a texel with byte 0 blue; anything else re-uploads the map unchanged.
void LoadBlendMap(CGround& ground, const TiXmlElement& stencil, const char* key, std::uint32_t index,
                  const std::string& folder)
{
    const char* name = LevelXml::Text(stencil.FirstChildElement(key));
    if (name == nullptr || name[0] == '\0')
    {
        Common::DebugPrint("LoadGroundSection: \"Stencilmap\" names no %s; blend map %u unchanged\n", key, index);
        ground.SetBlendMap(nullptr, index);
        return;
    }
    const std::string path = (folder + name).substr(0, JOINED_PATH_LIMIT);
    // A path that climbs out of its folder is treated like a file that cannot be opened and gets
    // the same message.
    std::FILE* file = Common::HasParentComponent(path) ? nullptr : Win32::FileOpen(path, "rb");
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels = nullptr;
    if (file == nullptr)
        Common::DebugPrint("LoadGroundSection: the blend image %s cannot be opened; blend map %u unchanged\n",
                           path.c_str(), index);
    else if (stbi_info_from_file(file, &width, &height, &channels) == 0)
        Common::DebugPrint("LoadGroundSection: the blend image %s does not decode (%s); blend map %u unchanged\n",
                           path.c_str(), stbi_failure_reason(), index);
    else if (static_cast<std::uint32_t>(width) != ground.GetWidth() ||
             static_cast<std::uint32_t>(height) != ground.GetHeight())
        Common::DebugPrint("LoadGroundSection: the blend image %s is %d x %d, the map %u x %u; blend map %u "
                           "unchanged\n",
                           path.c_str(), width, height, ground.GetWidth(), ground.GetHeight(), index);
    else if ((pixels = stbi_load_from_file(file, &width, &height, &channels, 4)) == nullptr)
        Common::DebugPrint("LoadGroundSection: the blend image %s does not decode (%s); blend map %u unchanged\n",
                           path.c_str(), stbi_failure_reason(), index);
    if (file != nullptr)
        std::fclose(file);
    if (pixels != nullptr)
    {
        // stb gives red first; the blend maps keep blue in byte 0.
        const std::size_t texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        // Swaps bytes 0 and 2 of each texel and leaves green and alpha in place. Four bytes a
        // texel hold for any source image, because the load asked for 4 channels.
        for (std::size_t i = 0; i < texels; ++i)
            std::swap(pixels[4 * i], pixels[4 * i + 2]);
    }
    // Null on failure, which is the re-upload case. The buffer is freed on the next line, so the
    // ground must not hold on to the pointer; freeing null does nothing.
    ground.SetBlendMap(pixels, index);
    stbi_image_free(pixels);
}

// The two blend images, then the layers: every element from the first "Layer" on, with an "ID" of 1 to 8 and a
// "Filename".
void LoadStencilSection(CGround& ground, const TiXmlElement& layout, const std::string& folder)
{
    const TiXmlElement* stencil = layout.FirstChildElement("Stencilmap");
    if (stencil == nullptr)
    {
        // Said once per level: the ground then draws its default layer, a plain checker.
        Common::DebugPrint("LoadGroundSection: the layout names no ground texture (no \"Stencilmap\"); the ground "
                           "draws its default layers\n");
        return;
    }
    LoadBlendMap(ground, *stencil, "PathWithName", 0, folder);
    LoadBlendMap(ground, *stencil, "PathWithName1", 1, folder);
    const TiXmlElement* layers = stencil->FirstChildElement("Layers");
    for (const TiXmlElement* layer = layers != nullptr ? layers->FirstChildElement("Layer") : nullptr;
         layer != nullptr; layer = layer->NextSiblingElement())
    {
        std::int32_t id = 0;
        const char* filename = LevelXml::Text(layer->FirstChildElement("Filename"));
        // A bad layer is skipped without ending the loop. IDs count from 1 and slots from 0, so ID
        // 8 fills slot 7, and a repeated ID sets its slot again.
        if (!LevelXml::ParseInteger(LevelXml::Text(layer->FirstChildElement("ID")), id) || id < 1 ||
            id > static_cast<std::int32_t>(CGround::LAYER_COUNT))
        {
            Common::DebugPrint("LoadGroundSection: a layer whose ID is not 1 to %u; skipped\n", CGround::LAYER_COUNT);
            continue;
        }
        if (filename == nullptr || filename[0] == '\0')
        {
            Common::DebugPrint("LoadGroundSection: layer %d names no Filename; skipped\n", id);
            continue;
        }
        // The name goes on exactly as written in the layout, without the level folder that the
        // blend images get.
        ground.SetLayerTexture(filename, static_cast<std::uint32_t>(id - 1));
    }
}

// The fog of war's two radius rules (scale, inner add, outer add), current then explored, over their defaults;
// a level without "FogOfWar" keeps them.
void LoadFogOfWarElement(const TiXmlElement& layout)
{
    // Used even when the layout has no fog element, so the rules of a previous level are replaced
    // and not kept.
    Math::LocalVector3 current{1.0f, -4.0f, 0.0f};
    Math::LocalVector3 explored{2.5f, 0.0f, 8.0f};
    if (const TiXmlElement* fog = layout.FirstChildElement("FogOfWar"))
    {
        LevelXml::ReadVector(*fog, "FoW", current);
        LevelXml::ReadVector(*fog, "Explo", explored);
    }
    CRenderer* renderer = GetCurrentRenderer();
    // Without a renderer or a fog pass the values read are dropped silently.
    if (CFogOfWarContext* pass = renderer != nullptr ? renderer->GetFogOfWar() : nullptr)
        pass->SetRadiusRules({current.x, current.y, current.z}, {explored.x, explored.y, explored.z});
}
}

bool LoadGroundSection(CWorld& world, const TiXmlElement& layout, const std::string& levelFolder)
{
    const TiXmlElement* ground = layout.FirstChildElement("Ground");
    if (ground == nullptr)
        return Refuse("the layout has no element", "Ground");
    const TiXmlElement* heightmap = ground->FirstChildElement("Heightmap");
    if (heightmap == nullptr)
        return Refuse("missing element", "Heightmap");
    MapSource source;
    if (!ReadMapSource(*heightmap, "Heightmap", levelFolder, source))
        return false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!LevelXml::ParseInteger(LevelXml::Text(ground->FirstChildElement("Width")), width))
        return Refuse("missing or non-integer element", "Width");
    if (!LevelXml::ParseInteger(LevelXml::Text(ground->FirstChildElement("Height")), height))
        return Refuse("missing or non-integer element", "Height");
    // Read after the size elements, so a layout with a broken Width or Height fails before the map
    // file is opened. Unlike the camera maps, the ground has no fallback for an unreadable file.
    const std::optional<Samples> samples = ReadMapFile(source.path);
    if (!samples)
        return Refuse("unreadable heightmap", source.path.c_str());

    std::unique_ptr<CHeightMap> groundMap = MakeMap(*samples, source.maxHeight);
    // Starts at the ground's height and is passed by reference through both camera calls. The
    // position map has to come first, as its height is what the look map inherits.
    float lastMaxHeight = source.maxHeight;
    bool ok = true;
    std::unique_ptr<CHeightMap> cameraPosition =
        ReadCameraMap(*ground, "CamPosMap", levelFolder, *samples, lastMaxHeight, ok);
    // Skipped once the position map has failed, so only the first malformed element is reported.
    std::unique_ptr<CHeightMap> cameraLook =
        ok ? ReadCameraMap(*ground, "CamLookMap", levelFolder, *samples, lastMaxHeight, ok) : nullptr;
    if (!ok)
        return false;
    // The maps are moved into the call and cannot be used afterwards; the water below takes its
    // height from source instead.
    if (!world.SetMapSize(width, height, std::move(groundMap), std::move(cameraPosition), std::move(cameraLook)))
        return false;
    LoadFogOfWarElement(layout);
    if (const TiXmlElement* grass = layout.FirstChildElement("Grass"))
        LoadGrassElement(world, *grass, levelFolder);
    // An active water section in a world without a sea ends the load early: the blend maps and
    // layer textures are not read, yet the result is true because the map itself is in place.
    if (!LoadWaterSection(world, layout, source.maxHeight))
        return true;
    // Blend images are checked against the ground's width and height, so textures are loaded only
    // into a ground that has been built.
    if (CGround* built = world.GetGround(); built != nullptr && built->IsBuilt())
        LoadStencilSection(*built, layout, levelFolder);
    return true;
}
