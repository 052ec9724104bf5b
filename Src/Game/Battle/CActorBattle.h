#pragma once  // Src/Game/Battle/CActorBattle.h
#include "Battle/BattleInit.h"
#include "Battle/CActorArea.h"
#include "Battle/CTurnCommandBuffer.h"

#include "Common/Containers/CList.h"
#include "Events/EventSubjects.h"
#include "StateMachine/CActor.h"
#include "World/ILevelBattleObjects.h"

#include <array>
#include <map>
#include <string>
#include <cstdint>
#include <memory>
#include <vector>

class CActorActivable;
class CActorController;
class CActorControlPoint;
class CActorCover;
class CActorScenarioCheckPoint;
class CActorSkillArea;
class CActorTotem;
class CActorTrap;
class CActorUnit;
class CActorWarband;
class DataSheet_Map;
class DataSheet_Skill;
class CActorFxManager;
class CActorKinematic;
class CActorProjectileManager;
class CCrowd;
class GameDesignData;
class CAnimTimingTable;
class IBattleLevel;
class IBattleNetwork;
class ICommandUnit;
class IScenarioNode;
class IUnitGoneListener;
namespace DataSheetSerializer
{
class ISerializer;
}

// The running battle: its two warbands, the lockstep turn scheduler that files and executes every command at a
// turn boundary, the battle's own command buffer (turn-delay changes, pauses), the pause flags and the flow
// flags the fight state keeps. At most one exists; it registers itself as the current battle while it lives.
// Its objects (skill areas, totems, traps, covers, control points, activables, projectiles, effects, the crowd,
// the cut scene) join as they are built. Main thread only.
class CActorBattle : public CActor, public IEventBattle, public ILevelBattleObjects
{
public:
    static constexpr std::int32_t MAX_WARBANDS = 2;
    // Capacities of the battle's object lists.
    static constexpr std::size_t MAX_CONTROL_POINTS = 128;
    static constexpr std::size_t MAX_COVERS = 128;
    static constexpr std::size_t MAX_CHECK_POINTS = 128;
    static constexpr std::int32_t INITIAL_TURN_DELAY = 4;  // steps per turn after Init (200 ms)
    static constexpr float CROWD_MAX_AGENT_RADIUS = 1.5f;
    static constexpr std::int32_t MIN_TURN_DELAY = 1;
    static constexpr std::int32_t MAX_TURN_DELAY = 15;
    // Boundaries between two early or late samples, and samples that make a delay change.
    static constexpr std::int32_t SAMPLE_BOUNDARIES = 10;
    static constexpr std::int32_t SAMPLES_TO_ADAPT = 10;
    // The player index of commands made here while no network game runs.
    static constexpr std::int32_t LOCAL_PLAYER_INDEX = 2;
    static constexpr const char* REPLAY_BASE_NAME = "LastDesyncReplay";
    static constexpr std::uint32_t MAX_SKILL_AREAS = 128;
    static constexpr std::uint32_t MAX_TOTEMS = 128;
    static constexpr std::uint32_t MAX_TRAPS = 128;
    // The damage that ends a totem whose lifetime has run out.
    static constexpr float TOTEM_END_DAMAGE = 100000.0f;
    static constexpr std::uint32_t MAX_ACTIVABLES = 128;

    // Takes the game design data (none makes Init refuse) and becomes the current battle.
    explicit CActorBattle(const GameDesignData* design);
    // Ends the level's battle (its battle-end pass), releases both warbands, then deletes them; deletes the battle
    // command buffer's commands, and stops being the current battle.
    ~CActorBattle() override;

    // What the warbands stand on and read, given before Init; the battle does not own them. Without a level the
    // battle is fought on the empty level (no node, height IBattleLevel::NO_GROUND_HEIGHT, nothing hides
    // anything); a scenario node makes the battle a scenario battle, and without one Init takes the level's.
    void SetLevel(IBattleLevel* level) { m_level = level; }
    void SetScenarioNode(IScenarioNode* scenario) { m_scenario = scenario; }
    // The folder holding "Data/" for the skins' animation timing ("" for the working folder).
    void SetAssetRoot(std::string root) { m_assetRoot = std::move(root); }
    // The animation timing of a skin, read on the first ask (synchronously, on the main thread, as every peer
    // does) and kept for the battle; a skin whose file cannot be read gets an empty table, logged once.
    const CAnimTimingTable& GetAnimTimings(const char* model);
    // The level given before Init, or none.
    IBattleLevel* GetLevel() const { return m_level; }
    // The crowd that moves the units, made by Init; null before. Its agents exist only on a level with a
    // navigation mesh.
    CCrowd* GetCrowd() const { return m_crowd.get(); }
    // The flying projectiles, made by Init; null before.
    CActorProjectileManager* GetProjectileManager() const { return m_projectiles.get(); }
    // The visual effects on actors; made at Init.
    CActorFxManager* GetFxManager() const { return m_fx.get(); }
    // The cut scenes' actor; made at Init, null before.
    CActorKinematic* GetKinematic() const { return m_kinematic.get(); }
    IScenarioNode* GetScenarioNode() const { return m_scenario; }

    // Takes the level's scenario node when none was given, builds the warbands, resets the turn state and flags,
    // makes a cover of every cover-zone node, runs the level's battle-start pass (the nodes make the control
    // points; the scenario gives its bandages), restores a saved game when asked, and works out a scenario's
    // experience shares. False (one log line, nothing built) without game
    // design data. False (the entry skipped, one log line) for an entry whose warband index is not 0 or 1, or whose
    // controller type is outside 0..3; the battle still runs with the other entries, and the turn loops skip a
    // warband without a controller.
    bool Init(const BattleInit& init);

    // One fixed step: the state machine's step, then the turn scheduler; when it lets the step run and the
    // battle is not paused, the current state's TurnStep. The step count grows whenever the step runs. True.
    bool Step(const Common::Dt& dt) override;
    // The frame update of the current state, the projectiles and effects, then the level music: while the
    // exploration flag differs from the music heard, the exploration or fight track is asked for. True.
    bool Update(const Common::Dt& dt) override;
    // Whether the music heard is the exploration track (false until the first switch).
    bool IsExplorationMusic() const { return m_explorationMusic; }

    // The user's pause, or with system the pause of the system channel (a pause command, a desync).
    void SetPause(bool value, bool system);
    bool IsPaused() const { return m_userPause || m_systemPause; }
    bool IsUserPaused() const { return m_userPause; }
    bool IsSystemPaused() const { return m_systemPause; }

    // The scheduler, run once per step after the steps in turn grew: true lets the step run, false stalls it.
    bool UpdateNetTurn();
    // Adds delta steps to the turn length when the result stays in 1..15 (one debug line); clears the late and
    // early counts in any case.
    void ChangeNetTurnDelay(std::int8_t delta);
    // Writes "<user folder>/LastDesyncReplay.rep": a 292-byte header (level name, two version texts, running
    // seconds), then the dumps of the battle buffer and both controllers' buffers, each as an int32 length and
    // its bytes. Nothing (one log line) without a user folder or when the file cannot be written.
    void DumpDesyncReplay() const;
    // The replay file's bytes, as DumpDesyncReplay writes them.
    std::vector<std::uint8_t> BuildDesyncReplay() const;

    // A checksum of what both peers must agree on each turn: the step count, the turn state, the bytes of every
    // command buffer, each warband's victory points and bandages, every unit's position, orientation, resources
    // and battle condition, the control points, the victory-point clock, the check points' states and who is
    // under cover; while a cut scene plays, its clock, its tracks' places and the units it spawned.
    std::uint32_t ComputeSyncChecksum() const;

    // The scenario block of a saved game: warband 0's bandages, the check points and their states. The reader
    // adds the stored bandages and gives the first stored states to the check points (SetState), reading past
    // those beyond the battle's.
    void SaveScenarioState(DataSheetSerializer::ISerializer& serializer) const;
    void LoadScenarioState(DataSheetSerializer::ISerializer& serializer);

    // The control point whose id (its level node's ID) is the id, the last one when several are; none when no
    // point has it.
    CActorControlPoint* FindControlPoint(std::uint32_t id) const;
    // Whether a unit may start using the object: for a control point, one of that id that is not busy; for an
    // activable, one of that id that is enabled and not being worked.
    bool CanUseObject(std::uint32_t id, bool controlPoint) const;
    std::size_t NumControlPoints() const { return m_controlPoints.size(); }
    CActorControlPoint* GetControlPoint(std::size_t position) const { return m_controlPoints[position].get(); }
    std::size_t NumCheckPoints() const { return m_checkPoints.size(); }
    CActorScenarioCheckPoint* GetCheckPoint(std::size_t position) const { return m_checkPoints[position].get(); }
    // The check points still not passed.
    std::int32_t CountCheckPointsNotPassed() const;
    std::size_t NumCovers() const { return m_covers.size(); }
    CActorCover* GetCover(std::size_t position) const { return m_covers[position].get(); }

    // The per-object steps the fight state runs, and its frame update of the warbands.
    // Every control point's step, then the victory-point award: each time the clock reaches "VictoryPointTick"
    // (tested before it grows), the side holding more captured points receives the "VictoryPointsArray" entry of
    // its lead less one; no lead stops the clock at 0. A lead past the array awards nothing (logged once).
    void UpdateVictoryPoints(const Common::Dt& dt);
    // Over the captured points: how many more one side holds than the other, and that side (-1 for no lead).
    std::int32_t CountControlPointLead(std::int32_t& leadingSide) const;
    void UpdateCovers(const Common::Dt& dt);
    // Only out of fight (exploration): every check point's step.
    void UpdateCheckPoints(const Common::Dt& dt);
    void UpdateWarbandsFrame(const Common::Dt& dt);
    float GetVictoryPointTimerMs() const { return m_victoryPointTimerMs; }

    // ILevelBattleObjects: the nodes' battle-start hooks. A control point past the list's capacity is not made
    // (logged).
    void MakeControlPoint(const CLevelNodeControlPoint& node) override;
    void MakeCheckPoint(const CLevelNodeScenarioCheckPoint& node) override;
    bool IsRestoringFromSave() const override { return m_restoredFromSave; }
    void GiveBandagesToWarbands(std::uint32_t bandages) override;
    // Through the context's script manager; nothing without one. The level file's path is cut to 127
    // characters.
    void RunScenarioScripts(const char* scenarioFile) override;

    // The chest reward: by the chance "ImageUnlockChance", unlocks one of the gallery's locked images and posts
    // an achievement event. Draws from the runtime's generator, never the battle's.
    void UnlockRandomGalleryImage();

    // Warband by index; none for an index outside 0..1 or an absent warband.
    CActorWarband* GetWarband(std::int32_t index) const;
    std::int32_t GetWarbandCount() const { return m_warbandCount; }
    // The warband at the player index in a network game, warband 0 otherwise; none when it is absent.
    CActorWarband* GetLocalWarband() const;
    // The first of the two sides without a single unit (an absent warband counts as one), or -1 when both have
    // units. A battle that ends with such a side was never fought: nobody has won it.
    std::int32_t FindSideWithoutUnits() const;
    // The unit at that position of the warband's list of all its units, or none (no such warband, a position
    // past the list, an empty slot).
    ICommandUnit* FindUnit(std::int32_t warband, std::uint32_t position) const;
    // The battle is in its fight state: orders are taken (scripted units take them in any state).
    bool IsFighting() const;

    void SetDifficulty(std::int32_t difficulty) { m_difficulty = difficulty; }
    std::int32_t GetDifficulty() const { return m_difficulty; }
    const GameDesignData* GetGameDesignData() const { return m_design; }
    CTurnCommandBuffer& GetCommandBuffer() { return m_commandBuffer; }
    const CTurnCommandBuffer& GetCommandBuffer() const { return m_commandBuffer; }

    // True until Init has looked for a scenario node.
    bool IsScenarioBattle() const { return m_scenarioBattle; }
    // The map record of the set-up Init was given [opt]; its achievement key is unlocked when a scenario is won.
    const DataSheet_Map* GetMap() const { return m_map; }
    // A warband is driven by a network peer: statistics are left alone.
    bool IsNetworkBattle() const { return m_networkBattle; }
    float GetXpPerUnitWeight() const { return m_xpPerUnitWeight; }
    float GetXpPerCheckPoint() const { return m_xpPerCheckPoint; }
    bool DoNonPlayingUnitsGainXp() const { return m_nonPlayingGainXp; }
    bool IsRestoredFromSave() const { return m_restoredFromSave; }
    // Out of fight: no warband is fighting (saving is allowed); written by the fight state.
    bool IsSaveAllowed() const { return m_exploration; }
    // The exploration flag as the caster's own skill-use state reads it: at the warbands' last snapshot every
    // active unit was free, the caster but for its running skill order and that order's target.
    bool IsExplorationButForCaster(const CActorUnit& caster) const;
    void SetExploration(bool value) { m_exploration = value; }
    // Out of fight for the regeneration delay; cleared when a fight starts.
    bool IsExplorationSettled() const { return m_explorationSettled; }
    void SetExplorationSettled(bool value) { m_explorationSettled = value; }

    // The turn state.
    std::int32_t GetTurnNumber() const { return m_turnNumber; }
    std::int32_t GetNetTurnDelay() const { return m_netTurnDelay; }
    std::int32_t GetStepsInTurn() const { return m_stepsInTurn; }
    std::int32_t GetBoundaryCount() const { return m_boundaryCount; }
    std::int32_t GetLateCount() const { return m_lateCount; }
    std::int32_t GetEarlyCount() const { return m_earlyCount; }
    std::int32_t GetStepCount() const { return m_stepCount; }

    // The candidates of an area's shape, appended to the list (what does not fit is dropped): every active unit
    // of every warband it contains, once each; every trap and every totem whose position it contains.
    void CollectUnitsInArea(CActorArea::UnitList& list, const CArea& area) const;
    void CollectTrapsInArea(CActorArea::TrapList& list, const CArea& area) const;
    void CollectTotemsInArea(CActorArea::TotemList& list, const CArea& area) const;

    // The battle's skill areas, totems and traps, each list of at most 128. The skill areas and traps are owned;
    // totems belong to their warband. Adding to a full list refuses (one log line): ask HasRoomFor* before making
    // the object, since a skill area acts as it is made.
    bool HasRoomForSkillArea() const { return m_skillAreas.Count() < MAX_SKILL_AREAS; }
    bool HasRoomForTotem() const { return m_totems.Count() < MAX_TOTEMS; }
    bool HasRoomForTrap() const { return m_traps.Count() < MAX_TRAPS; }
    // False (the area deleted) when the list is full.
    bool AddSkillArea(std::unique_ptr<CActorSkillArea> area);
    bool AddTotem(CActorTotem* totem);
    bool AddTrap(std::unique_ptr<CActorTrap> trap);
    std::uint32_t GetSkillAreaCount() const { return m_skillAreas.Count(); }
    CActorSkillArea* GetSkillArea(std::uint32_t position) const { return m_skillAreas.At(position); }
    std::uint32_t GetTotemCount() const { return m_totems.Count(); }
    CActorTotem* GetTotem(std::uint32_t position) const { return m_totems.At(position); }
    std::uint32_t GetTrapCount() const { return m_traps.Count(); }
    CActorTrap* GetTrap(std::uint32_t position) const { return m_traps.At(position); }
    // Deletes and unlists every skill area of that caster and skill. While the skill areas are being stepped the
    // areas are only marked, and go once the area being stepped has returned.
    void RemoveSkillAreasOf(const CActorUnit* caster, const DataSheet_Skill* skill);

    // The per-object steps, in the fight state's order. Skill areas: finished (or marked) ones deleted, the others
    // stepped. Totems: an expired one takes TOTEM_END_DAMAGE and leaves the list; the others age (their warband
    // steps them). Traps: finished ones deleted, the others stepped.
    void UpdateSkillAreas(const Common::Dt& dt);
    void UpdateTotems(const Common::Dt& dt);
    void UpdateTraps(const Common::Dt& dt);

    // A unit is about to be deleted: every area (skill areas, traps, check points, any other), control point and
    // cover lets go of it, and a totem leaves the totem list.
    void ForgetUnit(const CActorUnit* gone);
    // The one listener ForgetUnit tells last [opt: null for none]; not owned, it clears itself before it goes.
    void SetUnitGoneListener(IUnitGoneListener* listener) { m_unitGoneListener = listener; }
    IUnitGoneListener* GetUnitGoneListener() const { return m_unitGoneListener; }
    // Every area made for this battle is known to it while both live, so that deleted units and traps leave its
    // lists; an area that outlives the battle is told and finds no candidates from then on. CActorArea calls them.
    void RegisterArea(CActorArea* area);
    void UnregisterArea(CActorArea* area);

    // Activables: listed by their Init, owned, stepped by the fight state, deleted with the battle. Adding gives the
    // id (the place in the list); NO_ID (nothing listed) when the list is full.
    std::int32_t AddActivable(CActorActivable* activable);
    std::uint32_t NumActivables() const { return m_activables.Count(); }
    // [Limit: index < NumActivables()]
    CActorActivable* GetActivable(std::uint32_t index) const { return m_activables.At(index); }
    // The first activable with that id, or none.
    CActorActivable* FindActivable(std::int32_t id) const;
    // Every activable's fixed step, in list order.
    void UpdateActivables(const Common::Dt& dt);
    // Every activable's frame update.
    void UpdateActivablesFrame(const Common::Dt& dt);

    // IEventBattle.
    std::int32_t GetEventStepCount() const override { return m_stepCount; }
    const IEventControlPoint* FindEventControlPoint(std::int32_t id) const override;

private:
    void UpdateMusic();
    // Hands a local controller's list of the turn to the network.
    void SendControllerTurn(IBattleNetwork& network, const CActorController& controller, std::int32_t warband,
        std::int32_t turn) const;
    // Init's covers: one for every cover-zone node of the level.
    void MakeCovers();

    std::array<std::unique_ptr<CActorWarband>, MAX_WARBANDS> m_warbands;
    std::int32_t m_warbandCount = 0;
    bool m_scenarioBattle = true;
    bool m_networkBattle = false;
    const DataSheet_Map* m_map = nullptr;
    IBattleLevel* m_level = nullptr;
    std::unique_ptr<CCrowd> m_crowd;
    std::unique_ptr<CActorProjectileManager> m_projectiles;
    std::unique_ptr<CActorFxManager> m_fx;
    std::unique_ptr<CActorKinematic> m_kinematic;
    std::vector<std::unique_ptr<CActorControlPoint>> m_controlPoints;
    std::vector<std::unique_ptr<CActorCover>> m_covers;
    std::vector<std::unique_ptr<CActorScenarioCheckPoint>> m_checkPoints;
    bool m_leadPastArrayLogged = false;
    IScenarioNode* m_scenario = nullptr;
    std::string m_assetRoot;
    std::map<std::string, std::unique_ptr<CAnimTimingTable>> m_animTimings;
    const GameDesignData* m_design = nullptr;

    std::int32_t m_turnNumber = 0;
    std::int32_t m_netTurnDelay = INITIAL_TURN_DELAY;
    std::int32_t m_stepsInTurn = 0;
    std::int32_t m_boundaryCount = 0;
    std::int32_t m_lateCount = 0;
    std::int32_t m_earlyCount = 0;
    std::int32_t m_stepCount = 0;
    bool m_userPause = false;
    bool m_systemPause = false;
    CTurnCommandBuffer m_commandBuffer;

    float m_victoryPointTickMs = 0.0f;
    float m_victoryPointTimerMs = 0.0f;
    float m_xpPerUnitWeight = 0.0f;
    float m_xpPerCheckPoint = 0.0f;
    bool m_nonPlayingGainXp = true;
    std::int32_t m_difficulty = 0;
    bool m_restoredFromSave = false;
    bool m_exploration = false;
    bool m_explorationMusic = false;
    bool m_explorationSettled = true;
    CList<CActorActivable*, MAX_ACTIVABLES> m_activables;  // owned
    bool m_missingControllerLogged = false;  // the turn loops log a warband without a controller once
    CList<CActorSkillArea*, MAX_SKILL_AREAS> m_skillAreas;  // owned
    CList<CActorTotem*, MAX_TOTEMS> m_totems;
    CList<CActorTrap*, MAX_TRAPS> m_traps;  // owned
    bool m_updatingSkillAreas = false;
    IUnitGoneListener* m_unitGoneListener = nullptr;
    std::vector<CActorArea*> m_areas;  // every live area of the battle, in the order they were made
    void DeleteTrapAt(std::uint32_t position);
    void DeleteBattleObjects();
    void AppendBattleObjects(std::vector<std::uint8_t>& bytes) const;
    mutable std::vector<std::uint8_t> m_checksumBytes;  // ComputeSyncChecksum's bytes, reused every turn
};
