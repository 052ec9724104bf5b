// The demo effects the builder cooks, read back with the device layer's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DataBuilder/DemoEffects.h"
#include "Platform/D3D9/EffectParser.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"

namespace
{
using Bytes = std::vector<std::uint8_t>;

std::filesystem::path SourceShaders()
{
    return std::filesystem::path(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR)) / "DemoData" / "3D" / "Shaders";
}

Bytes ReadAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// A source folder holding the demo effects and the given manifest (and extra .fx files).
void WriteSources(const TestSupport::TempFolder& folder, const std::string& manifest)
{
    std::filesystem::create_directories(folder / "src/3D/Shaders");
    for (const char* name : {"VertexColor.fx", "Gui.fx"})
        std::filesystem::copy_file(SourceShaders() / name, std::filesystem::path(folder / "src/3D/Shaders") / name);
    TestSupport::TempFolder::WriteFile(folder / "src/3D/Shaders/Effects.xml", manifest);
}
}

TEST(DemoEffects, BothDemoEffectsAreCookedWithoutDefinesAndEachVariantUnderItsRequest)
{
    TestSupport::TempFolder folder;
    WriteSources(folder, "<Effects>\n<Effect Name=\"VertexColor\"/>\n<Effect Name=\"Gui\">\n"
                         "<Variant/>\n<Variant Globals=\"_USE_DEFERRED=1\" Defines=\"_X=2\"/>\n</Effect>\n</Effects>\n");
    ASSERT_TRUE(DataBuilder::BuildDemoEffects(folder / "src", folder / "out"));
    for (const char* file : {"VertexColor_fbed91a6.fxo", "Gui_fbed91a6.fxo"})
    {
        SCOPED_TRACE(file);
        const Bytes bytes = ReadAll(std::filesystem::path(folder / "out/3D/Shaders") / file);
        D3D9::EffectDescription effect;
        std::string error;
        ASSERT_TRUE(D3D9::ParseCookedEffect(bytes, effect, error)) << error;
        EXPECT_TRUE(effect.defines.empty());
        ASSERT_FALSE(effect.techniques.empty());
        EXPECT_EQ(effect.techniques[0].name, "Default");
    }
    const Bytes gui = ReadAll(folder / "out/3D/Shaders/Gui_fbed91a6.fxo");
    D3D9::CookedEffect cooked;
    std::string error;
    ASSERT_TRUE(D3D9::ReadCookedEffect(gui, cooked, error));
    EXPECT_EQ(cooked.sourceName, "3D/Shaders/Gui.fx");
    const Bytes source = ReadAll(SourceShaders() / "Gui.fx");
    EXPECT_EQ(cooked.text, std::string(source.begin(), source.end()));

    // The variant: "/T fx_2_0 /D_USE_DEFERRED=1 /D_X=2" names the file; its defines are in the request's order.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "out/3D/Shaders"))
        files.push_back(entry.path().filename());
    EXPECT_EQ(files.size(), 3u);
    bool foundVariant = false;
    for (const std::filesystem::path& file : files)
    {
        if (file == "VertexColor_fbed91a6.fxo" || file == "Gui_fbed91a6.fxo")
            continue;
        ASSERT_TRUE(D3D9::ReadCookedEffect(ReadAll(std::filesystem::path(folder / "out/3D/Shaders") / file), cooked, error)) << error;
        ASSERT_EQ(cooked.defines.size(), 2u);
        EXPECT_EQ(cooked.defines[0].name, "_USE_DEFERRED");
        EXPECT_EQ(cooked.defines[1].name, "_X");
        EXPECT_EQ(cooked.defines[1].value, "2");
        foundVariant = true;
    }
    EXPECT_TRUE(foundVariant);
}

TEST(DemoEffects, ABrokenEffectStopsTheBuildWithItsErrorText)
{
    TestSupport::TempFolder folder;
    WriteSources(folder, "<Effects>\n<Effect Name=\"Broken\"/>\n<Effect Name=\"Gui\"/>\n</Effects>\n");
    TestSupport::TempFolder::WriteFile(folder / "src/3D/Shaders/Broken.fx", "float4 A;\n\ntechnique T { pass P { Fog = 1; } }\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DataBuilder::BuildDemoEffects(folder / "src", folder / "out"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("effect \"Broken\": 3D/Shaders/Broken.fx(3): unknown pass state \"Fog\""), std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(folder / "out/3D/Shaders/Gui_fbed91a6.fxo"));
    TestSupport::TempFolder::WriteFile(folder / "src/3D/Shaders/Effects.xml",
        "<Effects>\n<Effect Name=\"../Up\"/>\n</Effects>\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DataBuilder::BuildDemoEffects(folder / "src", folder / "out"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("an effect without a plain Name"), std::string::npos);
}

// The device keeps a state that a pass does not name from the pass drawn before it, whatever that was: a pass that
// leaves blending unnamed adds its colour over the target after an additive item (the grass, drawn a second time
// over the finished scene that way, showed twice as bright). Every drawing pass of every demo effect says whether
// it blends.
TEST(DemoEffects, EveryPassOfEveryDemoEffectNamesItsBlending)
{
    std::size_t passes = 0;
    for (const std::filesystem::directory_entry& file : std::filesystem::directory_iterator(SourceShaders()))
    {
        if (file.path().extension() != ".fx")
            continue;
        SCOPED_TRACE(file.path().filename().string());
        const Bytes bytes = ReadAll(file.path());
        D3D9::EffectDescription effect;
        std::string error;
        ASSERT_TRUE(D3D9::ParseEffect(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                      file.path().filename().string(), effect, error))
            << error;
        for (const D3D9::EffectTechnique& technique : effect.techniques)
            for (const D3D9::EffectPass& pass : technique.passes)
            {
                if (pass.name == "Restore")
                    continue;  // draws nothing: it only puts states back after the technique
                ++passes;
                const bool named = std::any_of(pass.states.begin(), pass.states.end(),
                                               [](const auto& state) { return state.first == D3D9::D3DRS_ALPHABLENDENABLE; });
                EXPECT_TRUE(named) << technique.name << " " << pass.name;
            }
    }
    EXPECT_GT(passes, 50u);
}
