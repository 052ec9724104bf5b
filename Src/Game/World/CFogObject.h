#pragma once  // Src/Game/World/CFogObject.h
#include "World/CLevelNode.h"

#include <type_traits>

namespace QelRenderer
{
class Geometry;
class Link;
class Material;
}

// A fog volume of the level: a shared shape on its own Link of the world's octree, with a material of
// "FOGOBJCOLOR", "FOGOBJALPHA" (opacity, 0.5, 0) and "ZMOVEDATA" (vertical offset, vertical speed, 0), drawn by
// its effect over the scene's depth ("GDEPTH"). Without a renderer it keeps its values and makes no Link. Main
// thread.
class CFogObject
{
public:
    virtual ~CFogObject();
    CFogObject(const CFogObject&) = delete;
    CFogObject& operator=(const CFogObject&) = delete;

    QelRenderer::Link* GetLink() const { return m_link; }
    QelRenderer::Material* GetMaterial() const { return m_material; }
    const float* GetColor() const { return m_color; }
    const float* GetAlpha() const { return m_alpha; }
    const float* GetMovement() const { return m_movement; }

protected:
    CFogObject() = default;
    // The render object over the shape with the effect; nothing without a scene or a shape.
    void CreateRenderObject(QelRenderer::Geometry* shape, const char* effect);
    // The three parameters from the current values.
    void UpdateMaterial();

    QelRenderer::Link* m_link = nullptr;
    QelRenderer::Material* m_material = nullptr;  // one reference
    float m_color[3] = {1.0f, 1.0f, 1.0f};
    float m_alpha[3] = {0.25f, 0.5f, 0.0f};
    float m_movement[3] = {1.0f, 1.0f, 0.0f};
};

// A local patch of fog: the world's shared unit sphere, "FogSphere".
class CFogSphere : public CFogObject
{
public:
    CFogSphere();
};

// A shaft of light: the world's box, "GodRay".
class CGodRay : public CFogObject
{
public:
    CGodRay();
};

// The level node of a fog volume (type 19 for spheres, 20 for god rays): "OBJECT_SIZE" scales the Link (0 when
// absent, so nothing shows), "OBJECT_OPACITY", "OBJECT_COLOR" (black when absent), "OBJECT_ZOFFSET" and
// "OBJECT_ZSPEED" (1 each) fill the material once; without "VALID_ORIENTATION" "true" the node leans toward
// (1, 1, 4) whatever its "Orientation".
template <typename T>
class CLevelNodeFogObject : public CLevelNode, public T
{
    static_assert(std::is_base_of_v<CFogObject, T>);

public:
    static constexpr float LEAN[3] = {1.0f, 1.0f, 4.0f};

    CLevelNodeFogObject(CLevel& level, const TiXmlElement& element, std::int32_t type);

    // Store, then move or turn the Link and let the octree place it again.
    void SetPosition(const Math::LocalVector3& position) override;
    void SetOrientation(const Math::Quaternion& orientation) override;
    // "OBJECT_SIZE" is the scale given to the Link (1 without a Link); "VALID_ORIENTATION" is always "true".
    TiXmlElement Save() const override;

    float GetSize() const { return m_size; }

private:
    float m_size = 0.0f;
};

class CLevelNodeFogSphere final : public CLevelNodeFogObject<CFogSphere>
{
public:
    CLevelNodeFogSphere(CLevel& level, const TiXmlElement& element)
        : CLevelNodeFogObject<CFogSphere>(level, element, TYPE_FOG_SPHERE)
    {
    }
};

class CLevelNodeGodRay final : public CLevelNodeFogObject<CGodRay>
{
public:
    CLevelNodeGodRay(CLevel& level, const TiXmlElement& element)
        : CLevelNodeFogObject<CGodRay>(level, element, TYPE_GOD_RAY)
    {
    }
};

extern template class CLevelNodeFogObject<CFogSphere>;
extern template class CLevelNodeFogObject<CGodRay>;
