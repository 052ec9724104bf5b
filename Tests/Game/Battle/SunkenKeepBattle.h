#pragma once  // Tests/Game/Battle/SunkenKeepBattle.h
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CStateBattle.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Map.h"
#include "World/CWorld.h"

#include <cstdint>
#include <memory>

namespace BattleTest
{
// The third campaign map's battle, in its fight state, as the tests of its chest set it up: the official warband
// (human) against the map's enemies (AI), every unit on the field. None when the map record is missing (the
// DemoData target not built) or the battle refuses.
inline std::unique_ptr<CActorBattle> SetUpSunkenKeepBattle(CWorld& world, CDataSheetManager& sheets)
{
    BattleInit init;
    init.warbandCount = 2;
    init.map = sheets.GetOrLoadMap("Map_Camp03_Sunkenkeep");
    if (init.map == nullptr)
        return nullptr;
    const char* names[] = {"CAMP_OfficialWarband.warband", "CAMP_Enemy_Map3.warband"};
    for (std::int32_t i = 0; i < 2; ++i)
    {
        init.warbands[i].Set(i, i == 0 ? ControllerType::Human : ControllerType::AI, names[i]);
        init.warbands[i].selectedUnits = {-1, -1, -1, -1};
    }
    std::unique_ptr<CActorBattle> battle = SetUpBattle(world, init, sheets.GetGameDesignData());
    if (battle != nullptr)
        battle->ChangeState(new CStateBattleFight);
    return battle;
}
}
