// The demo effects of the built Data folder, compiled end to end: the bucket's effect library, the loading and
// process threads and the render thread's device.
#include <gtest/gtest.h>

#include <SDL.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/AssetPathMapper.h"
#include "Platform/D3D9/D3DX9Effect.h"
#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Threads/AssetLoader.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "libs/QelRenderer/DeviceThreadTest.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace QelRenderer;
using ThreadsTest::WaitUntil;

using ThreadsTest::BuildFolder;

// The cooked file the loader reads for an effect's request.
std::string CookedFileOf(const EffectCompiler& effect)
{
    char path[AssetRequest::PATH_SIZE];
    char options[AssetRequest::EXTRA_TEXT_SIZE];
    SplitCookOptions(effect.GetCookRequest().c_str(), path, sizeof(path), options, sizeof(options));
    AssetRequest request;
    request.Set(path, NameHash(AssetTraits<EffectCompiler>::TYPE_NAME), 2, options);
    AssetPathMapper::GetInstance().MapAssetPath(request);
    return request.m_path;
}

class EffectLoading : public ThreadsTest::DeviceThreadTest
{
protected:
    void SetUp() override
    {
        ShaderDefineTable::GetInstance().Clear();
        StartThread("Data/3D/Shaders/VertexColor_fbed91a6.fxo");
    }

    void TearDown() override
    {
        DeviceThreadTest::TearDown();
        for (const std::filesystem::path& file : m_madeFiles)
            std::filesystem::remove(file);
        ShaderDefineTable::GetInstance().Clear();
    }

    // Frames until the effect is set up; false after ten seconds.
    bool RunUntilCompiled(EffectCompiler* effect)
    {
        return WaitUntil([&] { return RunFrame() && effect->GetEffect() != nullptr; });
    }

    std::vector<std::filesystem::path> m_madeFiles;
};
}

// Asked for, an effect waits for the frame's end, which compiles what waits; it then reads its annotations.
TEST_P(EffectLoading, TheDemoEffectsCompileThroughTheThreads)
{
    Bucket* bucket = m_thread->CreateBucket("Bucket_Effects");
    EffectCompiler* vertexColor = bucket->GetEffect("VertexColor", nullptr, false);
    EXPECT_EQ(bucket->GetEffect("VertexColor", nullptr, false), vertexColor);
    EffectCompiler* gui = bucket->GetEffect("Gui", nullptr, false);
    EXPECT_EQ(bucket->GetEffectLibrary().GetWaitingCount(), 2u);  // one key per effect however often asked
    EXPECT_FALSE(vertexColor->EnsureCompiled(m_renderer.get()));  // claims the compile
    // Still pending (no second compile), or already set up: the threads may finish it between the two calls.
    const bool compiled = vertexColor->EnsureCompiled(m_renderer.get());
    EXPECT_EQ(compiled, vertexColor->GetEffect() != nullptr);
    EXPECT_TRUE(compiled || vertexColor->IsPending());
    ASSERT_TRUE(RunUntilCompiled(vertexColor));
    ASSERT_TRUE(RunUntilCompiled(gui));
    EXPECT_TRUE(vertexColor->EnsureCompiled(m_renderer.get()));
    EXPECT_EQ(bucket->GetEffectLibrary().GetWaitingCount(), 0u);
    EXPECT_NE(vertexColor->GetTechniqueSlot(0).technique, nullptr);
    EXPECT_NE(vertexColor->GetTechniqueSlot(1).technique, nullptr);
    EXPECT_EQ(gui->GetTechniqueSlot(1).technique, nullptr);
    ASSERT_NE(vertexColor->GetParameterLayout(), nullptr);
    EXPECT_EQ(vertexColor->GetParameterLayout()->GetElementCount(), 3u);  // WORLD, VIEW, PROJECTION
    ASSERT_NE(vertexColor->GetInstanceLayout(), nullptr);
    EXPECT_STREQ(vertexColor->GetInstanceLayout()->GetElement(0).name, "WORLD");
    EXPECT_EQ(gui->GetParameterLayout()->GetElementCount(), 3u);  // WORLD, PROJECTION, DIFFUSE
    ReleaseBucket(bucket);
}

TEST_P(EffectLoading, AMissingEffectIsNamedWithItsCookedFileAndStaysPending)
{
    if (!GetParam())
        GTEST_SKIP() << "the missing file's message box is only logged headless";
    Bucket* bucket = m_thread->CreateBucket("Bucket_Missing");
    EffectCompiler* nope = bucket->GetEffect("Nope", nullptr, false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(nope->EnsureCompiled(m_renderer.get()));
    EXPECT_TRUE(WaitUntil([&] { return bucket->GetLoadsInFlight() == 0; }));
    EXPECT_TRUE(RunFrame());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("File not found: 3D/Shaders/Nope.fx /T fx_2_0 (Data/3D/Shaders/Nope_fbed91a6.fxo - /T fx_2_0)"),
        std::string::npos)
        << log;
    EXPECT_TRUE(nope->IsPending());
    EXPECT_FALSE(nope->EnsureCompiled(m_renderer.get()));
    EXPECT_EQ(nope->GetEffect(), nullptr);
    ReleaseBucket(bucket);
}

TEST_P(EffectLoading, ABrokenEffectWritesItsErrorAndStaysPending)
{
    Bucket* bucket = m_thread->CreateBucket("Bucket_Broken");
    EffectCompiler* broken = bucket->GetEffect("Broken", nullptr, false);
    D3D9::CookedEffect cooked{{}, "3D/Shaders/Broken.fx", "float4 A;\nfloat5 B;\n"};
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(D3D9::WriteCookedEffect(cooked, bytes, error));
    testing::internal::CaptureStderr();
    m_thread->PostWork(new EffectCompilerWorker(broken, bytes));
    EXPECT_TRUE(RunFrame());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Error in shader : \n3D/Shaders/Broken.fx(2): unknown type \"float5\""), std::string::npos) << log;
    EXPECT_EQ(broken->GetEffect(), nullptr);
    ReleaseBucket(bucket);
}

// The loading counts an effect as the buckets' work from its request until its compile is answered: a compile the
// process thread has handed on counts while it waits for the render thread (a unit drawn then is left out of the
// frame), and an effect whose file is missing stops counting, so a loading that waits for the count still ends.
TEST_P(EffectLoading, AnEffectIsBucketWorkUntilItsCompileIsAnswered)
{
    Bucket* bucket = m_thread->CreateBucket("Bucket_Work");
    EffectCompiler* effect = bucket->GetEffect("VertexColor", nullptr, false);
    EXPECT_GE(m_thread->GetBucketWorkCount(), 1);  // waiting for its first compile
    bool endedBeforeSetUp = false;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            RunFrame();
            const std::int32_t work = m_thread->GetBucketWorkCount();
            endedBeforeSetUp = endedBeforeSetUp || (work == 0 && effect->GetEffect() == nullptr);
            return work == 0;
        }));
    EXPECT_FALSE(endedBeforeSetUp);
    EXPECT_NE(effect->GetEffect(), nullptr);

    // A compile handed on for an effect already set up: answered by keeping the effect it has.
    D3D9::CookedEffect cooked{{}, "3D/Shaders/VertexColor.fx", "float4 A;\n"};
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(D3D9::WriteCookedEffect(cooked, bytes, error));
    auto* handed = new EffectCompilerWorker(effect, bytes);
    EXPECT_EQ(bucket->GetLoadsInFlight(), 1);
    m_thread->PostWork(handed);
    EXPECT_TRUE(WaitUntil([&] { return RunFrame() && bucket->GetLoadsInFlight() == 0; }));

    if (GetParam())  // the missing file's message box is only logged headless
    {
        EffectCompiler* missing = bucket->GetEffect("Nope", nullptr, false);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(WaitUntil([&] { return RunFrame() && m_thread->GetBucketWorkCount() == 0; }));
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(missing->IsPending());
    }
    ReleaseBucket(bucket);
}

// A global define changes; the rebuild retires the compiled effect and it compiles again from the file named by
// the new request.
TEST_P(EffectLoading, ARebuildWithReparseCompilesFromTheFileOfTheNewDefines)
{
    Bucket* bucket = m_thread->CreateBucket("Bucket_Rebuild");
    EffectCompiler* effect = bucket->GetEffect("VertexColor", nullptr, false);
    ASSERT_TRUE(RunUntilCompiled(effect));
    ShaderDefineTable::GetInstance().SetDefine("_USE_SOFT_SHADOW", "1");
    m_thread->PostRebuildShaders(bucket, 1, 0);
    ASSERT_TRUE(WaitUntil([&] { return RunFrame() && bucket->GetEffectLibrary().GetRetiredCount() == 1; }));
    EXPECT_EQ(effect->GetEffect(), nullptr);
    EXPECT_EQ(bucket->GetEffectLibrary().GetRetiredCount(), 1u);
    EXPECT_EQ(effect->GetCookRequest(), "3D/Shaders/VertexColor.fx /T fx_2_0 /D_USE_SOFT_SHADOW=1");
    // The variant's file, as the builder would cook it: the same text with the define.
    const std::string file = CookedFileOf(*effect);
    D3D9::CookedEffect cooked;
    std::string error;
    std::ifstream in(BuildFolder() / "Data/3D/Shaders/VertexColor_fbed91a6.fxo", std::ios::binary);
    const std::vector<std::uint8_t> original(std::istreambuf_iterator<char>(in), {});
    ASSERT_TRUE(D3D9::ReadCookedEffect(original, cooked, error)) << error;
    cooked.defines = {{"_USE_SOFT_SHADOW", "1"}};
    std::vector<std::uint8_t> variant;
    ASSERT_TRUE(D3D9::WriteCookedEffect(cooked, variant, error));
    m_madeFiles.push_back(BuildFolder() / file);
    std::ofstream(m_madeFiles.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(variant.data()), static_cast<std::streamsize>(variant.size()));
    EXPECT_FALSE(effect->EnsureCompiled(m_renderer.get()));
    ASSERT_TRUE(RunUntilCompiled(effect));
    D3D9::D3DXPARAMETER_DESC desc{};
    ASSERT_EQ(effect->GetEffect()->GetParameterDesc(effect->GetEffect()->GetParameter(nullptr, 0), &desc), D3D9::D3D_OK);
    EXPECT_STREQ(desc.Name, "WORLD");
    ReleaseBucket(bucket);  // releases the retired effect with the rest
}

TEST_P(EffectLoading, ALostDeviceLosesAndResetsEveryBucketsEffectsDefaultFirst)
{
    if (!GetParam())
        GTEST_SKIP() << "a gl device is never lost";
    Bucket* level = m_thread->CreateBucket("Bucket_Level");
    EffectCompiler* gui = level->GetEffect("Gui", nullptr, false);
    EffectCompiler* lines = m_thread->GetDefaultBucket()->GetEffect("VertexColor", nullptr, false);
    ASSERT_TRUE(RunUntilCompiled(gui));
    ASSERT_TRUE(RunUntilCompiled(lines));
    D3D9::NullCallLog* log = D3D9::GetNullCallLog(m_renderer->GetDevice());
    ASSERT_NE(log, nullptr);
    D3D9::EditNullScript([](D3D9::NullScript& script) { script.cooperativeLevel = D3D9::D3DERR_DEVICENOTRESET; });
    ASSERT_TRUE(RunFrame());  // the Present answers lost, the next BeginScene resets
    EXPECT_TRUE(RunFrame());
    std::vector<std::string> resets;
    for (const std::string& call : log->effectCalls)
    {
        if (call.rfind("OnLostDevice", 0) == 0 || call.rfind("OnResetDevice", 0) == 0)
            resets.push_back(call);
    }
    const std::vector<std::string> expected = {"OnLostDevice 3D/Shaders/VertexColor.fx", "OnLostDevice 3D/Shaders/Gui.fx",
        "OnResetDevice 3D/Shaders/VertexColor.fx", "OnResetDevice 3D/Shaders/Gui.fx"};
    EXPECT_EQ(resets, expected);
    EXPECT_GE(m_renderer->GetResetCount(), 1);
    ReleaseBucket(level);
}

TEST_P(EffectLoading, TheFramesEndCompilesWaitingEffectsOnlyWhileEnabled)
{
    Bucket* first = m_thread->CreateBucket("Bucket_First");
    Bucket* second = m_thread->CreateBucket("Bucket_Second");
    m_thread->SetEnabled(false);
    first->GetEffect("VertexColor", nullptr, false);
    second->GetEffect("Gui", nullptr, false);
    EXPECT_TRUE(RunFrame());
    EXPECT_TRUE(RunFrame());
    EXPECT_EQ(first->GetEffectLibrary().GetWaitingCount(), 1u);
    EXPECT_EQ(second->GetEffectLibrary().GetWaitingCount(), 1u);
    m_thread->SetEnabled(true);
    // A frame's query is answered once its first item has run, so the compile item the frame's end posted may still
    // be queued: frames run until both buckets' waiting effects are taken (one compile item per listed bucket).
    EXPECT_TRUE(WaitUntil([&] {
        return RunFrame() && first->GetEffectLibrary().GetWaitingCount() == 0u &&
               second->GetEffectLibrary().GetWaitingCount() == 0u;
    }));
    ReleaseBucket(first);
    ReleaseBucket(second);
}

INSTANTIATE_TEST_SUITE_P(Devices, EffectLoading, testing::Values(true, false),
    [](const auto& info) { return info.param ? "Null" : "Gl"; });
