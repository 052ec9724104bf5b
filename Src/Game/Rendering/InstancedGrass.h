#pragma once  // Src/Game/Rendering/InstancedGrass.h
#include <cstdint>

#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
// One grass blade handed to the shader: its offset from the instance centre and its weight, four IEEE half floats.
struct GrassInstance
{
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t z = 0;
    std::uint16_t w = 0;
};
static_assert(sizeof(GrassInstance) == 8);

// The grass draw item's instance feed: up to 2048 blades around a centre, set once a frame by the grass work item
// and copied straight into the instance stream as "GRASSPOS", with "GRASSCENTERPOS" = (centre, w) beside them.
// It counts as changed every frame. In this renderer an instance stream of its own is a geometry generator's: the
// item's commit copies the blades into the Property's instance buffer and sets its instance count, the draw copies
// them on into the effect's instance records. Render thread (made on the main thread, attached by reference).
class InstancedGrass : public PropertyModifier
{
public:
    static constexpr std::uint32_t MAX_INSTANCES = 2048;
    static constexpr std::uint32_t INSTANCE_FORMAT = 36;  // four 16-bit components
    static constexpr std::int32_t CENTRE_FORMAT = 116;    // four floats

    InstancedGrass() = default;
    ~InstancedGrass() override = default;

    std::uint32_t GetTypeId() const override { return 0; }
    bool WriteParameters(void*, const ParameterTarget&, std::uintptr_t, std::uintptr_t) override { return false; }
    // The generator's two calls (record.context a GeneratorUpdateContext): with registerFill, registers the copy of
    // the blades into the destination layout's "GRASSPOS" (8 bytes) and answers false; otherwise writes
    // "GRASSCENTERPOS" into the per-frame target when the record has one and its layout the name, copies the first
    // min(count, the buffer's records) blades into the Property's instance buffer at its stride and sets the
    // Property's instance count to that number. True.
    bool WriteBufferParameters(ParameterWriteRecord& record, std::int32_t bufferIndex) override;
    // "GRASSCENTERPOS" (four floats) as a parameter, "GRASSPOS" (four halves) as the instance stream.
    void DeclareParametersAndStreams(ParameterDeclarationList& parameters, ParameterDeclarationList& streams) override;
    std::int32_t GetChangeStamp(std::int32_t kind) const override { return kind; }
    std::int32_t GetInstanceCount() const override { return static_cast<std::int32_t>(MAX_INSTANCES); }
    bool IsGeometryGenerator() const override { return true; }
    bool Accept(PropertyVisitor& visitor) override { return visitor.VisitModifier(this); }

    // Keeps the centre, w 1, the count (cut to 2048) and a copy of that many entries (null: count 0); marks the
    // modifier changed when the centre moved.
    void SetInstances(const float centre[3], std::uint32_t count, const GrassInstance* entries);

    // The fill writer: the Property's instance count of blades (never more than held) into consecutive records
    // of the fill's layout.
    void FillInstances(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);

    std::uint32_t GetCount() const { return m_count; }
    const GrassInstance* GetInstances() const { return m_instances; }
    const float* GetCentre() const { return m_centre; }
    float GetWeight() const { return m_weight; }

private:
    float m_centre[3] = {0.0f, 0.0f, 0.0f};
    float m_weight = 1.0f;
    GrassInstance m_instances[MAX_INSTANCES];
    std::uint32_t m_count = 0;
};
}
