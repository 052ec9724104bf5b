// The demo chest as an activable on the sunken keep's battle, on the null device with real motion actors and
// loading threads and the sound manager over the recording fakes: its model, animations, outline and sounds.
#include "Battle/CActorActivable.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/Crc32.h"
#include "Common/Dt.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Map.h"
#include "Database/LocalizedStringManager.h"
#include "DataBuilder/LevelFiles.h"
#include "Events/EventSubjects.h"
#include "Game/Battle/SunkenKeepBattle.h"
#include "Game/Battle/WorldSceneFixture.h"
#include "Game/Rendering/RendererTestFixture.h"
#include "Platform/Havok/AnimationControl.h"
#include "Platform/Havok/ThreadMemory.h"
#include "QelRenderer/Animation/CMographActor.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CMotionActor.h"
#include "Script/CLuaManager.h"
#include "Script/ScriptServices.h"
#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/SoundRequestLog.h"
#include "Support/TempFolder.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/TilePrototype.h"
#include "World/WorldContext.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <array>
#include <memory>
#include <string>

namespace activable_model_test
{
constexpr std::uint32_t CHEST_GUID = 494500227;  // the hash of "3D/Props/Chest_01.fbx"
const Math::LocalVector3 CHEST_AT{12.0f, 4.0f, 0.0f};
const char* const NO_ANIM = "No activable anim ! \n";
using Colour = std::array<float, 3>;
constexpr Colour YELLOW{1.0f, 1.0f, 0.0f};

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A script manager of its own, its log in a temporary folder, which is the working folder while the manager
// starts (so it finds no start-up script) and not after (the models load from the built data).
struct Scripts
{
    Scripts() : lua(Services(folder.Path()))
    {
        {
            TestSupport::ScopedWorkingFolder work(folder.Path());
            lua.Init();
        }
        logMark = TestSupport::TempFolder::ReadFile(LogPath()).size();  // the missing start-up scripts
    }
    static ScriptServices Services(const std::string& userFolder)
    {
        ScriptServices services;
        services.userFolder = userFolder;
        return services;
    }
    std::string LogPath() const { return folder.Path() + "/Lua.log"; }
    void Run(const std::string& text) { ASSERT_TRUE(lua.LoadBuffer(text.c_str(), nullptr)) << text; }
    // The log written since the start.
    std::string NewLog() const { return TestSupport::TempFolder::ReadFile(LogPath()).substr(logMark); }

    TestSupport::TempFolder folder;
    CLuaManager lua;
    std::size_t logMark = 0;
};

class ActivableModel : public RenderingTest::CRendererTest
{
protected:
    void SetUp() override
    {
        CRendererTest::SetUp();
        m_ownsKitMemory = Havok::InitThreadMemory("ActivableModel");
        ASSERT_TRUE(Start());
        SetCurrentRenderer(m_renderer.get());
        ASSERT_TRUE(m_sounds.m_soundStarted);
        m_previousSheets = GetBattleContext().sheets;
        m_previousWorld = GetCurrentWorld();
        const std::string root = TestSupport::BuiltDataRoot();
        ASSERT_TRUE(m_texts.Init("en", root));
        m_sheets.Init(&m_texts, root);
        GetBattleContext().sheets = &m_sheets;
        m_world.SetAssetRoot(root);
        m_world.Init();
        SetCurrentWorld(&m_world);
        m_renderer->SetWorld(&m_world);
        m_battle = BattleTest::SetUpSunkenKeepBattle(m_world, m_sheets);
        ASSERT_NE(m_battle, nullptr) << "build the DemoData target";
    }

    void TearDown() override
    {
        // Loads still in flight end first: the renderer's release does not wait for them.
        for (int i = 0; i < 600 && CGameMotionActor::GetNewestLoading() != nullptr; ++i)
        {
            RenderFrame(0);
            SDL_Delay(10);
        }
        m_battle.reset();  // its activables, their models and tickets, before the world and the renderer
        m_world.Unload();  // the level's render objects live in the renderer's bucket
        m_renderer->SetWorld(nullptr);
        SetCurrentWorld(m_previousWorld);
        GetBattleContext().sheets = m_previousSheets;
        SetCurrentRenderer(nullptr);
        m_renderer.reset();
        if (m_ownsKitMemory)
            Havok::QuitThreadMemory();
        CRendererTest::TearDown();
    }

    CActorActivable* Make(ActivableState state, ActivableType type = ActivableType::SwitchButton,
                          std::uint32_t guid = CHEST_GUID, bool once = false, const Math::LocalVector3& at = CHEST_AT)
    {
        ActivableInit init;
        init.position = at;
        init.guid = guid;
        init.initialState = state;
        init.type = type;
        init.once = once;
        return CreateActivable(init, true, 2, 2);
    }

    // One game frame: the activable's update, the sound manager's, the loading actors, the Link commands and the
    // renderer's frame.
    void Frame(CActorActivable& activable, int ms = 16)
    {
        activable.Update(Common::Dt(ms));
        m_sounds.SoundFrame(ms);
        RenderFrame(ms);
    }

    void RenderFrame(int ms)
    {
        CGameMotionActor::UpdateLoading();
        {
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world.GetOctree());
            m_world.GetOctree()->FlushCommands();
        }
        m_renderer->Render(Common::Dt(ms));
        Settle();
    }

    // Frames of 0 ms until the model has loaded (bounded); true when it is ready.
    bool Load(CActorActivable& activable)
    {
        for (int i = 0; i < 600 && activable.GetModel()->IsListed(); ++i)
        {
            Frame(activable, 0);
            SDL_Delay(10);
        }
        return activable.GetModel()->IsReady();
    }

    // Frames of 50 ms for that long.
    void Run(CActorActivable& activable, int ms)
    {
        for (int elapsed = 0; elapsed < ms; elapsed += 50)
            Frame(activable, 50);
    }

    // Whether the activable's control plays that animation of the chest's file.
    static bool Plays(const CActorActivable& activable, const char* animation)
    {
        const Havok::DefaultAnimationControl* control = activable.GetAnimControl();
        const QelRenderer::CMographActor* set = activable.GetModel()->GetMotionActor()->GetSet();
        const auto* entry = set != nullptr ? set->FindAnimation(Crc32Strings(animation, nullptr, 0u)) : nullptr;
        return control != nullptr && entry != nullptr && &control->GetBinding() == entry->binding;
    }

    std::size_t Asked(const char* suffix) const
    {
        return m_sounds.Asked((std::string("ACTIVABLE_Chest_01") + suffix).c_str()).size();
    }

    std::uint32_t OutlineStep(const CActorActivable& activable)
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world.GetOctree());
        for (const QelRenderer::Node& entry : activable.GetModel()->GetLink()->GetHead().drawEntries)
        {
            if (entry.drawGeometry != nullptr &&
                IsEffectNamed(entry.drawGeometry->GetProperty().GetEffect(), "UnifiedShader"))
                return entry.drawGeometry->GetProperty().GetStepMask() & 256u;
        }
        ADD_FAILURE() << "the chest has no UnifiedShader entry";
        return 0;
    }

    // The OUTLINE_COLOR of the model's own material; -1s without one.
    static Colour OutlineColour(const CActorActivable& activable)
    {
        Colour colour{-1.0f, -1.0f, -1.0f};
        if (QelRenderer::Material* material = activable.GetModel()->GetMaterial())
            material->GetParameter("OUTLINE_COLOR", colour.data(), 1, 0, sizeof(colour));
        return colour;
    }

    // Frames of 50 ms until the model's outline colour is that one (a change posted to a Link still loading is
    // tried again a second later); false after three seconds.
    bool OutlineBecomes(CActorActivable& activable, const Colour& colour)
    {
        for (int i = 0; i < 60 && OutlineColour(activable) != colour; ++i)
            Frame(activable, 50);
        return OutlineColour(activable) == colour;
    }

    // Work items waiting for the render thread, in every lane.
    std::int32_t Queued() const { return m_renderer->GetRenderThread()->CountQueued(~0u); }

    // The chest's prototype reads its record first from a folder of the test's own, which holds this record in
    // place of the demo's: the activable then has that table (or none), while its model and animations still
    // load from the built data.
    void ReplaceChestRecord(const PropCollision& record)
    {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(DataBuilder::CookPropBytes(record, nullptr, bytes));
        TestSupport::WriteBytes(m_props / "Data/3D/Props/Chest_01.qef", bytes);
        TilePrototype* chest = m_world.GetLevel()->FindTilePrototype(CHEST_GUID);
        ASSERT_NE(chest, nullptr);
        chest->LoadCollision(m_props.Path() + "/");
    }

    CActorUnit* Unit() const { return m_battle->GetWarband(0)->GetActiveUnits().At(0); }

    // Works the activable through one activation: started, stepped to its change, cancelled.
    void Work(CActorActivable& activable)
    {
        activable.StartActivation(Unit());
        activable.Step(Common::Dt(50));
        activable.CancelActivation();
    }

    TestSupport::SoundRequestContext m_sounds;  // before the battle: its tickets go back to it
    bool m_ownsKitMemory = false;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    CDataSheetManager* m_previousSheets = nullptr;
    CWorld m_world;
    CWorld* m_previousWorld = nullptr;
    std::unique_ptr<CActorBattle> m_battle;
    TestSupport::TempFolder m_props;
};

TEST_F(ActivableModel, TheChestShowsItsPrototypesModelAndMakesItsFourTickets)
{
    CActorActivable* chest = Make(ActivableState::Inactive, ActivableType::Chest);
    ASSERT_NE(chest, nullptr);
    ASSERT_NE(chest->GetTilePrototype(), nullptr);
    ASSERT_NE(chest->GetModel(), nullptr);
    EXPECT_STREQ(chest->GetModel()->GetDesc().modelPath, "3D/Props/Chest_01.fbx");
    EXPECT_STREQ(chest->GetModel()->GetDesc().animationPath, "3D/Props/Chest_01.anim");
    EXPECT_EQ(chest->GetModel()->GetDesc().animated, 1);
    ASSERT_TRUE(Load(*chest));
    EXPECT_EQ(chest->GetModel()->GetLink()->GetPosition(), Math::FixedVector3::FromLocal(CHEST_AT));
    ASSERT_NE(chest->GetAnimTable(), nullptr);
    EXPECT_EQ(chest->GetAnimTable()->animStates.size(), 3u);
    for (Sdk::CSoundTicket* ticket : {chest->GetAmbientTicket(), chest->GetPrepareTicket(), chest->GetActiveTicket(),
                                      chest->GetInactiveTicket()})
        EXPECT_NE(ticket, nullptr);
    // The model stands where the unit's use state looks: the activable's own position.
    EXPECT_EQ(chest->GetPosition(), CHEST_AT);
}

TEST_F(ActivableModel, CreatedNeutralPlaysNothingAndSaysSoOnceTheModelIsReady)
{
    testing::internal::CaptureStderr();
    CActorActivable* chest = Make(ActivableState::Neutral);
    ASSERT_NE(chest, nullptr);
    const bool loaded = Load(*chest);
    Run(*chest, 500);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Count(log, NO_ANIM), 1u);
    EXPECT_TRUE(chest->IsTransitionStarted());
    EXPECT_EQ(chest->GetAnimControl(), nullptr);
    EXPECT_EQ(Asked("_AMBIENT"), 0u);
}

TEST_F(ActivableModel, CreatedActiveOpensThenLoopsWithTheAmbientUntilTheFirstActivation)
{
    CActorActivable* chest = Make(ActivableState::Active);
    ASSERT_NE(chest, nullptr);
    EXPECT_FALSE(chest->IsTransitionStarted());  // the model is still loading
    ASSERT_TRUE(Load(*chest));
    Frame(*chest, 0);
    EXPECT_TRUE(Plays(*chest, "Chest_01_Open"));
    EXPECT_EQ(chest->GetAnimControl()->GetMaxCycles(), 1);
    EXPECT_EQ(chest->GetAnimDurationMs(), 1000u);
    EXPECT_EQ(Asked("_0"), 1u);  // entering Active
    Run(*chest, 1000);
    EXPECT_TRUE(Plays(*chest, "Chest_01_OpenIdle"));
    EXPECT_EQ(chest->GetAnimControl()->GetMaxCycles(), -1);
    EXPECT_EQ(chest->GetAnimDurationMs(), 0u);
    const std::vector<TestSupport::SoundRequest> ambient = m_sounds.Asked("ACTIVABLE_Chest_01_AMBIENT");
    ASSERT_EQ(ambient.size(), 1u);
    EXPECT_EQ(ambient[0].position, CHEST_AT);
}

TEST_F(ActivableModel, ALoopWhoseSetIsNotReadyRetriesEveryTwoSecondsWithTheAmbientUntilWorked)
{
    CActorActivable* chest = Make(ActivableState::Active);
    ASSERT_NE(chest, nullptr);
    ASSERT_TRUE(Load(*chest));
    Frame(*chest, 0);
    ASSERT_EQ(chest->GetAnimDurationMs(), 1000u);
    chest->GetModel()->Release();  // the animated instance goes: the loop finds no ready set
    Run(*chest, 1000);
    EXPECT_EQ(chest->GetAnimDurationMs(), 2000u);
    EXPECT_EQ(chest->GetAnimControl(), nullptr);
    EXPECT_EQ(Asked("_AMBIENT"), 1u);
    Run(*chest, 1950);
    EXPECT_EQ(Asked("_AMBIENT"), 1u);
    Run(*chest, 50);
    EXPECT_EQ(Asked("_AMBIENT"), 2u);
    chest->StartActivation(Unit());
    EXPECT_EQ(Asked("_PREPARE"), 1u);
    Run(*chest, 4000);
    EXPECT_EQ(Asked("_AMBIENT"), 2u);  // never again once worked
}

TEST_F(ActivableModel, ASwitchOpensClosesAndOpensWithItsTicketsAndThePrepareFades)
{
    CActorActivable* lever = Make(ActivableState::Neutral);
    ASSERT_NE(lever, nullptr);
    ASSERT_TRUE(Load(*lever));
    Frame(*lever, 0);
    const struct
    {
        ActivableState state;
        const char* animation;
        const char* ticket;
    } changes[] = {{ActivableState::Active, "Chest_01_Open", "_0"},
                   {ActivableState::Inactive, "Chest_01_Close", "_1"},
                   {ActivableState::Active, "Chest_01_Open", "_0"}};
    std::size_t opened = 0;
    std::size_t closed = 0;
    for (std::size_t i = 0; i < std::size(changes); ++i)
    {
        lever->StartActivation(Unit());
        ASSERT_EQ(Asked("_PREPARE"), i + 1);
        ASSERT_EQ(m_sounds.InstancesOf(lever->GetPrepareTicket()).size(), 1u) << i;
        lever->Step(Common::Dt(50));  // no work time: the change
        EXPECT_EQ(lever->GetState(), changes[i].state) << i;
        EXPECT_TRUE(Plays(*lever, changes[i].animation)) << i;
        (changes[i].state == ActivableState::Active ? opened : closed) += 1;
        EXPECT_EQ(Asked("_0"), opened) << i;
        EXPECT_EQ(Asked("_1"), closed) << i;
        lever->CancelActivation();
        Run(*lever, 1000);
        m_sounds.SoundFrame(1000);  // the prepare's fade ends
        EXPECT_TRUE(m_sounds.InstancesOf(lever->GetPrepareTicket()).empty()) << i;
    }
}

TEST_F(ActivableModel, AHeldButtonClosesAgainWhenTheWorkStops)
{
    CActorActivable* button = Make(ActivableState::Inactive, ActivableType::MaintainedButton);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(Load(*button));
    Frame(*button, 0);
    EXPECT_EQ(Asked("_1"), 0u);  // created Inactive, from Neutral: the table has no animation, so no sound
    button->StartActivation(Unit());
    button->Step(Common::Dt(50));
    EXPECT_TRUE(Plays(*button, "Chest_01_Open"));
    button->CancelActivation();
    EXPECT_EQ(button->GetState(), ActivableState::Inactive);
    EXPECT_TRUE(Plays(*button, "Chest_01_Close"));
    EXPECT_EQ(Asked("_1"), 1u);
}

TEST_F(ActivableModel, AChangeBeforeTheModelIsReadyStartsAtTheFirstFrameAfter)
{
    CActorActivable* chest = Make(ActivableState::Inactive);
    ASSERT_NE(chest, nullptr);
    chest->SetState(ActivableState::Active);
    EXPECT_FALSE(chest->IsTransitionStarted());
    EXPECT_EQ(Asked("_0"), 0u);
    ASSERT_TRUE(Load(*chest));
    EXPECT_FALSE(chest->IsTransitionStarted());
    Frame(*chest, 0);  // the first frame after the load starts it
    EXPECT_TRUE(chest->IsTransitionStarted());
    EXPECT_TRUE(Plays(*chest, "Chest_01_Open"));
    EXPECT_EQ(Asked("_0"), 1u);
}

TEST_F(ActivableModel, AGuidWithoutPrototypeHasNoModelNoTicketsAndStillChangesState)
{
    testing::internal::CaptureStderr();
    CActorActivable* lever = Make(ActivableState::Neutral, ActivableType::SwitchButton, 12345u);
    ASSERT_NE(lever, nullptr);
    EXPECT_EQ(lever->GetTilePrototype(), nullptr);
    EXPECT_EQ(lever->GetModel(), nullptr);
    EXPECT_EQ(lever->GetAmbientTicket(), nullptr);
    EXPECT_EQ(lever->GetInactiveTicket(), nullptr);
    RenderFrame(0);  // what was posted before is done
    const std::int32_t queued = Queued();
    lever->SetHighlight(true);
    lever->ClearHighlight();
    EXPECT_EQ(Queued(), queued);  // nothing posted for a model it lacks
    Work(*lever);
    Run(*lever, 200);
    EXPECT_EQ(lever->GetState(), ActivableState::Active);
    EXPECT_FALSE(lever->IsTransitionStarted());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(log, NO_ANIM), 0u);
    EXPECT_TRUE(m_sounds.m_sound.GetRequests().empty());
}

TEST_F(ActivableModel, AMissingSoundLeavesItsTicketEmptyAndTheOthersPlay)
{
    m_sounds.m_sound.RefuseSheet("ACTIVABLE_Chest_01_PREPARE");
    CActorActivable* lever = Make(ActivableState::Inactive);
    ASSERT_NE(lever, nullptr);
    EXPECT_EQ(lever->GetPrepareTicket(), nullptr);
    EXPECT_NE(lever->GetAmbientTicket(), nullptr);
    EXPECT_NE(lever->GetActiveTicket(), nullptr);
    EXPECT_NE(lever->GetInactiveTicket(), nullptr);
    ASSERT_TRUE(Load(*lever));
    Frame(*lever, 0);
    Work(*lever);
    EXPECT_EQ(lever->GetState(), ActivableState::Active);
    EXPECT_TRUE(Plays(*lever, "Chest_01_Open"));
    EXPECT_EQ(Asked("_0"), 1u);
    for (const TestSupport::SoundRequest& request : m_sounds.m_sound.GetRequests())
        EXPECT_NE(request.sheet, "?") << "a play of a ticket that was not made";
}

// A prop whose cooked model has no animation table (the control point's) shows its model and never animates.
TEST_F(ActivableModel, APropWithoutAnimationTablePlaysNothing)
{
    const TilePrototype* post = m_world.GetLevel()->GetTilePrototype("3D/Props/ControlPoint_01.fbx");
    ASSERT_NE(post, nullptr);
    testing::internal::CaptureStderr();
    CActorActivable* lever = Make(ActivableState::Inactive, ActivableType::SwitchButton, post->GetKey());
    ASSERT_NE(lever, nullptr);
    ASSERT_NE(lever->GetModel(), nullptr);
    const bool loaded = Load(*lever);
    Work(*lever);
    Run(*lever, 500);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    ASSERT_NE(lever->GetAnimTable(), nullptr);
    EXPECT_FALSE(lever->GetAnimTable()->hasAnimTable);
    EXPECT_EQ(lever->GetState(), ActivableState::Active);
    EXPECT_FALSE(lever->IsTransitionStarted());
    EXPECT_EQ(lever->GetAnimControl(), nullptr);
    EXPECT_EQ(Count(log, NO_ANIM), 0u);
    EXPECT_EQ(lever->GetActiveTicket(), nullptr);  // no "ACTIVABLE_ControlPoint_01_..." records
}

// Bit 8 of the "UnifiedShader" entries' steps, and the yellow OUTLINE_COLOR on the model's material (white when
// made) each time it is switched off.
TEST_F(ActivableModel, TheOutlineIsStepBitEightOfTheUnifiedShaderEntriesInYellow)
{
    CActorActivable* chest = Make(ActivableState::Inactive, ActivableType::Chest, CHEST_GUID, true);
    ASSERT_NE(chest, nullptr);
    ASSERT_TRUE(Load(*chest));
    EXPECT_TRUE(OutlineBecomes(*chest, YELLOW));  // Init's
    EXPECT_EQ(OutlineStep(*chest), 0u);
    const std::int32_t queued = Queued();
    chest->SetHighlight(true);
    EXPECT_GT(Queued(), queued);
    Frame(*chest, 0);
    EXPECT_EQ(OutlineStep(*chest), 256u);
    chest->GetModel()->SetOutlineColor(0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(OutlineBecomes(*chest, {0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(OutlineStep(*chest), 256u);
    chest->ClearHighlight();
    EXPECT_TRUE(OutlineBecomes(*chest, YELLOW));
    EXPECT_EQ(OutlineStep(*chest), 0u);
    chest->SetHighlight(true);
    Frame(*chest, 0);
    Work(*chest);  // a once-activable's first change takes the outline off
    Frame(*chest, 0);
    EXPECT_EQ(OutlineStep(*chest), 0u);
    EXPECT_FALSE(chest->CanUse());
}

// Two chests of one model: the outline of one is its own.
TEST_F(ActivableModel, HighlightingOneChestLeavesTheOtherDark)
{
    CActorActivable* lit = Make(ActivableState::Inactive, ActivableType::Chest);
    CActorActivable* dark =
        Make(ActivableState::Inactive, ActivableType::Chest, CHEST_GUID, false, {CHEST_AT.x + 4.0f, CHEST_AT.y, 0.0f});
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(dark, nullptr);
    ASSERT_TRUE(Load(*lit));
    ASSERT_TRUE(Load(*dark));
    ASSERT_TRUE(OutlineBecomes(*lit, YELLOW));
    ASSERT_TRUE(OutlineBecomes(*dark, YELLOW));
    const std::vector<BattleTest::ItemLook> darkBefore =
        BattleTest::LooksOf(*m_world.GetOctree(), *dark->GetModel(), "UnifiedShader");
    ASSERT_FALSE(darkBefore.empty());
    lit->SetHighlight(true);
    Frame(*lit, 0);
    Frame(*dark, 0);
    EXPECT_EQ(OutlineStep(*lit), 256u);
    EXPECT_EQ(OutlineStep(*dark), 0u);
    EXPECT_EQ(BattleTest::LooksOf(*m_world.GetOctree(), *dark->GetModel(), "UnifiedShader"), darkBefore);
}

// The scripts' HighLightActivableById switches the outline of the battle's activable of that id (the id truncated);
// a call with other arguments, or with an id the battle does not hold, changes nothing.
TEST_F(ActivableModel, TheScriptHighlightSwitchesTheOutlineOfTheActivableOfThatId)
{
    CActorActivable* chest = Make(ActivableState::Inactive, ActivableType::Chest);
    ASSERT_NE(chest, nullptr);
    ASSERT_TRUE(Load(*chest));
    ASSERT_EQ(m_battle->FindActivable(chest->GetId()), chest);
    Scripts scripts;
    const auto call = [&](const std::string& arguments)
    {
        scripts.Run("HighLightActivableById(" + arguments + ")");
        Frame(*chest, 0);
    };
    const std::string id = std::to_string(chest->GetId());

    call(id + ", true");
    EXPECT_EQ(OutlineStep(*chest), 256u);
    const std::string ignoredCalls[] = {id, id + ", false, 1", id + ", 0", "'x', false",
                                        std::to_string(chest->GetId() + 1000) + ", false"};
    for (const std::string& ignored : ignoredCalls)
    {
        SCOPED_TRACE(ignored);
        call(ignored);
        EXPECT_EQ(OutlineStep(*chest), 256u);
    }
    call(id + ".75, false");
    EXPECT_EQ(OutlineStep(*chest), 0u);
    const std::string log = scripts.NewLog();
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

// The script object's "Enable": false takes the outline off a highlighted chest as well as its use; true gives the
// use back and leaves the outline off.
TEST_F(ActivableModel, TheScriptEnableSwitchesTheOutlineOffAndNeverOn)
{
    Scripts scripts;
    const std::string chestArguments = std::to_string(CHEST_AT.x) + ", " + std::to_string(CHEST_AT.y) + ", " +
                                       std::to_string(CHEST_AT.z) + ", 0, 0, 0, 1, 0, 1, 0, " +
                                       std::to_string(CHEST_GUID) + ", 0.5, 0, 1, 0, 3, 2, 2";
    scripts.Run("chest = Activable(" + chestArguments + ")");
    CActorActivable* chest = m_battle->GetActivable(m_battle->NumActivables() - 1);
    ASSERT_NE(chest, nullptr);
    ASSERT_NE(chest->GetModel(), nullptr);
    ASSERT_TRUE(Load(*chest));
    chest->SetHighlight(true);
    Frame(*chest, 0);
    ASSERT_EQ(OutlineStep(*chest), 256u);

    scripts.Run("chest:Enable(false)");
    Frame(*chest, 0);
    EXPECT_EQ(OutlineStep(*chest), 0u);
    EXPECT_FALSE(chest->CanUse());
    scripts.Run("chest:Enable(true)");
    Frame(*chest, 0);
    EXPECT_EQ(OutlineStep(*chest), 0u);
    EXPECT_TRUE(chest->CanUse());

    EXPECT_EQ(scripts.NewLog().find("error"), std::string::npos);
}

// A slot 3 that holds fewer animations than its count of states needs: the reader refuses the whole record, and
// the chest, whose model has its animations, plays none of them.
TEST_F(ActivableModel, ATableTheReaderRefusesLeavesTheChestWithoutAnimation)
{
    PropCollision refused;
    refused.hasAnimTable = true;
    refused.animStates = {"Active", "Inactive", "Neutral"};
    refused.animMatrix = {0, 0, 0};  // of the nine
    testing::internal::CaptureStderr();
    ReplaceChestRecord(refused);
    CActorActivable* lever = Make(ActivableState::Inactive);
    ASSERT_NE(lever, nullptr);
    const bool loaded = Load(*lever);
    Work(*lever);
    Run(*lever, 1500);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    EXPECT_NE(log.find("Chest_01"), std::string::npos) << "the reader's line names the file";
    EXPECT_EQ(lever->GetAnimTable(), nullptr);
    EXPECT_EQ(lever->GetState(), ActivableState::Active);
    EXPECT_FALSE(lever->IsTransitionStarted());
    EXPECT_EQ(lever->GetAnimControl(), nullptr);
    EXPECT_EQ(Count(log, NO_ANIM), 0u);
    EXPECT_EQ(Asked("_0"), 0u);
    EXPECT_EQ(Asked("_AMBIENT"), 0u);
}

// A table of no states names no animation for any change: each says so, and no sound of a change plays.
TEST_F(ActivableModel, AnEmptyTableSaysSoAtEveryChange)
{
    PropCollision empty;
    empty.hasAnimTable = true;
    ReplaceChestRecord(empty);
    testing::internal::CaptureStderr();
    CActorActivable* lever = Make(ActivableState::Inactive);
    ASSERT_NE(lever, nullptr);
    const bool loaded = Load(*lever);
    Frame(*lever, 0);  // from Neutral to Inactive
    Work(*lever);      // to Active
    Work(*lever);      // to Inactive
    Run(*lever, 500);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    ASSERT_NE(lever->GetAnimTable(), nullptr);
    EXPECT_EQ(lever->GetState(), ActivableState::Inactive);
    EXPECT_EQ(Count(log, NO_ANIM), 3u);
    EXPECT_EQ(lever->GetAnimControl(), nullptr);
    EXPECT_EQ(Asked("_0"), 0u);
    EXPECT_EQ(Asked("_1"), 0u);
}

TEST_F(ActivableModel, TheBattleDeletesActivablesWithTheirSoundsPlaying)
{
    CActorActivable* chest = Make(ActivableState::Active, ActivableType::Chest);
    ASSERT_NE(chest, nullptr);
    ASSERT_TRUE(Load(*chest));
    Frame(*chest, 0);
    chest->StartActivation(Unit());
    const Sdk::CSoundTicket* tickets[] = {chest->GetActiveTicket(), chest->GetPrepareTicket()};
    for (const Sdk::CSoundTicket* ticket : tickets)
        ASSERT_FALSE(m_sounds.InstancesOf(ticket).empty());
    m_battle.reset();
    for (const Sdk::CSoundTicket* ticket : tickets)  // compared as addresses only
        EXPECT_TRUE(m_sounds.InstancesOf(ticket).empty());
}

TEST(ActivableAnimTable, TheLastEntryOfANameWinsAndAMissingNameIsTheFirst)
{
    PropCollision table;
    table.hasAnimTable = true;
    table.animStates = {"Active", "Inactive", "Active"};
    EXPECT_EQ(FindAnimIndexByName(table, "Active"), 2u);
    EXPECT_EQ(FindAnimIndexByName(table, "Inactive"), 1u);
    EXPECT_EQ(FindAnimIndexByName(table, "Neutral"), 0u);
    table.animStates.clear();
    EXPECT_EQ(FindAnimIndexByName(table, "Active"), 0u);
}

// Entry (to, from) of the table, by the states' names: rows are the new state, columns the one left.
TEST(ActivableAnimTable, AChangeReadsItsEntryByTheStatesNames)
{
    using State = ActivableState;
    PropCollision chest;  // the demo chest's form: Active, Inactive, Neutral
    chest.hasAnimTable = true;
    chest.animStates = {"Active", "Inactive", "Neutral"};
    chest.animMatrix = {11, 12, 13,   // to Active from Active, Inactive, Neutral
                        21, 22, 23,   // to Inactive
                        31, 32, 33};  // to Neutral
    PropCollision twice = chest;  // a second "Active" entry at the end: it wins
    twice.animStates = {"Active", "Inactive", "Active"};
    PropCollision named = chest;  // no "Neutral": it reads as the first entry
    named.animStates = {"Inactive", "Active", "Open"};
    PropCollision empty;  // a table of no states has no entry at all
    empty.hasAnimTable = true;
    const struct
    {
        const PropCollision* table;
        State to;
        State from;
        std::int32_t animation;
    } cases[] = {
        {&chest, State::Active, State::Neutral, 13},  {&chest, State::Inactive, State::Active, 21},
        {&chest, State::Active, State::Inactive, 12}, {&chest, State::Inactive, State::Inactive, 22},
        {&twice, State::Active, State::Inactive, 32}, {&twice, State::Inactive, State::Active, 23},
        {&named, State::Neutral, State::Active, 12},  {&named, State::Active, State::Neutral, 21},
        {&empty, State::Active, State::Neutral, 0},   {&empty, State::Inactive, State::Active, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindActivableAnimation(*c.table, c.to, c.from), c.animation)
            << static_cast<int>(c.to) << " from " << static_cast<int>(c.from);
}

TEST(ActivableSounds, TheSheetNamesComeFromTheModelsBaseName)
{
    EXPECT_EQ(CActorActivable::SoundSheetName("3D/Props/Chest_01.fbx", "_0"), "ACTIVABLE_Chest_01_0");
    EXPECT_EQ(CActorActivable::SoundSheetName("3D\\Props\\Chest_01.fbx", "_1"), "ACTIVABLE_Chest_01_1");
    EXPECT_EQ(CActorActivable::SoundSheetName("Chest.a.fbx", "_PREPARE"), "ACTIVABLE_Chest_PREPARE");
    EXPECT_EQ(CActorActivable::SoundSheetName("Props/Chest", "_AMBIENT"), "ACTIVABLE_Chest_AMBIENT");
    EXPECT_EQ(CActorActivable::SoundSheetName(std::string(300, 'x'), "_0").size(), 255u);
}
}
