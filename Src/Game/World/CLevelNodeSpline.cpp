/*
 * Loads a spline's points, its textured strip and up to four bent meshes from XML, and saves them
 * again. The constructor gathers the parts in order (ground, smoothness, points, strip, meshes)
 * and calls Rebuild last, when all are in place. PrepareCollision later rebuilds from the stored
 * points, and CollectNavGeometry bends each mesh along the same points for navigation. An unused
 * strip or mesh slot stays null, and saving and collecting skip it.
 */
#include "World/CLevelNodeSpline.h"

#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/LevelXml.h"
#include "World/WorldContext.h"

#include <algorithm>
#include <cstdio>
#include <tinyxml.h>

namespace
{
// Joins stem and number, so "MESH_PATH_" and slot 2 give "MESH_PATH_2". The buffer holds 31
// characters; the longest stem used here, "MESH_OFFSET_", needs 13 with its digit.
std::string SlotName(const char* stem, std::size_t slot)
{
    char name[32];
    std::snprintf(name, sizeof(name), "%s%zu", stem, slot);
    return name;
}

// "Road_01_DFF.tga -dxt5" keeps "Road_01_DFF.tga": a blank four characters after a "." ends the path.
std::string CutCookOptions(const std::string& path)
{
    // The bound keeps path[i + 4] inside the string. In the example the "." is at 11 and the blank
    // at 15, so the first 15 characters remain. In "a.jpeg -x" the blank comes five after the ".",
    // so the path stays whole.
    for (std::size_t i = 0; i + 4 < path.size(); ++i)
    {
        if (path[i] == '.' && path[i + 4] == ' ')
            return path.substr(0, i + 4);
    }
    return path;
}
}

CLevelNodeSpline::CLevelNodeSpline(CLevel& level, const TiXmlElement& element)
    : CLevelNode(level, element, TYPE_SPLINE)
{
    CWorld* world = GetCurrentWorld();
    // Without a current world the spline gets no ground, and its meshes are set up below without a
    // data cache.
    SetGround(world != nullptr ? world->GetGround() : nullptr);
    LevelXml::ReadFloat(element, "SMOOTHNES", m_smoothness);
    m_smoothness = std::clamp(m_smoothness, MIN_SMOOTHNESS, MAX_SMOOTHNESS);
    std::vector<Math::LocalVector3> points;
    if (const TiXmlElement* list = LevelXml::Child(element, "POINTS"))
    {
        for (const TiXmlNode* child = list->FirstChild("POINT"); child != nullptr; child = child->NextSibling("POINT"))
        {
            Math::LocalVector3 point;
            if (const TiXmlElement* pointElement = child->ToElement())
                LevelXml::ReadVector(pointElement, point);
            points.push_back(point);
        }
    }
    if (!points.empty())
    {
        float width = 1.0f;
        std::string path;
        LevelXml::ReadFloat(element, "SPLINE_WIDTH", width);
        LevelXml::ReadString(element, "SPLINE_DFF", path, TEXTURE_PATH_SIZE);
        path = CutCookOptions(path);
        if (!path.empty())
        {
            m_strip = std::make_unique<SplineMesh>();
            m_strip->Setup(width, path);
        }
        for (std::size_t slot = 0; slot < MESH_SLOTS; ++slot)
        {
            std::string meshPath;
            LevelXml::ReadString(element, SlotName("MESH_PATH_", slot).c_str(), meshPath, CMeshSplineData::PATH_SIZE);
            // Slots are not packed together: with paths in slots 0 and 2 only, m_meshes[1] stays
            // null and Save writes nothing for slot 1.
            if (meshPath.empty())
                continue;
            Math::LocalVector3 scale{1.0f, 1.0f, 1.0f};
            float gap = 0.0f;
            float offset = 0.0f;
            LevelXml::ReadVector(element, SlotName("MESH_SCALE_", slot).c_str(), scale);
            LevelXml::ReadFloat(element, SlotName("MESH_SPACE_", slot).c_str(), gap);
            LevelXml::ReadFloat(element, SlotName("MESH_OFFSET_", slot).c_str(), offset);
            m_meshes[slot] = std::make_unique<SplineMeshDesc>();
            InitSplineMeshDesc(scale, *m_meshes[slot], meshPath, gap, offset,
                               world != nullptr ? world->GetSplineDataCache() : nullptr, level.GetAssetRoot());
        }
    }
    // Must follow the strip and mesh setup, so that the first build finds them. It also runs for
    // an empty point list.
    Rebuild(points, true);
}

TiXmlElement CLevelNodeSpline::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    if (!m_points.empty())
    {
        TiXmlElement list("POINTS");
        for (const Math::LocalVector3& point : m_points)
            LevelXml::WriteVector(list, "POINT", point);
        element.InsertEndChild(list);
    }
    LevelXml::WriteFloat(element, "SMOOTHNES", m_smoothness);
    if (m_strip)
    {
        LevelXml::WriteFloat(element, "SPLINE_WIDTH", m_strip->GetWidth());
        // The strip was set up with the shortened path, so cook options such as "-dxt5" do not
        // return to a saved layout.
        LevelXml::WriteText(element, "SPLINE_DFF", m_strip->GetPath());
    }
    for (std::size_t slot = 0; slot < MESH_SLOTS; ++slot)
    {
        const SplineMeshDesc* desc = m_meshes[slot].get();
        if (desc == nullptr)
            continue;
        LevelXml::WriteText(element, SlotName("MESH_PATH_", slot).c_str(), desc->fileName);
        LevelXml::WriteVector(element, SlotName("MESH_SCALE_", slot).c_str(), desc->scale);
        LevelXml::WriteFloat(element, SlotName("MESH_SPACE_", slot).c_str(), desc->gap);
        LevelXml::WriteFloat(element, SlotName("MESH_OFFSET_", slot).c_str(), desc->offset);
    }
    return element;
}

void CLevelNodeSpline::PrepareCollision()
{
    Rebuild(m_points, false);
}

// Appends to the caller's lists. Only the bent meshes add triangles; the strip adds none.
void CLevelNodeSpline::CollectNavGeometry(std::vector<Math::LocalVector3>& vertices, std::vector<std::int32_t>& indices)
{
    for (const std::unique_ptr<SplineMeshDesc>& desc : m_meshes)
    {
        if (desc)
            CollectSplineMeshTriangles(vertices, *desc, m_points, m_smoothness, indices);
    }
}
