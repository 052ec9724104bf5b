#include "Battle/BattleSetup.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleInit.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorFxManager.h"

#include "Common/DebugOutput.h"
#include "Database/DataSheet_Map.h"
#include "World/CFxLayoutPool.h"
#include "World/CLevel.h"
#include "World/CWorld.h"

std::string GetBattleLevelPath(const CWorld& world, const BattleInit& init)
{
    if (init.map == nullptr || init.map->m_levelName.get() == nullptr || init.map->m_levelName.get()[0] == '\0')
        return {};
    return world.GetAssetRoot() + init.map->m_levelName.get() + ".layout.xml";
}

bool LoadBattleLevel(CWorld& world, const BattleInit& init)
{
    // The running battle stands on the world's level, which loading the next one deletes.
    if (GetCurrentBattle() != nullptr)
    {
        Common::DebugPrint("SetUpBattle: a battle is still running; no new battle is set up\n");
        return false;
    }
    world.LoadLevel(GetBattleLevelPath(world, init));
    if (CLevel* level = world.GetLevel())
        level->BuildLevelTree();
    return true;
}

std::unique_ptr<CActorBattle> BuildBattleOnLevel(CWorld& world, const BattleInit& init, const GameDesignData* design)
{
    if (GetCurrentBattle() != nullptr)
    {
        Common::DebugPrint("BuildBattleOnLevel: a battle is still running; no second battle is built\n");
        return nullptr;
    }
    auto battle = std::make_unique<CActorBattle>(design);
    battle->SetLevel(world.GetLevel());
    battle->SetAssetRoot(world.GetAssetRoot());  // the units' animation timings come from the same data
    if (!battle->Init(init))
    {
        Common::DebugPrint("BuildBattleOnLevel: the battle refused its set-up and is deleted\n");
        return nullptr;
    }
    // The battle's effects draw their instances from the world's pool, which outlives the battle. A world that is
    // not drawn (no octree: headless runs) keeps none, as instances could not be made there.
    if (CActorFxManager* fx = battle->GetFxManager(); fx != nullptr && world.GetOctree() != nullptr)
        fx->SetLayoutPool(world.GetFxLayoutPool());
    return battle;
}

std::unique_ptr<CActorBattle> SetUpBattle(CWorld& world, const BattleInit& init, const GameDesignData* design)
{
    if (!LoadBattleLevel(world, init))
        return nullptr;
    return BuildBattleOnLevel(world, init, design);
}
