#pragma once  // Src/Game/Flow/CStateGuiGallery.h
#include "Flow/CStateGui.h"

#include <cstdint>
#include <string>

class DataSheet_CodexGallery;
class DataSheet_CodexImage;

// The gallery page: the globals "uiNbImages", "uiNbPages" (15 images a page) and "ImagesInfos" (each image's
// "IsValid" and "IsNew"), then "Data/Script/GuiLua/Gallery.lua". While the script shows an image's popup
// ("iCurPopup", 1-based; 0 or absent for none) the popups of that image and of its previous and next unlocked
// images are kept loaded, and the others' are deleted once no GUI object shows them. Popups held when the page is
// left stay registered for the next visit. Main thread.
class CStateGuiGallery final : public CStateGui
{
public:
    static constexpr const char* SCRIPT = "Data/Script/GuiLua/Gallery.lua";
    static constexpr const char* LAYOUT = "DrawnObjRoot/GalleryLayout";
    static constexpr std::uint32_t IMAGES_PER_PAGE = 15;
    static constexpr std::size_t NAME_LENGTH = 63;

    // gallery [opt]: the codex gallery, not owned; null is a gallery of no image (logged at Enter). Its image
    // count is taken now.
    explicit CStateGuiGallery(const DataSheet_CodexGallery* gallery);

    // The three globals, then the script unless it ran unchanged (a failure is logged by the script manager).
    void Enter(CState* previous) override;
    // Without a next state: script reset and the layout destroyed.
    void Exit(CState* next) override;
    // The popups of "iCurPopup" and its neighbours made or completed, the others deleted when unused. True.
    bool Update(const Common::Dt& dt) override;

    // The first unlocked image walking down from n - 1 and round to n itself, each image once; 0 when none is.
    // A start outside 1 to the count walks from the count down to 1.
    std::uint32_t PrevUnlocked(std::int32_t n) const;
    // The same walking up from n + 1; a start outside 1 to the count walks from 1 up to the count.
    std::uint32_t NextUnlocked(std::int32_t n) const;
    std::uint32_t GetImageCount() const { return m_count; }

    // "GalleryGalleryPopups_<n>", the popup's imageset, and "GalleryGalleryPopups_<n>_popup", its texture and image.
    static std::string PopupImagesetName(std::uint32_t n);
    static std::string PopupImageName(std::uint32_t n);

private:
    // Image n, or null outside 1 to the count or past the gallery's list.
    const DataSheet_CodexImage* ImageRecord(std::uint32_t n) const;
    bool IsUnlocked(std::uint32_t n) const;
    void HoldPopup(std::uint32_t n);
    static void FreePopup(std::uint32_t n);

    const DataSheet_CodexGallery* m_gallery;
    std::uint32_t m_count;
};
