// The game's camera and cursor as the game object wires them.
#include "Battle/CActorCamera.h"
#include "Flow/CGameActor.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "Rendering/CGameCamera.h"
#include "Rendering/HardwareCursor.h"
#include "Shell/CGame.h"
#include "Shell/CGameCameraLinks.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/LevelFixtures.h"

#include "Common/Dt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Follows a view from the camera actor through CGameCameraLinks, its view sink, into the visitor
// that CGameCamera holds. The far distance behaves as a stack: after one push the first pop
// succeeds and the second has nothing left to remove.
TEST(CGameCameraLinks, TheCameraActorsViewArrivesInTheVisitor)
{
    CGameCamera camera([]() { return CGameCamera::BackBuffer{800, 600}; });
    CGameCameraLinks links(camera);
    CActorCamera actor;
    actor.Init();
    actor.SetViewSink(&links);
    actor.m_eye = {1.0f, -12.0f, 9.0f};
    actor.m_target = {1.0f, 2.0f, 0.0f};
    // The eye and target set above are plain fields; it takes an Update to send them to the sink.
    actor.Update(Common::Dt(16));
    EXPECT_EQ(camera.GetVisitor()->position, Math::FixedVector3::FromLocal({1.0f, -12.0f, 9.0f}));
    EXPECT_EQ(camera.GetVisitor()->target, Math::FixedVector3::FromLocal({1.0f, 2.0f, 0.0f}));
    EXPECT_TRUE(links.PushFarDistance(250.0f));
    EXPECT_TRUE(links.PopFarDistance());
    EXPECT_FALSE(links.PopFarDistance());
}

// Start-up loads the demo cursor and makes it visible; the frames after it post it once, when it has loaded.
TEST(CGameCursor, TheFramesAfterStartUpPostTheDemoCursorOnce)
{
    TestSupport::ScopedWorkingFolder folder(TestSupport::BuiltDataRoot());
    CGame::DestroyInstance();
    CGame* game = CGame::GetInstance(false);
    std::uint64_t now = 1000;
    // The clock reads now through a reference, so the test decides how long a frame lasts. The
    // variable has to outlive the game, which is destroyed at the end of the test.
    game->SetClock([&now]() { return now; });
    int width = 640;
    int height = 480;
    Win32::HWND window = 0;
    ASSERT_TRUE(game->Init(width, height, window, nullptr, false, false, false, 0, nullptr, ""));
    HardwareCursor* cursor = game->GetHardwareCursor();
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(cursor->GetTexture(), nullptr);
    EXPECT_TRUE(cursor->IsVisible());
    std::vector<QelRenderer::Texture*> posted;
    // Takes the place of the real posting and records the texture; returning true reports success.
    // It is set before the first Update so that the posts of the frames below land in the vector.
    cursor->SetPoster([&posted](QelRenderer::Texture* texture, int, int, bool) {
        posted.push_back(texture);
        return true;
    });
    EXPECT_EQ(game->GetGameActor()->GetCamera()->GetViewSink() != nullptr, true);
    // The number of frames the load takes is not fixed, so the loop waits for the cursor to be
    // applied. The limit of 2000 turns a load that never ends into a failed size check instead of
    // a hang.
    for (int frame = 0; frame < 2000 && !cursor->IsApplied(); ++frame)
    {
        now += 16;
        game->Update();
    }
    // Ten frames more, because a cursor posted again on later frames would show up as further
    // entries in posted.
    for (int frame = 0; frame < 10; ++frame)
    {
        now += 16;
        game->Update();
    }
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], cursor->GetTexture());
    EXPECT_STREQ(posted[0]->m_desc.GetPath(), "Gui/Cursors/CursorsBasic.tga -u8888 -nomipmap");
    EXPECT_TRUE(posted[0]->IsReady());
    EXPECT_EQ(game->GetCamera(), game->GetGameCamera()->GetCamera());
    CGame::DestroyInstance();
}
