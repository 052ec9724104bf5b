/*
 * Enlarges the minimap during a battle by easing the play state's frame and map image from the
 * small rectangle to the large one, and back again on closing. Closing takes two stages: a click
 * or key release clears m_open and starts the eases back, then their end sets m_closed, and the
 * next Step changes the GUI state. The change is thus made outside the callbacks, which this state
 * owns. The widgets belong to the play state, so it is looked up at each use and may be gone by
 * the time Exit runs.
 */
#include "Flow/CStateGuiMaxiMap.h"

#include "Battle/CActorBattle.h"
#include "Database/CDataSheetManager.h"
#include "Database/GameDesignData.h"
#include "Flow/CActorGui.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateCameraBattle.h"
#include "Flow/CStateGamePlay.h"
#include "Flow/CStateGuiMenuInGame.h"
#include "Flow/CStateGuiPlay.h"
#include "Flow/FlowScripts.h"
#include "Flow/MiniMapView.h"
#include "SoundManager/SoundManager.h"
#include "World/CWorld.h"

#include "Common/DebugOutput.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Updaters/EaseFunction.h"
#include "QelGui/Widgets/ButtonObj.h"

namespace
{
// Where the play state puts the frame and its button; Exit finds them there when the play state has gone first.
constexpr const char* BACKGROUND_PATH = "DrawnObjRoot/MaxiMapBg";
constexpr const char* CLOSE_PATH = "DrawnObjRoot/MaxiMapBg/MaxiMapClose";

// Moves only the pixel offsets and keeps the scales. For a border of 4 pixels, a position inset by
// 4 and a size inset by -8 leave 4 pixels free on every side.
QelGui::UDim2 Inset(const QelGui::UDim2& value, float pixels)
{
    return {value.xScale, value.xOffset + pixels, value.yScale, value.yOffset + pixels};
}

// This flips the zoom rather than setting it, so the call in Enter needs its counterpart in Step
// to restore the minimap's zoom.
void ToggleZoom(CGameActor& game, CStateGamePlay& play)
{
    MiniMapView* view = play.GetMiniMapView();
    if (view == nullptr)
        return;
    const CGameActor::Services& services = game.GetServices();
    const GameDesignData* design = services.sheets != nullptr ? services.sheets->GetGameDesignData() : nullptr;
    // A missing world or design record is passed on as a null ground or a square size of 0.
    view->ToggleZoom(services.world != nullptr ? services.world->GetGround() : nullptr,
                     design != nullptr ? design->m_squareSize : 0.0f);
}

void EaseTo(QelGui::BaseObj& object, const QelGui::UDim2& size, const QelGui::UDim2& position)
{
    object.EaseSize(size, CStateGuiMaxiMap::EASE_SECONDS, &QelGui::BackEase::Get(), QelGui::EASE_IN);
    object.EasePosition(position, CStateGuiMaxiMap::EASE_SECONDS, &QelGui::BackEase::Get(), QelGui::EASE_IN);
}

void BringToFront(QelGui::BaseObj* object)
{
    if (object != nullptr && object->GetParent() != nullptr)
        object->GetParent()->MoveChildToFront(object);
}
}

CStateGuiMaxiMap::CStateGuiMaxiMap() : CStateGui(KIND_MAXI_MAP) {}

CStateGuiMaxiMap::~CStateGuiMaxiMap()
{
    // Exit only plays the ticket and keeps the pointer; the ticket is given back here, also when
    // Exit never ran.
    if (m_sound != nullptr && m_closeSound != nullptr)
        m_sound->ReleaseTicket(m_closeSound, true);
}

CStateGamePlay* CStateGuiMaxiMap::GetPlay() const
{
    const CGameActor* game = GetGameActor();
    return game != nullptr ? GetCurrentPlayState(*game) : nullptr;
}

void CStateGuiMaxiMap::Enter(CState*)
{
    // Both flags must be set before the eases start, so that the end of the opening is not taken
    // for the end of a closing.
    m_closed = false;
    m_open = true;
    m_layer = LISTENER_LAYER;
    CGameActor* game = GetGameActor();
    m_controls = game != nullptr ? game->GetServices().controls : nullptr;
    CStateGamePlay* play = GetPlay();
    // A play state is reached only through a game actor, so game is not null inside this block.
    if (play != nullptr)
    {
        ToggleZoom(*game, *play);
        QelGui::BaseObj* background = play->GetMaxiMapBackground();
        QelGui::BaseObj* image = play->GetMiniMapImage();
        if (background != nullptr)
        {
            background->m_visible = true;
            background->EaseAlpha(1.0f, FADE_IN_SECONDS, &QelGui::CubicEase::Get(), QelGui::EASE_IN);
            // The frame jumps to the minimap's rectangle first, so that it appears to grow out of
            // the minimap.
            background->SetPosition(play->GetMiniMapPosition(), 0);
            background->SetSize(play->GetMiniMapSize(), 0);
            EaseTo(*background, play->GetMaxiMapSize(), play->GetMaxiMapPosition());
        }
        if (image != nullptr)
        {
            // The image stays one border inside the frame: its position moves in by the border and
            // its size shrinks by twice that, once for each side.
            EaseTo(*image, Inset(play->GetMaxiMapSize(), -2.0f * BORDER_PIXELS),
                   Inset(play->GetMaxiMapPosition(), BORDER_PIXELS));
            BringToFront(image);
            image->m_visible = true;
        }
        // With the image in front and the frame at the back, the frame cannot cover the map.
        if (background != nullptr && background->GetParent() != nullptr)
            background->GetParent()->MoveChildToBack(background);
        Subscribe(play->GetMaxiMapClose(), QelGui::ButtonObj::CLICKED_EVENT, m_clickCallback,
                  &CStateGuiMaxiMap::OnCloseClicked);
        Subscribe(background, QelGui::BaseObj::END_EASE_EVENT, m_endEaseCallback, &CStateGuiMaxiMap::OnEaseEnded);
        HoldBattleForScreen(*game);
        const CGameActor::Services& services = game->GetServices();
        m_sound = services.sound;
        // Prepared on opening, although it is played only in Exit; the ticket can be null, which
        // both Exit and the destructor test.
        m_closeSound = FlowScripts::PrepareTicket(m_sound, services.sheets, CLOSE_SOUND);
    }
    if (m_controls != nullptr)
        m_controls->AddListener(this);
}

void CStateGuiMaxiMap::StartClosing()
{
    // Marks the next end of an ease as the end of the closing; OnEaseEnded reads this flag.
    m_open = false;
    CStateGamePlay* play = GetPlay();
    QelGui::BaseObj* background = play != nullptr ? play->GetMaxiMapBackground() : nullptr;
    if (background == nullptr)
    {
        // No ease would run, so no "EndEase" would ever close the map.
        m_closed = true;
        return;
    }
    QelGui::BaseObj* image = play->GetMiniMapImage();
    if (image != nullptr)
        EaseTo(*image, play->GetMiniMapSize(), play->GetMiniMapPosition());
    // The frame shrinks and fades out over the same time, so it is gone when it reaches the
    // minimap's place.
    EaseTo(*background, play->GetMiniMapSize(), play->GetMiniMapPosition());
    background->EaseAlpha(0.0f, EASE_SECONDS, &QelGui::CubicEase::Get(), QelGui::EASE_IN);
    BringToFront(image);
}

bool CStateGuiMaxiMap::OnCloseClicked(QelGui::EventArgs&)
{
    StartClosing();
    return true;
}

bool CStateGuiMaxiMap::OnEaseEnded(QelGui::EventArgs&)
{
    // The opening's eases end with the open flag still set.
    if (!m_open)
    {
        // Size, position and alpha are all eased on the frame, so more than one end may arrive;
        // raising m_open again makes OnEaseEnded ignore those after the first.
        m_closed = true;
        m_open = true;
    }
    return true;
}

bool CStateGuiMaxiMap::Step(const Common::Dt&)
{
    if (!m_closed)
        return true;
    CGameActor* game = GetGameActor();
    CActorGui* gui = GetGuiActor();
    // m_closed stays set, so the closing is tried again on the next step.
    if (game == nullptr || gui == nullptr)
        return true;
    if (CStateGamePlay* play = GetPlay())
    {
        // Undoes the zoom made in Enter, before the play screen takes over the same view.
        ToggleZoom(*game, *play);
        if (QelGui::BaseObj* background = play->GetMaxiMapBackground())
            background->m_visible = false;
    }
    CActorBattle* battle = game->GetBattle();
    if (battle == nullptr)
    {
        Common::DebugPrint("CStateGuiMaxiMap: no battle is played; the map closes to the idle screen\n");
        ChangeStateToGuiIdle(*gui);
        return true;
    }
    // The change leaves this state: nothing of it is used after.
    ChangeStateOrDelete(*gui, new CStateGuiPlay(battle->GetLocalWarband()));
    return true;
}

bool CStateGuiMaxiMap::Update(const Common::Dt&)
{
    // The play state's map goes on being updated while it is shown large.
    if (CStateGamePlay* play = GetPlay())
        play->UpdateMiniMap();
    return true;
}

bool CStateGuiMaxiMap::OnKeyReleased(const CKeyEvent& event)
{
    // Other keys are reported as not handled; the bound key closes the map in the same way as the
    // button does.
    if (!IsBoundKey(MINI_MAP_KEY, event))
        return false;
    StartClosing();
    return true;
}

void CStateGuiMaxiMap::Exit(CState*)
{
    // The listener is this object itself, so it must be off the list before the state goes;
    // m_controls is null when it was never added.
    if (m_controls != nullptr)
        m_controls->RemoveListener(this);
    m_controls = nullptr;
    CStateGamePlay* play = GetPlay();
    QelGui::GuiSystem* system = QelGui::GuiSystem::Current();
    // If the play state has already gone, the frame and its button are looked up by path, because
    // callbacks still listed on them would point to this state.
    QelGui::BaseObj* background = play != nullptr ? play->GetMaxiMapBackground()
                                  : system != nullptr ? system->FindObject(BACKGROUND_PATH)
                                                      : nullptr;
    QelGui::BaseObj* close = play != nullptr ? play->GetMaxiMapClose()
                             : system != nullptr ? system->FindObject(CLOSE_PATH)
                                                 : nullptr;
    Unsubscribe(close, QelGui::ButtonObj::CLICKED_EVENT, m_clickCallback);
    Unsubscribe(background, QelGui::BaseObj::END_EASE_EVENT, m_endEaseCallback);
    CGameActor* game = GetGameActor();
    // The battle camera comes back only while a battle exists.
    if (game != nullptr && game->GetBattle() != nullptr)
        ChangeStateToCameraBattle(*game);
    // A ticket never made (sound off, the record missing) is never played.
    if (m_sound != nullptr && m_closeSound != nullptr)
        m_sound->Play(m_closeSound);
}

void CStateGuiMaxiMap::Subscribe(QelGui::BaseObj* object, const char* event,
                                 std::unique_ptr<QelGui::EventCallbackHandle>& handle,
                                 bool (CStateGuiMaxiMap::*member)(QelGui::EventArgs&))
{
    if (object == nullptr)
        return;
    handle = std::make_unique<QelGui::EventCallbackHandle>(
        new QelGui::EventCallbackFunctorMember<CStateGuiMaxiMap>(member, this));
    // The handle is kept only for an accepted subscription, so a handle that is not null means
    // there is something to take off the event.
    if (!object->SubscribeEvent(event, handle->Get()))
        handle.reset();
}

void CStateGuiMaxiMap::Unsubscribe(QelGui::BaseObj* object, const char* event,
                                   std::unique_ptr<QelGui::EventCallbackHandle>& handle)
{
    if (handle == nullptr)
        return;
    // The functor leaves the event's list before its handle is destroyed. When the object cannot
    // be found, only the handle is dropped.
    if (QelGui::BaseObj::Callbacks* callbacks = object != nullptr ? object->FindEvent(event) : nullptr)
        callbacks->Remove(handle->Get());
    handle.reset();
}
