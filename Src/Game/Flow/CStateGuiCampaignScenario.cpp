/*
 * Prepares a campaign map's two pictures for a script-built page and sizes the second one on
 * screen. Init registers both imagesets before it loads the script, so the script can already
 * refer to them by name. The first picture gets its image at once from fixed dimensions; the
 * second waits, since its real size comes from the loaded texture. Update therefore polls m_second
 * until that texture is ready, then does the placing a single time. Exit ends the polling by
 * clearing that pointer.
 */
#include "Flow/CStateGuiCampaignScenario.h"

#include "Database/DataSheet_Map.h"
#include "Flow/CActorGui.h"
#include "Flow/CGameActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Script/CLuaManager.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/Widgets/ImageObj.h"

namespace
{
// The imageset over the texture named by path, loaded from that path when no texture of that name exists; the
// imageset of that name when one is held already; null without a path.
QelGui::Imageset* PictureImageset(QelGui::GuiSystem& gui, const char* path, const char* name)
{
    if (path == nullptr || path[0] == '\0')
        return gui.FindImageset(name);
    QelGui::Imageset* imageset = gui.CreateImageset(path, name, path);
    return imageset != nullptr ? imageset : gui.FindImageset(name);
}

// The renderer's back-buffer width, else the GUI's screen width.
float ScreenWidth(const QelGui::GuiSystem& gui)
{
    const CRenderer* renderer = GetCurrentRenderer();
    return renderer != nullptr ? static_cast<float>(renderer->GetWidth()) : gui.GetDrawContext().m_width;
}
}

bool CStateGuiCampaignScenario::Init()
{
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
    {
        if (QelGui::Imageset* first = PictureImageset(*gui, m_map != nullptr ? m_map->m_img1.get() : nullptr,
                                                      FIRST_IMAGESET))
            first->AddImage("Map1", Math::ScreenRect{0.0f, FIRST_HEIGHT, 0.0f, FIRST_WIDTH});
        m_second = PictureImageset(*gui, m_map != nullptr ? m_map->m_img2.get() : nullptr, SECOND_IMAGESET);
    }
    const CGameActor* game = GetGameActor();
    if (CLuaManager* scripts = game != nullptr ? game->GetServices().scripts : nullptr)
        scripts->LoadFile(SCRIPT, true);
    return true;
}

void CStateGuiCampaignScenario::Exit(CState*)
{
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
    {
        gui->DeleteImageset(FIRST_IMAGESET);
        gui->DeleteImageset(SECOND_IMAGESET);
    }
    // The pointer refers to an imageset just deleted by name; null makes a later Update return
    // before touching it.
    m_second = nullptr;
}

bool CStateGuiCampaignScenario::Update(const Common::Dt&)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    QelGui::GuiTexture* texture = m_second != nullptr ? m_second->GetTexture() : nullptr;
    // Not ready is no error: the test simply runs again on the next Update.
    if (m_placed || gui == nullptr || texture == nullptr || !texture->IsReady())
        return true;
    const float width = static_cast<float>(texture->GetWidth());
    const float height = static_cast<float>(texture->GetHeight());
    m_second->AddImage("Img1", Math::ScreenRect{0.0f, height, 0.0f, width});
    if (auto* picture = dynamic_cast<QelGui::ImageObj*>(gui->FindObject(MAP_PICTURE)))
    {
        picture->SetImage(SECOND_IMAGESET, "Img1", CActorGui::IMAGE_LOCATION);
        const float shownWidth = PICTURE_SCREEN_SHARE * ScreenWidth(*gui);
        // Keeps the texture's proportions, and a zero width gives height 0 instead of a division
        // by zero. An 800 x 600 texture on a 1920-wide screen is shown 806.4 wide and 604.8 high.
        const float shownHeight = width > 0.0f ? shownWidth * height / width : 0.0f;
        picture->SetSize({0.0f, shownWidth, 0.0f, shownHeight}, 0);
        // The negative offset lifts the picture by its own height from the bottom edge, so its
        // lower side rests there.
        picture->SetPosition({0.0f, 0.0f, 1.0f, -shownHeight}, 0);
    }
    m_placed = true;
    return true;
}
