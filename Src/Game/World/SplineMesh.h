#pragma once  // Src/Game/World/SplineMesh.h
#include "Common/Math/LocalVector3.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "QelRenderer/Scene/Property.h"

class CGround;
namespace QelRenderer
{
class EffectCompiler;
class Geometry;
class Link;
class Material;
class TextureHolder;
}

// The ground-following strip of a spline (roads, paths, river beds): the ground's own triangles within 1.1 widths
// of the curve, copied tile by tile into at most MAX_PIECES pieces and textured along the curve (u across, 0.5 on
// the curve; v the arc length over twice the width). This half computes the pieces' vertices and indices; the
// pieces keep their last content when a later build no longer meets their tile. With a running renderer and a
// current world each piece is drawn: a "SplineTest" Link at its tile's centre and reference height with one
// "Spline" entry over the strip's material ("SPLINE_LENGTH") and family textures. Main thread only.
class SplineMesh
{
public:
    static constexpr std::size_t MAX_PIECES = 16;
    static constexpr std::size_t PATH_SIZE = 1024;
    static constexpr std::size_t FAMILY_SUFFIX_LENGTH = 8;  // "_DFF.tga"
    static constexpr float UNTOUCHED = 666.0f;             // texture coordinates no segment set
    static constexpr float MIN_CHORD = 0.01f;
    static constexpr float MAX_CHORD_SUM = 65536.0f;  // longer curves build no strip

    // 48 bytes, as the strip's vertex declaration reads them.
    struct Vertex
    {
        float position[3] = {};  // relative to the tile's centre and reference height
        std::uint16_t normal[2] = {};  // the ground's, two half floats
        float binormal[3] = {1.0f, 0.0f, 0.0f};
        float tangent[3] = {0.0f, 1.0f, 0.0f};
        float uv[2] = {UNTOUCHED, UNTOUCHED};
    };
    // A straight piece of the curve, world X and Y, with the arc lengths at its ends.
    struct Segment
    {
        float startX = 0.0f;
        float startY = 0.0f;
        float endX = 0.0f;
        float endY = 0.0f;
        float startLength = 0.0f;
        float endLength = 0.0f;
    };
    struct Piece
    {
        std::uint32_t tile = 0;  // the ground tile it was last built over
        std::vector<Vertex> vertices;
        std::vector<std::uint16_t> indices;
        // Drawn with a renderer: the world bucket's geometry (its buffers' record counts) and the octree's Link.
        QelRenderer::Geometry* geometry = nullptr;
        QelRenderer::Link* link = nullptr;
        std::uint32_t vertexCapacity = 0;
        std::uint32_t indexCapacity = 0;
        std::uint32_t drawnVertices = 0;
        std::uint32_t drawnTriangles = 0;
    };
    static constexpr float PIECE_RADIUS_SQUARED = 512.0f;

    SplineMesh() = default;
    // Gives the pieces' Links back to the octree and drops the material and holders.
    ~SplineMesh();
    SplineMesh(const SplineMesh&) = delete;
    SplineMesh& operator=(const SplineMesh&) = delete;

    // Stores the half-width and the path (cut to PATH_SIZE - 1); a path longer than FAMILY_SUFFIX_LENGTH names
    // the texture family: its base (the path less the suffix) + "_DFF.tga -dxt5", "_NMP.tga -dxt5nm" and
    // "_SFC.tga -dxt5". With a renderer it also makes the draw state: the "Spline" effect, the material, and a
    // holder ("DIFFUSE", "NORMAL", "SPECULAR") for each family texture whose file exists (a missing one is not
    // asked for, with one log line).
    void Setup(float width, const std::string& path);
    // Rebuilds from the points (world positions) with the smoothness over the ground. Fewer than two points hide
    // the pieces' Links. No built ground, a width not above 0 or chords adding up to more than MAX_CHORD_SUM:
    // nothing is built (the last two with one log line) and the pieces stay as they were.
    void Build(std::span<const Math::LocalVector3> points, float smoothness, CGround* ground);

    float GetWidth() const { return m_width; }
    const std::string& GetPath() const { return m_path; }
    // The three texture sources, empty without a family.
    const std::array<std::string, 3>& GetTextureSources() const { return m_textureSources; }
    // L / (2 W) of the last build, 0 before.
    float GetSplineLength() const { return m_splineLength; }
    const std::vector<Segment>& GetSegments() const { return m_segments; }
    const std::array<Piece, MAX_PIECES>& GetPieces() const { return m_pieces; }
    // The pieces the last build filled (the first ones).
    std::size_t GetBuiltPieceCount() const { return m_builtPieces; }
    QelRenderer::Material* GetMaterial() const { return m_material; }
    const QelRenderer::Property& GetProperty() const { return m_property; }
    // The holder of a family texture, none when it was not requested. [Limit: kind < 3]
    QelRenderer::TextureHolder* GetHolder(std::size_t kind) const { return m_holders[kind]; }

private:
    void CreateRenderObjects();
    // The piece written into its geometry (made, rewritten in place, or given buffers of 2 n and 6 m records) and
    // its Link shown at the tile; nothing without a renderer.
    void UploadPiece(Piece& piece, const CGround& ground);
    void HidePieces();
    void Subdivide(const float p0[2], const float t0[2], const float p1[2], const float t1[2], float from, float to);
    bool BuildTile(CGround& ground, std::size_t tileIndex, Piece& piece);

    float m_width = 1.0f;
    std::string m_path;
    std::array<std::string, 3> m_textureSources;
    float m_splineLength = 0.0f;
    float m_runningLength = 0.0f;
    float m_boundsMin[2] = {};
    float m_boundsMax[2] = {};
    std::vector<Segment> m_segments;
    std::array<Piece, MAX_PIECES> m_pieces;
    std::size_t m_builtPieces = 0;
    QelRenderer::Property m_property;  // one reference on each of its modifiers
    QelRenderer::Material* m_material = nullptr;
    QelRenderer::EffectCompiler* m_effect = nullptr;
    std::array<QelRenderer::TextureHolder*, 3> m_holders{};
};
