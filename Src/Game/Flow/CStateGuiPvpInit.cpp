/*
 * Feeds the Lua side of the screen shown before a PvP round and draws its loading indicator. Init
 * publishes the warband table first and loads the script after it, so the script can read the
 * table as it runs. Enter builds three images under one hidden parent; the turning one restarts
 * through its own end event, which leads from OnEndEase back to StartTurn. Step polls the current
 * game state and reveals the parent once the units are sent. Exit has to take the callback off the
 * image before it destroys the parent.
 */
#include "Flow/CStateGuiPvpInit.h"

#include "Common/DebugOutput.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_WarBand.h"
#include "Flow/CActorGui.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGamePvpInit.h"
#include "Flow/IPvpSetUpNetwork.h"
#include "Online/CNetManager.h"
#include "Online/PvpBattleInfo.h"
#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"
#include "Script/MenuGlobals.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Updaters/EaseFunction.h"

namespace
{
constexpr const char* LOOK = "GuiEditorProject";
constexpr const char* PROTOTYPE = "BaseImage";
constexpr const char* IMAGESET = "ImageAddWithLua";
constexpr std::int32_t EASE_MODE = 2;
// The indicator keeps its place in the lower right corner on screens other than 16:9.
constexpr float REFERENCE_ASPECT = 1.7777778f;
constexpr std::int32_t RATIO_ANCHOR = 2;  // the far edge
constexpr std::int32_t RATIO_AXIS = 1;  // across
}

CStateGuiPvpInit::CStateGuiPvpInit(CGameActor& game) : CStateGui(KIND_PVP_INIT), m_game(game) {}

bool CStateGuiPvpInit::Init()
{
    const CGameActor::Services& services = m_game.GetServices();
    CLuaManager* scripts = services.scripts;
    if (services.pvp != nullptr && services.sheets != nullptr && scripts != nullptr && scripts->GetState() != nullptr)
    {
        const char* file = services.pvp->GetLocalSelection().warbandFile.data();
        // Without a record "WarbandSheet" is not written at all, but the script further down is
        // still loaded.
        if (const DataSheet_WarBand* warband = services.sheets->GetDataSheet<DataSheet_WarBand>(file))
        {
            const std::int32_t level = CStateGamePvpInit::FactionLevel(*services.pvp, services.sheets, file);
            RunProtected(scripts->GetState(),
                         [&](lua_State* L) { PushWarbandToLua(L, "WarbandSheet", warband, true, level); });
        }
    }
    // The current game state may be of another kind. The cast then gives null and neither script
    // is loaded, while Init still succeeds.
    const auto* setUp = dynamic_cast<const CStateGamePvpInit*>(m_game.GetCurrentState());
    if (setUp != nullptr && scripts != nullptr)
        scripts->LoadFile(setUp->IsRoundEnded() ? ROUND_END_SCRIPT : FIRST_ROUND_SCRIPT, false);
    return true;
}

void CStateGuiPvpInit::Enter(CState*)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui == nullptr)
        return;
    QelGui::BaseObj* root = gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
    // This image is the parent of the other two, so Exit only has to destroy this one.
    m_background = gui->CreateFromLook(LOOK, gui->GetRegistry(), "Background", root, PROTOTYPE);
    // Returning here leaves all three image pointers null, which is why Step and Exit test them
    // before use.
    if (m_background == nullptr)
    {
        Common::DebugPrint("CStateGuiPvpInit: no \"%s\" in the look \"%s\"; the screen has no loading indicator\n",
                           PROTOTYPE, LOOK);
        return;
    }
    CActorGui* actor = m_game.GetGui();
    // At 16:9 the two shares give a nearly square image: 0.08625 * 1.7777778 is about 0.1533,
    // against 0.152778 for the other side.
    m_background->SetSize({0.08625f, 0.0f, 0.152778f, 0.0f}, 0);
    // Together with the size this ends just inside the lower right corner: 0.91012 + 0.08625 =
    // 0.99637 across and 0.84 + 0.152778 = 0.992778 down.
    m_background->SetPosition({0.91012f, 0.0f, 0.84f, 0.0f}, 0);
    m_background->KeepRatio(RATIO_ANCHOR, RATIO_AXIS, REFERENCE_ASPECT);
    if (actor != nullptr)
        actor->SetImageFromImagesets(IMAGESET, m_background, "Loading_Background");
    m_animated = gui->CreateFromLook(LOOK, gui->GetRegistry(), "Animated", m_background, PROTOTYPE);
    if (m_animated != nullptr)
    {
        if (actor != nullptr)
            actor->SetImageFromImagesets(IMAGESET, m_animated, "Loading_Progress");
        // The first turn is started by hand; the later ones come from the end event subscribed
        // below.
        StartTurn();
        // The functor holds a plain pointer to this state, so it must not be called once the state
        // is gone.
        auto* handle = new QelGui::EventCallbackHandle(
            new QelGui::EventCallbackFunctorMember<CStateGuiPvpInit>(&CStateGuiPvpInit::OnEndEase, this));
        // The result decides who owns the handle: on true the callback list keeps it and m_endEase
        // only refers to it, on false it is deleted here and nothing is subscribed.
        if (AddCallback(handle))
        {
            m_endEase = handle;
            m_animated->SubscribeEvent(QelGui::BaseObj::END_EASE_EVENT, handle->Get());
        }
        else
            delete handle;
    }
    m_foreground = gui->CreateFromLook(LOOK, gui->GetRegistry(), "Foreground", m_background, PROTOTYPE);
    if (m_foreground != nullptr && actor != nullptr)
        actor->SetImageFromImagesets(IMAGESET, m_foreground, "Loading_Foreground");
    // Step sets this same flag back to true; until then the indicator exists but is not drawn.
    m_background->m_visible = false;
    if (!m_background->m_alwaysOnTop)
        m_background->SetAlwaysOnTop(true);
    if (QelGui::BaseObj* parent = m_background->GetParent())
        parent->MoveChildToFront(m_background);
}

// Linear easing keeps the speed constant, so one turn runs into the next without slowing at the
// seam.
void CStateGuiPvpInit::StartTurn()
{
    if (m_animated != nullptr)
        m_animated->EaseRotation(-360, TURN_SECONDS, &QelGui::LinearEase::Get(), EASE_MODE);
}

bool CStateGuiPvpInit::OnEndEase(QelGui::EventArgs&)
{
    StartTurn();
    return true;
}

// The flag is only ever raised here, so once shown the indicator stays until Exit. Setting it
// again on later steps changes nothing.
bool CStateGuiPvpInit::Step(const Common::Dt&)
{
    const auto* setUp = dynamic_cast<const CStateGamePvpInit*>(m_game.GetCurrentState());
    if (setUp != nullptr && setUp->IsUnitsSent() && m_background != nullptr)
        m_background->m_visible = true;
    return true;
}

void CStateGuiPvpInit::Exit(CState*)
{
    // The callback goes with the list at Release: it must be off the image before that, even if the image's
    // destruction waits for the tree.
    if (m_animated != nullptr && m_endEase != nullptr)
    {
        if (QelGui::BaseObj::Callbacks* callbacks = m_animated->FindEvent(QelGui::BaseObj::END_EASE_EVENT))
        {
            for (std::uint32_t i = 0; i < callbacks->Count(); ++i)
            {
                // The comparison uses the same pointer that Enter passed to SubscribeEvent, so
                // other subscribers of the event stay in place.
                if (callbacks->At(i) == m_endEase->Get())
                {
                    callbacks->RemoveAt(i);
                    // Enter subscribes once, so the search can stop here; going on would also skip
                    // an entry, as removal shifts the indices.
                    break;
                }
            }
        }
    }
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current(); gui != nullptr && m_background != nullptr)
        gui->DestroyObject(m_background);
    // The pointers are cleared even when there is no GUI system left to destroy the image. The
    // handle is not deleted, as the list owns it.
    m_background = nullptr;
    m_animated = nullptr;
    m_foreground = nullptr;
    m_endEase = nullptr;
}
