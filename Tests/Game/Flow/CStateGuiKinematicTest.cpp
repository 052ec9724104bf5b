// The cut-scene screen in the GUI actor's machine on the built demo GUI (headless), and the cut scenes' screen host
// over it, driven by the real cut-scene actor of the third campaign map.
#include "Flow/CStateGuiKinematic.h"

#include "Flow/CActorGui.h"
#include "Flow/CKinematicScreenHost.h"

#include "Battle/CActorKinematic.h"
#include "Battle/CKinematicData.h"
#include "Battle/CStateBattleKinematic.h"
#include "Common/Dt.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Widgets/ImageObj.h"
#include "Support/GuiFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/MapBattle.h"
#include "Support/ScopedWorkingFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
// A play screen stand-in: what the host makes when a cut scene ends.
class FakePlayScreen final : public CStateGui
{
public:
    // KIND_PLAY tags this state as the play screen for the GUI actor's machine, and the warband is
    // held by reference, so it has to outlive the state.
    explicit FakePlayScreen(CActorWarband& warband) : CStateGui(KIND_PLAY), m_warband(warband) {}
    CActorWarband& m_warband;
};

// The GUI actor's start-up on the built data, its frames as the game runs them.
class GuiOnDemoData
{
public:
    // The working folder changes first, so that relative paths such as "Data/Gui/..." resolve
    // against the built data before the GUI starts.
    GuiOnDemoData() : m_folder(std::filesystem::path(TestSupport::BuiltDataRoot()).parent_path().string())
    {
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        m_gui->SetScreenSize(1280, 720);
        m_actor = std::make_unique<CActorGui>(CActorGui::Services{nullptr, &m_host, nullptr, nullptr});
        m_actor->Init();
    }
    ~GuiOnDemoData()
    {
        // The actor goes while the GUI system it works on still exists. Destroying the singleton
        // afterwards gives the next test a new one.
        m_actor.reset();
        QelGui::GuiSystem::DestroyInstance();
    }
    // Advances the GUI and then the actor by count * ms, so Frames(12, 20) is 240 ms. It never
    // calls Step, so a state that was left is not deleted here but in Leave.
    void Frames(int count, std::uint32_t ms)
    {
        for (int i = 0; i < count; ++i)
        {
            TestSupport::RunGuiFrames(*m_gui, 1, ms);
            m_actor->Update(Common::Dt(static_cast<std::int32_t>(ms)));
        }
    }
    // The machine owns the screen once ChangeState accepts it; the returned pointer is good only
    // until Leave. The hider is set before the change because entering already calls it.
    CStateGuiKinematic* Enter(bool fadeIn, bool bandsAtOnce, bool fadeOut, float seconds)
    {
        auto* screen = new CStateGuiKinematic(fadeIn, bandsAtOnce, fadeOut, seconds);
        screen->SetMiniMapHider([this]() { ++m_miniMapHidden; });
        EXPECT_TRUE(m_actor->ChangeState(screen));
        return screen;
    }
    // Leaves the screen for the idle one and lets the machine delete it.
    void Leave()
    {
        ChangeStateToGuiIdle(*m_actor);
        m_actor->Step(Common::Dt(50));
    }
    QelGui::ImageObj& Fade() const { return *m_actor->GetFadeObject(); }
    // The fade object may have no list for the event at all, which counts as no callbacks.
    std::uint32_t EndEaseCallbacks() const
    {
        QelGui::BaseObj::Callbacks* callbacks = Fade().FindEvent(QelGui::BaseObj::END_EASE_EVENT);
        return callbacks != nullptr ? callbacks->Count() : 0u;
    }
    // Counting by name shows a duplicate band, which a lookup by path would hide by returning a
    // single object.
    std::uint32_t RootChildrenNamed(const char* name) const
    {
        const QelGui::BaseObj* root = m_gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
        std::uint32_t count = 0;
        for (std::uint32_t i = 0; i < root->GetChildren().Count(); ++i)
            count += std::strcmp(root->GetChildren().At(i)->GetName(), name) == 0 ? 1u : 0u;
        return count;
    }

    // Declared first and so destroyed last: the old working folder comes back only after the
    // members below are gone.
    TestSupport::ScopedWorkingFolder m_folder;
    TestSupport::DemoGuiHost m_host;
    QelGui::GuiSystem* m_gui = nullptr;
    std::unique_ptr<CActorGui> m_actor;
    int m_miniMapHidden = 0;
};

// GuiOnDemoData's constructor has already run the actor's Init when SetUp checks it. The checks
// stand in SetUp because a fatal gtest assertion cannot be used in a constructor.
class KinematicScreenTest : public testing::Test, public GuiOnDemoData
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists("Data/Gui/Looknfeel/GuiEditorProject.look")) << "build DemoData";
        ASSERT_NE(m_actor->GetFadeObject(), nullptr);
    }
};
}

TEST_F(KinematicScreenTest, TheBandsAreMadeOnceFramingTheScreenAndASecondCutSceneFindsThemAgain)
{
    CStateGuiKinematic* first = Enter(false, true, false, 0.5f);
    EXPECT_EQ(m_miniMapHidden, 1);
    QelGui::BaseObj* top = first->GetTopBand();
    QelGui::BaseObj* bottom = first->GetBottomBand();
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(m_gui->FindObject(CStateGuiKinematic::TOP_BAND_PATH), top);
    EXPECT_EQ(m_gui->FindObject(CStateGuiKinematic::BOTTOM_BAND_PATH), bottom);
    EXPECT_EQ(top->m_size.xScale, 1.0f);
    // A tenth of the screen's height, 72 of the 720 pixels, so the bottom band starts at 1 - 0.1 =
    // 0.9.
    EXPECT_EQ(top->m_size.yScale, 0.1f);
    EXPECT_EQ(top->m_size.yOffset, 0.0f);
    EXPECT_TRUE(top->m_alwaysOnTop);
    EXPECT_EQ(top->m_position.yScale, 0.0f);
    EXPECT_FLOAT_EQ(bottom->m_position.yScale, 0.9f);
    Frames(80, 16);  // the bands ease out after the screen leaves
    Leave();
    // 80 frames of 16 ms are 1280 ms, longer than the bands take to ease out.
    Frames(80, 16);
    EXPECT_LT(top->m_position.yScale, 0.0f);

    // The bands outlive the screen that made them, so the pointers taken from the first one can
    // still be compared. They now stand outside the picture, which makes the position checks below
    // prove that entering places them again.
    CStateGuiKinematic* second = Enter(false, false, false, 0.5f);
    EXPECT_EQ(second->GetTopBand(), top);
    EXPECT_EQ(second->GetBottomBand(), bottom);
    EXPECT_EQ(RootChildrenNamed("TopBorder"), 1u);
    EXPECT_EQ(RootChildrenNamed("BottomBorder"), 1u);
    // Placed again where they frame the screen.
    EXPECT_EQ(top->m_position.yScale, 0.0f);
    EXPECT_FLOAT_EQ(bottom->m_position.yScale, 0.9f);
}

TEST_F(KinematicScreenTest, WithNeitherFlagTheBandsEaseInOverASecondAndTheScreenIsNotFaded)
{
    // Starting from black proves that entering clears the fade, which a fade already at 0 would
    // not show.
    Fade().SetAlpha(1.0f);
    CStateGuiKinematic* screen = Enter(false, false, true, 2.0f);
    QelGui::BaseObj* top = screen->GetTopBand();
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->m_visible);
    EXPECT_EQ(top->m_alpha, 0.0f);
    EXPECT_EQ(Fade().m_alpha, 0.0f);
    // 500 ms, halfway through the one-second ease; the 600 ms further down bring it to 1100 ms,
    // past its end.
    Frames(25, 20);
    EXPECT_GT(top->m_alpha, 0.0f);
    EXPECT_LT(top->m_alpha, 1.0f);
    Frames(30, 20);
    EXPECT_EQ(top->m_alpha, 1.0f);
    EXPECT_EQ(screen->GetBottomBand()->m_alpha, 1.0f);
    EXPECT_EQ(Fade().m_alpha, 0.0f);
    // Nothing waits for a fade on this path, so no handle is put on the fade object.
    EXPECT_EQ(EndEaseCallbacks(), 0u);
    EXPECT_TRUE(screen->IsFadeOut());
    EXPECT_EQ(screen->GetFadeDuration(), 2.0f);
}

TEST_F(KinematicScreenTest, BandsAtOnceShowThemAndClearTheFadeOverTheDuration)
{
    CStateGuiKinematic* screen = Enter(false, true, false, 0.5f);
    EXPECT_TRUE(screen->GetTopBand()->m_visible);
    EXPECT_EQ(screen->GetTopBand()->m_alpha, 1.0f);
    EXPECT_EQ(screen->GetBottomBand()->m_alpha, 1.0f);
    EXPECT_EQ(Fade().m_alpha, 1.0f);
    // 240 ms of the 500 ms fade, so the alpha is between its ends; 300 ms more make 540 ms and
    // finish it.
    Frames(12, 20);
    EXPECT_GT(Fade().m_alpha, 0.0f);
    EXPECT_LT(Fade().m_alpha, 1.0f);
    Frames(15, 20);
    EXPECT_EQ(Fade().m_alpha, 0.0f);
    EXPECT_FALSE(screen->IsFadeOut());
}

TEST_F(KinematicScreenTest, FadeInGoesToBlackThenShowsTheBandsAndFadesBack)
{
    CStateGuiKinematic* screen = Enter(true, false, false, 0.5f);
    QelGui::BaseObj* top = screen->GetTopBand();
    EXPECT_FALSE(top->m_visible);
    EXPECT_FALSE(screen->GetBottomBand()->m_visible);
    EXPECT_TRUE(screen->IsWaitingForFade());
    // The screen's one handle on the fade object's end-of-ease event. That event, not a timer of
    // the screen, brings the bands in.
    EXPECT_EQ(EndEaseCallbacks(), 1u);
    EXPECT_EQ(screen->GetCallbackCount(), 1u);
    Frames(12, 20);
    EXPECT_FALSE(top->m_visible);
    EXPECT_GT(Fade().m_alpha, 0.0f);
    Frames(15, 20);  // black: the bands come and the picture comes back
    EXPECT_FALSE(screen->IsWaitingForFade());
    EXPECT_EQ(EndEaseCallbacks(), 0u);
    EXPECT_TRUE(top->m_visible);
    EXPECT_EQ(top->m_alpha, 1.0f);
    EXPECT_TRUE(screen->GetBottomBand()->m_visible);
    // Black was reached at 500 of the 540 ms run so far, so the fade back has only just begun. The
    // 600 ms that follow cover the rest of it.
    EXPECT_LT(Fade().m_alpha, 1.0f);
    Frames(30, 20);
    EXPECT_EQ(Fade().m_alpha, 0.0f);
}

TEST_F(KinematicScreenTest, ADurationOf0ShowsTheBandsAtOnceAndLeavesThePictureClear)
{
    // The second round also enters over bands that the first one made and eased out.
    for (const bool fadeIn : {true, false})
    {
        SCOPED_TRACE(fadeIn);
        CStateGuiKinematic* screen = Enter(fadeIn, true, false, 0.0f);
        EXPECT_TRUE(screen->GetTopBand()->m_visible);
        EXPECT_EQ(screen->GetTopBand()->m_alpha, 1.0f);
        EXPECT_FALSE(screen->IsWaitingForFade());
        EXPECT_EQ(EndEaseCallbacks(), 0u);
        Frames(5, 20);
        EXPECT_EQ(Fade().m_alpha, 0.0f);
        Leave();
    }
}

// Under ASan a handle left on the fade object's list would be called after its deletion.
TEST_F(KinematicScreenTest, LeavingBeforeTheFadeEndsLeavesNoHandleOnTheFadeObject)
{
    // The fade lasts 1000 ms and the screen is left after 200 ms, while its handle is still
    // registered.
    CStateGuiKinematic* screen = Enter(true, false, false, 1.0f);
    Frames(10, 20);
    EXPECT_TRUE(screen->IsWaitingForFade());
    Leave();
    EXPECT_EQ(EndEaseCallbacks(), 0u);
    Frames(60, 20);  // the fade to black ends with the screen gone
    // The ease runs on without the screen and stays at black, because the handle that would have
    // started the fade back is gone.
    EXPECT_EQ(Fade().m_alpha, 1.0f);
}

TEST_F(KinematicScreenTest, LeavingEasesTheBandsOutAboveAndBelowTheScreen)
{
    CStateGuiKinematic* screen = Enter(false, true, false, 0.5f);
    QelGui::BaseObj* top = screen->GetTopBand();
    QelGui::BaseObj* bottom = screen->GetBottomBand();
    Leave();
    // 600 ms leave the bands partly visible; 600 more take them past the end of the ease. The top
    // band then sits its own height above the screen (-0.1), the bottom one just under its lower
    // edge (1.0).
    Frames(30, 20);
    EXPECT_GT(top->m_alpha, 0.0f);
    Frames(30, 20);
    EXPECT_EQ(top->m_alpha, 0.0f);
    EXPECT_EQ(bottom->m_alpha, 0.0f);
    EXPECT_FLOAT_EQ(top->m_position.yScale, -0.1f);
    EXPECT_FLOAT_EQ(bottom->m_position.yScale, 1.0f);
    EXPECT_EQ(m_gui->FindObject(CStateGuiKinematic::TOP_BAND_PATH), top);
}

namespace
{
// The third campaign map's battle with the real cut-scene actor and the host over the demo GUI.
class KinematicScreenHostTest : public MapBattle, public GuiOnDemoData
{
protected:
    // The host gets a function that returns the actor rather than a pointer to it. The screen
    // found in the global battle context is kept, to be put back at the end.
    KinematicScreenHostTest()
        : m_previousScreen(GetBattleContext().kinematicScreen),
          m_host([this]() { return m_actor.get(); })
    {
        // The maker notes the warband it was called for, so that the test can compare it with the
        // local one.
        m_host.SetPlayScreenMaker([this](CActorWarband& warband) -> CStateGui*
        {
            m_madeFor = &warband;
            return new FakePlayScreen(warband);
        });
        GetBattleContext().kinematicScreen = &m_host;
    }
    ~KinematicScreenHostTest() override
    {
        // The battle belongs to a base class and would otherwise outlive m_host, which the context
        // still names as its screen. It is destroyed first, and only then is the context restored.
        m_battle.reset();
        GetBattleContext().kinematicScreen = m_previousScreen;
    }
    void SetUp() override { Start("Map_Camp03_Sunkenkeep", "CAMP_Enemy_Map3.warband"); }

    IKinematicScreen* m_previousScreen;
    CKinematicScreenHost m_host;
    CActorWarband* m_madeFor = nullptr;
};
}

TEST_F(KinematicScreenHostTest, ACutSceneMakesTheScreenCurrentWithItsValuesAndItsEndAPlayScreenForTheLocalWarband)
{
    CKinematicData data;
    // The three flags arrive as IsFadeIn, IsBandsAtOnce and IsFadeOut in that order. 0.75 is exact
    // in binary, so the duration can be compared with EXPECT_EQ.
    data.m_fadeAtStart = false;
    data.m_secondFade = true;
    data.m_fadeAtEnd = true;
    data.m_fadeDuration = 0.75f;
    data.m_reportUnprocessed = false;
    CActorKinematic& kinematic = *m_battle->GetKinematic();
    kinematic.Start(data);
    ASSERT_TRUE(m_host.IsKinematicScreenCurrent());
    const auto* screen = dynamic_cast<const CStateGuiKinematic*>(m_actor->GetCurrentState());
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->IsFadeIn());
    EXPECT_TRUE(screen->IsBandsAtOnce());
    EXPECT_TRUE(screen->IsFadeOut());
    EXPECT_EQ(screen->GetFadeDuration(), 0.75f);
    // A second start while the screen is current keeps it.
    kinematic.Start(data);
    EXPECT_EQ(m_actor->GetCurrentState(), screen);

    m_battle->Step(Common::Dt(50));
    // The change to the play screen happens within Stop itself; no step of the actor is needed
    // before the checks.
    kinematic.Stop(nullptr, false);
    EXPECT_FALSE(m_host.IsKinematicScreenCurrent());
    ASSERT_NE(dynamic_cast<const FakePlayScreen*>(m_actor->GetCurrentState()), nullptr);
    EXPECT_EQ(m_madeFor, m_battle->GetLocalWarband());
    // Lets the machine delete the screen that was left, so the pointer taken above must not be
    // used from here on.
    m_actor->Step(Common::Dt(50));

    // The fades reach the GUI actor's fade object.
    m_host.FadeToBlack(0.5f);
    // 600 ms outlast each half-second fade: FadeToBlack ends at alpha 1, SetFade goes back to 0.
    Frames(30, 20);
    EXPECT_EQ(Fade().m_alpha, 1.0f);
    m_host.SetFade(0.5f);
    Frames(30, 20);
    EXPECT_EQ(Fade().m_alpha, 0.0f);
}
