// The level's sound, music and door nodes and the level music, over the real sound manager on the recording fakes
// and the built demo levels.
#include "World/CFowSoundFog.h"
#include "World/CLevel.h"
#include "World/CLevelNodeDoor.h"
#include "World/CLevelNodeSound.h"
#include "World/CWorld.h"
#include "World/ILevelBattleObjects.h"
#include "World/LevelMusic.h"
#include "World/WorldContext.h"

#include "Game/SoundManager/SoundManagerFixture.h"
#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

namespace
{
using TestSupport::NodeText;

// Answers the battle start hook with nothing, so that a battle can start here for its sounds and
// music alone.
struct NoBattleObjects final : ILevelBattleObjects
{
    void MakeControlPoint(const CLevelNodeControlPoint&) override {}
    void MakeCheckPoint(const CLevelNodeScenarioCheckPoint&) override {}
    bool IsRestoringFromSave() const override { return false; }
    void RunScenarioScripts(const char*) override {}
    void GiveBandagesToWarbands(std::uint32_t) override {}
};

// Runs the sound manager's fixture with a world of its own, made the current one for the length of
// a test. Members are built in the order declared: m_world has to stand before m_soundFog, which
// is made from its fog info and sees circles set later.
class LevelSound : public TestSupport::SoundManagerFixture
{
protected:
    LevelSound() : m_previous(GetCurrentWorld()), m_soundFog(m_world.GetFowInfo())
    {
        m_world.SetAssetRoot(TestSupport::BuiltDataRoot());
        m_world.SetSoundManager(&m_manager);
        SetCurrentWorld(&m_world);
    }
    // The nodes give their tickets back before the manager goes.
    ~LevelSound() override
    {
        m_world.Unload();
        // m_world ends with the fixture, so the global pointer must not keep it.
        SetCurrentWorld(m_previous);
    }
    void SetUp() override { ASSERT_TRUE(Start()); }
    // After the level is loaded the queued loads are run by hand and one frame passes, so a test
    // starts with its tickets ready to play. A failed ASSERT leaves just this helper; the calling
    // test goes on.
    void Load(const std::string& name)
    {
        m_world.LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/" + name + ".layout.xml");
        ASSERT_NE(m_world.GetLevel(), nullptr);
        ASSERT_GT(Level().GetNodeCount(), 0u) << name << ": build the DemoData target";
        m_loading.RunAll();
        Frame();
    }
    CLevel& Level() { return *m_world.GetLevel(); }
    // The first node of that name decides: if it has another type the result is null, even if a
    // later node would fit.
    template <typename Node>
    Node* Find(const char* name)
    {
        for (std::uint32_t i = 0; i < Level().GetNodeCount(); ++i)
        {
            if (std::string(Level().GetNode(i)->GetName()) == name)
                return dynamic_cast<Node*>(Level().GetNode(i));
        }
        return nullptr;
    }
    // A node made from its element text, listed in (and owned by) the level.
    template <typename Node>
    Node* Make(const std::string& text)
    {
        TiXmlDocument document;
        document.Parse(text.c_str());
        // The constructor hands the node to the level, so a test may leave it there or delete it
        // early. The document goes on return, and the node must not need it afterwards.
        Node* node = new Node(Level(), *document.RootElement());
        m_loading.RunAll();
        Frame();
        return node;
    }
    // A ticket can have several instances at once, and an empty result means that nothing plays
    // it, not even silently.
    std::vector<SoundInstance*> InstancesOf(const Sdk::CSoundTicket* ticket) const
    {
        std::vector<SoundInstance*> found;
        for (SoundInstance* instance : m_manager.GetInstances())
        {
            if (instance->ticket == ticket)
                found.push_back(instance);
        }
        return found;
    }
    void StartBattle()
    {
        // Lives for this call, so the nodes may use it during the start and must not keep it.
        NoBattleObjects objects;
        Level().OnBattleStart(objects);
    }

    CWorld m_world;
    CWorld* m_previous;
    CFowSoundFog m_soundFog;
};

TEST_F(LevelSound, TheFirstMapsMusicNodesEnterAtBattleStartSilentAndLeaveAtItsEnd)
{
    Load("Camp01_Ashford");
    auto* exploration = Find<CLevelNodeMusic>("exploration");
    auto* fight = Find<CLevelNodeMusic>("fight");
    ASSERT_NE(exploration, nullptr);
    ASSERT_NE(fight, nullptr);
    ASSERT_NE(exploration->GetTicket(), nullptr);
    ASSERT_NE(fight->GetTicket(), nullptr);
    GetLevelMusic().explorationName = "Elsewhere";  // the start puts the names back
    StartBattle();
    EXPECT_EQ(FindLevelMusic("exploration"), exploration->GetEntry());
    EXPECT_EQ(FindLevelMusic("fight")->ticket, fight->GetTicket());
    EXPECT_EQ(GetLevelMusic().explorationName, "exploration");
    EXPECT_EQ(GetLevelMusic().current, nullptr);
    for (const CLevelNodeMusic* node : {exploration, fight})
    {
        // Both tracks run from the start at volume 0, so a switch later has a playing instance to
        // fade.
        const std::vector<SoundInstance*> instances = InstancesOf(node->GetTicket());
        ASSERT_EQ(instances.size(), 1u) << node->GetName();
        EXPECT_EQ(ChannelOf(instances[0])->m_volume, 0.0f) << node->GetName();
    }

    // One track is made current first, so that the end has a current track to clear.
    ASSERT_TRUE(PlayLevelMusic("exploration"));
    Level().OnBattleEnd();
    EXPECT_EQ(GetLevelMusic().current, nullptr);
    EXPECT_EQ(FindLevelMusic("exploration"), nullptr);
    EXPECT_EQ(FindLevelMusic("fight"), nullptr);
    Frames(60);  // the tracks fade out and stop
    EXPECT_TRUE(InstancesOf(exploration->GetTicket()).empty());
    EXPECT_TRUE(InstancesOf(fight->GetTicket()).empty());
}

TEST_F(LevelSound, LevelMusicSwitchesFadeOneTrackOutAndTheOtherIn)
{
    Load("Camp01_Ashford");
    StartBattle();
    LevelMusicState& music = GetLevelMusic();
    Sdk::CSoundTicket* exploration = FindLevelMusic("exploration")->ticket;
    Sdk::CSoundTicket* fight = FindLevelMusic("fight")->ticket;
    // State numbers seen here: 2 fades in, 3 plays, 7 fades out but keeps playing silently. The at
    // call throws if the ticket has no instance, so a stopped track fails the test.
    auto stateOf = [&](const Sdk::CSoundTicket* ticket) { return InstancesOf(ticket).at(0)->state; };

    // An unknown name while the name is the default one changes nothing.
    EXPECT_FALSE(SetExplorationMusic("Nowhere"));
    EXPECT_EQ(music.explorationName, "exploration");
    EXPECT_EQ(music.current, nullptr);
    EXPECT_FALSE(PlayLevelMusic("Nowhere"));

    ASSERT_TRUE(PlayLevelMusic("exploration"));
    EXPECT_EQ(music.current, FindLevelMusic("exploration"));
    EXPECT_EQ(stateOf(exploration), 2);  // fading in
    Frames(40);
    ASSERT_EQ(stateOf(exploration), 3);
    const float heard = ChannelOf(InstancesOf(exploration)[0])->m_volume;
    EXPECT_GT(heard, 0.0f);
    // The current track again: nothing fades.
    EXPECT_TRUE(PlayLevelMusic("exploration"));
    EXPECT_EQ(stateOf(exploration), 3);
    // The silent track is in state 3 as well: the state tells that it plays, the volume whether it
    // is heard.
    EXPECT_EQ(stateOf(fight), 3);
    EXPECT_EQ(ChannelOf(InstancesOf(exploration)[0])->m_volume, heard);

    // A known name for exploration while exploration is heard switches over.
    EXPECT_TRUE(SetExplorationMusic("fight"));
    EXPECT_EQ(music.explorationName, "fight");
    EXPECT_EQ(music.current, FindLevelMusic("fight"));
    EXPECT_EQ(stateOf(exploration), 7);  // fading out, playing on silently
    EXPECT_EQ(stateOf(fight), 2);
    // An unknown one then puts the default name back and plays its track, since the old one was heard.
    EXPECT_FALSE(SetExplorationMusic("Nowhere"));
    EXPECT_EQ(music.explorationName, "exploration");
    EXPECT_EQ(music.current, FindLevelMusic("exploration"));
    // The fight name is the default already, so this refusal changes nothing.
    EXPECT_FALSE(SetFightMusic("Nowhere"));
    EXPECT_EQ(music.fightName, "fight");

    // Stopping leaves no current track, but the faded one keeps its instance and can be faded in
    // again.
    EXPECT_TRUE(StopLevelMusic());
    EXPECT_EQ(music.current, nullptr);
    EXPECT_EQ(stateOf(exploration), 7);
    Level().OnBattleEnd();
}

TEST_F(LevelSound, OfTwoMusicNodesOfOneNameTheLaterWinsAndANodeWithoutATrackNeverEnters)
{
    Load("Camp01_Ashford");
    // Four nodes: two good tracks under one name, an empty sheet name, and a sheet name that finds
    // no record. The last two get no ticket, and the battle start passes over nodes without one.
    auto* first = Make<CLevelNodeMusic>(NodeText(29, "<Name>Theme</Name><SheetName>Music_Battle</SheetName>"));
    auto* later = Make<CLevelNodeMusic>(NodeText(29, "<Name>Theme</Name><SheetName>Music_Explore</SheetName>"));
    auto* empty = Make<CLevelNodeMusic>(NodeText(29, "<Name>Empty</Name><SheetName></SheetName>"));
    auto* unknown = Make<CLevelNodeMusic>(NodeText(29, "<Name>Unknown</Name><SheetName>Music_Nowhere</SheetName>"));
    ASSERT_NE(first->GetTicket(), nullptr);
    ASSERT_NE(later->GetTicket(), nullptr);
    EXPECT_EQ(empty->GetTicket(), nullptr);
    EXPECT_EQ(unknown->GetTicket(), nullptr);
    EXPECT_EQ(unknown->GetRecord(), nullptr);
    StartBattle();
    ASSERT_NE(FindLevelMusic("Theme"), nullptr);
    EXPECT_EQ(FindLevelMusic("Theme")->ticket, later->GetTicket());
    EXPECT_EQ(FindLevelMusic("Empty"), nullptr);
    EXPECT_EQ(FindLevelMusic("Unknown"), nullptr);
    // Strictly rising names mean that the map is sorted and holds each name once, so the second
    // Theme replaced the first.
    const std::vector<LevelMusicMap::Item>& items = GetLevelMusic().map.Items();
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_LT(items[i - 1].name, items[i].name);
    // A node that goes leaves no pointer behind, also as the current track.
    ASSERT_TRUE(PlayLevelMusic("Theme"));
    // The node is deleted while its track is current, and the battle end then runs without it.
    delete later;
    EXPECT_EQ(FindLevelMusic("Theme"), nullptr);
    EXPECT_EQ(GetLevelMusic().current, nullptr);
    Level().OnBattleEnd();
}

TEST_F(LevelSound, TheFirstMapsSoundNodeWaitsInTheFogUntilAUnitRevealsItAndStopsAtBattleEnd)
{
    // Set before the level is loaded and the nodes are started, so the sound is judged by the fog
    // from its first frame.
    m_manager.SetFog(&m_soundFog);
    Load("Camp01_Ashford");
    auto* brazier = Find<CLevelNodeSound>("Brazier_Village");
    ASSERT_NE(brazier, nullptr);
    ASSERT_NE(brazier->GetTicket(), nullptr);
    EXPECT_TRUE(brazier->IsSoundEnabled());
    Level().StartSoundNodes();
    Frames(2);
    // Under fog the brazier gets no instance; it is counted as waiting instead.
    EXPECT_TRUE(InstancesOf(brazier->GetTicket()).empty());
    EXPECT_EQ(m_manager.GetFogCount(), 1u);

    // The circle's centre is 5 away with a radius of 12, so the brazier lies inside it.
    const CFowInfo::Circle sight{brazier->GetPosition().x + 5.0f, brazier->GetPosition().y, 12.0f};
    m_world.GetFowInfo().SetCircles({&sight, 1});
    Frame();
    const std::vector<SoundInstance*> playing = InstancesOf(brazier->GetTicket());
    ASSERT_EQ(playing.size(), 1u);
    EXPECT_EQ(ChannelOf(playing[0])->m_position, brazier->GetPosition());
    EXPECT_EQ(m_manager.GetFogCount(), 0u);

    Level().OnBattleEnd();
    Frames(40);
    EXPECT_TRUE(InstancesOf(brazier->GetTicket()).empty());
}

TEST_F(LevelSound, SoundAndMusicNodesSurviveSaveAndReloadFieldForField)
{
    Load("Camp01_Ashford");
    for (const char* name : {"Brazier_Village", "exploration", "fight"})
    {
        SCOPED_TRACE(name);
        const auto* node = Find<CLevelNodeSheetSound>(name);
        ASSERT_NE(node, nullptr);
        TiXmlElement saved = node->Save();
        TiXmlPrinter printer;
        saved.Accept(&printer);
        // Make needs the class at compile time, so the type picks between the two calls; their
        // common base carries the fields compared below.
        CLevelNodeSheetSound* copy =
            node->GetType() == CLevelNode::TYPE_SOUND
                ? static_cast<CLevelNodeSheetSound*>(Make<CLevelNodeSound>(printer.CStr()))
                : static_cast<CLevelNodeSheetSound*>(Make<CLevelNodeMusic>(printer.CStr()));
        EXPECT_EQ(copy->GetType(), node->GetType());
        EXPECT_STREQ(copy->GetName(), node->GetName());
        EXPECT_EQ(copy->GetPosition(), node->GetPosition());
        EXPECT_EQ(copy->GetOrientation(), node->GetOrientation());
        EXPECT_EQ(copy->GetSheetName(), node->GetSheetName());
        // Pointers are compared: the copy has to find the very record of the original.
        EXPECT_EQ(copy->GetRecord(), node->GetRecord());
        EXPECT_NE(copy->GetTicket(), nullptr);
        if (node->GetType() == CLevelNode::TYPE_SOUND)
        {
            EXPECT_EQ(static_cast<CLevelNodeSound*>(copy)->IsSoundEnabled(),
                      static_cast<const CLevelNodeSound*>(node)->IsSoundEnabled());
        }
        // The copy is listed in the level under the same name as its original, so it is removed
        // before the next round.
        delete copy;
    }
}

TEST_F(LevelSound, OpeningTheSecondMapsGateStopsItsCloseSoundAndPlaysItsOpenSoundOnceAtTheGate)
{
    Load("Camp02_Gatehold");
    auto* gate = Find<CLevelNodeDoor>("Gate_Main");
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->GetOpenSoundName(), "DOOR_OPEN_Door_01");
    EXPECT_EQ(gate->GetCloseSoundName(), "DOOR_CLOSE_Door_01");
    ASSERT_NE(gate->GetOpenTicket(), nullptr);
    ASSERT_NE(gate->GetCloseTicket(), nullptr);
    // The close sound is heard when the gate opens: opening stops it.
    ASSERT_TRUE(m_manager.PlayAt(gate->GetCloseTicket(), gate->GetPosition()));
    gate->Open();
    const std::vector<SoundInstance*> opening = InstancesOf(gate->GetOpenTicket());
    ASSERT_EQ(opening.size(), 1u);
    EXPECT_EQ(ChannelOf(opening[0])->m_position, gate->GetPosition());
    ASSERT_EQ(InstancesOf(gate->GetCloseTicket()).size(), 1u);
    EXPECT_EQ(InstancesOf(gate->GetCloseTicket())[0]->state, 5);  // fading out
    gate->Open();  // open already: nothing more plays
    EXPECT_EQ(InstancesOf(gate->GetOpenTicket()).size(), 1u);

    // Long enough for the old close sound to end, so the one instance found after Close is the new
    // one and is not in state 5.
    Frames(40);
    gate->Close();
    EXPECT_EQ(InstancesOf(gate->GetCloseTicket()).size(), 1u);
    EXPECT_NE(InstancesOf(gate->GetCloseTicket())[0]->state, 5);
}

TEST_F(LevelSound, ADoorsNamedSheetWinsOverTheDerivedName)
{
    Load("Camp02_Gatehold");
    // The new door takes the gate's prototype, so both names can be derived from Door_01. The
    // named open sheet exists and is kept; the named close sheet does not, and the derived name
    // takes over.
    const std::string guid = "<GUID>" + std::to_string(Find<CLevelNodeDoor>("Gate_Main")->GetPrototype()->GetKey()) +
                             "</GUID>";
    auto* door = Make<CLevelNodeDoor>(NodeText(25, "<Name>Gate_Stone</Name>" + guid +
                                                       "<SoundOpen>Sfx_StoneCrash</SoundOpen>"
                                                       "<SoundClose>Sound_Nowhere</SoundClose>"));
    EXPECT_EQ(door->GetOpenSoundName(), "Sfx_StoneCrash");
    EXPECT_EQ(door->GetCloseSoundName(), "DOOR_CLOSE_Door_01");  // the named one gives no ticket
    ASSERT_NE(door->GetOpenTicket(), nullptr);
    door->Open();
    EXPECT_EQ(InstancesOf(door->GetOpenTicket()).size(), 1u);
    delete door;
    // Counts the whole manager: no battle or sound node was started here, so nothing else plays.
    EXPECT_EQ(m_manager.GetInstances().size(), 0u);  // its tickets went with it
}

// Uses no fixture and so has no sound manager: the door gets no ticket, and opening must work all
// the same.
TEST(LevelSoundWithoutManager, ADoorOpensSilently)
{
    CWorld* previous = GetCurrentWorld();
    {
        // The world is destroyed at the end of this block while it is still the current one, and
        // the previous one is put back after that.
        CWorld world;
        world.SetAssetRoot(TestSupport::BuiltDataRoot());
        SetCurrentWorld(&world);
        world.LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp02_Gatehold.layout.xml");
        CLevel& level = *world.GetLevel();
        CLevelNodeDoor* gate = nullptr;
        for (std::uint32_t i = 0; i < level.GetNodeCount(); ++i)
        {
            if (std::string(level.GetNode(i)->GetName()) == "Gate_Main")
                gate = dynamic_cast<CLevelNodeDoor*>(level.GetNode(i));
        }
        ASSERT_NE(gate, nullptr);
        EXPECT_EQ(gate->GetOpenTicket(), nullptr);
        gate->Open();
        EXPECT_TRUE(gate->IsOpen());
        // Nothing is compared from here on; the calls have to get through without a manager.
        level.StartSoundNodes();
        NoBattleObjects objects;
        level.OnBattleStart(objects);
        level.OnBattleEnd();
    }
    SetCurrentWorld(previous);
}
}
