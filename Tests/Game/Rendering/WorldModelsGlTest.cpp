// The world's models and its sea drawn by the renderer owner's whole frame on the gl backend under SDL's offscreen
// driver: a unit's demo skin as a motion actor and the level's sea, read back from the presented picture.
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Combat/CActorWeaponSlot.h"
#include "Common/Crc32.h"
#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Common/Math/Ray.h"
#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/LocalizedStringManager.h"
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/Havok/Animation.h"
#include "Platform/Havok/AnimationControl.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/BoneModifiers.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CForwardAlphaContext.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/CWater.h"
#include "Rendering/RendererViews.h"
#include "Support/Image.h"
#include "Support/ImageCompare.h"
#include "Support/ScopedWorkingFolder.h"
#include "Game/Battle/WorldSceneFixture.h"
#include "Game/Rendering/WorldGlFixture.h"
#include "Support/LevelFixtures.h"
#include "World/CHeightMap.h"
#include "World/CWorld.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace WorldModelsGlTests
{
using RenderingTest::Rgb;

// A unit skin at a place, with the army painter's material and every paint colour pure blue.
MotionActorDesc BluePaintedWarden(const Math::LocalVector3& at)
{
    MotionActorDesc desc;
    BuildModelPaths(desc, "unit_veskar_warden", true, false);
    desc.position = Math::FixedVector3::FromLocal(at);
    desc.armyPainter = 1;
    for (float(&colour)[3] : desc.paintColours)
    {
        colour[0] = 0.0f;
        colour[1] = 0.0f;
        colour[2] = 1.0f;
    }
    return desc;
}

// The world over gl with a unit's motion actor, which the test makes and the fixture deletes once its loads end.
class WorldModelsGl : public RenderingTest::WorldOverGl
{
protected:
    void TearDown() override
    {
        if (m_actor != nullptr)
        {
            for (int i = 0; i < 600 && m_actor->IsListed(); ++i)
                Frame();  // a model is not released under its loads
            CGameMotionActor::Delete(m_actor);
        }
        WorldOverGl::TearDown();
    }
    bool IsSceneReady() override { return m_actor == nullptr || !m_actor->IsListed(); }

    // Frames until the effect is built on the device, at most 20 seconds; true once it is.
    bool Build(QelRenderer::EffectCompiler* effect)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!effect->EnsureCompiled(m_renderer->GetDevice()) && std::chrono::steady_clock::now() < deadline)
        {
            Frame();
            SDL_Delay(5);
        }
        return effect->GetEffect() != nullptr;
    }

    // The blue warden at the origin in its stance (its loads done); false with a failure when it does not show.
    bool StandWarden()
    {
        m_actor = CGameMotionActor::Create(BluePaintedWarden({0.0f, 0.0f, 0.0f}));
        if (m_actor == nullptr || !RenderUntilReady())
        {
            ADD_FAILURE() << "the warden did not load";
            return false;
        }
        WeaponAnimationNames names;
        if (!CActorWeaponSlot::MakeAnimationNames(2, -1, names))
        {
            ADD_FAILURE() << "no stance for the longsword";
            return false;
        }
        const auto stance = static_cast<std::int32_t>(Crc32Strings(names.stance.c_str(), nullptr, 0));
        if (m_actor->PlayAnimation(false, stance, true, 0.0f, 1.0f) == nullptr)
        {
            ADD_FAILURE() << names.stance << " does not play";
            return false;
        }
        return true;
    }

    // A longsword hung at the warden's sword bone as a weapon slot hangs it, once its entries joined the warden's
    // Link; null with a failure otherwise. DeleteWeapon lets it go.
    CGameMotionActor* HangLongsword()
    {
        MotionActorDesc desc;
        BuildModelPaths(desc, "wpn_longsword", false, false);
        desc.attachToParent = 1;
        desc.parent = m_actor;
        CopyActorText(desc.boneName, sizeof(desc.boneName), "Bip01 Link_epee");
        CopyActorText(desc.name, sizeof(desc.name), "WP1_");
        CopyActorText(desc.prefix, sizeof(desc.prefix), "WP1_");
        desc.hasPrefix = 1;
        CGameMotionActor* weapon = CGameMotionActor::Create(desc);
        if (weapon == nullptr)
        {
            ADD_FAILURE() << "no weapon actor";
            return nullptr;
        }
        const auto joined = [&] {
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
            for (const QelRenderer::Node& entry : m_actor->GetLink()->GetHead().drawEntries)
                if (entry.name != nullptr && std::strncmp(entry.name, "WP1_", 4) == 0)
                    return true;
            return false;
        };
        for (int i = 0; i < 600 && (weapon->IsListed() || !joined()); ++i)
            Frame();
        if (!joined())
        {
            ADD_FAILURE() << "the sword never joined the warden's Link";
            DeleteWeapon(weapon);
            return nullptr;
        }
        return weapon;
    }

    void DeleteWeapon(CGameMotionActor* weapon)
    {
        for (int i = 0; i < 600 && weapon->IsListed(); ++i)
            Frame();
        CGameMotionActor::Delete(weapon);
    }

    // The rows of the pixels a test picks: how many, the first and last row and their mean row.
    struct Rows
    {
        std::uint32_t count = 0;
        std::uint32_t first = HEIGHT;
        std::uint32_t last = 0;
        double mean = 0.0;
    };
    template <typename Pick> static Rows RowsWhere(Pick pick)
    {
        Rows rows;
        double sum = 0.0;
        for (std::uint32_t y = 0; y < HEIGHT; ++y)
            for (std::uint32_t x = 0; x < WIDTH; ++x)
                if (pick(x, y))
                {
                    ++rows.count;
                    rows.first = std::min(rows.first, y);
                    rows.last = std::max(rows.last, y);
                    sum += y;
                }
        rows.mean = rows.count > 0 ? sum / rows.count : 0.0;
        return rows;
    }
    // The box around the pixels a test picks, and how many.
    struct Box
    {
        std::uint32_t count = 0;
        std::uint32_t left = WIDTH;
        std::uint32_t right = 0;
        std::uint32_t top = HEIGHT;
        std::uint32_t bottom = 0;
    };
    template <typename Pick> static Box BoxWhere(Pick pick)
    {
        Box box;
        for (std::uint32_t y = 0; y < HEIGHT; ++y)
            for (std::uint32_t x = 0; x < WIDTH; ++x)
                if (pick(x, y))
                {
                    ++box.count;
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x);
                    box.top = std::min(box.top, y);
                    box.bottom = std::max(box.bottom, y);
                }
        return box;
    }

    CGameMotionActor* m_actor = nullptr;
};

// Seen from above and a little behind, the official warband's first unit stands at the camera's target: its
// torso and head lie on the view's axis in any pose near the idle one. From that height the skin is a few pixels
// across and its grey placeholder near the ground's: what counts is the largest change a pixel around the centre
// sees (the model starts in the outline step, whose rim shows too).
TEST_F(WorldModelsGl, TheFirstUnitsSkinCoversTheCentreUntilHiddenAndTheRayThroughItHitsIt)
{
    LocalizedStringManager texts;
    CDataSheetManager sheets;
    const std::string root = TestSupport::BuiltDataRoot();
    texts.Init("en", root);
    sheets.Init(&texts, root);
    const DataSheet_WarBand* warband = sheets.GetDataSheet<DataSheet_WarBand>("CAMP_OfficialWarband.warband");
    ASSERT_NE(warband, nullptr) << "build the DemoData target";
    ASSERT_GT(warband->m_units.Count(), 0u);
    const DataSheet_Unit* unit = warband->m_units.At(0);
    ASSERT_TRUE(unit != nullptr && unit->m_model);

    const Math::LocalVector3 target{3.0f, 2.0f, 0.0f};
    const Math::LocalVector3 eye{2.6f, 2.0f, 12.0f};
    Place(eye, target);
    const std::vector<std::uint32_t> empty = Picture();
    // The largest distance from the empty world's pixel over the five by five pixels at the centre.
    const auto centreChange = [&](const std::vector<std::uint32_t>& picture) {
        int largest = 0;
        for (std::uint32_t y = HEIGHT / 2 - 2; y <= HEIGHT / 2 + 2; ++y)
            for (std::uint32_t x = WIDTH / 2 - 2; x <= WIDTH / 2 + 2; ++x)
                largest = std::max(largest, At(picture, x, y).Distance(At(empty, x, y)));
        return largest;
    };

    MotionActorDesc desc;
    BuildModelPaths(desc, unit->m_model.get(), true, false);
    desc.position = Math::FixedVector3::FromLocal(target);
    m_actor = CGameMotionActor::Create(desc);
    ASSERT_NE(m_actor, nullptr);
    const std::vector<std::uint32_t> shown = Picture();
    ASSERT_TRUE(m_actor->IsReady()) << desc.modelPath;
    // The idle pose: the stance of the unit's first weapon set.
    ASSERT_NE(unit->m_firstSlotPrimary, nullptr);
    WeaponAnimationNames names;
    ASSERT_TRUE(CActorWeaponSlot::MakeAnimationNames(unit->m_firstSlotPrimary->m_weaponType, -1, names));
    const auto stance = static_cast<std::int32_t>(Crc32Strings(names.stance.c_str(), nullptr, 0));
    ASSERT_NE(m_actor->PlayAnimation(false, stance, true, 0.0f, 1.0f), nullptr) << names.stance;
    const std::vector<std::uint32_t> idle = Picture();
    EXPECT_GT(centreChange(idle), 16);
    // A corner stays the empty world's.
    EXPECT_LE(At(idle, 2, 2).Distance(At(empty, 2, 2)), 2);

    const Math::LocalVector3 along = target.Subtract(eye);
    const ActorRayHit hit = CGameMotionActor::IntersectRay(Math::MakeRay(along, eye), m_actor);
    EXPECT_TRUE(hit.hit);
    // The ray comes down through the top of the bind pose's box: the marker cube of the overhead bone, 2.1 units up,
    // 0.03 high.
    EXPECT_NEAR(eye.z + hit.distance * along.z, 2.13f, 0.01f);

    m_actor->SetVisible(false);
    EXPECT_LE(centreChange(Picture()), 2);
}

// A level of 256 by 256 units with its sea at height 2, seen from 10 units above it looking 20 degrees down: the
// view's lower half meets the sea within 28 units, its top row looks above the horizon. Without the sea the lower
// half shows the ground's black and white checker; with it, each of those rows is the one even water surface.
TEST_F(WorldModelsGl, TheSeaFillsTheLowerHalfOfADownwardView)
{
    auto flat = std::make_unique<CHeightMap>(2, 2, std::vector<std::uint16_t>(4, 0), 1.0f);
    ASSERT_TRUE(m_world->SetMapSize(256, 256, std::move(flat), nullptr, nullptr));
    Place({0.0f, 0.0f, 12.0f}, {0.0f, 10.0f, 12.0f - 10.0f * std::tan(20.0f * 3.14159265f / 180.0f)});
    const std::vector<std::uint32_t> ground = Picture();
    m_world->GetWater()->Build(*m_world, 2.0f);
    ASSERT_TRUE(m_world->GetWater()->IsBuilt());
    const std::vector<std::uint32_t> sea = Picture();
    // The spread of the red channel along a row.
    const auto spread = [](const std::vector<std::uint32_t>& texels, std::uint32_t y) {
        int low = 255;
        int high = 0;
        for (std::uint32_t x = 0; x < WIDTH; ++x)
        {
            low = std::min(low, At(texels, x, y).r);
            high = std::max(high, At(texels, x, y).r);
        }
        return high - low;
    };
    for (std::uint32_t y = HEIGHT / 2 + 2; y < HEIGHT; y += 6)
    {
        EXPECT_GT(spread(ground, y), 24) << "row " << y << " of the ground alone";
        EXPECT_LT(spread(sea, y), 16) << "row " << y << " over the sea";
    }
    // The top row is the sky in both.
    EXPECT_LE(At(sea, WIDTH / 2, 2).Distance(At(ground, WIDTH / 2, 2)), 2);
    EXPECT_EQ(spread(sea, 2), spread(ground, 2));
}

// The sea of the test above, now in front of a wall: the ground of 256 by 256 units is flat at 0 up to 48 units
// ahead and rises to 16 by 56. Looking over the water at the wall, the rows of water nearest the wall mirror it
// once reflection is on; the near rows, whose bounced rays pass over the wall, mirror the sky either way. The
// water stays water-coloured in both.
TEST_F(WorldModelsGl, WithReflectionOnTheSeaMirrorsTheWallBeyondItAndElsewhereTheSky)
{
    constexpr std::uint16_t SIDE = 33;  // a sample every 8 units from y = -128 up
    std::vector<std::uint16_t> samples(std::size_t(SIDE) * SIDE, 0);
    for (std::size_t row = 23; row < SIDE; ++row)
        std::fill_n(samples.begin() + std::ptrdiff_t(row * SIDE), SIDE, std::uint16_t(65535));
    ASSERT_TRUE(m_world->SetMapSize(256, 256, std::make_unique<CHeightMap>(SIDE, SIDE, samples, 16.0f), nullptr,
                                    nullptr));
    Place({0.0f, 0.0f, 12.0f}, {0.0f, 10.0f, 12.0f - 10.0f * std::tan(20.0f * 3.14159265f / 180.0f)});
    m_world->GetWater()->Build(*m_world, 2.0f);
    const std::vector<std::uint32_t> off = Picture();
    m_renderer->SetWaterReflection(true);
    const std::vector<std::uint32_t> on = Picture();
    const auto isWater = [](const Rgb& c) { return c.b > c.r + 20; };
    // The wall's foot: the first row from the top that shows water.
    std::uint32_t foot = 0;
    while (foot < HEIGHT && !isWater(At(off, WIDTH / 2, foot)))
        ++foot;
    ASSERT_GT(foot, 8u) << "the wall is not in view";
    ASSERT_LT(foot, HEIGHT / 2) << "the sea is not in view";
    constexpr std::uint32_t MIRROR_ROWS = 28;
    int largest = 0;
    for (std::uint32_t y = foot; y < HEIGHT; ++y)
    {
        const Rgb plain = At(off, WIDTH / 2, y);
        const Rgb mirrored = At(on, WIDTH / 2, y);
        EXPECT_TRUE(isWater(plain) && isWater(mirrored)) << "row " << y << ": " << plain << ", " << mirrored;
        if (y < foot + MIRROR_ROWS)
            largest = std::max(largest, mirrored.Distance(plain));
        else
            EXPECT_LE(mirrored.Distance(plain), 2) << "row " << y << " mirrors only the sky";
    }
    // The checker's dark squares, mirrored, darken the water.
    EXPECT_GT(largest, 16);
    // Above the water the wall is the same picture either way.
    EXPECT_LE(At(on, WIDTH / 2, foot / 2).Distance(At(off, WIDTH / 2, foot / 2)), 2);
}

// The effects of the units, the debug shapes, the attached weapons and their trails build on gl (their GLSL
// compiles and links) and read what the renderer hands them: the trail only in the forward-alpha step.
TEST_F(WorldModelsGl, TheUnitDebugShapeWeaponAndTrailEffectsBuild)
{
    QelRenderer::Bucket* bucket = m_renderer->GetRenderThread()->GetDefaultBucket();
    for (const char* name : {"ArmyPainter", "DefaultWF", "UnifiedShaderAttach", "WeaponTrail"})
    {
        QelRenderer::EffectCompiler* effect = bucket->GetEffect(name, nullptr, false);
        ASSERT_NE(effect, nullptr) << name;
        ASSERT_TRUE(Build(effect)) << name << " did not build";
        EXPECT_NE(effect->GetTechniqueSlot(0).technique, nullptr) << name;
        const QelRenderer::InputLayout* layout = effect->GetParameterLayout();
        ASSERT_NE(layout, nullptr) << name;
        struct Parameter
        {
            const char* name;
            std::uint32_t size;
        };
        const std::string which = name;
        const std::vector<Parameter> parameters =
            which == "WeaponTrail" ? std::vector<Parameter>{{"TRAILTRANSFORMS", 640}, {"CURRENTTIME", 4}, {"OPACITY", 4}}
            : which == "UnifiedShaderAttach" ? std::vector<Parameter>{{"BONEMAT", 64}, {"HOVER_HIGHLIGHT", 4}}
            : which == "ArmyPainter"
                ? std::vector<Parameter>{{"PAINTCOLOR10", 12}, {"PAINTCOLOR11", 12}, {"PAINTCOLOR20", 12},
                                         {"PAINTCOLOR21", 12}, {"PAINTCOLOR30", 12}, {"PAINTCOLOR31", 12},
                                         {"HOVER_HIGHLIGHT", 4}, {"PETRIFY", 4}}
                : std::vector<Parameter>{};
        for (const Parameter& parameter : parameters)
        {
            std::uint32_t size = 0;
            layout->GetOffset(parameter.name, &size, false);
            EXPECT_EQ(size, parameter.size) << name << " " << parameter.name;
        }
    }
    QelRenderer::EffectCompiler* trail = bucket->GetEffect("WeaponTrail", nullptr, false);
    EXPECT_FALSE(trail->IsDiscardedInStep(2));
    EXPECT_TRUE(trail->IsDiscardedInStep(5));
}

// The G-buffer variants of the demo's scene effects compile and link on gl, each with the techniques of its forward
// form.
TEST_F(WorldModelsGl, TheDeferredVariantsOfTheSceneEffectsBuild)
{
    QelRenderer::Bucket* bucket = m_renderer->GetRenderThread()->GetDefaultBucket();
    for (const char* name : {"UnifiedShader", "ArmyPainter", "UnifiedShaderAttach", "GrassBlades"})
    {
        QelRenderer::EffectCompiler* effect = bucket->GetEffect(name, nullptr, false);
        ASSERT_NE(effect, nullptr) << name;
        ASSERT_TRUE(Build(effect)) << name << " did not build";
        QelRenderer::EffectCompiler* deferred = effect->GetStepShader(QelRenderer::NameHash("Deferred"));
        ASSERT_NE(deferred, effect) << name << " has no deferred variant";
        ASSERT_TRUE(Build(deferred)) << name << "'s deferred variant did not build";
        for (int kind = 0; kind < QelRenderer::EffectCompiler::TECHNIQUE_KINDS; ++kind)
            EXPECT_EQ(deferred->GetTechniqueSlot(kind).technique != nullptr,
                      effect->GetTechniqueSlot(kind).technique != nullptr)
                << name << " technique " << kind;
    }
}

// With the army painter's material the skin shows its army's colours: the marker cube and head above 1.65 units,
// which the view from above meets first, in the second pair's shades (here both pure blue, against the
// placeholder's grey checker). The painter keeps its unit in the outline step: the rim, red here, lies around the
// skin and leaves its paint showing (drawn with the wrong side culled it once covered the whole unit, which then
// showed in the outline's colour alone). That the rim shows is the next test's.
TEST_F(WorldModelsGl, ThePaintersColoursShowOnTheSkinInsideItsOutline)
{
    const Math::LocalVector3 target{0.0f, 0.0f, 0.0f};
    Place({-0.4f, 0.0f, 12.0f}, target);
    m_actor = CGameMotionActor::Create(BluePaintedWarden(target));
    ASSERT_NE(m_actor, nullptr);
    ASSERT_TRUE(RenderUntilReady());
    const std::uint32_t outline = 1u << CForwardAlphaContext::OUTLINE_ID;
    CGameMotionActor::UpdateRenderStep("ArmyPainter", m_actor, 0, outline);
    ASSERT_TRUE(SetActorMaterialFloat3("OUTLINE_COLOR", m_actor, 1.0f, 0.0f, 0.0f));
    const auto inOutline = [&] {
        return (BattleTest::StepMaskOf(*m_world->GetOctree(), *m_actor, "ArmyPainter") & outline) != 0;
    };
    for (int i = 0; i < 200 && !inOutline(); ++i)
        Frame();
    ASSERT_TRUE(inOutline());
    const std::vector<std::uint32_t> painted = Picture();
    const Rgb centre = At(painted, WIDTH / 2, HEIGHT / 2);
    EXPECT_GT(centre.b, 100) << centre;
    EXPECT_LT(centre.r, 30) << centre;
    EXPECT_LT(centre.g, 30) << centre;
    if (HasFailure())
    {
        TestSupport::WritePng(TestSupport::FailureStem("WorldModelsGl", "painted") += ".actual.png",
                              TestSupport::ImageFromArgb(painted, WIDTH, HEIGHT));
    }
}

// The outline step draws a unit's rim in the colour its material's OUTLINE_COLOR holds: red, then green after the
// colour is set again, and nothing once the unit's items leave the step.
TEST_F(WorldModelsGl, TheOutlineTakesTheUnitsOutlineColour)
{
    Place({-0.4f, -3.0f, 3.0f}, {0.0f, 0.0f, 1.0f});
    m_actor = CGameMotionActor::Create(BluePaintedWarden({0.0f, 0.0f, 0.0f}));
    ASSERT_NE(m_actor, nullptr);
    // Pixels of mostly one channel: red (0), green (1), blue (2).
    const auto count = [](const std::vector<std::uint32_t>& texels, int channel) {
        int n = 0;
        for (std::uint32_t y = 0; y < HEIGHT; ++y)
            for (std::uint32_t x = 0; x < WIDTH; ++x)
            {
                const Rgb c = At(texels, x, y);
                const int main = channel == 0 ? c.r : channel == 1 ? c.g : c.b;
                const int other = channel == 0 ? std::max(c.g, c.b) : channel == 1 ? std::max(c.r, c.b)
                                                                                     : std::max(c.r, c.g);
                n += main > 160 && other < 60 ? 1 : 0;
            }
        return n;
    };
    // The colour reaches the draw entries of a loaded model: set once the skin shows.
    const std::vector<std::uint32_t> white = Picture();
    ASSERT_GT(count(white, 2), 20) << "the skin never showed";
    EXPECT_EQ(count(white, 0) + count(white, 1), 0);
    m_actor->SetOutlineColor(1.0f, 0.0f, 0.0f);
    const std::vector<std::uint32_t> red = Picture();
    m_actor->SetOutlineColor(0.0f, 1.0f, 0.0f);
    const std::vector<std::uint32_t> green = Picture();
    CGameMotionActor::UpdateRenderStep("ArmyPainter", m_actor, 1u << CForwardAlphaContext::OUTLINE_ID, 0);
    const std::vector<std::uint32_t> none = Picture();
    EXPECT_GT(count(red, 0), 20);
    EXPECT_EQ(count(red, 1), 0);
    EXPECT_GT(count(green, 1), 20);
    EXPECT_EQ(count(green, 0), 0);
    EXPECT_EQ(count(none, 0) + count(none, 1), 0);
    EXPECT_GT(count(none, 2), 20);
}

// The warden seen from its side at its own height with its stance played and a longsword hung at the sword bone
// as a weapon slot hangs it: the blade's pixels lie around the hand, well above the feet where the sword's
// vertices (authored from the grip) would lie without its bone's matrix. The stance moves the warden between the
// pictures, so only pixels beside its columns count as the blade's: the blade points away from the body, and
// where no bone matrix arrives the blade collapses and no pixel there changes.
TEST_F(WorldModelsGl, AHeldWeaponIsDrawnAtItsBoneNotAtItsHoldersFeet)
{
    Place({0.0f, -4.0f, 1.0f}, {0.0f, 0.0f, 1.0f});
    const std::vector<std::uint32_t> empty = Picture();
    ASSERT_TRUE(StandWarden());
    const std::vector<std::uint32_t> bare = Picture();
    CGameMotionActor* weapon = HangLongsword();
    ASSERT_NE(weapon, nullptr);
    const std::vector<std::uint32_t> held = Picture();

    // The warden's rows: its feet at height 0 and the top of its head marker (2.13) bound what the bare picture
    // changed in the empty one.
    const Box warden = BoxWhere([&](std::uint32_t x, std::uint32_t y) {
        return At(bare, x, y).Distance(At(empty, x, y)) > 16;
    });
    const std::uint32_t top = warden.top;
    const std::uint32_t feet = warden.bottom;
    const std::uint32_t left = warden.left;
    const std::uint32_t right = warden.right;
    const std::uint32_t margin = 2;
    const Rows blade = RowsWhere([&](std::uint32_t x, std::uint32_t y) {
        return (x + margin < left || x > right + margin) && At(held, x, y).Distance(At(bare, x, y)) > 16;
    });
    ASSERT_LT(top, feet) << "the warden never showed";
    ASSERT_GT(blade.count, 10u) << "the sword never showed";
    // A horizontal view: the rows are near linear in height. The hand holds the grip at about 1 unit up; below half
    // a unit the sword would lie at the feet.
    const double perUnit = static_cast<double>(feet - top) / 2.13;
    const double bladeHeight = (feet - blade.mean) / perUnit;
    EXPECT_GT(bladeHeight, 0.5) << blade.count << " pixels around row " << blade.mean << ", warden rows " << top
                                << " to " << feet;
    EXPECT_LT(bladeHeight, 1.8);
    if (HasFailure())
    {
        TestSupport::WritePng(TestSupport::FailureStem("WorldModelsGl", "held") += ".actual.png",
                              TestSupport::ImageFromArgb(held, WIDTH, HEIGHT));
    }
    DeleteWeapon(weapon);
}

// Hovered, a held sword's entries take the outline step's bit with their holder's and its rim, in the hover's
// colour set on the holder's Link, follows the blade in the hand: red rim pixels stand beside the warden where only
// the blade reaches, and none within a third of a unit of the warden's feet (where the rim stood while the outline
// placed the sword's vertices by WORLD alone). The skin stays out of the step, so every rim pixel is the sword's.
TEST_F(WorldModelsGl, AHeldWeaponsRimFollowsItsBladeWhenItsHolderIsOutlined)
{
    // Nearer than the tests above, for the rim is 0.03 units wide: the view holds the feet and the hand, about 64
    // rows a unit.
    Place({0.0f, -2.5f, 0.6f}, {0.0f, 0.0f, 0.6f});
    const std::vector<std::uint32_t> empty = Picture();
    ASSERT_TRUE(StandWarden());
    const std::uint32_t outline = 1u << CForwardAlphaContext::OUTLINE_ID;
    CGameMotionActor::UpdateRenderStep("ArmyPainter", m_actor, outline, 0);
    const std::vector<std::uint32_t> bare = Picture();
    CGameMotionActor* weapon = HangLongsword();
    ASSERT_NE(weapon, nullptr);
    const std::vector<std::uint32_t> held = Picture();
    CGameMotionActor::UpdateRenderStep("UnifiedShaderAttach", m_actor, 0, outline);
    ASSERT_TRUE(SetActorMaterialFloat3("OUTLINE_COLOR", m_actor, 1.0f, 0.0f, 0.0f));
    const std::vector<std::uint32_t> outlined = Picture();

    const Box warden = BoxWhere([&](std::uint32_t x, std::uint32_t y) {
        return At(bare, x, y).Distance(At(empty, x, y)) > 16;
    });
    ASSERT_GT(warden.count, 10u) << "the warden never showed";
    const auto red = [](const Rgb& c) { return c.r > 160 && c.g < 60 && c.b < 60; };
    const auto isRim = [&](std::uint32_t x, std::uint32_t y) {
        return red(At(outlined, x, y)) && !red(At(held, x, y));
    };
    const Rows beside = RowsWhere([&](std::uint32_t x, std::uint32_t y) {
        return (x + 2 < warden.left || x > warden.right + 2) && isRim(x, y);
    });
    const Rows atFeet =
        RowsWhere([&](std::uint32_t x, std::uint32_t y) { return y + 20 >= warden.bottom && isRim(x, y); });
    EXPECT_GT(beside.count, 10u) << "no rim along the blade";
    EXPECT_EQ(atFeet.count, 0u) << "rim rows " << atFeet.first << " to " << atFeet.last << ", warden rows "
                                << warden.top << " to " << warden.bottom;
    if (HasFailure())
    {
        TestSupport::WritePng(TestSupport::FailureStem("WorldModelsGl", "outlined") += ".actual.png",
                              TestSupport::ImageFromArgb(outlined, WIDTH, HEIGHT));
    }
    DeleteWeapon(weapon);
}

// In the army painter's forward mode, which a cloaked unit takes too, the holder and its sword leave the deferred
// steps for the forward-alpha one: the sword covers the region it covers in the plain draw, within a few pixels,
// still at its bone in the hand. The skin's pixels are left out on both sides (its forward draw is lit otherwise).
TEST_F(WorldModelsGl, InTheForwardModeAHeldWeaponCoversItsPlainDrawsRegion)
{
    Place({0.0f, -4.0f, 1.0f}, {0.0f, 0.0f, 1.0f});
    const std::vector<std::uint32_t> empty = Picture();
    ASSERT_TRUE(StandWarden());
    CGameMotionActor::UpdateRenderStep("ArmyPainter", m_actor, 1u << CForwardAlphaContext::OUTLINE_ID, 0);
    const std::vector<std::uint32_t> bare = Picture();
    CGameMotionActor* weapon = HangLongsword();
    ASSERT_NE(weapon, nullptr);
    const std::vector<std::uint32_t> plain = Picture();
    m_actor->SetArmyPainterMode(true);
    const std::vector<std::uint32_t> forward = Picture();
    // The sword of that picture is the forward steps' draw.
    EXPECT_EQ(BattleTest::StepMaskOf(*m_world->GetOctree(), *m_actor, "UnifiedShaderAttach") &
                  (CGameMotionActor::OPAQUE_STEPS | CGameMotionActor::FORWARD_STEPS),
              CGameMotionActor::FORWARD_STEPS);
    m_actor->SetArmyPainterMode(false);
    const std::vector<std::uint32_t> back = Picture();

    // The sword's pixels: beside the warden's columns (its stance moves it a little between pictures), changed from
    // the bare picture.
    const Box warden = BoxWhere([&](std::uint32_t x, std::uint32_t y) {
        return At(bare, x, y).Distance(At(empty, x, y)) > 16;
    });
    ASSERT_LT(warden.left, warden.right) << "the warden never showed";
    const auto sword = [&](const std::vector<std::uint32_t>& picture) {
        return BoxWhere([&](std::uint32_t x, std::uint32_t y) {
            return (x + 2 < warden.left || x > warden.right + 2) && At(picture, x, y).Distance(At(bare, x, y)) > 16;
        });
    };
    const Box drawn = sword(plain);
    ASSERT_GT(drawn.count, 10u) << "the sword never showed";
    constexpr std::uint32_t few = 3;
    for (const auto& [name, picture] : {std::pair{"forward", &forward}, std::pair{"back", &back}})
    {
        const Box box = sword(*picture);
        EXPECT_GT(box.count, drawn.count / 2) << name;
        EXPECT_LE(std::max(box.left, drawn.left) - std::min(box.left, drawn.left), few) << name;
        EXPECT_LE(std::max(box.right, drawn.right) - std::min(box.right, drawn.right), few) << name;
        EXPECT_LE(std::max(box.top, drawn.top) - std::min(box.top, drawn.top), few) << name;
        EXPECT_LE(std::max(box.bottom, drawn.bottom) - std::min(box.bottom, drawn.bottom), few) << name;
    }
    if (HasFailure())
    {
        TestSupport::WritePng(TestSupport::FailureStem("WorldModelsGl", "forward") += ".actual.png",
                              TestSupport::ImageFromArgb(forward, WIDTH, HEIGHT));
    }
    DeleteWeapon(weapon);
}

// The warden swings its longsword as its first right-hand attack, the game clock moving with the frames, up to the
// step where an attack lights its trail most (45 % of the swing); there the pose and the clock stand, and the same
// frame is drawn with the trail's opacity at 1 and at 0. The trail is added over the scene behind the blade: with
// opacity 1 a good many pixels are brighter than with 0, and none is darker. (Its samples once never reached the
// drawn buffer, and once they did the strip was placed without the camera's offset, off screen.)
TEST_F(WorldModelsGl, AtTheSwingsBrightestStepTheTrailLightsThePixelsBehindTheBlade)
{
    Place({0.0f, -4.0f, 1.0f}, {0.0f, 0.0f, 1.0f});
    m_actor = CGameMotionActor::Create(BluePaintedWarden({0.0f, 0.0f, 0.0f}));
    ASSERT_NE(m_actor, nullptr);
    ASSERT_TRUE(RenderUntilReady());
    CGameMotionActor* weapon = HangLongsword();
    ASSERT_NE(weapon, nullptr);
    ASSERT_NE(weapon->GetTrail(), nullptr);
    WeaponAnimationNames names;
    ASSERT_TRUE(CActorWeaponSlot::MakeAnimationNames(2, -1, names));
    ASSERT_FALSE(names.right.empty());
    const auto attack = static_cast<std::int32_t>(Crc32Strings(names.right[0].c_str(), nullptr, 0));
    Havok::DefaultAnimationControl* swing = m_actor->PlayAnimation(false, attack, true, 0.0f, 1.0f);
    ASSERT_NE(swing, nullptr) << names.right[0] << " does not play";
    const float brightest = 0.45f * swing->GetBinding().GetAnimation().GetDurationS();
    weapon->GetTrail()->SetOpacity(1.0f);
    std::int64_t clock = 1000;
    for (int i = 0; i < 600 && swing->GetLocalTimeS() < brightest; ++i)
    {
        clock += 16;
        m_view.SetGameClock(clock);
        Frame();
    }
    ASSERT_GE(swing->GetLocalTimeS(), brightest);
    swing->SetPlaybackSpeed(0.0f);
    const std::vector<std::uint32_t> lit = Picture();
    weapon->GetTrail()->SetOpacity(0.0f);
    const std::vector<std::uint32_t> unlit = Picture();

    const auto brightness = [](const Rgb& c) { return c.r + c.g + c.b; };
    int brighter = 0;
    int darker = 0;
    for (std::uint32_t y = 0; y < HEIGHT; ++y)
        for (std::uint32_t x = 0; x < WIDTH; ++x)
        {
            const int change = brightness(At(lit, x, y)) - brightness(At(unlit, x, y));
            brighter += change > 24 ? 1 : 0;
            darker += change < -6 ? 1 : 0;
        }
    EXPECT_GT(brighter, 100) << "no trail behind the blade";
    EXPECT_EQ(darker, 0);
    if (HasFailure())
    {
        TestSupport::WritePng(TestSupport::FailureStem("WorldModelsGl", "trail") += ".actual.png",
                              TestSupport::ImageFromArgb(lit, WIDTH, HEIGHT));
        TestSupport::WritePng(TestSupport::FailureStem("WorldModelsGl", "untrailed") += ".actual.png",
                              TestSupport::ImageFromArgb(unlit, WIDTH, HEIGHT));
    }
    DeleteWeapon(weapon);
}
}
