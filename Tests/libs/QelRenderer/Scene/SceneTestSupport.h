#pragma once  // Tests/libs/QelRenderer/Scene/SceneTestSupport.h
#include <cstring>
#include <memory>
#include <vector>

#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/PropertyModifier.h"

namespace SceneTest
{
constexpr std::int32_t FLOAT4 = 116;

// A free-standing parameter layout of the given elements.
inline std::unique_ptr<QelRenderer::InputLayout> MakeLayout(const std::vector<QelRenderer::InputElementDesc>& elements)
{
    return std::make_unique<QelRenderer::InputLayout>(elements.data(), static_cast<std::uint32_t>(elements.size()));
}

// A modifier whose answers the test sets, and which writes one float4 "COLOR" through a buffer command the first
// time it is asked for a layout (answering false then, as registering modifiers do).
class TestModifier : public QelRenderer::PropertyModifier
{
public:
    std::int32_t textures = 0;
    bool ready = true;
    bool generator = false;
    bool texturesReady = true;
    bool shareable = true;
    std::int32_t instances = 1;
    std::int32_t frameStamp = -100;  // kind 2's stamp when not -100: the modifier is per-frame
    float colour[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    int registrations = 0;
    int writes = 0;
    int visits = 0;

    std::int32_t GetTextureCount() const override { return textures; }
    bool IsReady() const override { return ready; }
    bool IsGeometryGenerator() const override { return generator; }
    bool AreTexturesReady() const override { return texturesReady; }
    bool IsShareable() const override { return shareable; }
    std::int32_t GetInstanceCount() const override { return instances; }
    std::int32_t GetChangeStamp(std::int32_t kind) const override
    {
        return kind == 2 && frameStamp != -100 ? frameStamp : GetChangeCounter();
    }
    void DeclareParameters(QelRenderer::ParameterDeclarationList& list) override
    {
        list.push_back(QelRenderer::InputElementDesc::Make("COLOR", FLOAT4));
    }
    bool WriteParameters(void*, const QelRenderer::ParameterTarget& target, std::uintptr_t, std::uintptr_t) override
    {
        ++registrations;
        AddBufferCommand<TestModifier>(target.layout, &TestModifier::WriteColour, 0, "COLOR", 16, 0);
        return false;
    }
    bool Accept(QelRenderer::PropertyVisitor& visitor) override
    {
        ++visits;
        return visitor.VisitModifier(this);
    }
    void WriteColour(std::uint8_t* destination, std::uintptr_t, std::uint32_t)
    {
        ++writes;
        std::memcpy(destination, colour, sizeof(colour));
    }
};
}
