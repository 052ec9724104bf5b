// The demo chest as an activable on the sunken keep's battle, drawn by the renderer owner's whole frame on the gl
// backend under SDL's offscreen driver: its lid turns open with the opening animation and stays open in the loop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Battle/BattleContext.h"
#include "Battle/CActorActivable.h"
#include "Battle/CActorBattle.h"
#include "Database/CDataSheetManager.h"
#include "Database/LocalizedStringManager.h"
#include "Game/Battle/SunkenKeepBattle.h"
#include "Game/Rendering/WorldGlFixture.h"
#include "Rendering/CGameMotionActor.h"
#include "Support/LevelFixtures.h"
#include "World/WorldContext.h"

namespace ActivableModelGlTests
{
using RenderingTest::Rgb;

constexpr std::uint32_t CHEST_GUID = 494500227;  // the hash of "3D/Props/Chest_01.fbx"
// The demo chest's textures: its walls and lid, and the lining of its inside.
constexpr Rgb LID{0x7A, 0x4A, 0x24};
constexpr Rgb INSIDE{0x30, 0x50, 0xB0};

class ActivableModelGl : public RenderingTest::WorldOverGl
{
protected:
    void SetUp() override
    {
        WorldOverGl::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_previousSheets = GetBattleContext().sheets;
        m_sheetsSet = true;
        const std::string root = TestSupport::BuiltDataRoot();
        ASSERT_TRUE(m_texts.Init("en", root));
        m_sheets.Init(&m_texts, root);
        GetBattleContext().sheets = &m_sheets;
        m_world->SetAssetRoot(root);
        m_battle = BattleTest::SetUpSunkenKeepBattle(*m_world, m_sheets);
        ASSERT_NE(m_battle, nullptr) << "build the DemoData target";
        RevealAll();  // the level's load set its own fog of war
    }

    void TearDown() override
    {
        // A model is not released under its loads; the battle deletes its activables before the world goes.
        if (m_chest != nullptr && m_chest->GetModel() != nullptr)
            for (int i = 0; i < 600 && m_chest->GetModel()->IsListed(); ++i)
                Frame();
        m_chest = nullptr;
        m_battle.reset();
        if (m_sheetsSet)
            GetBattleContext().sheets = m_previousSheets;
        WorldOverGl::TearDown();
    }

    // The game's frame side of the chest runs before each drawn frame, at the frame's 16 ms.
    void BeforeFrame() override
    {
        if (m_chest != nullptr)
            m_chest->Update(Common::Dt(16));
    }
    bool IsSceneReady() override
    {
        return m_chest == nullptr || m_chest->GetModel() == nullptr || !m_chest->GetModel()->IsListed();
    }

    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    CDataSheetManager* m_previousSheets = nullptr;
    bool m_sheetsSet = false;
    std::unique_ptr<CActorBattle> m_battle;
    CActorActivable* m_chest = nullptr;  // the battle's
};

// Seen from above and a little in front, the view's axis meets the closed lid near its centre and, once the lid
// has turned up behind the chest, the lining's floor.
TEST_F(ActivableModelGl, TheOpeningTurnsTheLidAwayFromTheInsideAndTheLoopKeepsItOpen)
{
    const Math::LocalVector3 at{12.0f, 4.0f, 6.0f};  // above the ground there, so nothing else lies on the axis
    Place(at.Add({0.0f, -0.3f, 3.0f}), at.Add({0.0f, 0.0f, 0.5f}));
    ActivableInit init;
    init.position = at;
    init.guid = CHEST_GUID;
    init.initialState = ActivableState::Inactive;
    init.type = ActivableType::Chest;
    m_chest = CreateActivable(init, true, 2, 2);
    ASSERT_NE(m_chest, nullptr);
    ASSERT_NE(m_chest->GetModel(), nullptr);
    const std::vector<std::uint32_t> closed = Picture();
    ASSERT_TRUE(m_chest->GetModel()->IsReady());
    const Rgb lid = At(closed, WIDTH / 2, HEIGHT / 2);
    EXPECT_LE(lid.Distance(LID), 24) << "closed: " << lid;

    m_chest->SetState(ActivableState::Active);
    for (int ms = 0; ms < 1000; ms += 16)
        Frame();
    const std::vector<std::uint32_t> opened = Picture();
    const Rgb inside = At(opened, WIDTH / 2, HEIGHT / 2);
    EXPECT_LE(inside.Distance(INSIDE), 24) << "opened: " << inside;
    EXPECT_NE(m_chest->GetAnimControl(), nullptr);
    EXPECT_EQ(m_chest->GetAnimDurationMs(), 0u);  // the open loop plays

    for (int ms = 0; ms < 2500; ms += 16)  // past the loop's own two seconds
        Frame();
    const std::vector<std::uint32_t> looped = Picture();
    const Rgb kept = At(looped, WIDTH / 2, HEIGHT / 2);
    EXPECT_LE(kept.Distance(INSIDE), 24) << "in the loop: " << kept;
}
}
