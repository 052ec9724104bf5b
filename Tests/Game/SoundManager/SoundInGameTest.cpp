#include "SoundManagerFixture.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Shell/CGame.h"
#include "Shell/CGameConfig.h"
#include "Support/BattleFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

namespace
{
// A demo battle whose battle context carries the fixture's manager.
class SoundInBattle : public TestSupport::SoundManagerFixture
{
protected:
    SoundInBattle() : m_previous(GetBattleContext()), m_previousWorld(GetCurrentWorld()) {}
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        GetBattleContext().sheets = &m_sheets;
        GetBattleContext().sound = &m_manager;
        m_world.SetAssetRoot(TestSupport::BuiltDataRoot());
        m_world.Init();
        SetCurrentWorld(&m_world);
        BattleInit init;
        init.warbandCount = 2;
        init.map = m_sheets.GetOrLoadMap("Map_Camp01_Ashford");
        const char* names[] = {"CAMP_OfficialWarband.warband", "CAMP_Enemy_Map1.warband"};
        for (std::size_t i = 0; i < 2; ++i)
        {
            init.warbands[i].index = static_cast<std::int32_t>(i);
            init.warbands[i].controllerType = static_cast<std::int32_t>(ControllerType::AI);
            std::snprintf(init.warbands[i].sheetName.data(), init.warbands[i].sheetName.size(), "%s", names[i]);
            init.warbands[i].selectedUnits = {-1, -1, -1, -1};
        }
        m_battle = SetUpBattle(m_world, init, m_sheets.GetGameDesignData());
        ASSERT_NE(m_battle, nullptr);
        Frame();  // the sheets' files arrive
    }
    ~SoundInBattle() override
    {
        m_battle.reset();
        SetCurrentWorld(m_previousWorld);
        GetBattleContext() = m_previous;
    }
    CActorUnit* FirstUnit() const
    {
        const auto& units = m_battle->GetWarband(0)->GetUnits();
        for (std::uint32_t i = 0; i < units.Count(); ++i)
            if (units.At(i) != nullptr)
                return units.At(i);
        return nullptr;
    }

    BattleContext m_previous;
    CWorld* m_previousWorld;
    CWorld m_world;
    std::unique_ptr<CActorBattle> m_battle;
};

TEST_F(SoundInBattle, SetPausePausesWhileEitherFlagIsSet)
{
    m_battle->SetPause(true, false);
    EXPECT_TRUE(m_manager.IsPaused());
    m_battle->SetPause(true, true);
    m_battle->SetPause(false, false);
    EXPECT_TRUE(m_manager.IsPaused());  // the system pause still holds
    m_battle->SetPause(false, true);
    EXPECT_FALSE(m_manager.IsPaused());
}

TEST_F(SoundInBattle, UnitsMakeTheirFiveTicketsAndTheBattleTakesEveryTicketAndInstanceWithIt)
{
    CActorUnit* unit = FirstUnit();
    ASSERT_NE(unit, nullptr);
    for (int slot = 0; slot < static_cast<int>(CActorUnit::SoundSlot::Count); ++slot)
        EXPECT_NE(unit->GetSoundTicket(static_cast<CActorUnit::SoundSlot>(slot)), nullptr) << slot;
    EXPECT_TRUE(unit->PlaySoundOn(CActorUnit::SoundSlot::Death));  // a 3D sound on the unit
    EXPECT_EQ(ChannelOf(m_manager.GetInstances().back())->m_position, unit->GetRenderPosition());
    EXPECT_TRUE(unit->PlaySoundOn(CActorUnit::SoundSlot::Agony));
    EXPECT_GT(m_manager.GetTicketGroupCount(), 5u);
    m_battle.reset();
    EXPECT_TRUE(m_manager.GetInstances().empty());
    EXPECT_EQ(m_manager.GetTicketGroupCount(), 0u);  // level-up tickets included
    EXPECT_EQ(m_manager.GetCachedSoundCount(), 0u);  // and with them every group they held
}

TEST_F(SoundInBattle, ALevelUpPlaysTheLevelUpSoundAndTheTicketGoesWithItsWarband)
{
    CActorWarband* warband = m_battle->GetWarband(0);
    Sdk::CSoundTicket* ticket = warband->GetLevelUpTicket();
    ASSERT_NE(ticket, nullptr);
    CActorUnit* unit = FirstUnit();
    warband->GiveXp(unit, 100000.0f);
    ASSERT_FALSE(m_manager.GetInstances().empty());
    EXPECT_EQ(m_manager.GetInstances().back()->ticket, ticket);
    warband->Release();
    EXPECT_EQ(warband->GetLevelUpTicket(), nullptr);
}

TEST(SoundInCGame, TheGameStartsTheManagerAndLogsTheStartAndTheMissingLoadingThread)
{
    const TestSupport::ScopedWorkingFolder dataFolder(TestSupport::BuiltDataRoot());  // the game reads "Data/..."
    CGame::DestroyInstance();
    CGame* game = CGame::GetInstance(false);
    int width = 640;
    int height = 480;
    Win32::HWND window = 0;
    ASSERT_TRUE(game->Init(width, height, window, nullptr, false, false, false, 0, nullptr, ""));
    ASSERT_NE(game->GetSoundManager(), nullptr);
    EXPECT_EQ(GetBattleContext().sound, game->GetSoundManager());
    EXPECT_TRUE(game->GetSoundManager()->IsInitialised());
    CSoundManager& sound = *game->GetSoundManager();
    const DataSheet_Sound* sheet = sound.FindSoundSheet("sound_GUI_LvlUp.sound");
    EXPECT_TRUE(sound.LoadSound(sheet));
    EXPECT_TRUE(sound.LoadSound(sound.FindSoundSheet("Sfx_SwordSwing")));
    CGame::DestroyInstance();
    const std::string log =
        TestSupport::TempFolder::ReadFile(CGameConfig::Get().GetUserFolder() + "/Varnhold.log");
    const std::size_t minimal = log.find("[Sound]Minimal initializations\n");
    const std::size_t final = log.find("[Sound]Final initializations\n");
    ASSERT_NE(minimal, std::string::npos) << log;
    EXPECT_LT(minimal, final);
    EXPECT_NE(log.find("[Sound]No sound record driver detected !\n"), std::string::npos) << log;
    const std::string line = "[Sound]No loading thread: sound files are not loaded\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line));
}
}
