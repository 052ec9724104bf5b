#pragma once  // Src/Game/World/CLevelNodeLake.h
#include "World/CLevelNode.h"
#include "World/CWaterLake.h"

// A lake ("Type" 9) at the node's position, with the water material "MATERIAL_ID" (base 0, default 0). Moving
// the node only stores the position; the lake follows at the next level-tree rebuild. Main thread only; owned by
// the level.
class CLevelNodeLake final : public CLevelNode, public CWaterLake
{
public:
    // Fills over the level's ground.
    CLevelNodeLake(CLevel& level, const TiXmlElement& element);

    TiXmlElement Save() const override;
    void PrepareCollision() override;
};
