#pragma once  // Src/Game/World/CLevelNodeSpline.h
#include "World/CLevelNode.h"
#include "World/CSpline.h"

// A level spline ("Type" 8): its points, smoothness, strip and bent meshes are read from the node's element
// ("SMOOTHNES", "POINTS" of "POINT" vectors, "SPLINE_WIDTH", "SPLINE_DFF", "MESH_PATH_X", "MESH_SCALE_X",
// "MESH_SPACE_X", "MESH_OFFSET_X" for the slots X = 0 to 3); the strip and mesh elements only when the node has a
// point. Built at each level-tree rebuild. Main thread only; owned by the level.
class CLevelNodeSpline final : public CLevelNode, public CSpline
{
public:
    static constexpr std::size_t TEXTURE_PATH_SIZE = 256;

    // Takes the mesh data from the current world's cache and follows its ground.
    CLevelNodeSpline(CLevel& level, const TiXmlElement& element);

    TiXmlElement Save() const override;
    void PrepareCollision() override;
    void CollectNavGeometry(std::vector<Math::LocalVector3>& vertices, std::vector<std::int32_t>& indices) override;
};
