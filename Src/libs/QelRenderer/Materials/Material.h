#pragma once  // Src/libs/QelRenderer/Materials/Material.h
#include <cstdint>
#include <vector>

#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
class Texture;

// Named shader parameters in one block laid out by a shared (registered) input layout, and the textures it
// binds. Its parameters reach a draw's parameter buffers through copy commands built once per destination
// layout. Made with NewMaterial; edited on the render thread.
class Material : public PropertyModifier
{
public:
    // The parameter block: bytes laid out by a registered layout (the registry owns the layout). An empty block
    // has neither.
    class StreamBuffer
    {
    public:
        StreamBuffer() = default;
        StreamBuffer(const StreamBuffer&) = delete;
        StreamBuffer& operator=(const StreamBuffer&) = delete;
        ~StreamBuffer() { Clear(); }

        void Clear();
        // Takes the layout and a zero-filled block of its record size; false (block empty) without memory.
        bool Reset(InputLayout* layout);
        // Byte offset and whole size (sizeOut) of a named parameter; size 0 when absent or without layout.
        std::uint32_t FindParameter(const char* name, std::uint32_t* sizeOut) const;
        // Copies count items of the named parameter from values, starting at item firstIndex; only within the
        // parameter (a run past its array is cut) and at most valuesSize bytes. Nothing without layout or for an
        // absent name. Returns the bytes copied.
        std::uint32_t SetParameter(const char* name, const void* values, std::uint32_t count,
                                   std::uint32_t firstIndex, std::uint32_t valuesSize = ~0u);
        std::uint32_t GetParameter(const char* name, void* out, std::uint32_t count, std::uint32_t firstIndex,
                                   std::uint32_t outSize = ~0u) const;

        InputLayout* GetLayout() const { return m_layout; }
        std::uint8_t* GetData() const { return m_data; }
        std::uint32_t GetSize() const { return m_size; }

    private:
        // The byte range [offset, offset + length) of count items from firstIndex, cut to the parameter.
        bool ItemRange(const char* name, std::uint32_t count, std::uint32_t firstIndex, std::uint32_t& offset,
                       std::uint32_t& length) const;

        InputLayout* m_layout = nullptr;
        std::uint8_t* m_data = nullptr;
        std::uint32_t m_size = 0;
    };

    Material() = default;
    ~Material() override = default;

    // The type id: the name hash of "QelRenderer::Material", cached.
    static std::uint32_t GetClassTypeId();
    std::uint32_t GetTypeId() const override { return GetClassTypeId(); }

    // Lays the block out by the declaration (a fresh zero-filled block; the old one goes first). False when the
    // layout or the block cannot be made (the block is empty then).
    bool DeclareParameters(const InputElementDesc* declaration, std::uint32_t count);
    using PropertyModifier::DeclareParameters;
    // Appends one element: the old values stay at the front of the larger zero-filled block.
    virtual bool AddParameter(const InputElementDesc& element);
    // SetParameter marks the material changed; the block's own SetParameter does not. Both copy only within
    // the named parameter; nothing without a layout.
    void SetParameter(const char* name, const void* values, std::uint32_t count, std::uint32_t firstIndex,
                      std::uint32_t valuesSize = ~0u);
    std::uint32_t GetParameter(const char* name, void* out, std::uint32_t count, std::uint32_t firstIndex,
                               std::uint32_t outSize = ~0u) const
    {
        return m_block.GetParameter(name, out, count, firstIndex, outSize);
    }
    std::uint32_t FindParameter(const char* name, std::uint32_t* sizeOut) const
    {
        return m_block.FindParameter(name, sizeOut);
    }
    StreamBuffer& GetBlock() { return m_block; }
    // Appends a texture (not owned: textures belong to their bucket).
    void AddTexture(Texture* texture) { m_textures.push_back(texture); }

    // Builds the copy commands of the target's layout: one per element of the material's layout that the
    // destination holds whole. True only without layout or elements, so that the upload runs the commands now.
    bool WriteParameters(void* context, const ParameterTarget& target, std::uintptr_t word0,
                         std::uintptr_t word1) override;
    std::int32_t GetTextureCount() const override { return static_cast<std::int32_t>(m_textures.size()); }
    Texture* GetTexture(std::int32_t index) const override;
    bool AreTexturesReady() const override;
    void DeclareParameters(ParameterDeclarationList& list) override;
    // The block (its layout as a reference, its size, its data: component by component when counting or
    // byte-swapped) and the textures' descriptions; reading finds or loads each texture in the context's bucket.
    // A read whose data size differs from its layout's record size, or whose counts pass the stream, fails.
    bool Serialize(Serializer& handle) override;
    bool Accept(PropertyVisitor& visitor) override;

    // A copy command's writer: packed holds the source offset (high 16 bits) and byte size (low 16 bits).
    void CopyParameter(std::uint8_t* destination, std::uintptr_t context, std::uint32_t packed);

private:
    StreamBuffer m_block;
    std::vector<Texture*> m_textures;
};

// A modifier that only declares parameters; it writes nothing.
class AbstractMaterial : public PropertyModifier
{
public:
    // 16-byte aligned; null without memory.
    static AbstractMaterial* Create();
    // The type id: the name hash of "QelRenderer::AbstractMaterial", cached.
    static std::uint32_t GetClassTypeId();
    std::uint32_t GetTypeId() const override { return GetClassTypeId(); }
    // Appends declarations.
    void AddParameters(const InputElementDesc* declaration, std::uint32_t count);
    const ParameterDeclarationList& GetDeclarations() const { return m_declarations; }
    // Appends a texture (not owned), bound where the declaring node is drawn.
    void AddTexture(Texture* texture) { m_textures.push_back(texture); }

    bool WriteParameters(void*, const ParameterTarget&, std::uintptr_t, std::uintptr_t) override { return true; }
    void DeclareParameters(ParameterDeclarationList& list) override;
    std::int32_t GetTextureCount() const override { return static_cast<std::int32_t>(m_textures.size()); }
    Texture* GetTexture(std::int32_t index) const override;
    bool AreTexturesReady() const override;
    // The declarations: a count, then each 44-byte element description. A count past the stream fails the read.
    // The textures are not written.
    bool Serialize(Serializer& handle) override;

private:
    ParameterDeclarationList m_declarations;
    std::vector<Texture*> m_textures;
};

// Blends one parameter of the materials it visits from its current value towards a target over a duration
// (smooth step), optionally normalising three-float results.
class MaterialVisitor : public PropertyVisitor
{
public:
    static constexpr std::uint32_t MAX_FLOATS = 16;
    // name: copied (at most 31 characters). floatCount: cut to 16. elementCount and firstIndex: the items set.
    MaterialVisitor(const char* name, const float* target, std::uint32_t floatCount, std::uint32_t elementCount,
                    std::uint32_t firstIndex, float duration, bool normalise);

    bool VisitMaterial(Material* material) override;
    // Time left.
    float GetDelay() const override { return m_duration - m_elapsed; }
    void UpdateDelay(float elapsed) override;
    float GetFactor() const { return m_factor; }

private:
    char m_name[32] = {};
    float m_target[MAX_FLOATS] = {};
    float m_start[MAX_FLOATS] = {};
    std::uint32_t m_elementCount;
    std::uint32_t m_firstIndex;
    std::uint32_t m_floatCount;
    bool m_normalise;
    float m_duration;
    float m_elapsed = 0.0f;
    float m_factor = 0.0f;
};

// A texture's description as cooked files hold it: its path and its parameter name as strings. Reading resolves
// the texture through the context's bucket (which finds, loads or makes it; null when the read fails); writing
// takes the texture's own texts (null texture: two null strings).
Texture* SerializeTextureDesc(Serializer& handle, Texture* texture);

// x / |x| for three floats by the fast inverse square root (0x5F3759DF and one Newton step).
void NormaliseFast(float values[3]);

// 16-byte aligned; null without memory.
Material* NewMaterial();
}
