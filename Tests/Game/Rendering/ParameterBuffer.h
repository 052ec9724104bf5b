/*
 * Gives a test raw parameter memory shaped by a list of input elements. The constructor gets the
 * layout from the registry and sizes the bytes by it, Target() hands both to the code that writes
 * parameters, and Read() finds a name in the same layout and copies its value back.
 */
#pragma once  // Tests/Game/Rendering/ParameterBuffer.h
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Scene/PropertyModifier.h"

namespace RenderingTest
{
using QelRenderer::InputElementDesc;

// A parameter buffer laid out by the given elements, as a draw item's would be.
struct ParameterBuffer
{
    explicit ParameterBuffer(std::vector<InputElementDesc> elements) : declaration(std::move(elements))
    {
        layout = QelRenderer::FindOrCreateLayout(declaration.data(), static_cast<std::uint32_t>(declaration.size()),
                                                 QelRenderer::InputLayout::UNKNOWN_SIZE);
        // A byte that nothing has written still reads 0xAB, which tells it from a written zero.
        memory.assign(layout != nullptr ? layout->GetSize() : 0, 0xAB);
    }
    // Borrows the pointer into memory, so the target must not outlive this buffer.
    QelRenderer::ParameterTarget Target() { return {layout, memory.data()}; }
    template <typename T>
    T Read(const char* name, std::uint32_t index = 0) const
    {
        std::uint32_t size = 0;
        const std::uint32_t offset = layout->GetOffset(name, &size, false);
        T value{};
        // Elements are taken as tightly packed: Read<float>(name, 2) starts 8 bytes past the
        // parameter's offset. Copying bytes needs no alignment.
        std::memcpy(&value, memory.data() + offset + index * sizeof(T), sizeof(T));
        return value;
    }

    std::vector<InputElementDesc> declaration;
    QelRenderer::InputLayout* layout = nullptr;
    std::vector<std::uint8_t> memory;
};
}
