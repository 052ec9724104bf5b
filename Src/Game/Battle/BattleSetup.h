#pragma once  // Src/Game/Battle/BattleSetup.h
#include <memory>
#include <string>

class CActorBattle;
class CWorld;
class GameDesignData;
struct BattleInit;

// The layout path of the init's map: the world's asset root, the map's level name and ".layout.xml"; empty
// without a map or level name.
std::string GetBattleLevelPath(const CWorld& world, const BattleInit& init);

// The loading half of a battle's set-up: loads the map's level into the world (CWorld::LoadLevel; a map without a
// level, or whose layout is missing, leaves the world's empty level) and builds the level tree. False (one log
// line, the world untouched) while a battle is current: it stands on the level the load would delete. Main thread.
bool LoadBattleLevel(CWorld& world, const BattleInit& init);
// The building half: a battle on the world's level and asset root, initialised from the init, whose effects take
// their instances from the world's effect pool; it is the current battle while it lives. None (one log line) while
// another battle is current or when the battle's Init refuses the init (that battle is deleted). Main thread.
std::unique_ptr<CActorBattle> BuildBattleOnLevel(CWorld& world, const BattleInit& init, const GameDesignData* design);

// Both halves, as the loading state does them: loads the map's level into the world (CWorld::LoadLevel; a
// map without a level, or whose layout is missing, leaves the world's empty level), builds the level tree, then
// makes a battle on the world's level and asset root and initialises it from the init. The battle is the current
// battle while it lives. None (one log line, the world untouched) while another battle is current: it stands on
// the level the load would delete. Main thread.
std::unique_ptr<CActorBattle> SetUpBattle(CWorld& world, const BattleInit& init, const GameDesignData* design);
