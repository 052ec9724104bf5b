#pragma once  // Src/Game/World/CWorld.h
#include "World/CFowInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Common
{
struct Dt;
}
class CGround;
class CHeightMap;
class CLevel;

// The running world: the level loaded into it (CLevel with its nodes and tree), its ground and the fog-of-war
// reveal set. The game object makes it at start-up and initialises it empty; game states load levels into it by
// path and empty it again. Main thread only.
class CWorld
{
public:
    static constexpr std::size_t PATH_SIZE = 256;
    static constexpr std::size_t LAYOUT_SUFFIX_LENGTH = 10;  // "layout.xml", replaced by "nav"
    static constexpr std::uint32_t NO_CHECKSUM = 0xFFFFFFFFu;

    CWorld();
    virtual ~CWorld();
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    // In editor mode a level's ground, nodes and navigation file are not read (its tileset is). Before Init.
    void SetEditorMode(bool editor) { m_editor = editor; }
    // A battle's cut scene plays; set and cleared by it.
    void SetCutScene(bool on) { m_cutScene = on; }
    bool IsCutScene() const { return m_cutScene; }
    bool IsEditorMode() const { return m_editor; }
    // The folder holding "Data/" for the cooked props the level's tiles read ("" for the working folder).
    void SetAssetRoot(std::string root);
    const std::string& GetAssetRoot() const { return m_assetRoot; }

    // Makes the empty level and ground for the current level path, and resets the reveal set.
    void Init();
    // Empties the world, then loads the layout at path (kept to 255 characters): its checksum (-1 when the file
    // cannot be read), a fresh Init, then unless the layout does not parse or has no "Layout" root (the world
    // stays initialised and empty): the ground section and the nodes, and outside editor mode the navigation
    // file beside it (the path less its last 10 characters, then "nav"; none for a path of 10 characters or
    // fewer). A path with a ".." component is not read.
    void LoadLevel(const std::string& path);
    // Releases everything the level put into the world; the world may be empty already.
    void Unload();

    // The fixed step and the frame update. True.
    virtual bool Step(const Common::Dt& dt);
    virtual bool Update(const Common::Dt& dt);

    // Sets the map bounds (-w/2, -h/2, w/2, h/2) and rebuilds the ground from the maps, which it takes over. False
    // when the ground refuses the size (no ground; logged there).
    bool SetMapSize(std::int32_t width, std::int32_t height, std::unique_ptr<CHeightMap> heightMap,
                    std::unique_ptr<CHeightMap> cameraPositionMap, std::unique_ptr<CHeightMap> cameraLookMap);

    // None before Init and after Unload.
    CLevel* GetLevel() const { return m_level.get(); }
    CGround* GetGround() const { return m_ground.get(); }
    const CFowInfo& GetFowInfo() const { return m_fow; }
    CFowInfo& GetFowInfo() { return m_fow; }
    const char* GetLevelPath() const { return m_levelPath.c_str(); }
    std::uint32_t GetLevelChecksum() const { return m_levelChecksum; }
    // The navigation file the last load looked for (empty when none), and whether it opened.
    const std::string& GetNavigationPath() const { return m_navigationPath; }
    bool HasNavigationFile() const { return m_navigationFound; }

private:
    bool m_editor = false;
    bool m_cutScene = false;
    std::string m_assetRoot;
    std::unique_ptr<CLevel> m_level;
    std::unique_ptr<CGround> m_ground;
    CFowInfo m_fow;
    std::string m_levelPath;
    std::uint32_t m_levelChecksum = NO_CHECKSUM;
    std::string m_navigationPath;
    bool m_navigationFound = false;
};
