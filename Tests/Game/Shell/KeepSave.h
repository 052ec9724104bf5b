#pragma once  // Tests/Game/Shell/KeepSave.h
#include "Database/CDataSheetManager.h"
#include "Database/CSaveGame.h"
#include "Database/CSaveManager.h"
#include "Database/LocalizedStringManager.h"

#include "Support/FakeSaveGameHost.h"
#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <memory>

// Saves between battles before a campaign map, for the game executable's roads that start from Continue.
namespace KeepSave
{
inline constexpr const char* KEEP_MAP = "Map_Camp03_Sunkenkeep";
inline constexpr const char* BEFORE_THE_KEEP = "BeforeTheKeep";
inline constexpr const char* GATEHOLD_MAP = "Map_Camp02_Gatehold";
inline constexpr const char* BEFORE_THE_GATE = "BeforeTheGate";

// A save between battles in the profile "Player" before the map, made through the save manager as the briefing's
// auto-save is: the game's Continue then opens that map's briefing.
inline void SaveBefore(const TestSupport::TempFolder& user, const char* map, const char* name)
{
    LocalizedStringManager texts;
    CDataSheetManager sheets;
    ASSERT_TRUE(texts.Init("en", TestSupport::BuiltDataRoot()));
    ASSERT_TRUE(sheets.Init(&texts, TestSupport::BuiltDataRoot()));
    TestSupport::FakeSaveGameHost host;
    host.campaignMap = map;
    CSaveManager manager(user.Path(), &sheets);
    manager.SetHost(&host);
    ASSERT_TRUE(manager.CreateProfile("Player"));
    ASSERT_TRUE(manager.Save(name, "CAMP_OfficialWarband.warband"));
    const std::unique_ptr<CSaveGame> save = manager.OpenSave(name);
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->IsInBattle());
    EXPECT_TRUE(save->IsCampaignMap());
    EXPECT_EQ(save->GetMapName(), map);
}

inline void SaveBeforeTheKeep(const TestSupport::TempFolder& user)
{
    SaveBefore(user, KEEP_MAP, BEFORE_THE_KEEP);
}

// The profile of the save picked (the page's New profile takes an existing one as it is), Continue, the keep's
// briefing and its Start.
inline constexpr const char* CONTINUE_TO_WARBAND_PAGE =
    "wait state CStateGuiMainMenu\n"
    "click left DrawnObjRoot/ProfilePage/NewProfile\n"
    "click left DrawnObjRoot/HomePage/Continue\n"
    "wait state CStateGuiCampaignScenario\n"
    "wait gui DrawnObjRoot/HomePage/Scenario/Title text \"The sunken keep\"\n"
    "click left DrawnObjRoot/HomePage/Scenario/Start\n"
    "wait state CStateGuiCampaignWarband\n";
}
