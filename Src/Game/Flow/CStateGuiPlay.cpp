/*
 * Runs the battle's play screen: it turns mouse and keyboard input into hover states, script
 * hooks, the selection square and the area marker. Enter joins the controls and the battle's
 * unit-gone notice, and Exit or the destructor leaves them through ClearListener. Button presses
 * only note a possible drag; mouse moves then decide between selecting, rotating, moving the area
 * marker and plain hovering, and the release sends the resulting click or selection to the
 * scripts. The unit pointers kept between events belong to the battle, so OnUnitGone has to drop
 * them when a unit goes. Picking works on a world ray through the cursor, while the square is
 * tested as a volume in the world.
 */
#include "Flow/CStateGuiPlay.h"

#include "Flow/CStateCameraBattle.h"
#include "Flow/CStateCameraEditor.h"
#include "Flow/CStateGamePlay.h"
#include "Flow/CStateGuiKinematic.h"
#include "Flow/CStateGuiMenuInGame.h"
#include "Flow/PlayScreenSeam.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorActivable.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Battle/IBattleNetwork.h"
#include "Battle/IBattleStatistics.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_WarBand.h"
#include "Flow/CActorGui.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGame.h"
#include "Flow/IPvpSetUpNetwork.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/CGameCamera.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/PickDistances.h"
#include "Script/CLuaManager.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Common/DebugOutput.h"
#include "Common/Math/FixedVector3.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelRenderer/Particles/ParticleVisitors.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/Link.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Converts between the radians of the standard functions and the degrees MakeSelectionVolume
// takes.
constexpr float DEGREES_PER_RADIAN = 57.29577951308232f;

Math::LocalVector3 Scaled(const Math::LocalVector3& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}

Math::LocalVector3 Sum(const Math::LocalVector3& a, const Math::LocalVector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Math::LocalVector3 Difference(const Math::LocalVector3& a, const Math::LocalVector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The unit vector, or zero for a vector of no length.
Math::LocalVector3 Normalised(const Math::LocalVector3& a)
{
    const float length = std::sqrt(Math::Dot(a, a));
    return length > 0.0f ? Scaled(a, 1.0f / length) : Math::LocalVector3{};
}

// The mouse's absolute position in pixels.
void CursorOf(const CMouseEvent& event, std::int32_t& outX, std::int32_t& outY)
{
    outX = 0;
    outY = 0;
    if (event.m_state == nullptr)
        return;
    outX = event.m_state->m_axes[CMouseState::AXIS_X].m_absolute;
    outY = event.m_state->m_axes[CMouseState::AXIS_Y].m_absolute;
}
}

// A null warband is accepted: no unit then counts as an ally, and picking, area highlighting and
// the selection square find no units.
CStateGuiPlay::CStateGuiPlay(CActorWarband* local) : CStateGui(KIND_PLAY), m_localWarband(local)
{
    m_layer = LAYER;
}

CStateGuiPlay::~CStateGuiPlay()
{
    // Covers a state destroyed without Exit, so that neither the controls nor the battle keep a
    // pointer to it. After an Exit the call finds nothing left to undo.
    ClearListener();
}

bool CStateGuiPlay::Init()
{
    // Kept now: the machine may clear its states while its GUI actor is being destroyed, when the actor can no
    // longer be asked.
    const auto* actor = dynamic_cast<const CActorGui*>(GetOwner());
    m_game = actor != nullptr ? actor->GetGameActor() : nullptr;
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    m_textParent = gui != nullptr && gui->GetRegistry() != nullptr
                       ? gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT)
                       : nullptr;
    m_floatingTexts.Init(m_game != nullptr ? m_game->GetServices().gameCamera : nullptr);
    return true;
}

void CStateGuiPlay::Release()
{
    CStateGui::Release();
    m_floatingTexts.Release();
    m_fixedPoint.reset();
}

CGameActor* CStateGuiPlay::GetGame() const
{
    return m_game;
}

// The game actor's battle is the current one while it lives.
CActorBattle* CStateGuiPlay::GetBattle() const
{
    return GetCurrentBattle();
}

CStateGamePlay* CStateGuiPlay::GetPlayHost() const
{
    CGameActor* game = GetGame();
    return game != nullptr ? GetCurrentPlayState(*game) : nullptr;
}

bool CStateGuiPlay::IsNetworkGame() const
{
    const IBattleNetwork* network = GetBattleContext().network;
    return network != nullptr && network->IsNetworkGame();
}

bool CStateGuiPlay::IsAlly(const CActorUnit& unit) const
{
    // Compared by warband index, not by pointer.
    return m_localWarband != nullptr && unit.GetWarbandIndex() == m_localWarband->GetIndex();
}

std::int32_t CStateGuiPlay::GetActivableId(const CActorActivable& activable) const
{
    const CActorBattle* battle = GetBattle();
    if (battle == nullptr)
        return -1;
    // The id given to the scripts is the position in the battle's list, found by a linear search:
    // the third activable is 2. Without a battle, or for an object not in the list, it is -1.
    for (std::uint32_t i = 0; i < battle->NumActivables(); ++i)
        if (battle->GetActivable(i) == &activable)
            return static_cast<std::int32_t>(i);
    return -1;
}

void CStateGuiPlay::CallHook(const char* name, const char* errorFormat, std::span<const HookArgument> arguments)
{
    if (CLuaManager* scripts = GetLuaManager())
        scripts->CallHook(name, errorFormat, HookTest::None, arguments);
}

void CStateGuiPlay::CallFunction(const char* name)
{
    if (CLuaManager* scripts = GetLuaManager())
        scripts->CallFunction(name);
}

void CStateGuiPlay::ShowHover(CActorUnit& unit, bool on, bool ally) const
{
    // A display function, when one is set, replaces the unit's own hover display entirely.
    if (m_hoverDisplay)
        m_hoverDisplay(unit, on, ally);
    else
        unit.ShowHoverInfo(nullptr, on, ally);
}

// 1 "ShowIG"; 2 the fade by where the screen comes from; 3 the controls' layer 2; 4 the battle camera (the camera
// state is made by the play state's side); 5 with the play state current: minimap, marker, pause; 6 no hover;
// 7 the selection square, hidden.
void CStateGuiPlay::Enter(CState* previous)
{
    CallFunction("ShowIG");

    CGameActor* game = GetGame();
    CActorGui* gui = game != nullptr ? game->GetGui() : nullptr;
    CActorBattle* battle = GetBattle();
    if (gui != nullptr)
    {
        const std::int32_t kind = previous != nullptr ? previous->GetKind() : 0;
        QelGui::ImageObj* fade = gui->GetFadeObject();
        // The kind is checked before the cast, so the pointer is non-null only for a real
        // cut-scene state.
        const auto* kinematic = kind == KIND_KINEMATIC ? static_cast<const CStateGuiKinematic*>(previous) : nullptr;
        // A fade of no length would leave the overlay black: the cut scene's fade out then clears it at once.
        if (kinematic != nullptr && kinematic->IsFadeOut() && kinematic->GetFadeDuration() > 0.0f)
            gui->SetFade(kinematic->GetFadeDuration());
        else if (kind == KIND_KINEMATIC || kind == KIND_UNIT_SHEET || kind == KIND_MAXI_MAP ||
                 kind == KIND_MENU_IN_GAME)
        {
            // Coming back from a screen that lay over the battle, the overlay is cleared at once
            // instead of being faded.
            if (fade != nullptr)
                fade->SetAlpha(0.0f);
        }
        else if (IsNetworkGame())
            gui->SetFade(2.0f);
        else if ((battle == nullptr || !battle->IsRestoredFromSave()) && fade != nullptr)
        {
            // A battle begun afresh starts behind a fully opaque overlay, moved in front of its
            // siblings so that none of them shows through. A battle restored from a save skips
            // this.
            fade->SetAlpha(1.0f);
            if (QelGui::BaseObj* parent = fade->GetParent())
                parent->MoveChildToFront(fade);
        }
    }

    m_controls = game != nullptr ? game->GetServices().controls : nullptr;
    if (m_controls != nullptr)
        m_controls->AddListener(this);
    if (game != nullptr)
        ChangeStateToCameraBattle(*game);
    if (battle != nullptr)
    {
        battle->SetUnitGoneListener(this);
        // Remembered so that ClearListener can tell whether the battle it registered with is still
        // the current one.
        m_listenedBattle = battle;
    }

    if (CStateGamePlay* host = GetPlayHost())
    {
        host->SetMiniMapVisible(true);
        m_marker = host->GetAreaCursor();
        m_areaCursorShown = false;
        m_followedUnit = nullptr;
        if (battle != nullptr)
            battle->SetPause(false, false);
    }

    // Cleared directly, not through the setters, so that entering the screen calls no mouse-exit
    // hooks.
    m_hoveredUnit = nullptr;
    m_hoveredActivable = nullptr;

    QelGui::GuiSystem* system = QelGui::GuiSystem::Current();
    // Looked up again at every entry; all later uses test the pointer, so a layout without the
    // square still works.
    m_selectionSquare = system != nullptr ? system->FindObject(SELECTION_SQUARE_PATH) : nullptr;
    if (m_selectionSquare != nullptr)
        m_selectionSquare->m_visible = false;
}

void CStateGuiPlay::ClearListener()
{
    if (m_controls != nullptr)
    {
        m_controls->RemoveListener(this);
        m_controls = nullptr;
    }
    // The pointer is compared with the current battle before it is used, as the remembered battle
    // may have been destroyed. The last test leaves the registration alone if another listener has
    // taken the place since.
    if (m_listenedBattle != nullptr && m_listenedBattle == GetCurrentBattle() &&
        m_listenedBattle->GetUnitGoneListener() == this)
        m_listenedBattle->SetUnitGoneListener(nullptr);
    m_listenedBattle = nullptr;
}

void CStateGuiPlay::Exit(CState*)
{
    ClearListener();
    // With the unit-gone notice off, a hovered unit could disappear unseen, so the hover must not
    // be kept. Going through the setters gives the scripts their exit hooks and takes the outline
    // off the activable, before "HideIG".
    SetHoveredUnit(nullptr);
    SetHoveredActivable(nullptr);
    CallFunction("HideIG");
    if (m_selectionSquare != nullptr)
        m_selectionSquare->m_visible = false;
    m_marker = nullptr;
    if (CStateGamePlay* host = GetPlayHost())
    {
        host->SetMiniMapVisible(false);
        // The marker is asked from the play state again because the member has just been emptied.
        if (CGameMotionActor* marker = host->GetAreaCursor(); marker != nullptr && marker->GetLink() != nullptr)
            marker->GetLink()->SetHidden(true);
    }
    m_floatingTexts.Clear();
}

bool CStateGuiPlay::Step(const Common::Dt&)
{
    CLuaManager* scripts = GetLuaManager();
    if (scripts == nullptr)
        return true;
    bool needUpdate = false;
    // The flag is only read here: as long as the scripts leave it set, the hook is called at every
    // step.
    if (scripts->GetGlobalBool("bNeedUpdateObj", needUpdate) && needUpdate)
        scripts->CallHook("UpdateObj", "UpdateObj error: %s\n", HookTest::SkipNotFunction, {});
    bool forceMenu = false;
    if (scripts->GetGlobalBool("bForceGoToMainMenu", forceMenu) && forceMenu && IsNetworkGame())
    {
        // Taken back before the match is ended, so that one request ends it once. Outside a
        // network game the flag is neither acted on nor cleared.
        scripts->SetGlobalBool("bForceGoToMainMenu", false);
        // Through the game's PvP view of the network manager, as the play state ends a match whose peer is lost.
        if (IPvpSetUpNetwork* pvp = m_game != nullptr ? m_game->GetServices().pvp : nullptr)
            pvp->EndPvpGame(true);
        else
            Common::DebugPrint("CStateGuiPlay: Leave asked with no PvP link to end the match\n");
    }
    return true;
}

bool CStateGuiPlay::Update(const Common::Dt& dt)
{
    CallFunction("UpdateIG");
    if (CStateGamePlay* host = GetPlayHost())
        host->UpdateMiniMap();
    m_floatingTexts.Update(dt);
    // A followed unit can walk while the mouse rests, so the marker and the highlights are renewed
    // here at every update; a marker that follows the mouse is moved by OnMouseMoved.
    if (m_areaCursorShown && m_marker != nullptr && m_followedUnit != nullptr)
    {
        MoveMarker(m_followedUnit->GetPosition());
        HighlightAround(m_followedUnit->GetPosition());
    }
    return true;
}

bool CStateGuiPlay::OnKeyPressed(const CKeyEvent& event)
{
    const HookArgument arguments[] = {HookArgument::Number(event.m_keyCode), HookArgument::Number(event.m_character)};
    CallHook("OnKeyPressed", "OnKeyPressed error: %s\n", arguments);
    return false;
}

bool CStateGuiPlay::OnKeyReleased(const CKeyEvent& event)
{
    const CActorBattle* battle = GetBattle();
    const bool scenario = battle != nullptr && battle->IsScenarioBattle();
    // Outside a scenario battle F5 and F9 fall through and reach the script hook like other keys.
    if (event.m_keyCode == KEY_F5 && scenario)
    {
        QuickSave();
        return false;
    }
    if (event.m_keyCode == KEY_F9 && scenario)
    {
        QuickLoad();
        return false;
    }
    if (event.m_keyCode == KeyCodes::KEY_ESCAPE)
    {
        // The hook is never called for Escape.
        CGameActor* game = GetGame();
        // In a network game Escape opens nothing. Opening the menu changes the machine's state, so
        // no member is touched after it.
        if (!IsNetworkGame() && game != nullptr && game->GetGui() != nullptr)
            OpenInGameMenu(*game->GetGui());
        return false;
    }
    const HookArgument arguments[] = {HookArgument::Number(event.m_keyCode), HookArgument::Number(event.m_character)};
    CallHook("OnKeyReleased", "OnKeyReleased error: %s\n", arguments);
    OnDebugKey(event);
    return false;
}

void CStateGuiPlay::QuickSave()
{
    CGameActor* game = GetGame();
    CActorBattle* battle = GetBattle();
    CSaveManager* saves = game != nullptr ? game->GetServices().saves : nullptr;
    if (saves == nullptr || battle == nullptr)
        return;
    const CActorWarband* local = battle->GetLocalWarband();
    const DataSheet_WarBand* sheet = local != nullptr ? local->GetSheet() : nullptr;
    // A missing warband or sheet does not stop the save; null is passed in place of the sheet's
    // name.
    saves->Save(QUICK_SAVE_NAME, sheet != nullptr ? sheet->GetName() : nullptr);
    const DataSheet_Map* map = game->GetSetUp().map;
    RaiseQuickStat(*game, map != nullptr ? map->GetQuickSaveStat() : nullptr);
}

void CStateGuiPlay::QuickLoad()
{
    CGameActor* game = GetGame();
    CSaveManager* saves = game != nullptr ? game->GetServices().saves : nullptr;
    if (saves == nullptr)
        return;
    // The map whose play screen took the key: the load puts the saved game's set-up in its place.
    const DataSheet_Map* map = game->GetSetUp().map;
    saves->LoadGame(QUICK_SAVE_NAME);
    RaiseQuickStat(*game, map != nullptr ? map->GetQuickLoadStat() : nullptr);
}

void CStateGuiPlay::RaiseQuickStat(CGameActor& game, const char* statistic)
{
    // A map sheet without a statistic name simply counts nothing.
    if (IBattleStatistics* statistics = game.GetServices().statistics; statistics != nullptr && statistic != nullptr)
        statistics->UpdateIntStat(statistic, 1, true);
}

void CStateGuiPlay::OnDebugKey(const CKeyEvent& event)
{
    CGameActor* game = GetGame();
    // These keys change the battle directly, so they need the cheat flag, a local game and an own
    // warband.
    if (game == nullptr || !game->IsCheat() || IsNetworkGame() || m_localWarband == nullptr)
        return;
    const bool alt = (event.m_modifiers & CKeyEvent::MODIFIER_ALT) != 0;
    const auto& units = m_localWarband->GetUnits();
    auto forEachOwn = [&units](auto&& action)
    {
        // Slots of the unit list can be null and are skipped; every loop over units in this code
        // has to do the same.
        for (std::uint32_t i = 0; i < units.Count(); ++i)
            if (CActorUnit* unit = units.At(i))
                action(*unit);
    };
    // Letters are written as an offset from A, which relies on consecutive key codes: A + 5 is F,
    // A + 10 is K.
    switch (event.m_keyCode)
    {
    case KeyCodes::KEY_A + 5:  // F: the free camera
        if (alt)
            if (CActorCamera* camera = game->GetCamera())
                ChangeStateOrDelete(*camera, new CStateCameraEditor(*game));
        return;
    case KeyCodes::KEY_A + 7:  // H
        forEachOwn([](CActorUnit& unit) { unit.Heal(unit.GetMaxLife()); });
        return;
    case KeyCodes::KEY_A + 9:  // J
        forEachOwn(
            [](CActorUnit& unit)
            {
                unit.RestoreMana(unit.GetMaxMana());
                unit.RestoreFaith(unit.GetMaxFaith());
                unit.RestoreStamina(unit.GetMaxStamina());
            });
        return;
    case KeyCodes::KEY_A + 10:  // K
        if (m_hoveredUnit != nullptr && !IsAlly(*m_hoveredUnit))
        {
            // The first filled slot of the local warband is passed along with the damage; it stays
            // null if every slot is empty.
            CActorUnit* first = nullptr;
            for (std::uint32_t i = 0; i < units.Count() && first == nullptr; ++i)
                first = units.At(i);
            m_hoveredUnit->TakeDamage(100000.0f, first, true, true);
        }
        return;
    case KeyCodes::KEY_A + 11:  // L
        forEachOwn(
            [](CActorUnit& unit)
            {
                // The range includes both ends, and actions without a skill are skipped.
                for (std::int32_t action = CActorUnit::FIRST_SKILL_ACTION; action <= CActorUnit::LAST_SKILL_ACTION;
                     ++action)
                    if (CActorUnitSkill* skill = unit.GetSkillForAction(action))
                        skill->ClearCooldown();
            });
        return;
    case KeyCodes::KEY_M:
    {
        CLuaManager* scripts = GetLuaManager();
        CActorUnit* selected = scripts != nullptr ? scripts->GetGlobalFieldUnit("IGUnit", "pSelected") : nullptr;
        Math::LocalVector3 point;
        const CGameControls* controls = game->GetServices().controls;
        // The selected unit is moved only if the ray under the cursor meets the ground, so the
        // zero point of a failed pick is not used.
        if (selected != nullptr && controls != nullptr && PickGround(controls->m_mouseX, controls->m_mouseY, point))
            selected->SetPosition(point, true);
        return;
    }
    case KeyCodes::KEY_A + 13:  // N
        // Each unit's own switch is flipped, so a warband with mixed settings stays mixed.
        forEachOwn([](CActorUnit& unit) { unit.SetTakeDamage(!unit.IsTakingDamage()); });
        return;
    case KeyCodes::KEY_A + 14:  // O
        if (m_hoveredUnit != nullptr && IsAlly(*m_hoveredUnit))
            m_localWarband->GiveLevelUp(m_hoveredUnit);
        return;
    case KeyCodes::KEY_A + 15:  // P
        // The hovered ally only allows the key to act; the two counters raised belong to the
        // warband's sheet.
        if (m_hoveredUnit != nullptr && IsAlly(*m_hoveredUnit) && m_hoveredUnit->GetRecord() != nullptr)
            if (DataSheet_WarBand* sheet = m_localWarband->GetSheet())
            {
                ++sheet->m_armorBook;
                ++sheet->m_weaponBook;
            }
        return;
    case KeyCodes::KEY_W:
        if (alt)
            if (CWorld* world = GetCurrentWorld())
            {
                CFowInfo& fow = world->GetFowInfo();
                // Switches between 0 and 2, and any other value goes to 2 first: 1 becomes 2, then
                // 0. The changed flag is set with it each time.
                fow.disabled = fow.disabled == 2 ? 0 : 2;
                fow.changed = true;
            }
        return;
    case KeyCodes::KEY_A + 23:  // X
        if (alt && m_textParent != nullptr)
            m_textParent->m_visible = !m_textParent->m_visible;
        return;
    default:
        return;
    }
}

// --- Mouse input -------------------------------------------------------------------------------------------------

bool CStateGuiPlay::MakeRay(float x, float y, Math::Ray& outRay) const
{
    // Emptied first, so that the caller holds a defined ray even when false is returned for want
    // of a camera.
    outRay = {};
    CGameActor* game = GetGame();
    const CGameCamera* camera = game != nullptr ? game->GetServices().gameCamera : nullptr;
    if (camera == nullptr)
        return false;
    outRay = camera->ScreenToWorldRay(x, y);
    return true;
}

bool CStateGuiPlay::PickGround(float x, float y, Math::LocalVector3& outPoint, Math::Ray* outRay) const
{
    outPoint = {};
    Math::Ray ray;
    if (!MakeRay(x, y, ray))
        return false;
    // Handed out before the level is tested: a false result can still come with a usable ray, when
    // the ray exists but misses the ground.
    if (outRay != nullptr)
        *outRay = ray;
    const CWorld* world = GetCurrentWorld();
    const CLevel* level = world != nullptr ? world->GetLevel() : nullptr;
    return level != nullptr && level->PickRay(ray, outPoint);
}

bool CStateGuiPlay::OnMouseButtonPressed(const CMouseEvent& event, std::uint32_t button)
{
    CLuaManager* scripts = GetLuaManager();
    const std::int32_t action = scripts != nullptr ? scripts->GetGlobalFieldInt("IGUnit", "CurrentAction") : 0;
    // While the scripts have an action under way a press starts no drag. The release is still
    // handled, so it arrives as a plain click.
    if (action != 0)
        return false;
    if (button == 0)
        m_leftDragPending = true;
    else
        m_rightDragPending = true;
    // Both kinds of drag measure from this one position, so a second button pressed meanwhile
    // moves the start of the first. Any button other than 0 was counted as the right one above.
    CursorOf(event, m_pressX, m_pressY);
    return false;
}

bool CStateGuiPlay::OnMouseMoved(const CMouseEvent& event)
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    CursorOf(event, x, y);
    // The states are tested in order of precedence, and each one returns. While a left press is
    // still undecided, even a small move changes no hover and no rotation.
    if (m_leftDragPending)
    {
        // Both axes must pass the threshold, so the square starts with a real width and height;
        // BuildSelectionVolume holds nothing for a flat rectangle. The rotation below is satisfied
        // with either axis.
        if (std::abs(x - m_pressX) >= SELECTION_START_PIXELS && std::abs(y - m_pressY) >= SELECTION_START_PIXELS)
            BeginSelection(x, y);
        return false;
    }
    if (m_selecting)
    {
        UpdateSelection(x, y);
        return false;
    }
    if (m_rightDragPending)
    {
        Math::LocalVector3 hit;
        if ((std::abs(x - m_pressX) >= ROTATION_START_PIXELS || std::abs(y - m_pressY) >= ROTATION_START_PIXELS) &&
            PickGround(static_cast<float>(x), static_cast<float>(y), hit))
        {
            // The anchor is the ground under the cursor at the moment the threshold is passed, not
            // where the button went down. If the ground is missed the drag stays pending and the
            // next move tries again.
            m_rotationAnchor = hit;
            m_rightDragPending = false;
            m_rotating = true;
            UpdateMouseRotate(x, y);
        }
        return false;
    }
    if (m_rotating)
    {
        UpdateMouseRotate(x, y);
        return false;
    }

    Math::Ray ray;
    if (!MakeRay(static_cast<float>(x), static_cast<float>(y), ray))
        return false;
    // Only a marker tied to neither a unit nor a fixed point follows the mouse. Hovering is
    // suspended meanwhile, as this branch returns before the picking.
    if (m_areaCursorShown && m_followedUnit == nullptr && m_fixedPoint == nullptr)
    {
        const CWorld* world = GetCurrentWorld();
        const CLevel* level = world != nullptr ? world->GetLevel() : nullptr;
        Math::LocalVector3 hit;
        const bool onGround = level != nullptr && level->PickRay(ray, hit);
        if (onGround)
        {
            MoveMarker(hit);
            HighlightAround(hit);
        }
        // Off the ground the marker disappears, while the highlights keep the state of the last
        // point that was hit.
        if (m_marker != nullptr)
            m_marker->SetVisible(onGround);
        return false;
    }

    CActorUnit* picked = nullptr;
    // Starts at the pick limit and is carried through both searches, so an opponent must be
    // strictly nearer to the ray than the best own unit to replace it; a tie stays with the own
    // unit.
    float bestDistanceSq = PICK_DISTANCE_SQ;
    if (m_localWarband != nullptr)
    {
        PickWarbandUnit(ray, *m_localWarband, picked, bestDistanceSq, false);
        if (const CActorWarband* opponent = m_localWarband->GetOpponent())
            PickWarbandUnit(ray, *opponent, picked, bestDistanceSq, true);
    }
    // The marker stays in view if the cursor is on the followed unit, if a fixed point is set, or
    // if it was asked to be kept. Without the null test, nothing picked and nothing followed would
    // compare equal and show it.
    SetMarkerHidden(!((picked != nullptr && picked == m_followedUnit) || m_fixedPoint != nullptr ||
                      m_markerKeptVisible));
    CActorActivable* activable = nullptr;
    // The first usable activable that is hit wins, in list order; distances are not compared.
    if (const CActorBattle* battle = GetBattle())
        for (std::uint32_t i = 0; i < battle->NumActivables() && activable == nullptr; ++i)
        {
            CActorActivable* candidate = battle->GetActivable(i);
            if (candidate != nullptr && candidate->CanUse() && HitsActivable(*candidate, ray))
                activable = candidate;
        }
    // An activable takes precedence over an own unit standing in front of it, but a picked enemy
    // takes precedence over the activable.
    if (activable != nullptr && (picked == nullptr || IsAlly(*picked)))
    {
        SetHoveredUnit(nullptr);
        SetHoveredActivable(activable);
    }
    else
    {
        SetHoveredUnit(picked);
        SetHoveredActivable(nullptr);
    }
    return false;
}

bool CStateGuiPlay::OnMouseButtonReleased(const CMouseEvent& event, std::uint32_t button)
{
    m_leftDragPending = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    CursorOf(event, x, y);
    // While the square is open the release of any button closes it, and that release is not also
    // treated as a click. Otherwise buttons above 1 only reset the drag flags.
    if (m_selecting)
        EndSelection(x, y);
    else if (button <= 1)
    {
        const bool left = button == 0;
        const CActorUnitBattle* condition = m_hoveredUnit != nullptr ? m_hoveredUnit->GetBattleComponent() : nullptr;
        // A right click on an own unit that is not in agony is not a unit click: it goes on to the
        // activable or the ground behind, so orders can be given through one's own units.
        if (m_hoveredUnit != nullptr &&
            (left || !IsAlly(*m_hoveredUnit) || (condition != nullptr && condition->IsAgony())))
        {
            const HookArgument arguments[] = {HookArgument::Unit(m_hoveredUnit),
                HookArgument::Bool(IsAlly(*m_hoveredUnit)), HookArgument::Bool(left)};
            CallHook("OnClickUnit", "OnClickUnit error: %s\n", arguments);
        }
        else if (m_hoveredActivable != nullptr)
        {
            const HookArgument arguments[] = {HookArgument::Number(GetActivableId(*m_hoveredActivable)),
                HookArgument::Bool(left)};
            CallHook("OnClickActivable", "OnClickActivable error: %s\n", arguments);
        }
        else
        {
            Math::LocalVector3 hit;
            if (PickGround(static_cast<float>(x), static_cast<float>(y), hit))
            {
                // After a rotation the place sent is the anchor, and the point under the cursor
                // only gives the direction.
                const Math::LocalVector3& point = m_rotating ? m_rotationAnchor : hit;
                std::array<HookArgument, 6> arguments = {HookArgument::Number(point.x),
                    HookArgument::Number(point.y), HookArgument::Number(point.z), HookArgument::Bool(left)};
                // Four arguments make a plain click, six add a facing. With the anchor at (10, 20)
                // and the release at (13, 24) the offset is (3, 4), its length 5 and the direction
                // sent (0.6, 0.8), if the squared length 25 is above the minimum. A shorter drag
                // sends no direction.
                std::size_t count = 4;
                if (m_rotating)
                {
                    const float dx = hit.x - m_rotationAnchor.x;
                    const float dy = hit.y - m_rotationAnchor.y;
                    const float lengthSq = dx * dx + dy * dy;
                    if (lengthSq > ROTATION_MIN_LENGTH_SQ)
                    {
                        const float length = std::sqrt(lengthSq);
                        arguments[4] = HookArgument::Number(dx / length);
                        arguments[5] = HookArgument::Number(dy / length);
                        count = 6;
                    }
                }
                CallHook("OnClickGround", "OnClickGround error: %s\n", std::span(arguments.data(), count));
            }
        }
    }
    m_rightDragPending = false;
    m_rotating = false;
    return false;
}

namespace
{
// An enemy the player cannot see: invisible and undetected, or standing in the fog.
bool IsUnseen(const CActorUnit& unit, const CWorld* world)
{
    const Math::LocalVector3& position = unit.GetPosition();
    return unit.IsHidden() || (world != nullptr && world->GetFowInfo().IsHidden(position.x, position.y));
}
}

bool CStateGuiPlay::HitsActivable(const CActorActivable& activable, const Math::Ray& ray) const
{
    // A hit test that has been set replaces the test against the model. Without one, an activable
    // that has no model cannot be hit.
    if (m_activableHitTest)
        return m_activableHitTest(activable, ray);
    return activable.GetModel() != nullptr && CGameMotionActor::IntersectRay(ray, activable.GetModel()).hit;
}

void CStateGuiPlay::PickWarbandUnit(const Math::Ray& ray, const CActorWarband& warband, CActorUnit*& bestUnit,
    float& bestDistanceSq, bool enemy) const
{
    const CWorld* world = GetCurrentWorld();
    const auto& units = warband.GetUnits();
    for (std::uint32_t i = 0; i < units.Count(); ++i)
    {
        CActorUnit* unit = units.At(i);
        // Unseen enemies are left out, so that moving the cursor about does not give away where
        // they stand.
        if (unit == nullptr || (enemy && IsUnseen(*unit, world)))
            continue;
        const Math::LocalVector3& position = unit->GetPosition();
        // The ray is taken from its origin on, as a long segment.
        const float distanceSq = SegmentSegmentDistanceSq(position, {0.0f, 0.0f, unit->GetHeight()}, ray.origin,
            Scaled(ray.direction, 100000.0f));
        if (distanceSq < bestDistanceSq)
        {
            bestDistanceSq = distanceSq;
            bestUnit = unit;
        }
    }
}

void CStateGuiPlay::HighlightUnitsInArea(const Math::LocalVector3& point, const CActorWarband& warband, float radius)
{
    const CWorld* world = GetCurrentWorld();
    const bool local = &warband == m_localWarband;
    const auto& units = warband.GetUnits();
    for (std::uint32_t i = 0; i < units.Count(); ++i)
    {
        CActorUnit* unit = units.At(i);
        if (unit == nullptr)
            continue;
        if (!local && IsUnseen(*unit, world))
        {
            // Switched off instead of skipped: an enemy highlighted a moment ago may just have
            // gone out of sight, and its highlight would stay on.
            ShowHover(*unit, false, local);
            continue;
        }
        const Math::LocalVector3& position = unit->GetPosition();
        const float dx = position.x - point.x;
        const float dy = position.y - point.y;
        // A unit counts as soon as its circle overlaps the area, not only when its centre is
        // inside. With a unit radius of 0.5 and an area of 3 the reach is 3.5, squared 12.25: an
        // offset of (3, 1) gives 10 and is lit, (3, 2) gives 13 and is not.
        const float reach = unit->GetRadius() + radius;
        ShowHover(*unit, dx * dx + dy * dy + point.z * point.z < reach * reach, local);
    }
}

void CStateGuiPlay::HighlightAround(Math::LocalVector3 point)
{
    if (m_localWarband == nullptr)
        return;
    // Makes the test a flat one. The height of the point is squared into the distance, so ground
    // at height 4 would add 16 and leave nearby units out. The point is taken by value so that the
    // caller's stays as it is.
    point.z = 0.0f;
    HighlightUnitsInArea(point, *m_localWarband, m_areaRadius);
    if (const CActorWarband* opponent = m_localWarband->GetOpponent())
        HighlightUnitsInArea(point, *opponent, m_areaRadius);
}

void CStateGuiPlay::UpdateMouseRotate(std::int32_t x, std::int32_t y)
{
    Math::LocalVector3 hit;
    if (!PickGround(static_cast<float>(x), static_cast<float>(y), hit))
        return;
    const float dx = hit.x - m_rotationAnchor.x;
    const float dy = hit.y - m_rotationAnchor.y;
    const float lengthSq = dx * dx + dy * dy;
    // Too close to the anchor there is no reliable direction, and at the anchor itself the
    // division would be by zero. The release applies the same minimum, so the scripts are not sent
    // a facing there either.
    if (lengthSq <= ROTATION_MIN_LENGTH_SQ)
        return;
    const float length = std::sqrt(lengthSq);
    if (CLuaManager* scripts = GetLuaManager())
    {
        const HookArgument arguments[] = {HookArgument::Number(m_rotationAnchor.x),
            HookArgument::Number(m_rotationAnchor.y), HookArgument::Number(m_rotationAnchor.z),
            HookArgument::Number(dx / length), HookArgument::Number(dy / length)};
        scripts->CallHook("UpdateMouseRotate", "UpdateMouseRotate error: %s\n", HookTest::SkipNil, arguments);
    }
}

void CStateGuiPlay::SetHoveredUnit(CActorUnit* unit)
{
    // Mouse moves call this all the time; the test keeps the hooks to real changes.
    if (unit == m_hoveredUnit)
        return;
    if (m_hoveredUnit != nullptr)
    {
        const HookArgument arguments[] = {HookArgument::Unit(m_hoveredUnit), HookArgument::Bool(IsAlly(*m_hoveredUnit))};
        CallHook("OnUnitMouseExit", "OnUnitMouseExit error: %s\n", arguments);
    }
    // Set between the two hooks: the exit hook runs while the old unit is still the hovered one,
    // the enter hook when the new one already is.
    m_hoveredUnit = unit;
    if (unit != nullptr)
    {
        ShowHover(*unit, true, IsAlly(*unit));
        const HookArgument arguments[] = {HookArgument::Unit(unit), HookArgument::Bool(IsAlly(*unit))};
        CallHook("OnUnitMouseEnter", "OnUnitMouseEnter error: %s\n", arguments);
    }
}

void CStateGuiPlay::SetHoveredActivable(CActorActivable* activable)
{
    if (activable == m_hoveredActivable)
        return;
    if (m_hoveredActivable != nullptr)
    {
        // Only the outline needs a model; the hooks are called without one too. The hover flag is
        // passed as the third argument here and as the fourth on entering, the two calls undoing
        // each other.
        if (CGameMotionActor* model = m_hoveredActivable->GetModel())
        {
            CGameMotionActor::UpdateRenderStep("UnifiedShader", model, HOVER_RENDER_FLAG, 0);
            SetActorMaterialFloat3("OUTLINE_COLOR", model, 1.0f, 1.0f, 0.0f);
        }
        const HookArgument arguments[] = {HookArgument::Number(GetActivableId(*m_hoveredActivable))};
        CallHook("OnActivableMouseExit", "OnActivableMouseExit error: %s\n", arguments);
    }
    m_hoveredActivable = activable;
    if (activable != nullptr)
    {
        if (CGameMotionActor* model = activable->GetModel())
        {
            CGameMotionActor::UpdateRenderStep("UnifiedShader", model, 0, HOVER_RENDER_FLAG);
            SetActorMaterialFloat3("OUTLINE_COLOR", model, 1.0f, 1.0f, 0.0f);
        }
        const HookArgument arguments[] = {HookArgument::Number(GetActivableId(*activable))};
        CallHook("OnActivableMouseEnter", "OnActivableMouseEnter error: %s\n", arguments);
    }
}

void CStateGuiPlay::MoveMarker(const Math::LocalVector3& point) const
{
    if (m_marker != nullptr && m_marker->GetLink() != nullptr)
        m_marker->GetLink()->SetPosition(Math::FixedVector3::FromLocal(point));
}

void CStateGuiPlay::SetMarkerHidden(bool hidden) const
{
    if (m_marker != nullptr && m_marker->GetLink() != nullptr)
        m_marker->GetLink()->SetHidden(hidden);
}

void CStateGuiPlay::SetAreaCursor(bool show, bool keepMarkerVisible, float radius, CActorUnit* unit)
{
    // Repeating the same request changes nothing, so a running cursor is not reset. A fixed point
    // is not part of the comparison and survives such a call.
    if (show == m_areaCursorShown && radius == m_areaRadius && unit == m_followedUnit &&
        keepMarkerVisible == m_markerKeptVisible)
        return;
    m_areaCursorShown = show;
    m_areaRadius = radius;
    m_followedUnit = unit;
    m_markerKeptVisible = keepMarkerVisible;
    m_fixedPoint.reset();
    if (show)
    {
        // The area display takes over the units' hover display, so the single hover is ended
        // first, with its exit hooks.
        SetHoveredUnit(nullptr);
        SetHoveredActivable(nullptr);
        if (m_marker != nullptr && m_marker->GetLink() != nullptr)
        {
            QelRenderer::Link* link = m_marker->GetLink();
            // Scales the marker's particles to the area: a radius of 3.7 gives (3.7 + 0.3) * 0.25
            // = 1, a radius of 7.7 gives 2.
            PostLinkVisitor(link, QelRenderer::ParticleVisitor_SetGlobalScale(link, (radius + 0.3f) * 0.25f));
        }
        SetMarkerHidden(false);
        // Placed at once, without waiting for the next update. With no unit the marker keeps its
        // old place until the mouse moves or SetAreaCursorAt sets it.
        if (unit != nullptr)
            MoveMarker(unit->GetPosition());
        return;
    }
    const CActorBattle* battle = GetBattle();
    // The area may have lit units of either side, so the highlights of all warbands in the battle
    // are switched off, not only those of the local one.
    for (std::int32_t index = 0; battle != nullptr && index < CActorBattle::MAX_WARBANDS; ++index)
        if (const CActorWarband* warband = battle->GetWarband(index))
        {
            const auto& units = warband->GetUnits();
            for (std::uint32_t i = 0; i < units.Count(); ++i)
                if (CActorUnit* each = units.At(i))
                    ShowHover(*each, false, false);
        }
    SetMarkerHidden(true);
}

void CStateGuiPlay::SetAreaCursorAt(bool show, bool keepMarkerVisible, float radius, const Math::LocalVector3& point)
{
    SetAreaCursor(show, keepMarkerVisible, radius, nullptr);
    // Has to come after SetAreaCursor, which drops the fixed point whenever the request differs.
    // While the point is set OnMouseMoved does not drag the marker along.
    m_fixedPoint = std::make_unique<Math::LocalVector3>(point);
    MoveMarker(point);
}

// The pointer is compared only, not followed. The members are emptied directly because
// SetHoveredUnit would call the exit hook with the unit that is going.
void CStateGuiPlay::OnUnitGone(const CActorUnit* gone)
{
    if (gone == nullptr)
        return;
    if (m_hoveredUnit == gone)
        m_hoveredUnit = nullptr;
    if (m_followedUnit == gone)
        m_followedUnit = nullptr;
}

// --- Selection square --------------------------------------------------------------------------------------------

void CStateGuiPlay::BeginSelection(std::int32_t x, std::int32_t y)
{
    m_leftDragPending = false;
    m_selecting = true;
    SetHoveredUnit(nullptr);
    SetHoveredActivable(nullptr);
    if (m_selectionSquare != nullptr)
        m_selectionSquare->m_visible = true;
    // Places the square in the same call that shows it, so that the size and position of the last
    // selection are not seen.
    UpdateSelection(x, y);
}

void CStateGuiPlay::UpdateSelection(std::int32_t x, std::int32_t y)
{
    if (m_selectionSquare != nullptr)
    {
        // The smaller coordinates give the corner and the differences the size, so the drag may go
        // in any direction: pressed at (400, 300) with the cursor at (250, 380), the square lies
        // at (250, 300) and measures 150 by 80.
        m_selectionSquare->SetPosition(QelGui::UDim2{0.0f, static_cast<float>(std::min(m_pressX, x)), 0.0f,
                                           static_cast<float>(std::min(m_pressY, y))},
            0);
        m_selectionSquare->SetSize(QelGui::UDim2{0.0f, static_cast<float>(std::abs(m_pressX - x)), 0.0f,
                                       static_cast<float>(std::abs(m_pressY - y))},
            0);
    }
    if (m_localWarband == nullptr)
        return;
    const auto screen = GetBackBuffer();
    // The size divides the pixel positions below, so an unknown one must stop here.
    if (screen.width == 0 || screen.height == 0)
        return;
    const float w = static_cast<float>(screen.width);
    const float h = static_cast<float>(screen.height);
    // The corners are passed as fractions of the screen: pixel 400 of 1600 is 0.25. Rebuilt at
    // every move, so units light up and go dark as the square grows and shrinks.
    const SelectionVolume volume = BuildSelectionVolume(m_pressX / w, m_pressY / h, x / w, y / h);
    const auto& units = m_localWarband->GetUnits();
    for (std::uint32_t i = 0; i < units.Count(); ++i)
        if (CActorUnit* unit = units.At(i))
            ShowHover(*unit, IsUnitInside(volume, *unit), true);
}

void CStateGuiPlay::EndSelection(std::int32_t x, std::int32_t y)
{
    m_selecting = false;
    if (m_selectionSquare != nullptr)
        m_selectionSquare->m_visible = false;
    if (m_localWarband == nullptr)
        return;
    const auto screen = GetBackBuffer();
    // Without a screen size the volume holds nothing. The loop below still has to run, because it
    // switches off the highlights left by UpdateSelection.
    SelectionVolume volume;
    if (screen.width != 0 && screen.height != 0)
    {
        const float w = static_cast<float>(screen.width);
        const float h = static_cast<float>(screen.height);
        volume = BuildSelectionVolume(m_pressX / w, m_pressY / h, x / w, y / h);
    }
    std::array<CActorUnit*, MAX_SELECTED> selected{};
    std::size_t count = 0;
    const auto& units = m_localWarband->GetUnits();
    for (std::uint32_t i = 0; i < units.Count(); ++i)
    {
        CActorUnit* unit = units.At(i);
        if (unit == nullptr)
            continue;
        // The array has a fixed size; units beyond it are left out of the selection but still lose
        // their highlight.
        if (count < MAX_SELECTED && IsUnitInside(volume, *unit))
            selected[count++] = unit;
        ShowHover(*unit, false, true);
    }
    // An empty square calls no hook at all, so the scripts are not told of a selection of nobody.
    if (count == 0)
        return;
    // The span covers only the filled part of the array; the rest is null.
    const HookArgument arguments[] = {HookArgument::Units(std::span<CActorUnit* const>(selected.data(), count))};
    CallHook("OnSelectAllies", "OnSelectAllies error: %s\n", arguments);
}

CGameCamera::BackBuffer CStateGuiPlay::GetBackBuffer() const
{
    CGameActor* game = GetGame();
    const CGameCamera* camera = game != nullptr ? game->GetServices().gameCamera : nullptr;
    return camera != nullptr ? camera->GetBackBuffer() : CGameCamera::BackBuffer{};
}

bool CStateGuiPlay::IsUnitInside(const SelectionVolume& volume, const CActorUnit& unit) const
{
    const Math::LocalVector3& a = unit.GetPosition();
    // The unit is taken as an upright capsule: an axis from its feet to its height, with its own
    // radius around it.
    const Math::LocalVector3 b{a.x, a.y, a.z + unit.GetHeight()};
    return IsCapsuleInside(volume, a, b, unit.GetRadius());
}

// Each corner's point is the ground under it, or a point along its ray at the camera's distance times the factor.
CStateGuiPlay::SelectionVolume CStateGuiPlay::BuildSelectionVolume(float x0, float y0, float x1, float y1) const
{
    SelectionVolume none;
    // A rectangle of no width or height would give a zero or infinite aspect and planes of NaN, which let every
    // unit in front through: it holds nothing.
    if (x0 == x1 || y0 == y1)
        return none;
    CGameActor* game = GetGame();
    const CGameCamera* gameCamera = game != nullptr ? game->GetServices().gameCamera : nullptr;
    const CActorCamera* camera = game != nullptr ? game->GetCamera() : nullptr;
    if (gameCamera == nullptr || gameCamera->GetCamera() == nullptr || camera == nullptr)
        return none;
    const CWorld* world = GetCurrentWorld();
    const CLevel* level = world != nullptr ? world->GetLevel() : nullptr;
    // Serves twice: its direction becomes the volume's forward axis, and its length stands in for
    // the ground distance where a corner ray misses the level.
    const Math::LocalVector3 view = Difference(camera->m_target, camera->m_eye);
    const float distance = std::sqrt(Math::Dot(view, view));
    auto pointOf = [&](float sx, float sy, float factor)
    {
        const Math::Ray ray = gameCamera->GetCamera()->ComputePickRay(sx, sy);
        Math::LocalVector3 hit;
        if (level != nullptr && level->PickRay(ray, hit))
            return hit;
        return Sum(ray.origin, Scaled(ray.direction, distance * factor));
    };
    const Math::LocalVector3 centre = pointOf((x0 + x1) * 0.5f, (y0 + y1) * 0.5f, 1.0f);
    // The eye is moved sideways so that the unchanged view direction passes through the middle of
    // the square. For a camera at (0, 0, 10) looking at (0, 10, 0) the view is (0, 10, -10); a
    // centre at (5, 10, 0) puts the eye at (5, 0, 10).
    const Math::LocalVector3 eye = Difference(centre, view);
    const Math::LocalVector3 top = pointOf(x0, y0, 1.5f);
    const Math::LocalVector3 bottom = pointOf(x0, y1, 1.5f);
    const Math::LocalVector3 toTop = Difference(top, eye);
    const Math::LocalVector3 toBottom = Difference(bottom, eye);
    // The two corners share the x0 edge, so the angle between them is the opening over the
    // square's height. Rounding can push the cosine of nearly equal directions just above 1, where
    // acos gives NaN, hence the clamp.
    const float cosine = std::clamp(Math::Dot(Normalised(toTop), Normalised(toBottom)), -1.0f, 1.0f);
    const float angle = std::acos(cosine) * DEGREES_PER_RADIAN;
    const auto screen = GetBackBuffer();
    if (screen.height == 0 || distance <= 0.0f)
        return none;
    // The screen's aspect times that of the square in fractions. On 1600 by 900, a square 0.25
    // wide and 0.5 high gives 1.778 * 0.25 / 0.5 = 0.889, the same as its 400 by 450 pixels. The
    // divisor is not zero, as flat squares were turned away at the start.
    const float aspect = static_cast<float>(screen.width) / static_cast<float>(screen.height) *
                         std::abs(x0 - x1) / std::abs(y0 - y1);
    // The farther of the two corners, but at least 1, so that it does not fall below the near
    // distance of 1 passed below.
    const float farDistance =
        std::max(1.0f, std::max(std::sqrt(Math::Dot(toTop, toTop)), std::sqrt(Math::Dot(toBottom, toBottom))));
    return MakeSelectionVolume(eye, view, angle, aspect, 1.0f, farDistance);
}

// The side planes pass through the eye; a point p (from the eye) is inside the right plane while
// p . right <= tan(half width) p . forward, so its outward normal is right - tan(half width) forward, normalised.
CStateGuiPlay::SelectionVolume CStateGuiPlay::MakeSelectionVolume(const Math::LocalVector3& eye,
    const Math::LocalVector3& forward, float angleDegrees, float aspect, float nearDistance, float farDistance)
{
    SelectionVolume volume;
    const Math::LocalVector3 f = Normalised(forward);
    // The world's up axis is z. A view parallel to it has a zero cross product, which is why the
    // length is tested next.
    Math::LocalVector3 right = Normalised(Math::Cross(f, {0.0f, 0.0f, 1.0f}));
    if (Math::Dot(right, right) == 0.0f)
        right = {1.0f, 0.0f, 0.0f};  // looking straight down: any horizontal side axis
    const Math::LocalVector3 up = Math::Cross(right, f);
    // The angle covers the full height, so each side gets half: 60 degrees give tan 30 = 0.577,
    // and an aspect of 2 makes the half width 1.155.
    const float tanHalfHeight = std::tan(angleDegrees / DEGREES_PER_RADIAN * 0.5f);
    const float tanHalfWidth = tanHalfHeight * aspect;
    // Such input would put NaN or infinity into the planes, and comparisons with NaN are false, so
    // no plane would reject a unit. The volume is returned before it is marked valid.
    if (Math::Dot(f, f) == 0.0f || !std::isfinite(tanHalfHeight) || !std::isfinite(tanHalfWidth) || aspect <= 0.0f)
        return volume;
    volume.eye = eye;
    volume.forward = f;
    // Left, right, top, bottom, all pointing outwards. With a half-width tangent of 1, forward (0,
    // 1, 0) and right (1, 0, 0), the right normal is (0.707, -0.707, 0): the point (1, 2, 0) gives
    // -0.707 and is inside, (3, 2, 0) gives 0.707 and is outside.
    volume.sideNormals[0] = Normalised(Difference(Scaled(right, -1.0f), Scaled(f, tanHalfWidth)));
    volume.sideNormals[1] = Normalised(Difference(right, Scaled(f, tanHalfWidth)));
    volume.sideNormals[2] = Normalised(Difference(up, Scaled(f, tanHalfHeight)));
    volume.sideNormals[3] = Normalised(Difference(Scaled(up, -1.0f), Scaled(f, tanHalfHeight)));
    volume.nearDistance = nearDistance;
    volume.farDistance = farDistance;
    volume.valid = true;
    return volume;
}

bool CStateGuiPlay::IsCapsuleInside(const SelectionVolume& volume, const Math::LocalVector3& a,
    const Math::LocalVector3& b, float radius)
{
    if (!volume.valid)
        return false;
    // The side planes pass through the eye, so with positions taken relative to it each plane test
    // is a single dot product.
    const Math::LocalVector3 ra = Difference(a, volume.eye);
    const Math::LocalVector3 rb = Difference(b, volume.eye);
    // Zero for a unit of no height; the radius then counts in full against every plane.
    const Math::LocalVector3 axis = Normalised(Difference(rb, ra));
    auto effective = [&](const Math::LocalVector3& n)
    {
        const float along = Math::Dot(n, axis);
        // The radius counts in full against a plane along the axis and not at all against one
        // square to it. For a radius of 0.5 and a dot product of 0.6 it is 0.5 * 0.8 = 0.4. The
        // max keeps rounding from putting a negative number under the root.
        return radius * std::sqrt(std::max(0.0f, 1.0f - along * along));
    };
    // Near, then far: depth never limits a capsule in front of the eye.
    const float nearRadius = effective(volume.forward);
    const float za = Math::Dot(ra, volume.forward);
    const float zb = Math::Dot(rb, volume.forward);
    // With a near distance of 1 and a radius of 0.5, both ends must lie 1.5 or more behind the eye
    // to be turned away.
    if (za <= -(volume.nearDistance + nearRadius) && zb <= -(volume.nearDistance + nearRadius))
        return false;
    if (za < nearRadius - volume.farDistance && zb < nearRadius - volume.farDistance)
        return false;
    for (const Math::LocalVector3& n : volume.sideNormals)
    {
        const float reach = effective(n);
        // Rejected only if both ends are beyond the same plane, so a unit partly in the square
        // counts as selected. One whose ends lie beyond different planes is kept as well.
        if (Math::Dot(n, ra) >= reach && Math::Dot(n, rb) >= reach)
            return false;
    }
    return true;
}

bool IsGuiPlayStateCurrent(const CFSM& guiMachine)
{
    return guiMachine.IsCurrentKind(CStateGui::KIND_PLAY);
}

CStateGui* NewPlayScreen(CGameActor&, CStateGamePlay&)
{
    // Without a battle the screen is still made, with no local warband, which the constructor
    // allows.
    const CActorBattle* battle = GetCurrentBattle();
    return new CStateGuiPlay(battle != nullptr ? battle->GetLocalWarband() : nullptr);
}
