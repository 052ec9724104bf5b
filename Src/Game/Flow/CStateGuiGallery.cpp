#include "Flow/CStateGuiGallery.h"

#include "Common/DebugOutput.h"
#include "Database/DataSheet_Codex.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGuiCodex.h"
#include "Flow/FlowScripts.h"
#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Draw/Imageset.h"

#include <cstdio>

namespace
{
std::string PopupName(const char* format, std::uint32_t n)
{
    char name[CStateGuiGallery::NAME_LENGTH + 1];
    std::snprintf(name, sizeof(name), format, static_cast<int>(n));
    return name;
}

CLuaManager* Scripts(const CGameActor* game)
{
    return game != nullptr ? game->GetServices().scripts : nullptr;
}
}

CStateGuiGallery::CStateGuiGallery(const DataSheet_CodexGallery* gallery)
    : CStateGui(KIND_GALLERY), m_gallery(gallery), m_count(gallery != nullptr ? gallery->m_images.Num() : 0)
{
}

std::string CStateGuiGallery::PopupImagesetName(std::uint32_t n)
{
    return PopupName("GalleryGalleryPopups_%d", n);
}

std::string CStateGuiGallery::PopupImageName(std::uint32_t n)
{
    return PopupName("GalleryGalleryPopups_%d_popup", n);
}

// The count is taken at construction; a codex file read since (another profile's) may have shortened the list, whose
// missing images count as locked pictures without a file.
const DataSheet_CodexImage* CStateGuiGallery::ImageRecord(std::uint32_t n) const
{
    if (n < 1 || n > m_count || n > m_gallery->m_images.Num())
        return nullptr;
    return &m_gallery->m_images.At(n - 1);
}

bool CStateGuiGallery::IsUnlocked(std::uint32_t n) const
{
    const DataSheet_CodexImage* image = ImageRecord(n);
    return image != nullptr && image->m_enable;
}

// Both walks visit the image numbers only, each once and the start last: a start the script gave outside the
// gallery (0 for none, or any other number) reads no record past the list.
std::uint32_t CStateGuiGallery::PrevUnlocked(std::int32_t n) const
{
    if (m_count == 0)
        return 0;
    const std::int64_t count = m_count;
    const std::int64_t start = n >= 1 && n <= count ? n : count + 1;
    for (std::int64_t k = 1; k <= count; ++k)
    {
        const auto candidate = static_cast<std::uint32_t>(((start - k - 1) % count + count) % count + 1);
        if (IsUnlocked(candidate))
            return candidate;
    }
    return 0;
}

std::uint32_t CStateGuiGallery::NextUnlocked(std::int32_t n) const
{
    if (m_count == 0)
        return 0;
    const std::int64_t count = m_count;
    const std::int64_t start = n >= 1 && n <= count ? n : 0;
    for (std::int64_t k = 1; k <= count; ++k)
    {
        const auto candidate = static_cast<std::uint32_t>((start + k - 1) % count + 1);
        if (IsUnlocked(candidate))
            return candidate;
    }
    return 0;
}

void CStateGuiGallery::Enter(CState*)
{
    if (m_gallery == nullptr)
        Common::DebugPrint("CStateGuiGallery: no codex gallery; the gallery has no image\n");
    CLuaManager* scripts = Scripts(GetGameActor());
    lua_State* state = scripts != nullptr ? scripts->GetState() : nullptr;
    if (state == nullptr)
        return;
    RunProtected(state,
                 [this](lua_State* L)
                 {
                     lua_pushnumber(L, m_count);
                     lua_setglobal(L, "uiNbImages");
                     lua_pushnumber(L, m_count / IMAGES_PER_PAGE + (m_count % IMAGES_PER_PAGE != 0 ? 1 : 0));
                     lua_setglobal(L, "uiNbPages");
                     lua_newtable(L);
                     for (std::uint32_t n = 1; n <= m_count; ++n)
                     {
                         const DataSheet_CodexImage* image = ImageRecord(n);
                         lua_newtable(L);
                         lua_pushboolean(L, image != nullptr && image->m_enable ? 1 : 0);
                         lua_setfield(L, -2, "IsValid");
                         lua_pushboolean(L, image != nullptr && image->m_new ? 1 : 0);
                         lua_setfield(L, -2, "IsNew");
                         lua_rawseti(L, -2, static_cast<int>(n));
                     }
                     lua_setglobal(L, "ImagesInfos");
                 });
    scripts->LoadFile(SCRIPT, false);
}

void CStateGuiGallery::Exit(CState* next)
{
    if (next == nullptr)
        FlowScripts::ResetAndDestroyPage(Scripts(GetGameActor()), LAYOUT);
}

// A held popup: its imageset made over the picture's texture (found, or made and loaded from the picture), or,
// when it exists, its image given the whole texture once that has loaded.
void CStateGuiGallery::HoldPopup(std::uint32_t n)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    const std::string imagesetName = PopupImagesetName(n);
    const std::string imageName = PopupImageName(n);
    if (QelGui::Imageset* imageset = gui->FindImageset(imagesetName.c_str()))
    {
        FitPictureToTexture(*imageset, imageName.c_str());
        return;
    }
    QelGui::GuiTexture* texture = gui->FindTexture(imageName.c_str());
    if (texture == nullptr)
    {
        texture = gui->AcquireTexture(imageName.c_str());
        if (texture == nullptr)
            return;  // the texture list is full: logged by the GUI library
        // A file that cannot be loaded leaves the texture never ready, and the popup without a rectangle.
        const DataSheet_CodexImage* image = ImageRecord(n);
        texture->Load(image != nullptr ? image->m_image.get() : nullptr);
    }
    gui->CreateImagesetFromTexture(texture, imagesetName.c_str());
    gui->GiveBackTexture(texture);  // the imageset holds its own reference
}

// A popup no longer held goes once only its imageset holds its image.
void CStateGuiGallery::FreePopup(std::uint32_t n)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    const std::string imagesetName = PopupImagesetName(n);
    QelGui::Imageset* imageset = gui->FindImageset(imagesetName.c_str());
    if (imageset == nullptr)
        return;
    QelGui::Image* image = imageset->AcquireImage(PopupImageName(n).c_str());
    if (image == nullptr)
        return;
    image->Release();
    if (image->GetRefCount() == 1)
        gui->DeleteImageset(imagesetName.c_str());
}

bool CStateGuiGallery::Update(const Common::Dt&)
{
    CLuaManager* scripts = Scripts(GetGameActor());
    if (scripts == nullptr || QelGui::GuiSystem::Current() == nullptr)
        return true;
    std::int32_t current = 0;
    scripts->GetGlobalInt("iCurPopup", current);
    if (current == 0)
        return true;
    const std::uint32_t previous = PrevUnlocked(current);
    const std::uint32_t next = NextUnlocked(current);
    for (std::uint32_t n = 1; n <= m_count; ++n)
    {
        if (static_cast<std::int64_t>(n) == current || n == previous || n == next)
            HoldPopup(n);
        else
            FreePopup(n);
    }
    return true;
}
