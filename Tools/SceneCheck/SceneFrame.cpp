#include "SceneCheck/SceneFrame.h"

#include "BattleRunner/BattleRunnerDraw.h"
#include "Common/Dt.h"
#include "Config/CGameConfig.h"
#include "Common/Mutex.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "World/CGround.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace SceneCheck
{
namespace
{
// Every layer's mean colour read back and the ground's colour map rewritten from them.
bool GroundColoursDone(const CWorld& world)
{
    const CGround* ground = world.GetGround();
    if (ground == nullptr)
        return true;
    for (std::uint32_t i = 0; i < CGround::LAYER_COUNT; ++i)
        if (ground->IsLayerColourPending(i))
            return false;
    return !ground->IsColourDirty();
}

// The names of the Links of the world's octree that cannot be drawn yet: still loading, or an effect or a texture
// not yet on the device (the renderer's loads may be over a few frames before the last texture is swapped in).
std::vector<std::string> UndrawableLinks(CWorld& world)
{
    std::vector<std::string> names;
    QelRenderer::LOctreeRoot* octree = world.GetOctree();
    if (octree == nullptr)
        return names;
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*octree);
    for (std::int32_t cell = 0; cell < octree->GetCellCount(); ++cell)
        for (QelRenderer::Link* link : octree->GetCell(cell).links)
            if (link != nullptr && !IsLinkDrawable(*link))  // a level node's Link may have no name
                names.emplace_back(link->GetName() != nullptr ? link->GetName() : "(unnamed)");
    std::sort(names.begin(), names.end());
    return names;
}

class CurrentWorldScope
{
public:
    explicit CurrentWorldScope(CWorld& world) : m_previous(GetCurrentWorld()) { SetCurrentWorld(&world); }
    ~CurrentWorldScope() { SetCurrentWorld(m_previous); }
    CurrentWorldScope(const CurrentWorldScope&) = delete;
    CurrentWorldScope& operator=(const CurrentWorldScope&) = delete;

private:
    CWorld* m_previous;
};

// One circle over the whole ground: the picture shows the level, not what a warband has seen of it.
void LiftFogOfWar(CWorld& world)
{
    const std::array<float, 4>& bounds = world.GetFowInfo().bounds;
    const float halfWidth = 0.5f * (bounds[2] - bounds[0]);
    const float halfHeight = 0.5f * (bounds[3] - bounds[1]);
    const FogCircle whole{0.5f * (bounds[0] + bounds[2]), 0.5f * (bounds[1] + bounds[3]),
                          std::hypot(halfWidth, halfHeight) + 1.0f};
    world.GetFowInfo().SetCircles({&whole, 1});
}
}

bool DrawFrame(const SceneCheckOptions& options, std::vector<std::uint32_t>& outTexels, std::string& outCause)
{
    const std::filesystem::path normal = std::filesystem::path(options.dataFolder).lexically_normal();
    const std::filesystem::path data = normal.has_filename() ? normal : normal.parent_path();
    const std::filesystem::path config =
        options.preset < 0 ? data / "Config.xml"
                           : data / "DefaultConfigs" / ("Config_0" + std::to_string(options.preset) + ".xml");
    std::error_code error;
    if (!std::filesystem::is_regular_file(options.layout, error))
    {
        outCause = "the level " + options.layout + " cannot be read";
        return false;
    }
    BattleRunner::CRunnerDraw draw;
    draw.SetFrameSize(WIDTH, HEIGHT);
    // The renderer owner comes before the world is readied (the world takes its bucket and octree from it) and
    // goes after the world.
    CWorld world;
    if (!draw.Start(BattleRunner::DrawDevice::Gl, config.string(), world, outCause))
        return false;
    // The nodes, the roads and the camera's bounds read the current world, as in the game.
    const CurrentWorldScope current(world);
    world.SetAssetRoot(data.parent_path().string() + "/");
    world.Init();
    world.LoadLevel(options.layout);
    CLevel* level = world.GetLevel();
    if (world.GetLevelChecksum() == CWorld::NO_CHECKSUM || level == nullptr)
    {
        outCause = "the level " + options.layout + " cannot be read";
        return false;
    }
    LiftFogOfWar(world);
    if (options.viewGiven)
        draw.PlaceCamera(options.eye, options.target);
    else if (level->GetStartPointCount() > 0)
        draw.PlaceCamera(level->GetStartPoint(0).cameraPosition, level->GetStartPoint(0).position);
    else
    {
        outCause = "the level " + options.layout + " has no start point to look from (give --eye and --target)";
        return false;
    }
    if (!draw.WaitForLoading(FRAME_LOADING_FRAMES))
    {
        outCause = "the renderer has not loaded the level after " + std::to_string(FRAME_LOADING_FRAMES) + " frames";
        return false;
    }
    level->BuildLevelTree();
    level->ApplyLightQuality(static_cast<std::uint32_t>(CGameConfig::Get().m_video.lightQuality));
    // The level tree's loads, then the layer colours, read back over several frames.
    const Common::Dt still(0);
    if (!draw.WaitForLoading(FRAME_LOADING_FRAMES))
    {
        outCause = "the renderer has not loaded the level tree's models after " + std::to_string(FRAME_LOADING_FRAMES) +
                   " frames";
        return false;
    }
    for (std::int32_t frames = 0; !GroundColoursDone(world); ++frames)
    {
        if (frames >= FRAME_LOADING_FRAMES)
        {
            outCause = "the ground's layer colours are not read after " + std::to_string(FRAME_LOADING_FRAMES) +
                       " frames";
            return false;
        }
        draw.Frame(still);
        Win32::Sleep(5);
    }
    // Then until every Link can be drawn, or the same ones have stayed undrawable for STABLE_FRAMES: a Link that
    // never can (grass without a ground colour map, say) is left out as the game leaves it out, and named.
    std::vector<std::string> undrawable = UndrawableLinks(world);
    for (std::int32_t stable = 0, frames = 0; !undrawable.empty() && stable < STABLE_FRAMES &&
                                              frames < FRAME_LOADING_FRAMES;
         ++frames)
    {
        draw.Frame(still);
        Win32::Sleep(5);
        std::vector<std::string> now = UndrawableLinks(world);
        stable = now == undrawable ? stable + 1 : 0;
        undrawable = std::move(now);
    }
    for (const std::string& name : undrawable)
        std::fprintf(stderr, "VarnholdSceneCheck: the Link %s cannot be drawn and is left out\n", name.c_str());
    for (std::int32_t i = 0; i < FRAMES_AFTER_LOADING; ++i)
        draw.Frame(Common::Dt(FRAME_STEP_MS));
    if (!draw.ReadShot(outTexels, outCause))
        return false;
    if (draw.GetWidth() != WIDTH || draw.GetHeight() != HEIGHT)
    {
        outCause = "the back buffer is " + std::to_string(draw.GetWidth()) + " x " + std::to_string(draw.GetHeight()) +
                   ", not " + std::to_string(WIDTH) + " x " + std::to_string(HEIGHT);
        outTexels.clear();
        return false;
    }
    return true;
}
}
