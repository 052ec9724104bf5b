#pragma once  // Tests/Support/RecordingFxPool.h
#include "World/FxLayoutPool.h"

#include <deque>
#include <string>
#include <vector>

// An effect layout pool whose instances do nothing but keep the fades posted to them; it notes the layout names
// asked for and how many instances came back.
class RecordingFxPool final : public FxLayoutPool
{
public:
    class Instance final : public IFxInstance
    {
    public:
        std::uint32_t GetLinkFlags() const override { return 0; }
        void SetRotation(const Math::Quaternion&) override {}
        void SetVisible(bool) override {}
        void SetPosition(const Math::FixedVector3&) override {}
        void RequestAliveCheck() override {}
        void PostFade(IFxReferenceHolder&, float seconds) override { fades.push_back(seconds); }
        void PostGlobalScale(IFxReferenceHolder&, float) override {}
        void PostLocalPos(IFxReferenceHolder&, const Math::LocalVector3&) override {}
        std::vector<float> fades;
    };
    IFxInstance* Acquire(const char* name, const Math::LocalVector3&, std::int32_t& outId) override
    {
        names.emplace_back(name);
        instances.emplace_back();
        outId = static_cast<std::int32_t>(instances.size());
        return &instances.back();
    }
    void Recycle(std::int32_t, IFxInstance*) override { ++recycled; }

    std::vector<std::string> names;
    std::deque<Instance> instances;
    int recycled = 0;
};
