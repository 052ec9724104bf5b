// Src/libs/QelRenderer/Threads/Bucket.cpp
#include "QelRenderer/Threads/Bucket.h"

#include <cstring>

#include "Platform/D3D9/D3D9Types.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Io/TextureAsset.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
namespace
{
template <typename TPoolType>
using PoolLock = Common::MT::CScopeLock<TPoolType>;

constexpr std::uint32_t USAGE_TARGET_MULTISAMPLED = 0x100;
constexpr std::uint32_t USAGE_OFFSCREEN_SURFACE = 0x200;
}

Bucket::Bucket(RenderThread* owner, const char* name, std::uint32_t index)
    : m_effectLibrary(this), m_owner(owner), m_index(index)
{
    if (name != nullptr)
        std::strncpy(m_name, name, NAME_SIZE - 1);
}

Bucket::~Bucket()
{
    ReleaseAll(nullptr);
}

void Bucket::Release()
{
    std::int32_t references = m_references.load();
    do
    {
        if (references == 0)
            return;
    } while (!m_references.compare_exchange_weak(references, references - 1));
    if (references != 1)
        return;
    if (m_owner != nullptr)
        m_owner->PostDeleteBucket(this);
    else
        delete this;
}

Texture* Bucket::CreateTexture(const TextureDesc& desc, std::int32_t format, std::uint32_t width,
                               std::uint32_t height, std::uint32_t levels, bool renderTarget, bool usesDepth,
                               bool ownDepth, bool dynamic, bool multisampled, bool staging, bool debugView)
{
    Texture* texture = nullptr;
    {
        PoolLock<TPool<Texture>> lock(m_textures);
        texture = m_textures.Alloc();
    }
    if (texture == nullptr)
        return nullptr;
    BufferReference* buffer = AllocBufferReference(BufferReference::USAGE_TEXTURE, nullptr, 0);
    if (buffer == nullptr)
        return texture;  // a texture that never loads, as for a missing file
    buffer->AddRef();
    texture->m_buffer = buffer;
    texture->m_desc.SetPath(CopyString(desc.GetPath()));
    texture->m_desc.SetName(CopyString(desc.GetName()));
    texture->m_desc.SetOption(desc.GetOption());
    texture->m_desc.SetValue(desc.GetValue());

    buffer->m_words[1] = static_cast<std::uint16_t>(levels);
    buffer->m_width = static_cast<std::uint16_t>(width);
    buffer->m_height = static_cast<std::uint16_t>(height);
    buffer->m_byteSize = static_cast<std::uint32_t>(std::uint64_t(height) * GetFormatBitsPerElement(format) * width / 8);
    if (format != 0)
    {
        const InputElementDesc element = InputElementDesc::Make("", format, 1);
        buffer->m_layout = FindOrCreateLayout(&element, 1, InputLayout::UNKNOWN_SIZE);
        if (static_cast<std::uint32_t>(format) == D3D9::MakeFourCC('U', 'Y', 'V', 'Y'))
            buffer->m_usage |= BufferReference::USAGE_TEXTURE_2D | USAGE_OFFSCREEN_SURFACE;
    }
    if (renderTarget)
    {
        buffer->m_dynamic = 2;
        buffer->m_usage |= BufferReference::USAGE_TEXTURE_2D | (multisampled ? USAGE_TARGET_MULTISAMPLED : 0);
        buffer->m_state = BufferReference::STATE_READY;
        if (buffer->m_words[1] == 0)
            buffer->m_words[1] = 1;
        if (m_owner != nullptr)
            m_owner->PostAddRenderTarget(texture, usesDepth, ownDepth, debugView);
    }
    else
        buffer->m_dynamic = dynamic ? 1 : staging ? 4 : 0;
    return texture;
}

void Bucket::PostTextureLoad(Texture* texture)
{
    if (texture->m_buffer != nullptr)
        texture->m_buffer->m_state |= STATE_LOADING;
    if (m_owner != nullptr && m_owner->GetLoadingThread() != nullptr)
        m_owner->GetLoadingThread()->PostLoad(texture, texture->m_desc.GetPath(), this);
}

Texture* Bucket::LoadTexture(const TextureDesc& desc)
{
    Texture* texture = CreateTexture(desc, 0, 0, 0, 0, false, false, false, false, false, false, false);
    if (texture != nullptr)
        PostTextureLoad(texture);
    return texture;
}

void Bucket::ReloadTexture(Texture* texture)
{
    if (texture != nullptr)
        PostTextureLoad(texture);
}

Texture* Bucket::CloneTexture(const TextureDesc& desc, BufferReference* buffer)
{
    Texture* texture = nullptr;
    {
        PoolLock<TPool<Texture>> lock(m_textures);
        texture = m_textures.Alloc();
    }
    if (texture == nullptr)
        return nullptr;
    if (buffer != nullptr)
        buffer->AddRef();
    texture->m_buffer = buffer;
    texture->m_desc.SetPath(CopyString(desc.GetPath()));
    texture->m_desc.SetName(CopyString(desc.GetName()));
    texture->m_desc.SetOption(desc.GetOption());
    return texture;
}

Texture* Bucket::GetTexture(const TextureDesc& desc, spQuery* holder, std::int32_t* status)
{
    return m_textureLibrary.GetTexture(*this, desc, holder, status);
}

std::uint32_t Bucket::GetTextureCount()
{
    PoolLock<TPool<Texture>> lock(m_textures);
    return m_textures.Count();
}

UserData* Bucket::NewUserData()
{
    PoolLock<TPool<UserData>> lock(m_userData);
    return m_userData.Alloc();
}

void Bucket::ReleaseAll(Renderer* renderer)
{
    {
        PoolLock<TPool<UserData>> lock(m_userData);
        m_userData.ForEach([](UserData& node) {
            delete[] node.blob;
            node.blob = nullptr;
        });
        m_userData.Clear();
    }
    m_effectLibrary.ReleaseAll(renderer);
    m_textureLibrary.Clear();
    {
        PoolLock<TPool<Texture>> lock(m_textures);
        m_textures.ForEach([renderer](Texture& texture) {
            BufferReference* buffer = texture.m_buffer;
            if (buffer == nullptr)
                return;
            if (renderer != nullptr && buffer->GetReferences() == 1 && buffer->m_deviceObject != nullptr)
                renderer->ReleaseDeviceObject(buffer);
            texture.m_buffer = nullptr;
            buffer->Release();
        });
        m_textures.Clear();
    }
    m_strings.Clear();
}

EffectCompiler* Bucket::GetEffect(const char* name, const char* defines, bool leaveOutGlobalDefines)
{
    return m_effectLibrary.GetEffect(name, defines, leaveOutGlobalDefines);
}
}
