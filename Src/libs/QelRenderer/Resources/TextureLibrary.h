#pragma once  // Src/libs/QelRenderer/Resources/TextureLibrary.h
#include <cstdint>
#include <vector>

#include "Common/Mutex.h"
#include "QelRenderer/Core/TMap.h"

namespace QelRenderer
{
class Bucket;
class Texture;
class TextureDesc;
class spQuery;

// A bucket's textures by path: each path is loaded once however often it is asked for, and the same path under
// another parameter name is a variant sharing the texture's buffer. Any thread; one lock, held from the path
// lookup to the new entry, so two threads asking for one path get one texture.
class TextureLibrary
{
public:
    enum Status : std::int32_t
    {
        STATUS_FOUND = 0,
        STATUS_ANONYMOUS = 1,  // made without a path
        STATUS_LOADING = 2,    // its load was started
        STATUS_VARIANT = 3,    // a new variant of a known texture
    };
    static constexpr std::size_t MAX_PATH_LENGTH = 259;

    // The texture for the descriptor (never null unless memory is exhausted). holder [opt]: emptied, then for a
    // load started it holds the load's query, done once the file has been read. A path of more than 259
    // characters is refused (one log line): the caller gets a texture that never loads, as for a missing file.
    Texture* GetTexture(Bucket& bucket, const TextureDesc& desc, spQuery* holder, std::int32_t* status);
    // Forgets every texture (the bucket owns them).
    void Clear();

    std::uint32_t PathCount();
    std::uint32_t VariantCount();
    std::uint32_t AnonymousCount();

    // The key of a path: its lower-cased text's name hash; with a name, the walk goes on over the name as it is.
    static std::uint32_t PathKey(const char* path, const char* name = nullptr);

private:
    Common::CMutex m_lock;
    TMap<std::uint32_t, Texture*> m_paths;
    TMap<std::uint32_t, Texture*> m_variants;
    std::vector<Texture*> m_anonymous;
};
}
