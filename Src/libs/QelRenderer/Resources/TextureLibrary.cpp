/*
 * Hands out a bucket's textures so that a path is loaded once and later requests reuse it. A
 * request without a path gets a new texture kept in a plain list; one with a path is hashed to a
 * key, looked up, and then answered with the known texture, a clone under another name, or a fresh
 * load. The three containers share one mutex.
 */
#include "QelRenderer/Resources/TextureLibrary.h"

#include <cctype>
#include <cstring>
#include <string>

#include "Common/DebugOutput.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
using ScopeLock = Common::MT::CScopeLock<Common::CMutex>;

std::uint32_t TextureLibrary::PathKey(const char* path, const char* name)
{
    std::string text(path != nullptr ? path : "");
    // GetTexture refuses longer paths before it asks for a key, so the cut only matters to direct
    // callers: a 300-character path gets the key of its first 259 characters.
    if (text.size() > MAX_PATH_LENGTH)
        text.resize(MAX_PATH_LENGTH);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Appended after the lower-casing, so names stay case-sensitive: "Diffuse" and "diffuse" on
    // one path are two variants.
    if (name != nullptr)
        text += name;
    return NameHash(text.c_str());
}

Texture* TextureLibrary::GetTexture(Bucket& bucket, const TextureDesc& desc, spQuery* holder, std::int32_t* status)
{
    std::int32_t localStatus = STATUS_FOUND;
    if (status == nullptr)
        status = &localStatus;
    *status = STATUS_FOUND;
    // Emptied before the early returns, so a query from an earlier request cannot be mistaken for
    // this one's.
    if (holder != nullptr)
        holder->Assign(nullptr);
    if (desc.GetPath() == nullptr)
    {
        Texture* texture = bucket.CreateTexture(desc, 0, 0, 0, 0, false, false, false, false, false, false, false);
        // Creation runs outside the lock, as a texture without a path has no key that two threads
        // could compete for.
        ScopeLock lock(m_lock);
        if (texture != nullptr)
            m_anonymous.push_back(texture);
        *status = STATUS_ANONYMOUS;
        return texture;
    }
    if (std::strlen(desc.GetPath()) > MAX_PATH_LENGTH)
    {
        Common::DebugPrint("GetTexture: the path \"%.64s...\" passes %zu characters\n", desc.GetPath(),
                           MAX_PATH_LENGTH);
        Texture* texture = bucket.CreateTexture(desc, 0, 0, 0, 0, false, false, false, false, false, false, false);
        // Entered in no container, so asking again makes another texture and the counts stay the
        // same.
        if (texture != nullptr)
            texture->m_buffer->m_state |= Bucket::STATE_LOADING;
        *status = STATUS_LOADING;
        return texture;
    }
    const std::uint32_t key = PathKey(desc.GetPath());
    ScopeLock lock(m_lock);
    if (Texture** found = m_paths.Find(key))
    {
        Texture* texture = *found;
        const char* name = desc.GetName();
        const char* foundName = texture->m_desc.GetName();
        // A request without a name accepts the texture under whatever name it was first loaded.
        if (name == nullptr || (foundName != nullptr && std::strcmp(name, foundName) == 0))
            return texture;
        const std::uint32_t variantKey = PathKey(desc.GetPath(), name);
        if (Texture** variant = m_variants.Find(variantKey))
            return *variant;
        Texture* clone = bucket.CloneTexture(desc, texture->m_buffer);
        if (clone != nullptr)
            m_variants.Set(variantKey, clone);
        *status = STATUS_VARIANT;
        return clone;
    }
    // Reached only for an unknown path; found textures and variants leave the holder empty.
    if (holder != nullptr && bucket.GetOwner() != nullptr)
        holder->Assign(bucket.GetOwner()->CreateLoadingQuery());
    Texture* texture = bucket.LoadTexture(desc);
    // A null result is not stored, so the next request for the path tries the load again.
    if (texture != nullptr)
        m_paths.Set(key, texture);
    *status = STATUS_LOADING;
    return texture;
}

void TextureLibrary::Clear()
{
    ScopeLock lock(m_lock);
    m_paths.Clear();
    m_variants.Clear();
    m_anonymous.clear();
}

std::uint32_t TextureLibrary::PathCount()
{
    ScopeLock lock(m_lock);
    return m_paths.Count();
}

std::uint32_t TextureLibrary::VariantCount()
{
    ScopeLock lock(m_lock);
    return m_variants.Count();
}

std::uint32_t TextureLibrary::AnonymousCount()
{
    ScopeLock lock(m_lock);
    return static_cast<std::uint32_t>(m_anonymous.size());
}
}
