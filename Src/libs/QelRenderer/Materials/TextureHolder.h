#pragma once  // Src/libs/QelRenderer/Materials/TextureHolder.h
#include <cstdint>

#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
class Bucket;
class RenderThread;
class Texture;

// Binds one texture to a draw; with its size flag set it also declares and writes the float4 parameter
// "<texture name>SIZE" = (width, height, 1 / width, 1 / height). Made with NewTextureHolder; render thread.
class TextureHolder : public PropertyModifier
{
public:
    // The name hash of "QelRenderer::TextureHolder", cached.
    static std::uint32_t GetClassTypeId();
    std::uint32_t GetTypeId() const override { return GetClassTypeId(); }

    // Stores the texture (not owned) and the two option bytes, and marks the holder changed.
    void SetTexture(Texture* texture, bool sizeParameter, std::uint8_t option);
    Texture* GetHeldTexture() const { return m_texture; }
    bool HasSizeParameter() const { return m_sizeParameter; }
    std::uint8_t GetOption() const { return m_option; }

    // The texture identifies what the holder contributes.
    std::uint32_t GetParameterKey() override;
    std::int32_t GetTextureCount() const override { return 1; }
    Texture* GetTexture(std::int32_t index) const override { return index == 0 ? m_texture : nullptr; }
    // False without texture.
    bool AreTexturesReady() const override;
    void DeclareParameters(ParameterDeclarationList& list) override;
    // Registers the size writer for the target's layout and answers false so that it runs now.
    bool WriteParameters(void* context, const ParameterTarget& target, std::uintptr_t word0,
                         std::uintptr_t word1) override;
    // The texture's description (reading finds or starts the texture in the context's bucket, clears both option
    // bytes and marks the holder changed), then the size flag as one byte.
    bool Serialize(Serializer& handle) override;
    bool Accept(PropertyVisitor& visitor) override;

    void WriteSize(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);
    // "<texture name>SIZE", cut to 31 characters; false without texture or name.
    bool SizeParameterName(char (&name)[32]) const;

private:
    Texture* m_texture = nullptr;
    bool m_sizeParameter = false;
    std::uint8_t m_option = 0;
};

// Sets its texture on the holders it visits, clearing their option bytes.
class TextureHolderVisitor : public PropertyVisitor
{
public:
    explicit TextureHolderVisitor(Texture* texture) : m_texture(texture) {}
    bool VisitTextureHolder(TextureHolder* holder) override;

private:
    Texture* m_texture;
};

// 16-byte aligned; null without memory.
TextureHolder* NewTextureHolder();

// Posts a lane-0 item that has the holder accept a copy of the visitor on the render thread; the item holds a
// reference on the holder and on the bucket, its key. Nothing is posted for a null holder (true).
bool PostSetTexture(PropertyModifier* holder, RenderThread& renderThread, const TextureHolderVisitor& visitor,
                    Bucket* bucket);
}
