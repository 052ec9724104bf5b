// The demo's particle layouts the builder cooks, and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tinyxml.h>

#include "DataBuilder/DemoParticles.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"

namespace
{
// Tests the layout builder at two levels: one XML layout read into particle parameters, and whole
// builds from a source folder to an output folder. ReadLayout parses a string and passes its root
// to the reader, so the value checks need no files. WriteSources prepares a small source folder
// whose single Fx record needs "Fx/spark", and GAME_LAYOUTS adds layouts that a build also needs.
// Each build runs in its own temporary folder, so output from one case cannot satisfy a check in
// another.
std::filesystem::path DemoSources()
{
    return std::filesystem::path(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR)) / "DemoData";
}

// Each entry has two colour keys, at times 0 and 1, and an atlas; the cases further down show that
// a layout lacking either is refused. There is no <Layouts> element around them because
// WriteSources adds it, which lets a case join this text with other layouts. The spelling
// Cursor_EnnemySelected is the one the demo build's output path is checked for.
const char* const GAME_LAYOUTS =
    R"(<Layout Name="Gameplay/Level-Up"><Colour Time="0" Rgba="1 2 3 4"/><Colour Time="1" Rgba="5 6 7 8"/>)"
    R"(<Atlas Cells="1 1" FrameRate="0"/></Layout>)"
    R"(<Layout Name="Gameplay/Cursor_Selected"><Colour Time="0" Rgba="1 2 3 4"/><Colour Time="1" Rgba="5 6 7 8"/>)"
    R"(<Atlas Cells="1 1" FrameRate="0"/></Layout>)"
    R"(<Layout Name="Gameplay/Cursor_Base"><Colour Time="0" Rgba="1 2 3 4"/><Colour Time="1" Rgba="5 6 7 8"/>)"
    R"(<Atlas Cells="1 1" FrameRate="0"/></Layout>)"
    R"(<Layout Name="Gameplay/Cursor_Target"><Colour Time="0" Rgba="1 2 3 4"/><Colour Time="1" Rgba="5 6 7 8"/>)"
    R"(<Atlas Cells="1 1" FrameRate="0"/></Layout>)"
    R"(<Layout Name="Gameplay/Cursor_EnnemySelected"><Colour Time="0" Rgba="1 2 3 4"/>)"
    R"(<Colour Time="1" Rgba="5 6 7 8"/><Atlas Cells="1 1" FrameRate="0"/></Layout>)"
    R"(<Layout Name="Water_Ring"><Colour Time="0" Rgba="1 2 3 4"/><Colour Time="1" Rgba="5 6 7 8"/>)"
    R"(<Atlas Cells="1 1" FrameRate="0"/></Layout>)";

// A source folder with the demo's particle effects, an Fx record naming "Fx/spark" and the layouts given.
void WriteSources(const TestSupport::TempFolder& folder, const std::string& layouts)
{
    // The folders come first because copy_file does not create missing parent folders.
    std::filesystem::create_directories(folder / "src/3D/Shaders");
    std::filesystem::create_directories(folder / "src/3D/FX");
    std::filesystem::create_directories(folder / "src/DataSheet");
    // All three effects are copied, whatever the case holds, so that ribbon and oriented layouts
    // find their own effect beside the plain one.
    for (const char* effect : {"Particle.fx", "ParticleRibbon.fx", "ParticleOriented.fx"})
        std::filesystem::copy_file(DemoSources() / "3D/Shaders" / effect, std::filesystem::path(folder / "src/3D/Shaders") / effect);
    // This record is what makes "Fx/spark" required: a layout list without it has to fail the
    // build.
    TestSupport::TempFolder::WriteFile(folder / "src/DataSheet/DataSheet_Fx.xml",
        R"(<DataSheets class="DataSheet_Fx"><Database name="Fx"><Record name="Fx_Spark">)"
        R"(<Field name="Fx 1"><Layout>Fx/spark</Layout></Field></Record></Database></DataSheets>)");
    TestSupport::TempFolder::WriteFile(folder / "src/3D/FX/Layouts.xml", "<Layouts>" + layouts + "</Layouts>");
}

// False means either that the text gave no root element or that the reader refused the layout. The
// null test has to stand first, since the root is dereferenced right after it.
bool ReadLayout(const char* xml, QelRenderer::ParticleLayoutParameters& out)
{
    TiXmlDocument document;
    document.Parse(xml);
    return document.RootElement() != nullptr && DataBuilder::ReadParticleLayout(*document.RootElement(), out);
}
}

TEST(DemoParticles, ALayoutIsReadIntoTheParametersTheSimulationRuns)
{
    // The same object takes every layout in this test, so values from an earlier read are still in
    // it when the next one starts.
    QelRenderer::ParticleLayoutParameters p;
    ASSERT_TRUE(ReadLayout(R"(<Layout Name="x"><Emitter Shape="Ring" Radius="0.7" Inner="0.2" Rate="24" Cycles="2"/>)"
                           R"(<Particles Lifetime="0.5 1" Speed="2" Spin="-1 1"/><Forces Gravity="0 0 -9" Drag="-1"/>)"
                           R"(<SizeOverLife FromTo="1 0.5"/><Colour Time="0" Rgba="10 20 30 40"/>)"
                           R"(<Colour Time="1" Rgba="50 60 70 80"/><Atlas Cells="4 2" FrameRate="30"/></Layout>)",
                           p));
    EXPECT_EQ(p.emitterShape, QelRenderer::ParticleLayoutParameters::SHAPE_RING);
    EXPECT_EQ(p.ringEdgeOnly, 0);
    // A single number is found in b, as with Inner="0.2"; for a pair, b is the second number, so
    // Lifetime="0.5 1" gives 1.
    EXPECT_FLOAT_EQ(p.ringInnerRadius.b, 0.2f);
    EXPECT_EQ(p.cycleCount, 2);
    // The count of numbers picks the type: two make a random range, while the one in Speed="2"
    // makes a constant.
    EXPECT_EQ(p.lifetime.type, QelRenderer::ParticleDynamicProperty::RANDOM_RANGE);
    EXPECT_FLOAT_EQ(p.lifetime.b, 1.0f);
    EXPECT_EQ(p.speed.type, QelRenderer::ParticleDynamicProperty::CONSTANT);
    // This is a flag that the Spin attribute switches on, not the spin speed itself.
    EXPECT_EQ(p.rotation, 1);
    EXPECT_FLOAT_EQ(p.gravity.z, -9.0f);
    // The counts of lists that are indexed later are asserted, so a short list ends the test
    // before an element is read out of range.
    ASSERT_EQ(p.dragProperties.Count(), 1u);
    EXPECT_EQ(p.sizeOverLife, 1);
    // FromTo="1 0.5" becomes a curve over the particle's life, so its value at the end, 1.0, is
    // the second number.
    EXPECT_FLOAT_EQ(p.sizeOverLifeX.Evaluate(1.0f), 0.5f);
    // Keys go in as alpha, then blue, green, red: the colour pass packs them into a D3DCOLOR in that order.
    ASSERT_EQ(p.colourKeys.Count(), 8u);
    // Rgba="10 20 30 40" is stored as 40, 30, 20, 10, and two keys of four channels make the count
    // of 8.
    EXPECT_EQ(p.colourKeys[0], 40);
    EXPECT_EQ(p.colourKeys[1], 30);
    EXPECT_EQ(p.colourKeys[3], 10);
    EXPECT_EQ(p.atlasColumns, 4);
    EXPECT_EQ(p.atlasRows, 2);
    // The layout has neither a Ribbon nor an Orientation element, so both forms stay off.
    EXPECT_EQ(p.ribbon, 0);
    EXPECT_EQ(p.orientation, 0);

    // The texture path comes back through an optional third argument. ReadLayout does not pass it
    // on, so this layout is parsed by hand.
    std::string texture;
    TiXmlDocument ribbon;
    ribbon.Parse(R"(<Layout Name="x"><Ribbon Points="8" Width="0.1" MaxLength="2"/>)"
                 R"(<Atlas Cells="2 2" Texture="3D/Textures/Cells.tga"/></Layout>)");
    ASSERT_TRUE(DataBuilder::ReadParticleLayout(*ribbon.RootElement(), p, &texture));
    EXPECT_EQ(p.ribbon, 1);
    EXPECT_EQ(p.ribbonPoints, 8);
    EXPECT_FLOAT_EQ(p.ribbonWidth, 0.1f);
    EXPECT_FLOAT_EQ(p.ribbonMaxLength, 2.0f);
    EXPECT_EQ(texture, "3D/Textures/Cells.tga");
    // The effect is chosen from the parameters alone, so this has to follow the read that filled
    // them.
    EXPECT_STREQ(DataBuilder::ParticleEffectOf(p), DataBuilder::PARTICLE_RIBBON_EFFECT);
    // The object still holds ribbon 1 from the read before; the oriented effect expected below
    // shows that this must not decide the choice.
    ASSERT_TRUE(ReadLayout(R"(<Layout Name="x"><Orientation Spin="1 2" Axis="1 0 0"/></Layout>)", p));
    EXPECT_EQ(p.orientation, 1);
    ASSERT_EQ(p.orientationRotators.Count(), 1u);
    EXPECT_FLOAT_EQ(p.orientationRotators[0].axis.x, 1.0f);
    EXPECT_FLOAT_EQ(p.orientationRotators[0].speed.b, 2.0f);
    EXPECT_STREQ(DataBuilder::ParticleEffectOf(p), DataBuilder::PARTICLE_ORIENTED_EFFECT);

    // Refused here: an unknown shape, a lifetime range starting at 0, a direction of two numbers,
    // a channel above 255, colour keys ending at 0.5 instead of 1, a fractional cycle count, an
    // atlas with no columns, a one-point ribbon, ribbon and orientation together, and a zero axis,
    // which gives no direction to turn about.
    for (const char* bad : {
             R"(<Layout Name="x"><Emitter Shape="Cone"/></Layout>)",
             R"(<Layout Name="x"><Particles Lifetime="0 1"/></Layout>)",
             R"(<Layout Name="x"><Particles Direction="0 1"/></Layout>)",
             R"(<Layout Name="x"><Colour Time="0" Rgba="1 2 3 256"/><Colour Time="1" Rgba="1 2 3 4"/></Layout>)",
             R"(<Layout Name="x"><Colour Time="0" Rgba="1 2 3 4"/><Colour Time="0.5" Rgba="1 2 3 4"/></Layout>)",
             R"(<Layout Name="x"><Emitter Cycles="1.5"/></Layout>)",
             R"(<Layout Name="x"><Atlas Cells="0 1"/></Layout>)",
             R"(<Layout Name="x"><Ribbon Points="1"/></Layout>)",
             R"(<Layout Name="x"><Ribbon Points="4"/><Orientation/></Layout>)",
             R"(<Layout Name="x"><Orientation Spin="1" Axis="0 0 0"/></Layout>)",
         })
        EXPECT_FALSE(ReadLayout(bad, p)) << bad;
}

TEST(DemoParticles, TheDemoLayoutsAreCookedAndARunTheEffectDoesNotHoldOrAMissingLayoutIsRefused)
{
    {
        TestSupport::TempFolder folder;
        // A recursive copy creates its target folder but not that folder's parents, so src has to
        // exist first.
        std::filesystem::create_directories(folder / "src");
        std::filesystem::copy(DemoSources() / "3D", folder / "src/3D", std::filesystem::copy_options::recursive);
        std::filesystem::copy(DemoSources() / "DataSheet", folder / "src/DataSheet",
                              std::filesystem::copy_options::recursive);
        ASSERT_TRUE(DataBuilder::BuildDemoParticles(folder / "src", folder / "out"));
        // A layout's name is its path below 3D/FX with .qef added, so "Fx/flame_core" lands in a
        // second Fx folder.
        EXPECT_TRUE(std::filesystem::exists(folder / "out/3D/FX/Fx/flame_core.qef"));
        EXPECT_TRUE(std::filesystem::exists(folder / "out/3D/FX/Gameplay/Cursor_EnnemySelected.qef"));
        for (const char* form : {"Fx/drain_ribbon", "Fx/blood_stain", "Fx/stun_twinkle"})
            EXPECT_TRUE(std::filesystem::exists(folder / ("out/3D/FX/" + std::string(form) + ".qef"))) << form;
    }
    const std::string spark =
        R"(<Layout Name="Fx/spark"><Colour Time="0" Rgba="1 2 3 4"/><Colour Time="1" Rgba="5 6 7 8"/>)"
        R"(<Atlas Cells="1 1" FrameRate="0"/></Layout>)";
    struct Case
    {
        const char* name;
        std::string layouts;
        bool built;
    };
    // No record written by WriteSources names these two, so their case also shows that a layout
    // nobody refers to does not fail the build.
    const std::string forms =
        R"(<Layout Name="Fx/ribbon"><Ribbon Points="4"/><Colour Time="0" Rgba="1 2 3 4"/>)"
        R"(<Colour Time="1" Rgba="5 6 7 8"/><Atlas Cells="1 1" FrameRate="0"/></Layout>)"
        R"(<Layout Name="Fx/flat"><Orientation/><Colour Time="0" Rgba="1 2 3 4"/>)"
        R"(<Colour Time="1" Rgba="5 6 7 8"/><Atlas Cells="1 1" FrameRate="0"/></Layout>)";
    // Two layouts of one name would share one output path, so the repeated spark is refused. The
    // std::string around GAME_LAYOUTS is needed where the left side is a literal, as two character
    // pointers cannot be added.
    const Case cases[] = {
        {"all there", spark + GAME_LAYOUTS, true},
        {"ribbons and oriented particles, each for its own effect's run", spark + forms + GAME_LAYOUTS, true},
        {"no colour keys: a shorter run", R"(<Layout Name="Fx/spark"><Atlas Cells="1 1"/></Layout>)" +
                                              std::string(GAME_LAYOUTS), false},
        {"no atlas or scroll: a shorter run", R"(<Layout Name="Fx/spark"><Colour Time="0" Rgba="1 2 3 4"/>)"
                                              R"(<Colour Time="1" Rgba="5 6 7 8"/></Layout>)" +
                                                  std::string(GAME_LAYOUTS), false},
        {"the record's layout missing", GAME_LAYOUTS, false},
        {"a game layout missing", spark, false},
        {"a layout twice", spark + spark + GAME_LAYOUTS, false},
    };
    // Level-Up is in every list except the one without game layouts, so in the other failing cases
    // its absence shows that a good layout was held back because of a bad one.
    for (const Case& c : cases)
    {
        TestSupport::TempFolder folder;
        WriteSources(folder, c.layouts);
        EXPECT_EQ(DataBuilder::BuildDemoParticles(folder / "src", folder / "out"), c.built) << c.name;
        // Nothing is written unless everything passed.
        EXPECT_EQ(std::filesystem::exists(folder / "out/3D/FX/Gameplay/Level-Up.qef"), c.built) << c.name;
    }
}
