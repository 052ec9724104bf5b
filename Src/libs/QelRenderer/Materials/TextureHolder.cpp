/*
 * Holds one texture for a draw and keeps the optional size parameter in step with it. A new
 * texture arrives through SetTexture, directly or by way of PostSetTexture, whose queued visitor
 * ends in VisitTextureHolder and so in the same setter. Declaring and writing the size parameter
 * both take its name from SizeParameterName, so the declared input and the registered command
 * agree. WriteSize reads the texture's dimensions when the command runs, not when it is
 * registered.
 */
#include "QelRenderer/Materials/TextureHolder.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
std::uint32_t TextureHolder::GetClassTypeId()
{
    return QelRenderer::GetTypeId(TypeIdClass::TextureHolder);
}

void TextureHolder::SetTexture(Texture* texture, bool sizeParameter, std::uint8_t option)
{
    m_texture = texture;
    m_sizeParameter = sizeParameter;
    m_option = option;
    MarkChanged();
}

std::uint32_t TextureHolder::GetParameterKey()
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(m_texture));
}

bool TextureHolder::AreTexturesReady() const
{
    return m_texture != nullptr && m_texture->IsReady();
}

bool TextureHolder::SizeParameterName(char (&name)[32]) const
{
    // Clearing first leaves an empty string when false is returned and zeros behind a short name.
    // A texture named "DIFFUSE" gives "DIFFUSESIZE".
    std::memset(name, 0, sizeof(name));
    if (m_texture == nullptr || m_texture->m_desc.GetName() == nullptr)
        return false;
    std::snprintf(name, sizeof(name), "%sSIZE", m_texture->m_desc.GetName());
    return true;
}

void TextureHolder::DeclareParameters(ParameterDeclarationList& list)
{
    char name[32];
    if (m_sizeParameter && SizeParameterName(name))
        list.push_back(InputElementDesc::Make(name, 116));
}

bool TextureHolder::WriteParameters(void*, const ParameterTarget& target, std::uintptr_t, std::uintptr_t)
{
    char name[32];
    // The 16 bytes are the four floats WriteSize copies, so the two sizes must change together.
    if (m_sizeParameter && SizeParameterName(name))
        AddBufferCommand<TextureHolder>(target.layout, &TextureHolder::WriteSize, 0, name, 16, 0);
    return false;
}

void TextureHolder::WriteSize(std::uint8_t* destination, std::uintptr_t, std::uint32_t)
{
    // All four values stay zero without a texture or while either dimension is zero, which also
    // keeps the reciprocals from dividing by zero. A 256 x 128 texture gives 256, 128, 0.00390625,
    // 0.0078125.
    float size[4] = {};
    if (m_texture != nullptr && m_texture->GetWidth() != 0 && m_texture->GetHeight() != 0)
    {
        size[0] = static_cast<float>(m_texture->GetWidth());
        size[1] = static_cast<float>(m_texture->GetHeight());
        size[2] = 1.0f / size[0];
        size[3] = 1.0f / size[1];
    }
    std::memcpy(destination, size, sizeof(size));
}

bool TextureHolder::Serialize(Serializer& handle)
{
    SerializerContext& context = handle.Context();
    if (context.IsReading() && !context.IsCountingOnly())
    {
        // The result goes to a local first, so a failed read leaves the held texture and both
        // options as they were.
        Texture* texture = SerializeTextureDesc(handle, nullptr);
        if (context.HasFailed())
            return false;
        m_texture = texture;
        m_sizeParameter = false;
        m_option = 0;
        MarkChanged();
    }
    else
        SerializeTextureDesc(handle, m_texture);
    // When reading, this starts as 0 because the flag was cleared above, and the byte from the
    // stream replaces it. When writing or counting, the byte goes out unchanged and the assignment
    // below restores the same value.
    std::uint8_t flag = m_sizeParameter ? 1 : 0;
    SerializeByte(context, &flag);
    m_sizeParameter = flag != 0;
    return !context.HasFailed();
}

bool TextureHolder::Accept(PropertyVisitor& visitor)
{
    return visitor.VisitTextureHolder(this);
}

bool TextureHolderVisitor::VisitTextureHolder(TextureHolder* holder)
{
    if (holder != nullptr)
        holder->SetTexture(m_texture, false, 0);
    return true;
}

TextureHolder* NewTextureHolder()
{
    return new (std::nothrow) TextureHolder();
}

bool PostSetTexture(PropertyModifier* holder, RenderThread& renderThread, const TextureHolderVisitor& visitor,
                    Bucket* bucket)
{
    // A null holder counts as done, so false here means that the item could not be allocated or
    // that PostWork refused it.
    if (holder == nullptr)
        return true;
    auto* item = new (std::nothrow) VisitorWorker<TextureHolderVisitor, PropertyModifier>(holder, visitor, bucket);
    return item != nullptr && renderThread.PostWork(item);
}
}
