/*
 * Builds the loading screen from a layout, the map's picture and three progress images, then
 * watches the game's loading phase in Step until the battle can start. Enter loads the layout and
 * looks up its button first, because the images become children of the layout and copy the
 * button's place, and the texts go into its children. The progress image keeps turning because the
 * end of each turn starts the next. Once loading is done, Step swaps the images for the button;
 * the button's release, or Step itself when there is no button, leads to StartBattle.
 */
#include "Flow/CStateGuiLoading.h"

#include "Battle/CActorBattle.h"
#include "Battle/CStateBattle.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Lists.h"
#include "Database/DataSheet_Map.h"
#include "Database/LocalizedStringManager.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGameLoading.h"
#include "Flow/ScreenTexts.h"

#include "Common/DebugOutput.h"
#include "Common/Sfmt.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Updaters/EaseFunction.h"
#include "QelGui/Widgets/ImageObj.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* LOOK = "GuiEditorProject";
constexpr const char* IMAGE_PROTOTYPE = "BaseImage";
constexpr const char* PROGRESS_IMAGESET = "ImageAddWithLua";
// A full turn ends looking as it began, so the next turn can follow without a visible jump.
constexpr std::int16_t TURN_TARGET = -360;
constexpr float TURN_DURATION = 1.0f;
constexpr std::int32_t EASE_IN_OUT = 2;
constexpr std::int32_t RATIO_ANCHOR = 2;  // the far edge
constexpr std::int32_t RATIO_AXIS = 1;  // across

// A new ratio affects the object's place, size and clipping, so each of them is marked for
// recalculation along with the drawing.
void KeepScreenRatio(QelGui::BaseObj& object)
{
    object.KeepRatio(RATIO_ANCHOR, RATIO_AXIS, CStateGuiLoading::ASPECT);
    object.InvalidateRedraw();
    object.InvalidatePosition();
    object.InvalidateSize();
    object.InvalidateClipping();
}

// Turns an empty text into null, so callers need one test and leave the layout's own text standing
// in both cases.
const char* TextOf(const TextKeyValue& value)
{
    return value.text != nullptr && value.text[0] != '\0' ? value.text : nullptr;
}
}

void CStateGuiLoading::SelectImagePath(const DataSheet_Map* map, char (&outPath)[IMAGE_PATH_SIZE])
{
    const char* path = map != nullptr ? map->m_imgLoading.get() : nullptr;
    // 127 characters and the terminator just fit in 128 bytes; a path of 128 characters is already
    // refused.
    if (path != nullptr && std::strlen(path) >= IMAGE_PATH_SIZE)
    {
        // A cut path would name another file.
        Common::DebugPrint("CStateGuiLoading: the loading picture \"%.40s...\" is longer than %zu characters; the "
                           "default picture shows\n",
                           path, IMAGE_PATH_SIZE - 1);
        path = nullptr;
    }
    // No map, no path, an empty path and a refused long one all end at the default picture. The
    // length was checked above, so the map's path is never cut here.
    std::snprintf(outPath, IMAGE_PATH_SIZE, "%s", path != nullptr && path[0] != '\0' ? path : DEFAULT_IMAGE);
}

void CStateGuiLoading::Enter(CState*)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui == nullptr)
        return;
    char imagePath[IMAGE_PATH_SIZE];
    SelectImagePath(m_map, imagePath);
    QelGui::Imageset* imageset = gui->CreateImageset(TEXTURE, IMAGESET, imagePath);
    // When no imageset is created, one already registered under this name serves instead.
    if (imageset == nullptr)
        imageset = gui->FindImageset(IMAGESET);
    // The rectangle takes the vertical pair, 0 to 612, before the horizontal pair, 0 to 1600.
    if (imageset != nullptr)
        imageset->AddImage("bg", Math::ScreenRect{0.0f, PICTURE_HEIGHT, 0.0f, PICTURE_WIDTH});

    QelGui::BaseObj* drawnRoot = gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
    // The layout may be null from here on: the child lookups, MakeImage and Subscribe each cope
    // with that, so Enter runs to its end.
    m_layout = gui->LoadLayout(LAYOUT_FILE, gui->GetRegistry(), LAYOUT_NAME, drawnRoot);
    if (m_layout == nullptr)
        Common::DebugPrint("CStateGuiLoading: the layout \"%s\" did not load; the screen shows without it\n",
                           LAYOUT_FILE);
    m_button = m_layout != nullptr ? m_layout->FindChild("ButtonLoading") : nullptr;
    // A child with this name that is not an image counts as missing, and the picture is then not
    // set.
    auto* background =
        dynamic_cast<QelGui::ImageObj*>(m_layout != nullptr ? m_layout->FindChild("LoadingBackground") : nullptr);
    if (background != nullptr)
        background->SetImage(IMAGESET, "bg", CActorGui::IMAGE_LOCATION);
    // The button must not react before loading is over; Step enables and shows it.
    if (m_button != nullptr)
    {
        m_button->SetEnabled(false);
        m_button->m_visible = false;
    }

    // MakeImage reads m_layout and m_button, so both must be set before these calls.
    m_background = MakeImage("Background", "Loading_Background");
    m_progress = MakeImage("Animated", "Loading_Progress");
    StartProgressTurn();
    m_foreground = MakeImage("Foreground", "Loading_Foreground");
    Subscribe(m_progress, QelGui::BaseObj::END_EASE_EVENT, &CStateGuiLoading::OnProgressEaseEnded);

    SetTexts();

    // Done after the images are made, so that they copy the button's values from before this call;
    // each image has had the ratio applied on its own.
    if (m_button != nullptr)
        KeepScreenRatio(*m_button);
    Subscribe(gui->FindObject(BUTTON_PATH), QelGui::BaseObj::BUTTON_RELEASED_EVENT,
              &CStateGuiLoading::OnLoadingButtonReleased);
}

QelGui::BaseObj* CStateGuiLoading::MakeImage(const char* name, const char* image)
{
    // Needs no null test: only Enter calls this method, and it has already returned when there is
    // no GUI system.
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (m_layout == nullptr || gui->FindLook(LOOK) == nullptr)
        return nullptr;
    QelGui::BaseObj* object = gui->CreateFromLook(LOOK, gui->GetRegistry(), name, m_layout, IMAGE_PROTOTYPE);
    if (object == nullptr)
        return nullptr;
    // The images take the button's size and position, so the button later appears exactly where
    // they were.
    if (m_button != nullptr)
    {
        object->SetSize(m_button->m_size, 0);
        object->SetPosition(m_button->m_position, 0);
    }
    KeepScreenRatio(*object);
    if (CActorGui* actor = GetGuiActor())
        actor->SetImageFromImagesets(PROGRESS_IMAGESET, object, image);
    return object;
}

void CStateGuiLoading::StartProgressTurn()
{
    // The linear ease keeps the speed constant, so the chained turns look like one steady
    // rotation.
    if (m_progress != nullptr)
        m_progress->EaseRotation(TURN_TARGET, TURN_DURATION, &QelGui::LinearEase::Get(), EASE_IN_OUT);
}

void CStateGuiLoading::SetTexts()
{
    CGameActor* game = GetGameActor();
    LocalizedStringManager* texts = game != nullptr ? game->GetServices().texts : nullptr;
    CDataSheetManager* sheets = game != nullptr ? game->GetServices().sheets : nullptr;
    // Without a string manager the label becomes the unknown-translation text, and the map's or
    // tip's own text still shows after it.
    auto translated = [texts](const char* key)
    { return texts != nullptr ? texts->GetText(key) : LocalizedStringManager::UNKNOWN_TRANSLATION; };
    auto child = [this](const char* name) { return m_layout != nullptr ? m_layout->FindChild(name) : nullptr; };
    using Text = QelGui::TextSubObj;

    char buffer[TEXT_SIZE];
    // Each map text is handled by itself: one that is missing leaves its label as the layout has
    // it and does not stop the others.
    if (const char* objective = m_map != nullptr ? TextOf(m_map->m_objs) : nullptr)
    {
        ScreenTexts::Join(buffer, translated(OBJECTIVE_KEY), objective);
        ScreenTexts::SetLabel(child("TextMission"), "Text_01", buffer, -1, Text::CENTER);
    }
    if (const char* chapter = m_map != nullptr ? TextOf(m_map->m_chapter) : nullptr)
        ScreenTexts::SetLabel(child("TextChapter"), "MainTitle", chapter, -1, Text::CENTER);
    if (const char* title = m_map != nullptr ? TextOf(m_map->m_title) : nullptr)
        ScreenTexts::SetLabel(child("TextTitle"), "MainTitle", title, Text::RIGHT, Text::CENTER);

    const DataSheet_Tips* tips = sheets != nullptr ? sheets->GetDataSheet<DataSheet_Tips>(TIPS_RECORD) : nullptr;
    // An empty list must stop here, since the count is the divisor below.
    if (tips == nullptr || tips->m_tips.Num() == 0)
    {
        Common::DebugPrint("CStateGuiLoading: the record \"%s\" holds no tip; none shows\n", TIPS_RECORD);
        return;
    }
    // The remainder keeps the index in range: with 7 tips, a drawn 23 gives 23 % 7 = 2, the third
    // tip.
    const std::uint32_t index = SfmtNext32() % tips->m_tips.Num();
    if (const char* tip = TextOf(tips->m_tips.At(index).m_text))
    {
        ScreenTexts::Join(buffer, translated(TIP_KEY), tip);
        ScreenTexts::SetLabel(child("TextTips"), "Text_01", buffer, -1, Text::CENTER);
    }
}

bool CStateGuiLoading::Subscribe(QelGui::BaseObj* object, const char* event,
                                 bool (CStateGuiLoading::*member)(QelGui::EventArgs&))
{
    // Lets callers pass the result of a lookup or of MakeImage without testing it.
    if (object == nullptr)
        return false;
    auto* handle =
        new QelGui::EventCallbackHandle(new QelGui::EventCallbackFunctorMember<CStateGuiLoading>(member, this));
    // The event gets the callback first and the state's list second, so a refusal by the list has
    // to undo the subscription before the handle is deleted.
    if (!object->SubscribeEvent(event, handle->Get()))
    {
        delete handle;
        return false;
    }
    if (!AddCallback(handle))
    {
        // The list is full: the object must not keep a callback that is about to go.
        if (auto* callbacks = object->FindEvent(event))
            callbacks->Remove(handle->Get());
        delete handle;
        return false;
    }
    return true;
}

void CStateGuiLoading::Exit(CState*)
{
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
    {
        // The layout goes before the imageset that its background shows.
        if (m_layout != nullptr)
            gui->DestroyObject(m_layout);
        gui->DeleteImageset(IMAGESET);
    }
    m_layout = nullptr;
    // These pointers lead to objects inside the destroyed layout and must not outlive it.
    m_button = m_background = m_progress = m_foreground = nullptr;
}

std::int32_t CStateGuiLoading::GetLoadingPhase() const
{
    const CGameActor* game = GetGameActor();
    if (game == nullptr || !game->IsCurrentKind(CStateGame::KIND_LOADING))
        return -1;
    // The cast is valid only because the kind of the current state was tested just above.
    return static_cast<const CStateGameLoading*>(game->GetCurrentState())->GetPhase();
}

bool CStateGuiLoading::IsNetworkGame() const
{
    const CGameActor* game = GetGameActor();
    return game != nullptr && game->IsNetworkBattle();
}

bool CStateGuiLoading::Step(const Common::Dt&)
{
    // In a network game the screen stays as it is: no button appears and the battle is not started
    // from here.
    if (GetLoadingPhase() != CStateGameLoading::PHASE_DONE || IsNetworkGame())
        return true;
    if (m_button == nullptr)
    {
        // Step can run again before this screen is left; the flag keeps the fight from being
        // pushed a second time.
        if (!m_startedWithoutButton)
        {
            m_startedWithoutButton = true;
            Common::DebugPrint("CStateGuiLoading: loading is over and no loading button exists; the battle starts\n");
            StartBattle();
        }
        return true;
    }
    // Runs again on each later step, setting the same values, so it needs no flag of its own.
    m_button->SetEnabled(true);
    m_button->m_visible = true;
    for (QelGui::BaseObj* image : {m_background, m_progress, m_foreground})
    {
        if (image != nullptr)
            image->m_visible = false;
    }
    return true;
}

bool CStateGuiLoading::OnProgressEaseEnded(QelGui::EventArgs&)
{
    StartProgressTurn();
    return true;
}

bool CStateGuiLoading::OnLoadingButtonReleased(QelGui::EventArgs&)
{
    // The phase is read again at the moment of the release; in any other phase, or outside the
    // loading state, the release has no effect.
    if (GetLoadingPhase() == CStateGameLoading::PHASE_DONE)
        StartBattle();
    return true;
}

void CStateGuiLoading::StartBattle()
{
    CGameActor* game = GetGameActor();
    if (game == nullptr)
        return;
    // The fight is pushed while the loading state is still current, then the game changes state;
    // without a battle only the change takes place.
    if (CActorBattle* battle = game->GetBattle())
        PushBattleFight(*battle);
    ChangeStateToGamePlay(*game, m_map);
}
