/*
 * Gives a texture record its renderer texture in one of three ways: from a file in the texture
 * folder, from pixels in memory, or by binding one that the caller owns. The first two mark the
 * record as owner and the third does not, which decides whether the release deletes the texture.
 * File names are checked before they are joined to the folder. Having a texture does not mean it
 * is ready, so IsReady is a separate question.
 */
#include "QelGui/Draw/GuiTexture.h"

#include "QelGui/Core/GuiSystem.h"

#include "Common/DebugOutput.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Io/RenderThreadPoster.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace QelGui
{
namespace
{
constexpr std::int32_t FORMAT_A8R8G8B8 = 21;
constexpr std::uint32_t PIXELS_SIZE = 2;

QelRenderer::Bucket* DefaultBucket()
{
    GuiSystem* system = GuiSystem::Current();
    QelRenderer::RenderThread* thread = system != nullptr ? system->GetRenderThread() : nullptr;
    return thread != nullptr ? thread->GetDefaultBucket() : nullptr;
}
}

// Compares whole components split at either kind of slash, so "a/../b" is refused while "a..b/c"
// passes. A null path counts as having no such component.
bool HasNoParentComponent(const char* path)
{
    if (path == nullptr)
        return true;
    const std::string_view text(path);
    std::size_t start = 0;
    // After a trailing separator start equals the size; substr then yields an empty part and the
    // loop ends normally.
    while (start <= text.size())
    {
        const std::size_t end = text.find_first_of("/\\", start);
        const std::string_view part = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        if (part == "..")
            return false;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return true;
}

bool IsSafeRelativeName(const char* name)
{
    // Either slash at the front would make the name absolute, and an empty name would stand for
    // the folder itself.
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\')
        return false;
    // A drive letter ("C:") makes a Windows path absolute.
    if (std::strlen(name) >= 2 && name[1] == ':')
        return false;
    return HasNoParentComponent(name);
}

bool GuiTexture::Load(const char* fileName)
{
    GuiSystem* system = GuiSystem::Current();
    QelRenderer::Bucket* bucket = DefaultBucket();
    if (system == nullptr || bucket == nullptr)
        return false;
    if (!IsSafeRelativeName(fileName))
    {
        Common::DebugPrint("QelGui: texture \"%s\" refuses the file name \"%s\"\n", GetName(),
                           fileName != nullptr ? fileName : "");
        return false;
    }
    char path[GuiSystem::TEXTURE_FOLDER_SIZE + 256];
    const int written = std::snprintf(path, sizeof(path), "%s/%s", system->m_textureFolder, fileName);
    // snprintf returns the length the full text needs without its terminator, so a result equal to
    // the buffer size already means a cut path.
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof(path))
    {
        Common::DebugPrint("QelGui: the path of texture \"%s\" is too long\n", GetName());
        return false;
    }
    QelRenderer::TextureDesc desc;
    desc.SetPath(path);
    desc.SetName("DIFFUSE");
    desc.SetOption(0);
    QelRenderer::Texture* texture = bucket->LoadTexture(desc);
    if (texture == nullptr)
        return false;
    // Set only after success: on each failure above, the record keeps the texture and status it
    // had.
    m_texture = texture;
    m_status = STATUS_OWN;
    return true;
}

bool GuiTexture::CreateFromPixels(const std::uint8_t* pixels)
{
    QelRenderer::Bucket* bucket = DefaultBucket();
    if (bucket == nullptr || pixels == nullptr)
        return false;
    QelRenderer::TextureDesc desc;
    // No file stands behind these pixels, so the record's name takes the place of the path.
    desc.SetPath(GetName());
    desc.SetName("DIFFUSE");
    desc.SetOption(0);
    QelRenderer::Texture* texture = bucket->CreateTexture(desc, FORMAT_A8R8G8B8, PIXELS_SIZE, PIXELS_SIZE, 1, false,
                                                          false, false, false, false, false, false);
    if (texture == nullptr)
        return false;
    m_texture = texture;
    // Ownership is recorded before the upload. If the upload fails the method returns false, but
    // the record already holds the texture and its release will delete it.
    m_status = STATUS_OWN;
    QelRenderer::RenderThreadPoster poster(*bucket->GetOwner());
    return QelRenderer::UploadTextureData(poster, texture, pixels, PIXELS_SIZE, PIXELS_SIZE, FORMAT_A8R8G8B8);
}

void GuiTexture::SetTexture(QelRenderer::Texture* texture)
{
    m_texture = texture;
    m_status = STATUS_NOT_OWN;
}

bool GuiTexture::IsReady() const
{
    return m_texture != nullptr && m_texture->IsReady();
}

std::uint32_t GuiTexture::GetWidth() const
{
    return m_texture != nullptr ? m_texture->GetWidth() : 0;
}

std::uint32_t GuiTexture::GetHeight() const
{
    return m_texture != nullptr ? m_texture->GetHeight() : 0;
}
}
