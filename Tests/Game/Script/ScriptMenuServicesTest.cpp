// The menu and option globals over real services: the sound manager on SDL's dummy driver and the save manager
// over the demo records.
#include "ScriptFixture.h"

#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveManager.h"
#include "Database/LocalizedStringManager.h"
#include "Events/BattleFlowEvents.h"
#include "Database/DataSheet_Map.h"
#include "Events/EventSubjects.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "Script/CLuaBaseObj.h"
#include "SoundManager/SoundManager.h"
#include "SoundManager/SoundSdk/SoundSdk.h"

#include "Support/FakeSaveGameHost.h"
#include "Support/LevelFixtures.h"
#include "Support/SoundFixtures.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// Runs the globals over a real sound manager, text table, sheet manager and save manager, with a
// fake for the host that saving and loading need. The script manager gets pointers to them, so
// they must outlive it.
class ScriptMenuServices : public ScriptTest
{
protected:
    void SetUp() override
    {
        // The configuration is shared by the whole process; these copies are put back in TearDown.
        m_live = CGameConfig::Get();
        m_working = CGameConfig::GetWorkingCopy();
        // The driver must be chosen before Init opens the audio device; the dummy one needs no
        // hardware.
        TestSupport::UseAudioDriver("dummy");
        ASSERT_TRUE(m_sound.Init(0));
        const std::string root = TestSupport::BuiltDataRoot();
        // The order follows the dependencies: the sheets take the texts, and the save manager
        // takes the sheets.
        ASSERT_TRUE(m_texts.Init("en", root));
        m_sheets.Init(&m_texts, root);
        m_saves = std::make_unique<CSaveManager>(m_folder / "user", &m_sheets);
        m_saves->SetHost(&m_host);
        ScriptServices services;
        services.sheets = &m_sheets;
        services.saves = m_saves.get();
        services.soundManager = &m_sound;
        MakeManager(std::move(services));
    }
    void TearDown() override
    {
        // The script manager goes first, while the services and GUI objects its script objects
        // refer to still exist.
        m_lua.reset();
        QelGui::GuiSystem::DestroyInstance();  // after the script objects of its objects
        m_sound.Release();
        CGameConfig::Get() = m_live;
        CGameConfig::GetWorkingCopy() = m_working;
    }
    // Reads a global as text. A number is converted too, and a missing global gives an empty
    // string, so an expected empty text would not prove that the global exists.
    std::string Text(const char* name)
    {
        std::string text;
        RunProtected(m_lua->GetState(),
                     [&](lua_State* state)
                     {
                         lua_getglobal(state, name);
                         if (lua_isstring(state, -1))
                             text = lua_tostring(state, -1);
                     });
        return text;
    }

    CGameConfig m_live;
    CGameConfig m_working;
    CSoundManager m_sound;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    TestSupport::FakeSaveGameHost m_host;
    std::unique_ptr<CSaveManager> m_saves;
};

TEST_F(ScriptMenuServices, ReInitSoundGivesBackTheLiveVolumeAndLeavesTheMasterGroupAsSet)
{
    Sdk::CSoundSystem* system = m_sound.GetSystem();
    ASSERT_NE(system, nullptr);
    Sdk::CSoundChannelGroup* master = system->GetMasterChannelGroup();
    ASSERT_NE(master, nullptr);
    CGameConfig::Get().m_sounds.overall = 0.8f;
    Run("SetVolume(0.5); set = GetVolume(); OptionReInitSound(); back = GetVolume()");
    EXPECT_EQ(Number("set"), 0.5);
    EXPECT_FLOAT_EQ(static_cast<float>(Number("back")), 0.8f);
    // The reset restores the configured volume, so GetVolume gives 0.8, but the master group keeps
    // the 0.5 from SetVolume.
    EXPECT_FLOAT_EQ(master->GetVolume(), 0.5f);
}

TEST_F(ScriptMenuServices, TheSaveListSkipsADamagedSave)
{
    m_host.campaignMap = "Map_Camp01_Ashford";
    ASSERT_TRUE(m_saves->Save("good", "CAMP_OfficialWarband.warband"));
    ASSERT_TRUE(m_saves->Save("hurt", "CAMP_OfficialWarband.warband"));
    const std::string hurt = m_folder / "user/Profiles/Default/Saves/hurt.save";
    std::vector<std::uint8_t> bytes = TestSupport::ReadBytes(hurt);
    // Byte 40 is changed next, so the file must have at least 41 bytes.
    ASSERT_GT(bytes.size(), 40u);
    // Flips one bit and keeps the length, so the damage shows in the content and not in the file's
    // size.
    bytes[40] ^= 1;
    TestSupport::WriteBytes(hurt, bytes);
    // The manager still lists both files; the damaged one is dropped when the script's list is
    // built.
    ASSERT_EQ(m_saves->GetSaveList().size(), 2u);

    Run("list = GetSaveList(); count = #list; name = list[1].SaveName; map = list[1].MapName");
    EXPECT_EQ(Number("count"), 1.0);
    EXPECT_EQ(Text("name"), "good");
    EXPECT_FALSE(Text("map").empty());
}

TEST_F(ScriptMenuServices, AnActionFailurePostedByAScriptCarriesItsCode)
{
    // The event context is shared beyond this test, so its text table is swapped for the run and
    // put back at once. Otherwise it would keep pointing at a member of a destroyed fixture.
    EventContext& events = GetEventContext();
    LocalizedStringManager* previous = events.texts;
    events.texts = &m_texts;
    Run("text = ''; cb = RegisterCallback(5, function(event) text = event:GetText() end); AddEventActionFailed(17)");
    events.texts = previous;
    // The first check ties the text to the key of code 17; the second pins the wording, so a
    // lookup that fails the same way on both sides is noticed.
    EXPECT_EQ(Text("text"), m_texts.GetText(GetFailedActionKey(17)));
    EXPECT_EQ(Text("text"), "This unit cannot be selected.");
}

// The demo campaign opens with its first map unlocked. A stored unlock value other than 1 reads as locked, so a
// map is listed with IsUnlock 1 or left out.
TEST_F(ScriptMenuServices, FillMapListListsTheUnlockedMapsInOrderAndLeavesTheListBoxAlone)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
    QelGui::ListboxObj* box = QelGui::ListboxObj::Create(
        gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT), "Maps", gui->GetRegistry());
    ASSERT_NE(box, nullptr);
    // Makes the list box a global of the script, so that FillMapList can receive it as an
    // argument.
    ASSERT_TRUE(RunProtected(m_lua->GetState(),
                             [&](lua_State* state)
                             {
                                 PushGuiObject(state, box);
                                 lua_setglobal(state, "box");
                             }));
    const DataSheet_Map* first = m_sheets.GetOrLoadMap("Map_Camp01_Ashford");
    // Not const, unlike the first map, because the test unlocks it further down.
    DataSheet_Map* second = m_sheets.GetOrLoadMap("Map_Camp02_Gatehold");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The first count of 1 relies on this map being locked.
    ASSERT_FALSE(second->m_unlocked);
    Run("maps = FillMapList(box, 'CampaignMapList'); count = #maps\n"
        "name = maps[1].Name; title = maps[1].Title; map = maps[1].Map; unlock = maps[1].IsUnlock\n"
        "loading = maps[1].ImgLoading; missing = FillMapList(box, 'NoSuchList')");
    EXPECT_EQ(Number("count"), 1.0);
    EXPECT_EQ(Text("name"), "Ashford crossing");
    EXPECT_EQ(Text("title"), first->m_title.text);
    EXPECT_EQ(Text("map"), "Map_Camp01_Ashford");
    EXPECT_EQ(Number("unlock"), 1.0);
    EXPECT_EQ(Text("loading"), "Loading/Loading_Ashford.dds");
    // An unknown list name gives nil and not an empty table.
    EXPECT_TRUE(IsNil("missing"));
    EXPECT_EQ(box->GetItemCount(), 0u);

    // Unlocking changes the cached record: the next list holds the map, in the list's order.
    second->m_unlocked = true;
    Run("maps = FillMapList(box, 'CampaignMapList'); count = #maps; map = maps[2].Map; unlock = maps[2].IsUnlock");
    // Locked again before the checks; the script has already copied what they compare into its own
    // globals.
    second->m_unlocked = false;
    EXPECT_EQ(Number("count"), 2.0);
    EXPECT_EQ(Text("map"), "Map_Camp02_Gatehold");
    EXPECT_EQ(Number("unlock"), 1.0);
    EXPECT_EQ(box->GetItemCount(), 0u);
}
}
