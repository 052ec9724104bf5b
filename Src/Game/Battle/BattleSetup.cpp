#include "Battle/BattleSetup.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleInit.h"
#include "Battle/CActorBattle.h"

#include "Common/DebugOutput.h"
#include "Database/DataSheet_Map.h"
#include "World/CLevel.h"
#include "World/CWorld.h"

std::string GetBattleLevelPath(const CWorld& world, const BattleInit& init)
{
    if (init.map == nullptr || init.map->m_levelName.get() == nullptr || init.map->m_levelName.get()[0] == '\0')
        return {};
    return world.GetAssetRoot() + init.map->m_levelName.get() + ".layout.xml";
}

std::unique_ptr<CActorBattle> SetUpBattle(CWorld& world, const BattleInit& init, const GameDesignData* design)
{
    // The running battle stands on the world's level, which loading the next one deletes.
    if (GetCurrentBattle() != nullptr)
    {
        Common::DebugPrint("SetUpBattle: a battle is still running; no new battle is set up\n");
        return nullptr;
    }
    world.LoadLevel(GetBattleLevelPath(world, init));
    CLevel* level = world.GetLevel();
    if (level != nullptr)
        level->BuildLevelTree();
    auto battle = std::make_unique<CActorBattle>(design);
    battle->SetLevel(level);
    battle->SetAssetRoot(world.GetAssetRoot());  // the units' animation timings come from the same data
    battle->Init(init);
    return battle;
}
