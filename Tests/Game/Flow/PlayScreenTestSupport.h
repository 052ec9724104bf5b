#pragma once  // Tests/Game/Flow/PlayScreenTestSupport.h
// What the play-screen tests over a played battle share: a network flag and the battle camera's glide.
#include "Flow/CGameActor.h"
#include "Flow/CStateCameraBattle.h"

#include "Battle/CActorCamera.h"
#include "Battle/IBattleNetwork.h"
#include "Common/Math/LocalVector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <span>

namespace PlayScreenTestSupport
{
// A PvP link that only says a network game runs, as the play screen and the scripts look at it.
class NetworkGameFlag final : public IBattleNetwork
{
public:
    bool IsNetworkGame() const override { return true; }
    bool IsHost() const override { return true; }
    std::int32_t GetPlayerIndex() const override { return 0; }
    void SendTurnCommands(std::span<const GPCommand* const>, std::int32_t, std::int32_t) override {}
    void SendSyncCheck(std::int32_t) override {}
};

// The battle camera glides to look at the point, one game frame after another (bounded).
inline void LookAt(CGameActor& game, const Math::LocalVector3& point, const std::function<void()>& frame)
{
    auto* camera = dynamic_cast<CStateCameraBattle*>(game.GetCamera()->GetCurrentState());
    ASSERT_NE(camera, nullptr);
    camera->Focus(point);
    for (int step = 0; step < 400; ++step)
    {
        frame();
        const Math::LocalVector3& target = game.GetCamera()->m_target;
        const Math::LocalVector3& goal = camera->GetGoalTarget();
        if (std::abs(target.x - goal.x) + std::abs(target.y - goal.y) + std::abs(target.z - goal.z) < 0.01f)
            break;
    }
}
}
