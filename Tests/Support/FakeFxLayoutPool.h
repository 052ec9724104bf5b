#pragma once  // Tests/Support/FakeFxLayoutPool.h
#include "World/FxLayoutPool.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace TestSupport
{
// A layout instance that records what the battle did to it; its Link flags are the test's to set.
class FakeFxInstance final : public IFxInstance
{
public:
    std::uint32_t GetLinkFlags() const override { return flags; }
    void SetRotation(const Math::Quaternion& q) override { rotation = q; }
    void SetVisible(bool v) override { visible = v; }
    void SetPosition(const Math::FixedVector3&) override { ++placements; }
    void RequestAliveCheck() override { ++aliveChecks; }
    void PostFade(IFxReferenceHolder&, float seconds) override { fades.push_back(seconds); }
    void PostGlobalScale(IFxReferenceHolder&, float) override {}
    void PostLocalPos(IFxReferenceHolder&, const Math::LocalVector3&) override {}
    void SetParticlesIgnorePause() override { ++ignorePauses; }

    std::string name;
    Math::LocalVector3 position{};
    std::uint32_t flags = 0;
    Math::Quaternion rotation{};
    bool visible = true;
    int placements = 0;
    int aliveChecks = 0;
    int ignorePauses = 0;
    std::vector<float> fades;
};

// The world's layout pool as tests see it: every layout can be made; ids are the instances' places in the list.
class FakeFxLayoutPool final : public FxLayoutPool
{
public:
    IFxInstance* Acquire(const char* name, const Math::LocalVector3& position, std::int32_t& outId) override
    {
        names.emplace_back(name);
        instances.emplace_back();
        instances.back().name = name;
        instances.back().position = position;
        outId = static_cast<std::int32_t>(instances.size()) - 1;
        return &instances.back();
    }
    void Recycle(std::int32_t id, IFxInstance*) override { recycled.push_back(id); }

    std::vector<std::string> names;  // every layout asked for, in order
    std::deque<FakeFxInstance> instances;
    std::vector<std::int32_t> recycled;
};
}
