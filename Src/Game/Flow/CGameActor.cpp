/*
 * Steps the game state machine, then the camera, GUI and fog, and ends each fixed step by acting
 * on a waiting battle request. RequestBattleStart and RequestLoad only record what is wanted in
 * m_battleStartRequested, m_setUp and m_pendingSave; StartRequestedBattle does the work once the
 * machine is idle. From there a battle is built on the loaded level, a level load is requested, or
 * a saved campaign goes back to its briefing. AdoptBattle is the second way in, for a battle built
 * elsewhere. The renderer's workers are flushed before m_battle is released.
 */
#include "Flow/CGameActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorControllerManager.h"
#include "Battle/CFowInfoHolderManager.h"
#include "Battle/CStateBattle.h"
#include "Common/DebugOutput.h"
#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveGame.h"
#include "Database/DataSheet_Map.h"
#include "Database/SaveGameRecords.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGameEndGame.h"
#include "Flow/CStateGameLoading.h"
#include "Flow/CStateGameMainMenu.h"
#include "World/CFowInfo.h"
#include "World/CLevel.h"
#include "World/CWorld.h"

#include <cstdio>
#include <cstring>

CGameActor::CGameActor(Services services) : m_services(std::move(services))
{
    // GetSetUp() has a usable difficulty before a save, a battle or SetDifficulty supplies one.
    m_setUp.difficulty = CSaveGame::DEFAULT_DIFFICULTY;
}

CGameActor::~CGameActor()
{
    // Plain member destruction would drop the battle without flushing the renderer and without
    // leaving the game state first, so Clear runs while the members are still alive.
    Clear();
}

bool CGameActor::Init()
{
    // The camera, GUI and controllers are created before the first state, so the getters already
    // return them when that state is entered.
    m_camera = std::make_unique<CActorCamera>(m_services.cameraHooks);
    m_camera->Init();
    m_gui = std::make_unique<CActorGui>(m_services.gui);
    m_gui->SetGameActor(this);
    m_gui->Init();
    m_controllers = std::make_unique<CActorControllerManager>();
    m_controllers->Init();
    if (m_services.editor)
    {
        auto* editor = new CStateGameEditor();
        // A refused push leaves the state with the caller, which has to delete it.
        if (!PushState(editor))
            delete editor;
    }
    else
        ChangeStateOrDelete(*this, new CStateGameMainMenu(1));
    // Created after the first state: until this line GetFowManager() returns null.
    m_fow = std::make_unique<CFowInfoHolderManager>();
    return true;
}

bool CGameActor::Step(const Common::Dt& dt)
{
    // The state runs first, so a battle start it requests here is already seen by the test at the
    // end of the same step.
    CFSM::Step(dt);
    if (m_camera)
        m_camera->Step(dt);
    if (m_gui)
        m_gui->Step(dt);
    // A finished battle stays in m_battle, so its finished state is seen again at later steps. The
    // KIND_END_GAME test keeps those steps from replacing the end-game state with a new one.
    if (m_battle)
    {
        if (m_fow)
            m_fow->Step(dt);
        // Every battle is a local one until network play drives the game flow.
        if (dynamic_cast<const CStateBattleFinished*>(m_battle->GetCurrentState()) != nullptr &&
            !IsCurrentKind(CStateGame::KIND_END_GAME))
            ChangeStateOrDelete(*this, new CStateGameEndGame(m_battle->GetDifficulty()));
    }
    else if (m_services.world != nullptr)
        m_services.world->GetFowInfo().SetCircles({});
    // Kept last because it may delete m_battle, which the fog and end-of-game code above still
    // use.
    if (m_battleStartRequested)
        StartRequestedBattle();
    return true;
}

void CGameActor::StartRequestedBattle()
{
    // With a play state current, one step asks for the idle state and returns with the flag still
    // set; a later step that finds idle current passes this test and goes on to replace the
    // battle.
    if (!IsCurrentKind(CStateGame::KIND_IDLE))
    {
        ChangeStateToIdle(*this);
        return;  // the request stays: the battle is rebuilt once the idle state is current
    }
    // Cleared before the attempt, so a battle that cannot be built is tried and logged once per
    // request, not at every step.
    m_battleStartRequested = false;
    m_pvpRoundPending = false;
    // The old battle goes before anything new is set up: RequestLevelLoad does nothing while
    // m_battle is set, and BuildBattle refuses while another battle is current.
    FlushRenderer(m_battle != nullptr);
    m_battle.reset();

    // No pending save means a fresh battle from m_setUp; a save made in battle is restored. Only a
    // save made between battles skips this block.
    if (m_pendingSave == nullptr || m_pendingSave->IsInBattle())
    {
        if (m_pendingSave != nullptr)
        {
            const std::string wanted =
                m_services.world != nullptr ? GetBattleLevelPath(*m_services.world, m_setUp) : std::string();
            // A restored battle must stand on its own level. An unknown map, a missing world or an
            // empty path counts as a different level, so the request goes through the loading
            // state.
            const bool onLoadedLevel = m_setUp.map != nullptr && m_services.world != nullptr && !wanted.empty() &&
                                       wanted == m_services.world->GetLevelPath();
            if (!onLoadedLevel)
            {
                // m_pendingSave and restoreFromSave are left as they are, so the set-up handed to
                // the loading state still describes a restore.
                RequestLevelLoad(m_setUp, false);
                return;
            }
        }
        if (BuildBattle() && !IsPlayStateCurrent(*this))
            ChangeStateToGamePlay(*this);
        return;
    }
    // Saved between two battles of a campaign: the briefing of the saved map, at the saved difficulty. The
    // official warband was restored when the save was opened.
    const DataSheet_Map* map =
        m_services.sheets != nullptr ? m_services.sheets->GetOrLoadMap(m_pendingSave->GetMapName().c_str()) : nullptr;
    if (map == nullptr)
    {
        Common::DebugPrint("CGameActor: \"%s\" names the map \"%s\", which the data does not hold\n",
                           m_pendingSave->GetSaveName().c_str(), m_pendingSave->GetMapName().c_str());
        return;
    }
    ChangeStateOrDelete(*this, new CStateGameCampaignScenario(map, m_setUp.difficulty));
}

bool CGameActor::BuildBattle()
{
    if (m_services.sheets == nullptr || GetCurrentBattle() != nullptr)
    {
        Common::DebugPrint("CGameActor: no battle is built (%s)\n",
                           m_services.sheets == nullptr ? "no data sheets" : "another battle is running");
        return false;
    }
    CLevel* level = m_services.world != nullptr ? m_services.world->GetLevel() : nullptr;
    // The tree is built on the first battle that finds none. A level that already has one skips
    // both calls, so the light quality is not applied again here.
    if (level != nullptr && level->GetLevelTree() == nullptr)
    {
        level->BuildLevelTree();
        level->ApplyLightQuality(static_cast<std::uint32_t>(CGameConfig::Get().m_video.lightQuality));
    }
    // savedGame is a plain pointer into m_pendingSave, so it is taken afresh from the owner just
    // before the battle reads it.
    m_setUp.savedGame = m_setUp.restoreFromSave ? m_pendingSave.get() : nullptr;
    std::unique_ptr<CActorBattle> battle;
    if (m_services.world != nullptr)
        battle = BuildBattleOnLevel(*m_services.world, m_setUp, m_services.sheets->GetGameDesignData());
    else
    {
        // Without a world the battle is initialised from the set-up alone; a refused Init ends in
        // the same failure branch as a null result from BuildBattleOnLevel.
        battle = std::make_unique<CActorBattle>(m_services.sheets->GetGameDesignData());
        if (!battle->Init(m_setUp))
            battle.reset();
    }
    if (battle == nullptr)
    {
        Common::DebugPrint("CGameActor: no battle was built; the game stays idle\n");
        return false;
    }
    // The restore may have set the saved difficulty, which the set-up keeps too.
    m_setUp.difficulty = battle->GetDifficulty();
    // The fight is pushed while the local pointer still owns the battle, so GetBattle() is null
    // during this call. Moving the unique_ptr afterwards does not move the battle itself, and
    // references to it stay valid.
    PushBattleFight(*battle);
    m_battle = std::move(battle);
    return true;
}

bool CGameActor::Update(const Common::Dt& dt)
{
    CActor::Update(dt);
    if (m_camera)
        m_camera->Update(dt);
    if (m_gui)
        m_gui->Update(dt);
    return true;
}

void CGameActor::FlushRenderer(bool needed)
{
    // Work posted for the battle's models may still point into it.
    CRenderer* renderer = GetCurrentRenderer();
    if (needed && renderer != nullptr)
        renderer->FlushWorkers();
}

void CGameActor::Clear()
{
    // The state is left while the GUI, battle and camera still exist. The GUI goes before the
    // battle because a play screen is constructed with a warband of that battle.
    ReturnToPreviousState();
    m_gui.reset();
    FlushRenderer(true);
    m_battle.reset();
    m_pvpRoundPending = false;
    m_camera.reset();
    m_controllers.reset();
    m_fow.reset();
    m_pendingSave.reset();
    CFSM::Clear();
}

void CGameActor::RequestLevelLoad(const BattleInit& init, bool flag)
{
    if (m_battle != nullptr || IsCurrentKind(CStateGame::KIND_LOADING))
        return;
    ChangeStateOrDelete(*this, new CStateGameLoading(init, flag));
    // StartRequestedBattle passes m_setUp itself, in which case there is nothing to copy.
    if (&init != &m_setUp)
        m_setUp = init;
    m_pvpRoundPending = false;
}

void CGameActor::AdoptBattle(std::unique_ptr<CActorBattle> battle)
{
    if (battle == nullptr)
        return;
    // The parameter owns the battle, so returning from this branch deletes the refused one and
    // leaves the running one untouched.
    if (m_battle != nullptr)
    {
        Common::DebugPrint("CGameActor: a battle exists already; the new one is deleted\n");
        return;
    }
    // Building may have restored a saved difficulty; the set-up has to follow, since
    // GetSetUp().difficulty is what gets reported for saving.
    m_setUp.difficulty = battle->GetDifficulty();
    m_battle = std::move(battle);
}

void CGameActor::DeleteBattle()
{
    FlushRenderer(true);
    // m_setUp and m_pendingSave survive, so a later request can still build from them.
    m_battle.reset();
    m_pvpRoundPending = false;
}

bool CGameActor::IsLoadingFinished() const
{
    if (m_services.loadingFinished)
        return m_services.loadingFinished();
    const CRenderer* renderer = GetCurrentRenderer();
    return renderer == nullptr || renderer->IsLoadingFinished();
}

void CGameActor::RequestBattleStart()
{
    m_battleStartRequested = true;
    // Both restore fields are reset along with the save, otherwise savedGame would point to a
    // deleted object.
    m_setUp.restoreFromSave = false;
    m_setUp.savedGame = nullptr;
    m_pendingSave.reset();
}

void CGameActor::RequestLoad(std::unique_ptr<CSaveGame> save)
{
    // A null save changes nothing; an earlier request and its save stay pending.
    if (save == nullptr)
        return;
    m_battleStartRequested = true;
    BattleInit init;
    // Fixed line-up for a loaded game: warband 0 is the human's official warband with units 0 to 3
    // selected, warband 1 is the AI's.
    init.warbandCount = 2;
    init.warbands[0].Set(0, ControllerType::Human, SaveGameRecords::OFFICIAL_WARBAND);
    init.warbands[0].selectedUnits = {0, 1, 2, 3};
    init.warbands[1].index = 1;
    init.warbands[1].controllerType = static_cast<std::int32_t>(ControllerType::AI);
    init.difficulty = save->GetDifficulty();
    init.campaignMap = save->IsCampaignMap();
    if (m_services.sheets != nullptr)
    {
        // The map stays null without data sheets, and nextMap stays null when the save names none.
        init.map = m_services.sheets->GetOrLoadMap(save->GetMapName().c_str());
        if (!save->GetNextMapName().empty())
            init.nextMap = m_services.sheets->GetOrLoadMap(save->GetNextMapName().c_str());
    }
    m_pendingSave.reset();
    m_setUp = init;
    m_setUp.restoreFromSave = true;
    // The save's fields are read above because this move empties the parameter; savedGame is
    // therefore taken from m_pendingSave.
    m_pendingSave = std::move(save);
    m_setUp.savedGame = m_pendingSave.get();
}

void CGameActor::SetDifficulty(std::int32_t difficulty)
{
    // Both copies are written: the set-up serves the next battle, the battle's own value the
    // running one.
    m_setUp.difficulty = difficulty;
    if (m_battle)
        m_battle->SetDifficulty(difficulty);
}
