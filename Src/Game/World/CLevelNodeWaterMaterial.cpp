/*
 * Links a level node to one of the world's water materials and carries that material's look to and
 * from XML. Construction resolves the id once, then pushes the name, parameters, flow and two wave
 * layers into the material. Saving takes the opposite path and asks the material for its present
 * values, so the node keeps no copy of them.
 */
#include "World/CLevelNodeWaterMaterial.h"

#include "Common/DebugOutput.h"
#include "World/CWaterMaterial.h"
#include "World/CWorld.h"
#include "World/LevelXml.h"
#include "World/WorldContext.h"

#include <tinyxml.h>

#include <cstdlib>

namespace
{
// "MaterialId" as an unsigned number of base 0; NO_MATERIAL when absent or not a number (one line).
std::uint32_t ReadMaterialId(const TiXmlElement& element)
{
    const TiXmlElement* child = LevelXml::Child(element, "MaterialId");
    if (child == nullptr)
        return CLevelNodeWaterMaterial::NO_MATERIAL;
    const char* text = LevelXml::Text(child);
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix: "16" and "0x10" both give 16, while "010" is octal
    // and gives 8.
    const unsigned long value = text != nullptr ? std::strtoul(text, &end, 0) : 0;
    while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n'))
        ++end;
    if (text == nullptr || end == text || *end != '\0')
    {
        Common::DebugPrint("CLevelNodeWaterMaterial: \"MaterialId\" \"%s\" is not a number; no water material\n",
                           text != nullptr ? text : "");
        return CLevelNodeWaterMaterial::NO_MATERIAL;
    }
    return static_cast<std::uint32_t>(value);  // "-1" wraps to all bits set, as the unsigned read gives it
}
}

CLevelNodeWaterMaterial::CLevelNodeWaterMaterial(CLevel& level, const TiXmlElement& element)
    : CLevelNode(level, element, TYPE_WATER_MATERIAL)
{
    const std::uint32_t id = ReadMaterialId(element);
    CWorld* world = GetCurrentWorld();
    // The world is needed because it hands out the material; with no current world the node stays
    // without one, just as with no id.
    if (id == NO_MATERIAL || world == nullptr)
        return;
    m_material = world->GetWaterMaterial(static_cast<std::int32_t>(id));
    if (m_material == nullptr)
        return;
    // Cut to 63 characters, one less than MATERIAL_NAME_SIZE.
    m_material->SetName(std::string(GetName()).substr(0, MATERIAL_NAME_SIZE - 1));
    // The records start from defaults and the element is read over them, so the material's
    // previous look does not show through.
    WaterParameters parameters = DefaultWaterParameters();
    WaterFlowSettings flow = DefaultWaterFlow();
    ReadWaterParameters(parameters, element);
    ReadWaterFlow(flow, element);
    m_material->SetParameters(parameters);
    m_material->SetFlow(flow);
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        WaterWaveLayer layer = DefaultWaterWaveLayer(i);
        ReadWaterWaveLayer(layer, element, i);
        m_material->SetWaveLayer(i, layer);
    }
}

TiXmlElement CLevelNodeWaterMaterial::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    if (m_material == nullptr)
        return element;
    LevelXml::WriteUInt(element, "MaterialId", static_cast<std::uint32_t>(m_material->GetId()));
    WriteWaterParameters(element, m_material->GetParameters());
    WriteWaterFlow(element, m_material->GetFlow());
    for (std::uint32_t i = 0; i < 2; ++i)
        WriteWaterWaveLayer(element, i, m_material->GetWaveLayer(i));
    return element;
}
