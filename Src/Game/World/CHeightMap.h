#pragma once  // Src/Game/World/CHeightMap.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Ray.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

// Reads a raw 16-bit PGM ("P5"; comment lines allowed between the magic line and the size line; big-endian
// samples, always scaled as if the maximum were 65535) and closes the file. None, with one log line naming what
// is wrong, for another magic, a size line that does not parse, a size below 2 or above 65535 on either side, or
// fewer sample bytes left in the file than the sizes need (checked before the samples are allocated). name is
// what the log line calls the file. Main thread.
std::optional<std::vector<std::uint16_t>> ReadPgm16(std::FILE* file, const char* name, std::uint32_t& outWidth,
                                                    std::uint32_t& outHeight);

// The bytes of a raw 16-bit PGM that ReadPgm16 reads back: "P5", the size line, "65535", then the samples
// row after row, big-endian. [Limit: samples.size() == width * height]
std::vector<std::uint8_t> WritePgm16(std::uint32_t width, std::uint32_t height,
                                     const std::vector<std::uint16_t>& samples);

// A height field: the raw samples of a heightmap image and a grid of world heights resampled from them at any
// resolution, with a gradient per grid point. World positions have the map centred on the origin over an
// extent the caller gives; map fractions run from 0 at the low edge to 1 at the high edge (z a world height).
// Main thread only.
class CHeightMap
{
public:
    struct Gradient
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    // Copies width x height samples. [Limit: 2 <= width, height <= 65535, samples.size() == width * height,
    // maxHeight finite and > 0] the height of the sample 65535.
    CHeightMap(std::uint16_t width, std::uint16_t height, const std::vector<std::uint16_t>& samples, float maxHeight);

    // Rebuilds the grid at gridWidth x gridHeight points over the same area, then its gradients.
    // [Limit: 2 <= gridWidth, gridHeight <= 65535]
    void Resample(std::uint16_t gridWidth, std::uint16_t gridHeight);

    // The source sample at (x, y), each limited to the last column or row.
    std::uint16_t SourceSample(std::uint32_t x, std::uint32_t y) const;
    // Bilinear height at a world position of a map of extentX x extentY units; the cell is limited to the grid,
    // so positions past an edge extrapolate the edge cell. outGradient [opt] gets the blended gradient.
    // [Limit: the grid is resampled]
    float Sample(float x, float y, float extentX, float extentY, Gradient* outGradient = nullptr) const;
    // Whether the segment from start to end (map fractions) meets the surface, marching the grid's cells from
    // start; the first hit point goes to outHit. Answers are kept by the segment's exact bits until the next
    // Resample: units that stand still ask the same line of sight step after step.
    bool IntersectSegment(const Math::LocalVector3& start, const Math::LocalVector3& end,
                          Math::LocalVector3& outHit) const;
    // The ray (map fractions) against the two triangles of one cell. [Limit: column < gridWidth - 1,
    // row < gridHeight - 1]
    bool IntersectCell(const Math::Ray& ray, std::uint32_t column, std::uint32_t row, Math::LocalVector3& outHit) const;

    std::uint16_t GetSourceWidth() const { return m_sourceWidth; }
    std::uint16_t GetSourceHeight() const { return m_sourceHeight; }
    const std::vector<std::uint16_t>& GetSamples() const { return m_samples; }
    float GetMaxHeight() const { return m_maxHeight; }
    std::uint16_t GetGridWidth() const { return m_gridWidth; }
    std::uint16_t GetGridHeight() const { return m_gridHeight; }
    // Grid height and gradient at point (i, j). [Limit: i < gridWidth, j < gridHeight]
    float GetHeightAt(std::uint32_t i, std::uint32_t j) const { return m_heights[i + j * m_gridWidth]; }
    const Gradient& GetGradientAt(std::uint32_t i, std::uint32_t j) const { return m_gradients[i + j * m_gridWidth]; }

private:
    // One kept answer of IntersectSegment.
    struct SegmentAnswer
    {
        Math::LocalVector3 start;
        Math::LocalVector3 end;
        Math::LocalVector3 hit;
        bool used = false;
        bool meets = false;
    };
    static constexpr std::size_t SEGMENT_ANSWERS = 1024;  // a power of two: slots picked by the segment's hash

    bool MarchSegment(const Math::LocalVector3& start, const Math::LocalVector3& end, Math::LocalVector3& outHit) const;
    void ResamplePoint(std::uint32_t i, std::uint32_t j);
    void ComputeGradients(std::uint32_t width, std::uint32_t height);
    void GradientAt(std::uint32_t i, std::uint32_t j);

    std::uint16_t m_sourceWidth;
    std::uint16_t m_sourceHeight;
    std::vector<std::uint16_t> m_samples;
    float m_maxHeight;
    float m_heightScale;
    std::uint16_t m_gridWidth = 0;
    std::uint16_t m_gridHeight = 0;
    std::vector<float> m_heights;
    std::vector<Gradient> m_gradients;
    mutable std::vector<SegmentAnswer> m_segmentAnswers;  // made at the first segment asked
};
