#pragma once  // Tests/Game/Battle/WorldSceneFixture.h
#include "Common/Dt.h"
#include "Game/Rendering/RendererTestFixture.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/CGameMotionActor.h"
#include "World/CWorld.h"

#include <memory>
#include <ostream>
#include <span>
#include <vector>

namespace BattleTest
{
// The step mask of the actor's first draw entry whose effect has the name; 0 without one.
inline std::uint32_t StepMaskOf(QelRenderer::LOctreeRoot& octree, const CGameMotionActor& actor, const char* effect)
{
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(octree);
    for (const QelRenderer::Node& entry : actor.GetLink()->GetHead().drawEntries)
    {
        if (entry.drawGeometry != nullptr && IsEffectNamed(entry.drawGeometry->GetProperty().GetEffect(), effect))
            return entry.drawGeometry->GetProperty().GetStepMask();
    }
    return 0;
}

// What one draw item of an actor is drawn with: its Property's step mask and, for every material attached to that
// Property, the values of the named parameters it holds (-1 where it declares none).
struct ItemLook
{
    std::uint32_t stepMask = 0;
    std::vector<std::vector<float>> materials;
    bool operator==(const ItemLook&) const = default;
};

inline void PrintTo(const ItemLook& look, std::ostream* out)
{
    *out << "{steps 0x" << std::hex << look.stepMask << std::dec;
    for (const std::vector<float>& material : look.materials)
    {
        *out << " [";
        for (float value : material)
            *out << ' ' << value;
        *out << " ]";
    }
    *out << '}';
}

struct LookParameter
{
    const char* name;
    std::uint32_t floats;
};
inline constexpr LookParameter MATERIAL_LOOK[] = {
    {"OUTLINE_COLOR", 3}, {"HOVER_HIGHLIGHT", 1}, {"PETRIFY", 1}, {"PAINTCOLOR10", 3}};

// The looks of the actor's draw items whose effect has the name, in entry order.
inline std::vector<ItemLook> LooksOf(QelRenderer::LOctreeRoot& octree, const CGameMotionActor& actor,
                                     const char* effect, std::span<const LookParameter> parameters = MATERIAL_LOOK)
{
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(octree);
    std::vector<ItemLook> looks;
    for (const QelRenderer::Node& entry : actor.GetLink()->GetHead().drawEntries)
    {
        if (entry.drawGeometry == nullptr || !IsEffectNamed(entry.drawGeometry->GetProperty().GetEffect(), effect))
            continue;
        const QelRenderer::Property& property = entry.drawGeometry->GetProperty();
        ItemLook look;
        look.stepMask = property.GetStepMask();
        for (std::int32_t i = 0; i < property.GetModifierCount(); ++i)
        {
            const auto* material = dynamic_cast<const QelRenderer::Material*>(property.GetEntry(i).modifier);
            if (material == nullptr)
                continue;
            std::vector<float>& values = look.materials.emplace_back();
            for (const LookParameter& parameter : parameters)
            {
                std::vector<float> read(parameter.floats, -1.0f);
                material->GetParameter(parameter.name, read.data(), 1, 0,
                                       static_cast<std::uint32_t>(read.size() * sizeof(float)));
                values.insert(values.end(), read.begin(), read.end());
            }
        }
        looks.push_back(std::move(look));
    }
    return looks;
}

// A renderer owner on the null device with an empty world readied over it, both current, for what a battle draws
// (models, markers, effects). A test frees what it made in the world's octree in ReleaseScene, which runs before
// the world goes.
class WorldSceneTest : public RenderingTest::CRendererTest
{
protected:
    void SetUp() override
    {
        CRendererTest::SetUp();
        m_ownsKitMemory = Havok::InitThreadMemory("WorldSceneTest");
        ASSERT_TRUE(Start());
        SetCurrentRenderer(m_renderer.get());
        m_world = std::make_unique<CWorld>();
        m_renderer->SetWorld(m_world.get());
        m_world->Init();
        ASSERT_NE(m_world->GetOctree(), nullptr);
    }

    void TearDown() override
    {
        ReleaseScene();
        m_world.reset();
        if (m_renderer)
            m_renderer->SetWorld(nullptr);
        SetCurrentRenderer(nullptr);
        if (m_ownsKitMemory)
            Havok::QuitThreadMemory();
        CRendererTest::TearDown();
    }

    virtual void ReleaseScene() {}

    // The queued Link commands applied, then everything posted run.
    void Frame()
    {
        {
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
            m_world->GetOctree()->FlushCommands();
        }
        Settle();
    }

    // Frames, with the loading actors updated, until the actor has left the loading list (about ten seconds at
    // most).
    bool LoadFully(const CGameMotionActor& actor)
    {
        for (int i = 0; i < 600 && actor.IsListed(); ++i)
        {
            CGameMotionActor::UpdateLoading();
            {
                Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
                m_world->GetOctree()->FlushCommands();
            }
            m_renderer->Render(Common::Dt(16));
            Settle();
            if (actor.IsListed())
                Win32::Sleep(10);
        }
        return !actor.IsListed();
    }

    std::uint32_t StepMaskOf(const CGameMotionActor& actor, const char* effect)
    {
        return BattleTest::StepMaskOf(*m_world->GetOctree(), actor, effect);
    }

    bool m_ownsKitMemory = false;
    std::unique_ptr<CWorld> m_world;
};
}
