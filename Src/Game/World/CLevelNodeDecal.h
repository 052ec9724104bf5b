#pragma once  // Src/Game/World/CLevelNodeDecal.h
#include "World/CLevelNode.h"

#include <array>

namespace QelRenderer
{
class Link;
class Material;
class TextureHolder;
}

// A decal (type 11): a texture family ("_DFF", "_NMP", "_SFC") projected in the deferred pass onto what lies
// inside a volume, optionally onto the ground only. Its volume is the world's sphere shared by every decal of the
// same diffuse path, drawn by "DecalNMap" over the scene's depth. Without a renderer it keeps its values and makes
// no render object. Main thread.
class CLevelNodeDecal final : public CLevelNode
{
public:
    static constexpr std::size_t PATH_SIZE = 256;
    static constexpr std::size_t FAMILY_SUFFIX_LENGTH = 8;  // "_DFF.tga"
    enum Texture : int
    {
        TEXTURE_DIFFUSE,
        TEXTURE_NORMAL,
        TEXTURE_SPECULAR,
        TEXTURE_COUNT
    };

    CLevelNodeDecal(CLevel& level, const TiXmlElement& element);
    // Hides the Link, gives it back to the octree and drops the material.
    ~CLevelNodeDecal() override;

    // Moves the Link (fixed point); the octree places it again.
    void SetPosition(const Math::LocalVector3& position) override;
    // Stores only: the volume turns at the next load.
    void SetOrientation(const Math::Quaternion& orientation) override;
    // "MODULATE_COLOR" from the modulate colour, when the material has its parameter block.
    void SetModulateColor();
    // "DECAL_SIZE" is the scale given to the Link (1 without a Link).
    TiXmlElement Save() const override;

    // The diffuse path as stored: cut at the blank that follows a "." by four characters.
    const std::string& GetDiffusePath() const { return m_diffusePath; }
    // The family's stored paths (empty for a diffuse path of 8 characters or fewer) and the sources asked for
    // (path and cook options; empty when not asked, as for a missing file).
    const std::string& GetTexturePath(Texture texture) const { return m_paths[texture]; }
    const std::string& GetRequestedSource(Texture texture) const { return m_sources[texture]; }
    QelRenderer::TextureHolder* GetTextureHolder(Texture texture) const { return m_holders[texture]; }
    bool IsGroundOnly() const { return m_groundOnly; }
    const float* GetModulateColor() const { return m_modulateColor; }
    float GetProjectionScale() const { return m_projectionScale; }
    float GetSize() const { return m_size; }
    QelRenderer::Link* GetLink() const { return m_link; }
    QelRenderer::Material* GetMaterial() const { return m_material; }

private:
    void RequestFamily();
    void CreateRenderObject();

    bool m_groundOnly = false;
    float m_modulateColor[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float m_projectionScale = 1.0f;
    float m_size = 0.0f;
    Math::LocalVector3 m_color{0.5f, 0.5f, 0.5f};
    std::string m_diffusePath;
    std::array<std::string, TEXTURE_COUNT> m_paths;
    std::array<std::string, TEXTURE_COUNT> m_sources;
    std::array<QelRenderer::TextureHolder*, TEXTURE_COUNT> m_holders{};  // the Property's references
    QelRenderer::Link* m_link = nullptr;
    QelRenderer::Material* m_material = nullptr;  // one reference
};
