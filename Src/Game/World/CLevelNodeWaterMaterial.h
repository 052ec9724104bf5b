#pragma once  // Src/Game/World/CLevelNodeWaterMaterial.h
#include "World/CLevelNode.h"

class CWaterMaterial;

// A water-material node ("Type" 21): it names one of the world's water materials by "MaterialId" and gives it its
// own look (the node's name and the four water records read over their starting values). Without an id, with
// all bits set (-1) or with a text that is not a number, the node holds no material. Main thread; owned by the
// level; the material stays the world's.
class CLevelNodeWaterMaterial final : public CLevelNode
{
public:
    static constexpr std::size_t MATERIAL_NAME_SIZE = 64;
    static constexpr std::uint32_t NO_MATERIAL = 0xFFFFFFFFu;

    CLevelNodeWaterMaterial(CLevel& level, const TiXmlElement& element);

    // The base element alone without a material; with one, "MaterialId" and the material's four records.
    TiXmlElement Save() const override;

    CWaterMaterial* GetMaterial() const { return m_material; }

private:
    CWaterMaterial* m_material = nullptr;
};
