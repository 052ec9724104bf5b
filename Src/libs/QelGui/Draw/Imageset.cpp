/*
 * Cuts a texture into named rectangles and hands them out as counted images. The set holds one
 * reference to each image, and each image holds its own to the texture, so an acquired image can
 * outlive its set. Texture coordinates are worked out only when the texture is ready, since they
 * divide by its size.
 */
#include "QelGui/Draw/Imageset.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/GuiTexture.h"

#include "Common/DebugOutput.h"

namespace QelGui
{
Image::Image(const char* name, Imageset* imageset, GuiTexture* texture, const Math::ScreenRect& rect)
    : m_name(name != nullptr ? name : ""), m_imageset(imageset), m_texture(texture), m_rect(rect)
{
    if (m_texture != nullptr)
        m_texture->AddRef();
}

Image::~Image()
{
    if (GuiSystem* system = GuiSystem::Current())
        system->GiveBackTexture(m_texture);
}

// May delete the image, so a caller must not touch it after giving up its reference.
void Image::Release()
{
    if (--m_refCount <= 0)
        delete this;
}

bool Image::IsReady() const
{
    return m_texture != nullptr && m_texture->IsReady();
}

// Both callers test IsReady first, which also rules out a null texture. On a 64 x 32 texture, a
// rectangle with top 0, bottom 16, left 16 and right 32 gives 0, 0.5, 0.25 and 0.5.
void Image::ComputeTexCoords()
{
    const float width = static_cast<float>(m_texture->GetWidth());
    const float height = static_cast<float>(m_texture->GetHeight());
    if (width <= 0.0f || height <= 0.0f)
        return;
    m_texCoords[0] = m_rect.top / height;
    m_texCoords[1] = m_rect.bottom / height;
    m_texCoords[2] = m_rect.left / width;
    m_texCoords[3] = m_rect.right / width;
    m_computed = true;
}

const float* Image::GetTexCoords()
{
    if (!m_computed && IsReady())
        ComputeTexCoords();
    return m_texCoords;
}

// A rectangle given before the texture is ready is dropped, not kept for later.
void Image::SetRect(const Math::ScreenRect& rect)
{
    if (!IsReady())
        return;
    m_rect = rect;
    ComputeTexCoords();
}

void Image::SetDrawParameters(const float (&parameters)[DRAW_PARAMETER_COUNT])
{
    for (std::uint32_t i = 0; i < DRAW_PARAMETER_COUNT; ++i)
        m_drawParameters[i] = parameters[i];
    m_drawParametersSet = true;
}

Imageset::~Imageset()
{
    while (m_images.Count() > 0)
    {
        Image* image = m_images.RemoveAt(m_images.Count() - 1);
        // Cleared before the release, because an image with other users lives on and would keep a
        // pointer to the destroyed set.
        image->ClearImageset();
        image->Release();
    }
    if (GuiSystem* system = GuiSystem::Current())
        system->GiveBackTexture(m_texture);
}

bool Imageset::AddImage(const char* name, const Math::ScreenRect& rect)
{
    if (name == nullptr)
        return false;
    // A repeated name counts as success, but the first image keeps its rectangle.
    if (HasImage(name))
        return true;
    if (m_images.Count() >= IMAGE_CAPACITY)
    {
        Common::DebugPrint("QelGui: imageset \"%s\" holds %u images; image \"%s\" is not made\n", GetName(),
                           IMAGE_CAPACITY, name);
        return false;
    }
    m_images.InsertAt(m_images.Count(), new Image(name, this, m_texture, rect));
    return true;
}

Image* Imageset::FindImage(const char* name) const
{
    return m_images.FindByName(name);
}

bool Imageset::HasImage(const char* name) const
{
    return FindImage(name) != nullptr;
}

Image* Imageset::AcquireImage(const char* name)
{
    Image* image = FindImage(name);
    if (image != nullptr)
        image->AddRef();
    return image;
}
}
