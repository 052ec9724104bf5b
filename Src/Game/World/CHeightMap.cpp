/*
 * Turns a 16-bit greyscale image into a terrain surface and answers height, gradient and ray
 * questions about it. ReadPgm16 yields raw samples, the constructor keeps them, and Resample
 * spreads them over a grid of world heights and then derives gradients from those heights. Sample
 * and the intersection methods read that grid, so Resample has to run before they are used. Sample
 * works in world units centred on the map, while the intersection methods work in map fractions.
 * IntersectSegment puts a table of kept answers in front of MarchSegment, and Resample empties
 * that table.
 */
#include "World/CHeightMap.h"

#include "Common/DebugOutput.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
constexpr std::size_t PGM_LINE_SIZE = 256;  // a header line of at most 255 characters
constexpr int PGM_MIN_SIZE = 2;             // resampling divides by size - 1
constexpr int PGM_MAX_SIZE = 65535;         // sizes are kept in 16 bits
constexpr double CELL_NUDGE = 0.0001;       // moves a marched point past the boundary it reached

// Closes the file as well as logging, so a refusing path in ReadPgm16 can end in one return and
// must not touch the file afterwards.
std::optional<std::vector<std::uint16_t>> RefusePgm(std::FILE* file, const char* name, const char* what)
{
    std::fclose(file);
    Common::DebugPrint("ReadPgm16: %s: %s; no heightmap\n", name, what);
    return std::nullopt;
}

std::uint32_t Bits(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

// Bit equality: 0 and -0 (and every NaN) are told apart, so a kept answer is one the march gave for these bits.
bool SameBits(const Math::LocalVector3& a, const Math::LocalVector3& b)
{
    return Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.z) == Bits(b.z);
}

// Mixes the six coordinates in order, so a segment and its reverse normally land in different
// slots.
std::size_t SegmentHash(const Math::LocalVector3& start, const Math::LocalVector3& end)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const float value : {start.x, start.y, start.z, end.x, end.y, end.z})
        hash = (hash ^ Bits(value)) * 0x100000001b3ull;
    // A multiplication carries only upwards, so the low bits of the product know nothing of the
    // high input bits. Round values such as 0.5 differ only in high bits, and the caller keeps
    // only the low ten, hence the fold downwards.
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

// Limits before the caller casts to an unsigned integer, because casting a negative, huge or NaN
// double is undefined. Callers pass size - 2 as the highest cell so that the corner at cell + 1
// still exists.
double LimitCell(double cell, std::uint32_t highest)
{
    if (!(cell >= 0.0))  // below the low edge, or not a number
        return 0.0;
    return std::min(cell, static_cast<double>(highest));
}
}

std::optional<std::vector<std::uint16_t>> ReadPgm16(std::FILE* file, const char* name, std::uint32_t& outWidth,
                                                    std::uint32_t& outHeight)
{
    // Cleared first, so a refusal at any later step leaves 0 x 0 behind.
    outWidth = 0;
    outHeight = 0;
    if (file == nullptr)
        return std::nullopt;
    char line[PGM_LINE_SIZE] = {};
    if (std::fgets(line, sizeof(line), file) == nullptr || std::strncmp(line, "P5", 2) != 0)
        return RefusePgm(file, name, "not a raw PGM (no \"P5\" line)");
    // Tells a size line from a file that ends among its comments, where the buffer would still
    // hold the last line read.
    bool haveLine = false;
    while (std::fgets(line, sizeof(line), file) != nullptr)
    {
        if (line[0] != '#')
        {
            haveLine = true;
            break;
        }
    }
    int width = 0;
    int height = 0;
    if (!haveLine || std::sscanf(line, "%d %d", &width, &height) != 2)
        return RefusePgm(file, name, "the size line does not parse");
    if (width < PGM_MIN_SIZE || height < PGM_MIN_SIZE || width > PGM_MAX_SIZE || height > PGM_MAX_SIZE)
    {
        Common::DebugPrint("ReadPgm16: %s: size %d x %d is outside 2 .. 65535\n", name, width, height);
        return RefusePgm(file, name, "unusable size");
    }
    // This line must be consumed even so, because the position after it is taken as the start of
    // the samples.
    if (std::fgets(line, sizeof(line), file) == nullptr)
        return RefusePgm(file, name, "no maximum-value line");
    // The maximum value is not used: samples are always scaled as if it were 65535.

    const long start = std::ftell(file);
    if (start < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return RefusePgm(file, name, "cannot measure the file");
    const long end = std::ftell(file);
    // Needs 64 bits: 65535 x 65535 x 2 is 8589672450, which does not fit in 32.
    const std::uint64_t needed = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 2u;
    // The order matters: end < start is ruled out before the difference is made unsigned, and the
    // seek back to the samples runs only when enough bytes are there. Bytes beyond the needed ones
    // are ignored.
    if (end < start || static_cast<std::uint64_t>(end - start) < needed || std::fseek(file, start, SEEK_SET) != 0)
    {
        Common::DebugPrint("ReadPgm16: %s: %ld sample bytes for %d x %d samples\n", name, end - start, width,
                           height);
        return RefusePgm(file, name, "truncated samples");
    }
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(needed));
    if (std::fread(raw.data(), 1, raw.size(), file) != raw.size())
        return RefusePgm(file, name, "read error in the samples");
    std::fclose(file);

    std::vector<std::uint16_t> samples(raw.size() / 2);
    // High byte first: 0x12 followed by 0x34 gives 0x1234, whatever the byte order of the machine.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>((raw[2 * i] << 8) | raw[2 * i + 1]);
    outWidth = static_cast<std::uint32_t>(width);
    outHeight = static_cast<std::uint32_t>(height);
    return samples;
}

std::vector<std::uint8_t> WritePgm16(std::uint32_t width, std::uint32_t height,
                                     const std::vector<std::uint16_t>& samples)
{
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    for (std::uint16_t sample : samples)
    {
        // High byte, then low byte, mirroring how ReadPgm16 joins them; the cast on the second
        // push drops the high half.
        bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
        bytes.push_back(static_cast<std::uint8_t>(sample));
    }
    return bytes;
}

// The height scale is the world height of one sample step: a maxHeight of 131.07 gives 0.002 per
// step. The grid stays empty until Resample.
CHeightMap::CHeightMap(std::uint16_t width, std::uint16_t height, const std::vector<std::uint16_t>& samples,
                       float maxHeight)
    : m_sourceWidth(width), m_sourceHeight(height), m_samples(samples), m_maxHeight(maxHeight),
      m_heightScale(maxHeight / 65535.0f)
{
}

void CHeightMap::Resample(std::uint16_t gridWidth, std::uint16_t gridHeight)
{
    // Set before the loops, since ResamplePoint and GradientAt read the grid size from the
    // members.
    m_gridWidth = gridWidth;
    m_gridHeight = gridHeight;
    m_heights.assign(static_cast<std::size_t>(gridWidth) * gridHeight, 0.0f);
    m_gradients.assign(m_heights.size(), Gradient{});
    for (std::uint32_t i = 0; i < gridWidth; ++i)
    {
        for (std::uint32_t j = 0; j < gridHeight; ++j)
            ResamplePoint(i, j);
    }
    // Runs after the whole height loop, because a gradient reads neighbours on both sides of its
    // point.
    ComputeGradients(gridWidth, gridHeight);
    // The kept answers were marched over the old heights; IntersectSegment makes fresh, unused
    // slots when next asked.
    m_segmentAnswers.clear();
}

std::uint16_t CHeightMap::SourceSample(std::uint32_t x, std::uint32_t y) const
{
    // ResamplePoint asks for the sample after the last one when a grid point lies on the far edge;
    // the limit repeats the edge sample there.
    x = std::min<std::uint32_t>(x, m_sourceWidth - 1u);
    y = std::min<std::uint32_t>(y, m_sourceHeight - 1u);
    return m_samples[x + static_cast<std::size_t>(y) * m_sourceWidth];
}

void CHeightMap::ResamplePoint(std::uint32_t i, std::uint32_t j)
{
    // Grid points per source sample. With 3 source columns and 5 grid columns the step is 4 / 2 =
    // 2, so i = 3 gives sx = 1, fx = 1 and tx = 0.5, halfway between samples 1 and 2.
    const float stepX = static_cast<float>(m_gridWidth - 1) / static_cast<float>(m_sourceWidth - 1);
    const float stepY = static_cast<float>(m_gridHeight - 1) / static_cast<float>(m_sourceHeight - 1);
    const auto sx = static_cast<std::uint16_t>(std::floor(static_cast<float>(i) / stepX));
    const auto sy = static_cast<std::uint16_t>(std::floor(static_cast<float>(j) / stepY));
    const float fx = static_cast<float>(i) - stepX * sx;
    const float fy = static_cast<float>(j) - stepY * sy;
    const float a = SourceSample(sx, sy) * m_heightScale;
    const float b = SourceSample(sx + 1u, sy) * m_heightScale;
    const float c = SourceSample(sx, sy + 1u) * m_heightScale;
    const float d = SourceSample(sx + 1u, sy + 1u) * m_heightScale;
    const float ty = fy / stepY;
    const float tx = fx / stepX;
    // The same bilinear blend is worked out twice, along x first and along y first. The two agree
    // except for float rounding, and the stored height is their average.
    const float rowLow = a + fx * (b - a) / stepX;
    const float rowHigh = c + fx * (d - c) / stepX;
    const float alongXFirst = rowLow + ty * (rowHigh - rowLow);
    const float columnLow = a + fy * (c - a) / stepY;
    const float columnHigh = b + fy * (d - b) / stepY;
    const float alongYFirst = columnLow + tx * (columnHigh - columnLow);
    m_heights[i + static_cast<std::size_t>(j) * m_gridWidth] = (alongXFirst + alongYFirst) * 0.5f;
}

void CHeightMap::ComputeGradients(std::uint32_t width, std::uint32_t height)
{
    // Limited to the grid, so a larger request cannot index past the heights.
    const std::uint32_t columns = std::min<std::uint32_t>(width, m_gridWidth);
    const std::uint32_t rows = std::min<std::uint32_t>(height, m_gridHeight);
    for (std::uint32_t j = 0; j < rows; ++j)
    {
        for (std::uint32_t i = 0; i < columns; ++i)
            GradientAt(i, j);
    }
}

// Stores the plain height difference between the two neighbours, not divided by their spacing:
// heights 1, 3, 6 in a row give 5 at the middle point. At a border the missing neighbour is
// replaced by the point itself, so the difference spans one cell there.
void CHeightMap::GradientAt(std::uint32_t i, std::uint32_t j)
{
    const std::uint32_t left = i > 0 ? i - 1 : 0;
    const std::uint32_t right = std::min<std::uint32_t>(i + 1, m_gridWidth - 1u);
    const std::uint32_t low = j > 0 ? j - 1 : 0;
    const std::uint32_t high = std::min<std::uint32_t>(j + 1, m_gridHeight - 1u);
    Gradient& gradient = m_gradients[i + static_cast<std::size_t>(j) * m_gridWidth];
    gradient.x = GetHeightAt(right, j) - GetHeightAt(left, j);
    gradient.y = GetHeightAt(i, high) - GetHeightAt(i, low);
}

float CHeightMap::Sample(float x, float y, float extentX, float extentY, Gradient* outGradient) const
{
    // Moves the origin from the map's centre to its low edge. With extent 100 and 11 grid points a
    // cell is 10 wide, so x = -25 gives u = 25, cell 2 and fx = 0.5.
    const float u = x + extentX * 0.5f;
    const float v = y + extentY * 0.5f;
    const float cellX = extentX / static_cast<float>(m_gridWidth - 1);
    const float cellY = extentY / static_cast<float>(m_gridHeight - 1);
    // Exactly on the high edge the floor gives the last point, which starts no cell; limiting it
    // to the cell before makes the fraction 1, the edge height itself.
    const auto c = static_cast<std::uint32_t>(LimitCell(std::floor(u / cellX), m_gridWidth - 2u));
    const auto r = static_cast<std::uint32_t>(LimitCell(std::floor(v / cellY), m_gridHeight - 2u));
    const float fx = (u - cellX * static_cast<float>(c)) / cellX;
    const float fy = (v - cellY * static_cast<float>(r)) / cellY;
    const float h00 = GetHeightAt(c, r);
    const float h10 = GetHeightAt(c + 1, r);
    const float h01 = GetHeightAt(c, r + 1);
    const float h11 = GetHeightAt(c + 1, r + 1);
    if (outGradient != nullptr)
    {
        // The four weights sum to 1, so equal corner gradients come back unchanged.
        const float w00 = (1.0f - fx) * (1.0f - fy);
        const float w10 = fx * (1.0f - fy);
        const float w01 = (1.0f - fx) * fy;
        const float w11 = fx * fy;
        const Gradient& g00 = GetGradientAt(c, r);
        const Gradient& g10 = GetGradientAt(c + 1, r);
        const Gradient& g01 = GetGradientAt(c, r + 1);
        const Gradient& g11 = GetGradientAt(c + 1, r + 1);
        outGradient->x = w00 * g00.x + w10 * g10.x + w01 * g01.x + w11 * g11.x;
        outGradient->y = w00 * g00.y + w10 * g10.y + w01 * g01.y + w11 * g11.y;
    }
    return h00 + fx * (h10 - h00) + fy * (h01 - h00) + fx * fy * (h00 - h10 - h01 + h11);
}

// Tests flat triangles, whereas Sample blends the four corners, so the two can differ slightly
// inside a cell whose corners are not in one plane.
bool CHeightMap::IntersectCell(const Math::Ray& ray, std::uint32_t column, std::uint32_t row,
                               Math::LocalVector3& outHit) const
{
    const float spanX = static_cast<float>(m_gridWidth - 1);
    const float spanY = static_cast<float>(m_gridHeight - 1);
    const auto corner = [&](std::uint32_t i, std::uint32_t j) {
        return Math::LocalVector3{static_cast<float>(i) / spanX, static_cast<float>(j) / spanY, GetHeightAt(i, j)};
    };
    const Math::LocalVector3 p00 = corner(column, row);
    const Math::LocalVector3 p10 = corner(column + 1, row);
    const Math::LocalVector3 p01 = corner(column, row + 1);
    const Math::LocalVector3 p11 = corner(column + 1, row + 1);
    // The diagonal alternates like a chessboard: cells of equal parity are split from p10 to p01,
    // the others from p00 to p11. Both triangle tests must use the same split, or the cell would
    // have a gap and an overlap.
    const bool sameParity = (column % 2) == (row % 2);
    float t = 0.0f;
    bool hit = sameParity ? Math::RayIntersectsTriangle(ray, p01, p00, p10, t)
                          : Math::RayIntersectsTriangle(ray, p01, p00, p11, t);
    if (!hit)
        hit = sameParity ? Math::RayIntersectsTriangle(ray, p10, p11, p01, t)
                         : Math::RayIntersectsTriangle(ray, p10, p11, p00, t);
    // t counts in lengths of the direction, which need not be a unit vector; outHit is written
    // only on a hit.
    if (hit)
        outHit = {ray.origin.x + t * ray.direction.x, ray.origin.y + t * ray.direction.y,
                  ray.origin.z + t * ray.direction.z};
    return hit;
}

// Marches the cells the segment's x-y projection crosses, from its start. The march runs in grid units (the
// direction too, so grids whose sides differ step correctly); an axis along which the segment does not move
// stays in range, so a segment parallel to an axis is marched to its end.
bool CHeightMap::IntersectSegment(const Math::LocalVector3& start, const Math::LocalVector3& end,
                                  Math::LocalVector3& outHit) const
{
    if (m_segmentAnswers.empty())
        m_segmentAnswers.resize(SEGMENT_ANSWERS);
    // The mask picks a slot because the table size is a power of two. A slot holds one segment, so
    // another that falls on it simply replaces it.
    SegmentAnswer& answer = m_segmentAnswers[SegmentHash(start, end) & (SEGMENT_ANSWERS - 1)];
    if (!answer.used || !SameBits(answer.start, start) || !SameBits(answer.end, end))
    {
        answer.used = true;
        answer.start = start;
        answer.end = end;
        // After a miss the slot may hold an older hit point, which is never read because meets is
        // false.
        answer.meets = MarchSegment(start, end, answer.hit);
    }
    // A miss leaves outHit as it was, as the march does.
    if (answer.meets)
        outHit = answer.hit;
    return answer.meets;
}

bool CHeightMap::MarchSegment(const Math::LocalVector3& start, const Math::LocalVector3& end,
                              Math::LocalVector3& outHit) const
{
    const Math::LocalVector3 d = end.Subtract(start);
    const Math::Ray ray{start, d};
    const double spanX = m_gridWidth - 1.0;
    const double spanY = m_gridHeight - 1.0;
    const double dgx = static_cast<double>(d.x) * spanX;
    const double dgy = static_cast<double>(d.y) * spanY;
    const double minGX = spanX * std::min(start.x, end.x);
    const double maxGX = spanX * std::max(start.x, end.x);
    const double minGY = spanY * std::min(start.y, end.y);
    const double maxGY = spanY * std::max(start.y, end.y);
    const double stepX = d.x >= 0.0f ? 1.0 : -1.0;
    const double stepY = d.y >= 0.0f ? 1.0 : -1.0;
    double gx = start.x * spanX;
    double gy = start.y * spanY;
    // An axis that does not move has low == high and passes; otherwise the far end is excluded.
    const auto inRange = [](double value, double low, double high) {
        return low == high || (low <= value && value < high);
    };
    // Each pass crosses one cell boundary; the bound only guards against values no segment over the map gives.
    const std::uint64_t maxPasses = 2u * (static_cast<std::uint64_t>(m_gridWidth) + m_gridHeight) + 4u;
    for (std::uint64_t pass = 0; pass < maxPasses; ++pass)
    {
        const auto column = static_cast<std::uint32_t>(LimitCell(std::floor(gx), m_gridWidth - 2u));
        const auto row = static_cast<std::uint32_t>(LimitCell(std::floor(gy), m_gridHeight - 2u));
        if (IntersectCell(ray, column, row, outHit))
            return true;
        // A vertical segment stays over one cell, which has just been tested, and the divisions
        // below would find no next boundary.
        if (dgx == 0.0 && dgy == 0.0)
            return false;
        // The next grid line in the direction of travel, never the one stood on: going up, 2.3 and
        // 2.0 both lead to 3; going down, 2.3 leads to 2 and 2.0 to 1. This keeps the divisors
        // below from being zero.
        const double nx = d.x >= 0.0f ? std::floor(gx + stepX) : std::ceil(gx + stepX);
        const double ny = d.y >= 0.0f ? std::floor(gy + stepY) : std::ceil(gy + stepY);
        // The inverse of the share of the segment needed to reach the boundary, so the larger
        // value is the nearer one. From (0.5, 0.25) moving (4, 2), ax = 8 and ay = 2.67: x crosses
        // first, gx becomes 1.0001 and gy 0.25 + 2 / 8 = 0.5. An axis at rest gives 0 and loses.
        const double ax = dgx / (nx - gx);
        const double ay = dgy / (ny - gy);
        if (ay < ax)
        {
            // Going down, a point left exactly on the line would floor back into the cell just
            // tested.
            gx = nx + CELL_NUDGE * stepX;
            gy = gy + dgy / ax;
        }
        else
        {
            gy = ny + CELL_NUDGE * stepY;
            gx = gx + dgx / ay;
        }
        if (!inRange(gx, minGX, maxGX) || !inRange(gy, minGY, maxGY))
            break;
    }
    // The loop stops before testing the cell it last stepped into, so that cell is tested here if
    // it is on the map. The negated comparisons also turn NaN away.
    if (!(gx >= 0.0) || !(gy >= 0.0))
        return false;
    if (gx < spanX && gy < spanY)
        return IntersectCell(ray, static_cast<std::uint32_t>(gx), static_cast<std::uint32_t>(gy), outHit);
    return false;
}
