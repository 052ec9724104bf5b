#include "World/CWorld.h"

#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CLevel.h"
#include "World/CLevelNavMesh.h"
#include "World/GroundSection.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Path.h"
#include "Common/PathName.h"
#include "Common/XmlFile.h"
#include "Platform/Win32/Files.h"

#include <tinyxml.h>

CWorld::CWorld() = default;

CWorld::~CWorld()
{
    Unload();
}

void CWorld::SetAssetRoot(std::string root)
{
    m_assetRoot = std::move(root);
    if (m_level)
        m_level->SetAssetRoot(m_assetRoot);
}

void CWorld::Init()
{
    m_level = std::make_unique<CLevel>();
    m_ground = std::make_unique<CGround>();
    m_level->SetGround(m_ground.get());
    m_level->SetAssetRoot(m_assetRoot);
    m_fow = CFowInfo{};
}

void CWorld::Unload()
{
    m_levelPath.clear();
    m_levelChecksum = NO_CHECKSUM;
    m_navigationPath.clear();
    m_navigationFound = false;
    if (m_ground)
        m_ground->Release();
    m_level.reset();
    m_ground.reset();
}

void CWorld::LoadLevel(const std::string& path)
{
    Unload();
    m_levelPath = path.substr(0, PATH_SIZE - 1);
    const bool climbs = Common::HasParentComponent(m_levelPath);
    if (climbs)
        Common::DebugPrint("CWorld: level %s climbs out of its folder; not read\n", m_levelPath.c_str());
    m_levelChecksum = climbs ? NO_CHECKSUM : ReadFileChecksum(m_levelPath.c_str());
    Init();
    if (climbs)
        return;

    TiXmlDocument document;
    const Common::XmlLoadResult result = Common::LoadXmlFile(m_levelPath, document, "Level");
    if (result == Common::XmlLoadResult::NotFound)
        Common::DebugPrint("Level: %s not found; the world stays empty\n", m_levelPath.c_str());
    if (result != Common::XmlLoadResult::Ok)
        return;
    const TiXmlElement* layout = document.FirstChildElement("Layout");
    if (layout == nullptr)
    {
        Common::DebugPrint("Level: %s has no \"Layout\" root; the world stays empty\n", m_levelPath.c_str());
        return;
    }
    // A tileset too long to place is refused before the ground is built from the same layout.
    std::vector<const char*> tilePaths;
    if (!CLevel::ReadTilesetPaths(*layout, tilePaths))
        return;
    if (!m_editor)
    {
        std::size_t separator = m_levelPath.rfind('\\');
        if (separator == std::string::npos)
            separator = m_levelPath.rfind('/');
        const std::string folder = separator == std::string::npos ? std::string() : m_levelPath.substr(0, separator + 1);
        LoadGroundSection(*this, *layout, folder);  // a refused ground is logged there; the nodes still load
    }
    m_level->LoadNodes(*layout, m_editor);
    if (!m_editor && m_levelPath.size() > LAYOUT_SUFFIX_LENGTH)
    {
        m_navigationPath =
            (m_levelPath.substr(0, m_levelPath.size() - LAYOUT_SUFFIX_LENGTH) + "nav").substr(0, PATH_SIZE - 1);
        // The navigation mesh reads the file; without one it stays empty and every path query fails.
        if (std::FILE* file = Win32::FileOpen(m_navigationPath, "rb"))
        {
            m_navigationFound = true;
            m_level->GetNavMesh()->Load(file, m_navigationPath.c_str());  // closes the file
        }
    }
}

bool CWorld::Step(const Common::Dt&)
{
    return true;
}

bool CWorld::Update(const Common::Dt&)
{
    return true;
}

bool CWorld::SetMapSize(std::int32_t width, std::int32_t height, std::unique_ptr<CHeightMap> heightMap,
                        std::unique_ptr<CHeightMap> cameraPositionMap, std::unique_ptr<CHeightMap> cameraLookMap)
{
    m_fow.bounds = {-0.5f * static_cast<float>(width), -0.5f * static_cast<float>(height),
                    0.5f * static_cast<float>(width), 0.5f * static_cast<float>(height)};
    if (!m_ground)
        return false;
    m_ground->Release();
    const auto size = [](std::int32_t value) { return value > 0 ? static_cast<std::uint32_t>(value) : 0u; };
    return m_ground->Build(size(width), size(height), std::move(heightMap), std::move(cameraPositionMap),
                           std::move(cameraLookMap));
}
