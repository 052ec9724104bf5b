#pragma once  // Src/libs/QelRenderer/Scene/LineDrawer.h
#include <cstdint>

#include "QelRenderer/Particles/ParticleArray.h"
#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
// Draws lines as instances: a list of points and one quadruple of point indices per line. Each frame it writes
// one 40-byte instance per quadruple into its draw item's instance buffer ("POINTA": points 0 and 1 in the
// plane, "POINTB": points 2 and 3, "PARAM": z and w of point 1), which the effect turns into a segment. Made by
// the object factory and read from scene-object files. Render thread.
class LineDrawer : public PropertyModifier
{
public:
    static constexpr std::uint32_t INSTANCE_BYTES = 40;
    static constexpr std::uint32_t DEFAULT_MAX_LINES = 64;
    // A file asking for more lines than this is refused: the draw item's buffer is sized by it.
    static constexpr std::uint32_t MAX_LINES_READ = 65536;

    struct stPoint
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float w = 0.0f;
    };

    // The name hash of "QelRenderer::LineDrawer", cached.
    static std::uint32_t GetClassTypeId();
    std::uint32_t GetTypeId() const override { return GetClassTypeId(); }
    bool IsGeometryGenerator() const override { return true; }
    // Streams "POINTA", "POINTB" (four floats each) and "PARAM" (two floats); no parameters.
    void DeclareParametersAndStreams(ParameterDeclarationList& parameters, ParameterDeclarationList& streams) override;
    // The generator update (record.context: a GeneratorUpdateContext). With registerFill it registers the fill of
    // "POINTA|POINTB|PARAM" (40 bytes) for the destination layout and answers false. Otherwise it writes the
    // whole quadruples that fit the instance buffer and sets the Property's instance count to them; without
    // a "POINTA" element in the buffer nothing is written and the count stays. True.
    bool WriteBufferParameters(ParameterWriteRecord& record, std::int32_t bufferIndex) override;
    // The capacity the draw item is built with.
    std::int32_t GetInstanceCount() const override { return static_cast<std::int32_t>(m_maxLines); }
    // Points (counted array of four floats), indices (counted array of 16-bit values), maxLines. Reading refuses,
    // with one log line, an index at or past the point count and a maxLines above 65,536.
    bool Serialize(Serializer& handle) override;
    bool Accept(PropertyVisitor& visitor) override;

    // The fill writer: the Property's instance count of 40-byte instances from its instance buffer.
    void FillLines(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);

    ParticleArray<stPoint>& Points() { return m_points; }
    ParticleArray<std::uint16_t>& Indices() { return m_indices; }
    std::uint32_t GetMaxLines() const { return m_maxLines; }
    void SetMaxLines(std::uint32_t maxLines) { m_maxLines = maxLines; }

private:
    ParticleArray<stPoint> m_points;
    ParticleArray<std::uint16_t> m_indices;
    std::uint32_t m_maxLines = DEFAULT_MAX_LINES;
};

template <>
struct ParticleElementIo<LineDrawer::stPoint>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = 16;
    static void Serialize(Serializer& handle, LineDrawer::stPoint& point);
};

template <>
struct ParticleElementIo<std::uint16_t>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = 2;
    static void Serialize(Serializer& handle, std::uint16_t& value);
};
}
