// Tests/libs/QelRenderer/Device/RendererParametersTest.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/D3D9/D3DX9Effect.h"
#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/InputLayoutMap.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Threads/Bucket.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;

// Declaration order matters to the tests: they find Bones by semantic and then read Tint at the
// next index and Quats at the one after. Both shaders leave Unused untouched, so the effect
// declares it but no pass needs it. A parameter's name and its semantic differ on purpose:
// modifiers name the semantic (TINT), while the call log shows the name (Tint).
constexpr const char* EFFECT = R"(
float4x4 Bones[3] : BONES3;
float4 Tint : TINT;
float4 Quats[4] : SKINBONEQUAT;
float4 Frame : FRAMETINT;
float4 Unused : UNUSEDTINT;
texture DiffuseMap : DIFFUSE;
vertexshader VS { uniform mat4 Bones[3]; uniform vec4 Tint; uniform vec4 Quats[4]; uniform vec4 Frame; in vec3 POSITION0;
  void main() { gl_Position = Bones[0] * vec4(POSITION0, 1.0) + Tint + Quats[0] + Frame; } }
pixelshader PS { out vec4 colour; void main() { colour = vec4(1.0); } }
technique Default { pass P { VertexShader = VS; PixelShader = PS; } }
)";

// A material whose stamps of the two kinds differ: it lands in the per-frame buffer.
class FrameMaterial : public Material
{
public:
    // The fixed offset makes kind 2 differ from the other kinds at any counter value, for example
    // 1005 against 5. Both stamps still move together when the counter moves, so a changed
    // parameter remains visible through either kind.
    std::int32_t GetChangeStamp(std::int32_t kind) const override
    {
        return kind == 2 ? GetChangeCounter() + 1000 : GetChangeCounter();
    }
};

// Every test starts with one property fed by two modifiers: m_material fills the static buffer
// (index 0) and m_frame the per-frame buffer (index 1). A commit against m_effect therefore
// normally records two blocks, in that order, and the tests read the null backend's call log to
// see which of them were touched.
class RendererParameters : public TestSupport::NullRendererTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because InitRenderer and the device used below depend on
        // it.
        NullRendererTest::SetUp();
        InitRenderer(TestSupport::WindowedSettings(64, 32));
        // The effect goes through the cooked format, so D3DXCreateEffect receives the bytes
        // WriteCookedEffect produced and not the plain source text.
        CookedEffect cooked{{}, "fixture.fx", EFFECT};
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(WriteCookedEffect(cooked, bytes, error)) << error;
        ID3DXEffect* created = nullptr;
        ID3DXBuffer* errors = nullptr;
        ASSERT_EQ(D3DXCreateEffect(m_renderer->GetDevice(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr,
                      nullptr, D3DXFX_NOT_CLONEABLE, nullptr, &created, &errors),
            D3D_OK);
        // The bucket hands out the EffectCompiler that Setup then fills with the created effect.
        // TearDown lets go of it through the bucket, not through this pointer.
        m_effect = m_bucket.GetEffect("fixture", nullptr, true);
        ASSERT_TRUE(m_effect->Setup(m_renderer.get(), created));
        ASSERT_NE(m_effect->GetParameterLayout(), nullptr);
        ASSERT_TRUE(m_effect->SelectTechnique(0));

        // The names must equal the effect's semantics, since that is how an element finds its
        // parameter. The counts are in elements: three matrices for BONES3, and two SKINBONEQUAT
        // elements of eight floats each, which together cover the four float4 values of Quats.
        const InputElementDesc staticElements[] = {InputElementDesc::Make("BONES3", 20002, 3),
                                                   InputElementDesc::Make("TINT", 116),
                                                   InputElementDesc::Make("SKINBONEQUAT", 20000, 2)};
        m_material = NewMaterial();
        ASSERT_TRUE(m_material->DeclareParameters(staticElements, 3));
        const InputElementDesc frameElements[] = {InputElementDesc::Make("FRAMETINT", 116)};
        m_frame = new FrameMaterial();
        ASSERT_TRUE(m_frame->DeclareParameters(frameElements, 1));
        // Both modifiers must have declared their parameters and be attached before the buffers
        // are built, because the build sorts their elements into the static and the per-frame
        // buffer.
        m_property.AttachModifier(m_material);
        m_property.AttachModifier(m_frame);
        ASSERT_TRUE(m_property.BuildParameterBuffers(m_bucket));
        // Creating the effect and building the buffers may leave entries in the log. Clearing it
        // here lets the tests compare whole call lists from their first commit on.
        CallLog().Clear();
    }
    // Runs in the reverse order of SetUp: the property gives its buffers back while the bucket is
    // alive, the bucket releases its contents while the renderer is alive, and the base fixture
    // goes last.
    void TearDown() override
    {
        m_property.ReleaseBuffers(m_bucket);
        m_bucket.ReleaseAll(m_renderer.get());
        NullRendererTest::TearDown();
    }
    // Taking the calls also empties the log, so two takes in a row split the calls at the point
    // between them. Counts read from the log after a take start again from zero.
    std::vector<std::string> TakeEffectCalls()
    {
        std::vector<std::string> calls = CallLog().effectCalls;
        CallLog().Clear();
        return calls;
    }
    // The four floats the effect holds for the parameter of that semantic.
    std::vector<float> EffectFloat4(const char* semantic)
    {
        ID3DXEffect* fx = m_effect->GetEffect();
        const D3DXHANDLE handle = fx->GetParameterBySemantic(nullptr, semantic);
        std::size_t index = 0;
        // The value bytes are reached by index while the lookup by semantic gives a handle, so the
        // index is found by walking the parameters. The loop has no bound of its own: the semantic
        // must be one that the effect declares.
        while (fx->GetParameter(nullptr, UINT(index)) != handle)
            ++index;
        // The -1 fill shows up in a failed comparison when the effect holds fewer than 16 bytes; a
        // longer value is cut to its first four floats.
        std::vector<float> values(4, -1.0f);
        const std::vector<std::uint8_t>& bytes = fx->ValueBytes(index);
        std::memcpy(values.data(), bytes.data(), std::min<std::size_t>(bytes.size(), 16));
        return values;
    }
    // The node keeps the address of its pair as an integer in words[0]. Call this only for a node
    // that came from a commit with blocks, as a direct commit leaves no pair there.
    static const Renderer::ParameterBlockPair* PairOf(const InputLayoutMapData* node)
    {
        return reinterpret_cast<const Renderer::ParameterBlockPair*>(node->words[0]);
    }

    // Declared before m_property, so it is destroyed after it.
    Bucket m_bucket{nullptr, "Parameters", 0};
    EffectCompiler* m_effect = nullptr;
    Material* m_material = nullptr;
    FrameMaterial* m_frame = nullptr;
    Property m_property;
};

using Calls = std::vector<std::string>;

TEST_F(RendererParameters, RecordsBothBuffersThenReplaysAndRecordsOnlyTheChangedOne)
{
    float bones[3][16] = {};
    // No two floats are alike: matrix 2 runs from 200 to 215. A matrix stored in the wrong slot or
    // left untransposed therefore gives a wrong number in the checks below.
    for (int m = 0; m < 3; ++m)
        for (int i = 0; i < 16; ++i)
            bones[m][i] = float(m * 100 + i);
    m_material->SetParameter("BONES3", bones, 3, 0);
    float quats[16];
    for (int i = 0; i < 16; ++i)
        quats[i] = float(i) + 0.5f;
    m_material->SetParameter("SKINBONEQUAT", quats, 2, 0);
    // The count is shared by all renderers in the process, so the test compares against its value
    // here and not against zero.
    const std::int32_t pairsBefore = Renderer::ParameterBlockPairsInUse();

    InputLayoutMapData* node = nullptr;
    ASSERT_TRUE(m_renderer->CommitParameters(m_property, *m_effect, true, &node));
    ASSERT_NE(node, nullptr);
    // One pair serves both buffers of the node, which is why two recorded blocks raise the count
    // by one.
    EXPECT_EQ(Renderer::ParameterBlockPairsInUse(), pairsBefore + 1);
    EXPECT_EQ(TakeEffectCalls(),
              (Calls{"BeginParameterBlock", "SetMatrixTransposePointerArray Bones", "SetValue Tint",
                     "SetFloatArray Quats", "EndParameterBlock 1", "BeginParameterBlock", "SetValue Frame",
                     "EndParameterBlock 2"}));
    // One set of three transposed matrices 64 bytes apart, and 16 floats of the quaternion array.
    ID3DXEffect* fx = m_effect->GetEffect();
    D3DXHANDLE bonesHandle = fx->GetParameterBySemantic(nullptr, "BONES3");
    std::size_t bonesIndex = 0;
    while (fx->GetParameter(nullptr, UINT(bonesIndex)) != bonesHandle)
        ++bonesIndex;
    const std::vector<std::uint8_t>& bonesBytes = fx->ValueBytes(bonesIndex);
    ASSERT_EQ(bonesBytes.size(), 3u * 64u);
    for (int m = 0; m < 3; ++m)
    {
        float stored[16];
        std::memcpy(stored, bonesBytes.data() + m * 64, 64);
        // For matrix 1, bones[1][4] is 104 and must be found at position 1, while bones[1][1],
        // 101, must be at position 4.
        EXPECT_EQ(stored[1], bones[m][4]) << m;  // transposed
        EXPECT_EQ(stored[4], bones[m][1]) << m;
    }
    // Quats stands two places after Bones in the effect text. Its four float4 values take 4 * 16 =
    // 64 bytes.
    const std::vector<std::uint8_t>& quatBytes = fx->ValueBytes(bonesIndex + 2);
    ASSERT_EQ(quatBytes.size(), 64u);
    float storedQuats[16];
    std::memcpy(storedQuats, quatBytes.data(), 64);
    // The last of the 16 floats is 15 + 0.5, so this fails if just the first of the two elements
    // was copied.
    EXPECT_EQ(storedQuats[15], 15.5f);

    // Unchanged: the node comes back and nothing is set; applying replays both blocks.
    InputLayoutMapData* again = nullptr;
    ASSERT_TRUE(m_renderer->CommitParameters(m_property, *m_effect, true, &again));
    EXPECT_EQ(again, node);
    EXPECT_EQ(TakeEffectCalls(), Calls{});
    ASSERT_TRUE(m_renderer->ApplyParameterBlocks(m_property, *m_effect, nullptr));
    EXPECT_EQ(TakeEffectCalls(), (Calls{"ApplyParameterBlock 1", "ApplyParameterBlock 2"}));

    // A changed material parameter records again only the static buffer's block.
    const float tint[4] = {1, 2, 3, 4};
    // Tint alone changes, yet Bones and Quats are expected in the new recording too: a block
    // covers a whole buffer, so replacing it means setting every parameter of that buffer again.
    // Block 2 of the per-frame buffer stays as it was.
    m_material->SetParameter("TINT", tint, 1, 0);
    ASSERT_TRUE(m_renderer->CommitParameters(m_property, *m_effect, true, &node));
    // The old block is deleted before its replacement is recorded. The effect does not hand out
    // number 1 again, so the new block is 3.
    EXPECT_EQ(TakeEffectCalls(),
              (Calls{"DeleteParameterBlock 1", "BeginParameterBlock", "SetMatrixTransposePointerArray Bones",
                     "SetValue Tint", "SetFloatArray Quats", "EndParameterBlock 3"}));
    float stored[4];
    // No block has been applied since the commit, so this relies on the null effect storing values
    // while it records. Tint sits one place after Bones.
    std::memcpy(stored, fx->ValueBytes(bonesIndex + 1).data(), sizeof(stored));
    EXPECT_EQ(stored[2], 3.0f);

    // Deleting the tree's blocks gives the pair back.
    Renderer::DeleteParameterBlocks(m_property.BlockMap());
    // The pair is returned as a whole, after its static block (3) and then its per-frame block (2)
    // are deleted.
    EXPECT_EQ(Renderer::ParameterBlockPairsInUse(), pairsBefore);
    EXPECT_EQ(TakeEffectCalls(), (Calls{"DeleteParameterBlock 3", "DeleteParameterBlock 2"}));

    // Without blocks everything is set directly, nothing recorded.
    ASSERT_TRUE(m_renderer->CommitParameters(m_property, *m_effect, false));
    // Only the presence of the calls is checked here, by counting, so the order of the direct sets
    // is left open.
    const Calls direct = TakeEffectCalls();
    EXPECT_EQ(std::count(direct.begin(), direct.end(), "BeginParameterBlock"), 0);
    EXPECT_EQ(std::count(direct.begin(), direct.end(), "SetValue Frame"), 1);
    EXPECT_EQ(std::count(direct.begin(), direct.end(), "SetValue Tint"), 1);
    EXPECT_FALSE(m_renderer->ApplyParameterBlocks(m_property, *m_effect, nullptr));  // the node holds no pair
}

// Recording has to begin before it is known whether any parameter will be set. The per-frame block
// is therefore opened, closed, found empty and deleted again, and its slot in the pair is marked
// NO_BLOCK.
TEST_F(RendererParameters, ABlockThatRecordedNothingIsNone)
{
    // A per-frame buffer whose only parameter the effect does not use.
    Property property;
    Material* material = NewMaterial();
    const InputElementDesc tint[] = {InputElementDesc::Make("TINT", 116)};
    ASSERT_TRUE(material->DeclareParameters(tint, 1));
    FrameMaterial* unused = new FrameMaterial();
    const InputElementDesc unusedElements[] = {InputElementDesc::Make("UNUSEDTINT", 116)};
    ASSERT_TRUE(unused->DeclareParameters(unusedElements, 1));
    property.AttachModifier(material);
    property.AttachModifier(unused);
    ASSERT_TRUE(property.BuildParameterBuffers(m_bucket));
    // Building the buffers of this second property may have logged calls, which must not mix with
    // those of the commit.
    CallLog().Clear();
    InputLayoutMapData* node = nullptr;
    ASSERT_TRUE(m_renderer->CommitParameters(property, *m_effect, true, &node));
    ASSERT_NE(node, nullptr);
    // Block numbers start at 1 because the fixture makes a new effect for each test and m_property
    // is not committed here.
    EXPECT_EQ(TakeEffectCalls(), (Calls{"BeginParameterBlock", "SetValue Tint", "EndParameterBlock 1",
                                        "BeginParameterBlock", "EndParameterBlock 2", "DeleteParameterBlock 2"}));
    EXPECT_NE(PairOf(node)->blocks[0], Renderer::NO_BLOCK);
    EXPECT_EQ(PairOf(node)->blocks[1], Renderer::NO_BLOCK);
    // Unchanged, the empty block is not recorded again: the node comes back with nothing set.
    InputLayoutMapData* again = nullptr;
    // An empty slot must not be read as a slot still to be recorded, or each commit would open and
    // delete a block again.
    ASSERT_TRUE(m_renderer->CommitParameters(property, *m_effect, true, &again));
    EXPECT_EQ(again, node);
    EXPECT_EQ(TakeEffectCalls(), Calls{});
    Renderer::DeleteParameterBlocks(property.BlockMap());
    property.ReleaseBuffers(m_bucket);
}

TEST_F(RendererParameters, APropertyWhoseTexturesAreNotReadyFailsItsCommit)
{
    Texture texture;  // no buffer: never ready
    texture.m_desc.SetName("DIFFUSE");
    m_material->AddTexture(&texture);
    // Drops a cached answer, which could date from before the texture was added, so the property
    // has to look at its textures.
    m_property.SetTexturesReadyCache(false);
    EXPECT_FALSE(m_property.AreTexturesReady());
    EXPECT_FALSE(m_renderer->CommitParameters(m_property, *m_effect, true));
    // The commit must give up before it sets a value; a late failure would leave the effect with
    // part of the property's parameters.
    EXPECT_EQ(CallLog().Count("ID3DXEffect::SetValue"), 0u);
    Renderer::DeleteParameterBlocks(m_property.BlockMap());
}

// Handing over takes two steps: the worker is given the tree's pointer, then the property's own
// pointer is set to null. Without the second step the property would still refer to a tree that
// DoWork deletes.
TEST_F(RendererParameters, TheDeleteWorkItemDeletesAHandedOverTreesBlocks)
{
    const std::int32_t pairsBefore = Renderer::ParameterBlockPairsInUse();
    ASSERT_TRUE(m_renderer->CommitParameters(m_property, *m_effect, true));
    CallLog().Clear();
    // Read after the commit, so the tree about to be deleted is included. DoWork has to free the
    // map itself as well as its blocks and its pair, hence one less below.
    const std::int32_t mapsBefore = InputLayoutMapsInUse();
    DeleteParameterBlocksWorker worker(m_property.BlockMap());
    m_property.BlockMap() = nullptr;
    EXPECT_TRUE(worker.DoWork(m_renderer.get()));
    EXPECT_EQ(TakeEffectCalls(), (Calls{"DeleteParameterBlock 1", "DeleteParameterBlock 2"}));
    EXPECT_EQ(Renderer::ParameterBlockPairsInUse(), pairsBefore);
    EXPECT_EQ(InputLayoutMapsInUse(), mapsBefore - 1);
}

// A ready texture gets its device object on the way and is set once, in the first block the commit records.
TEST_F(RendererParameters, AReadyTextureIsMadeOnTheDeviceAndSetInTheFirstBlock)
{
    Texture* texture = m_resources->MakeTexture(21, 4, 4, BufferReference::USAGE_TEXTURE_2D, 0);
    // Without this the commit would fail, as it does for a texture that is not ready.
    texture->m_buffer->MarkReady();
    texture->m_desc.SetName("DIFFUSE");
    ASSERT_EQ(texture->m_buffer->m_deviceObject, nullptr);
    m_material->AddTexture(texture);
    ASSERT_TRUE(m_renderer->CommitParameters(m_property, *m_effect, true));
    ASSERT_NE(texture->m_buffer->m_deviceObject, nullptr);
    const Calls calls = TakeEffectCalls();
    const auto set = std::find(calls.begin(), calls.end(), "SetTexture DiffuseMap");
    ASSERT_NE(set, calls.end());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetTexture DiffuseMap"), 1);
    // Being set once and before the end of block 1 rules out the second block, which is recorded
    // later.
    EXPECT_LT(set - calls.begin(), std::find(calls.begin(), calls.end(), "EndParameterBlock 1") - calls.begin());
    ID3DXEffect* fx = m_effect->GetEffect();
    const D3DXHANDLE handle = fx->GetParameterBySemantic(nullptr, "DIFFUSE");
    std::size_t index = 0;
    while (fx->GetParameter(nullptr, UINT(index)) != handle)
        ++index;
    EXPECT_EQ(static_cast<void*>(fx->TextureOf(index)), texture->m_buffer->m_deviceObject);
    Renderer::DeleteParameterBlocks(m_property.BlockMap());
}

// A copy shares the buffers but records its own blocks; assigning over a Property gives its tree's pairs back.
TEST_F(RendererParameters, ACopyRecordsItsOwnBlocksAndLeavesTheSourcesTree)
{
    ASSERT_TRUE(m_renderer->CommitParameters(m_property, *m_effect, true));
    InputLayoutMap* sourceTree = m_property.BlockMap();
    ASSERT_NE(sourceTree, nullptr);
    // Taken after the source's commit, so its pair is already included: the copy's commit must
    // give pairs + 1, and assigning over the copy must bring the count back to pairs.
    const std::int32_t pairs = Renderer::ParameterBlockPairsInUse();
    Property copy(m_property);
    EXPECT_EQ(copy.BlockMap(), nullptr);
    EXPECT_EQ(copy.GetBuffer(0), m_property.GetBuffer(0));
    ASSERT_TRUE(m_renderer->CommitParameters(copy, *m_effect, true));
    ASSERT_NE(copy.BlockMap(), nullptr);
    EXPECT_NE(copy.BlockMap(), sourceTree);
    EXPECT_EQ(Renderer::ParameterBlockPairsInUse(), pairs + 1);
    EXPECT_EQ(m_property.BlockMap(), sourceTree);
    ASSERT_TRUE(m_renderer->ApplyParameterBlocks(m_property, *m_effect, nullptr));  // the source's pair is intact

    copy = Property();  // its blocks stay with the effect, which frees them with itself
    EXPECT_EQ(copy.BlockMap(), nullptr);
    EXPECT_EQ(Renderer::ParameterBlockPairsInUse(), pairs);
    Renderer::DeleteParameterBlocks(m_property.BlockMap());
}
}

namespace
{
// A null buffer or one without a layout counts as zero, so callers can ask for a per-frame buffer
// that may not have been built.
std::uint32_t ElementsNamed(const BufferReference* buffer, const char* name)
{
    std::uint32_t count = 0;
    if (buffer != nullptr && buffer->m_layout != nullptr)
        for (std::uint32_t i = 0; i < buffer->m_layout->GetElementCount(); ++i)
            count += std::strcmp(buffer->m_layout->GetElement(i).name, name) == 0 ? 1 : 0;
    return count;
}

// A declaring node and a material name the same parameter: the one the material writes reaches the effect.
TEST_F(RendererParameters, ANameTwoModifiersDeclareCommitsTheWrittenValue)
{
    struct Case
    {
        const char* semantic;
        bool perFrameMaterial;
        bool declarationFirst;
    };
    // The first two cases swap the attach order, as neither the first nor the last modifier may
    // win by position alone. The third has a declaration that is not per-frame meet a per-frame
    // material: the shared name must then move to buffer 1 and be gone from buffer 0.
    for (const Case& c : {Case{"TINT", false, true}, Case{"TINT", false, false}, Case{"FRAMETINT", true, true}})
    {
        SCOPED_TRACE(std::string(c.semantic) + (c.declarationFirst ? ", declaration first" : ", material first"));
        const InputElementDesc element[] = {InputElementDesc::Make(c.semantic, 116)};
        // This modifier declares the name but gets no value, so the effect would not hold the
        // written numbers if its side were committed.
        AbstractMaterial* declaration = AbstractMaterial::Create();
        declaration->AddParameters(element, 1);
        Material* material = c.perFrameMaterial ? new FrameMaterial() : NewMaterial();
        ASSERT_TRUE(material->DeclareParameters(element, 1));
        const float written[4] = {1.5f, 2.5f, 3.5f, 4.5f};
        material->SetParameter(c.semantic, written, 1, 0);
        Property property;
        // The casts give both branches of the conditional one type; the two modifier classes are
        // otherwise different pointer types.
        property.AttachModifier(c.declarationFirst ? static_cast<PropertyModifier*>(declaration) : material);
        property.AttachModifier(c.declarationFirst ? static_cast<PropertyModifier*>(material) : declaration);
        ASSERT_TRUE(property.BuildParameterBuffers(m_bucket));
        // One element of the name, in the per-frame buffer when a per-frame modifier declares it.
        EXPECT_EQ(ElementsNamed(property.GetBuffer(0), c.semantic), c.perFrameMaterial ? 0u : 1u);
        EXPECT_EQ(ElementsNamed(property.GetBuffer(1), c.semantic), c.perFrameMaterial ? 1u : 0u);
        for (const bool blocks : {true, false})
        {
            ASSERT_TRUE(m_renderer->CommitParameters(property, *m_effect, blocks));
            // Recording alone is not taken as proof here: the block is replayed before the value
            // is read. In the second round the value comes from direct sets.
            if (blocks)
                ASSERT_TRUE(m_renderer->ApplyParameterBlocks(property, *m_effect, nullptr));
            EXPECT_EQ(EffectFloat4(c.semantic), std::vector<float>(written, written + 4)) << "blocks " << blocks;
        }
        Renderer::DeleteParameterBlocks(property.BlockMap());
        property.ReleaseBuffers(m_bucket);
    }
}

// The system memory a parameter buffer gets may have held another buffer's records: it starts zeroed.
TEST_F(RendererParameters, ANewParameterBufferReadsZero)
{
    InputLayout* layout = m_material->GetBlock().GetLayout();
    const std::uint32_t size = layout->GetSize();
    ASSERT_EQ(m_renderer->GetSystemChunksInUse(), 0);  // the second buffer gets the first one's chunk back
    BufferReference* first = m_resources->MakeBuffer(BufferReference::USAGE_PARAMETERS, layout, size, 1);
    ASSERT_TRUE(m_renderer->CreateDeviceObject(first));
    LockedBuffer locked;
    ASSERT_TRUE(m_renderer->LockBuffer(first, 0, 0, 0, nullptr, false, false, &locked));
    // A pattern without zero bytes makes any leftover visible when the second buffer is given the
    // same memory.
    std::memset(locked.data, 0x5A, size);
    m_renderer->UnlockBuffer(first, 0, 0);
    ASSERT_TRUE(m_renderer->ReleaseDeviceObject(first));

    BufferReference* second = m_resources->MakeBuffer(BufferReference::USAGE_PARAMETERS, layout, size, 1);
    ASSERT_TRUE(m_renderer->CreateDeviceObject(second));
    ASSERT_TRUE(m_renderer->LockBuffer(second, 0, 0, 0, nullptr, true, false, &locked));
    // Copied out while the buffer is still locked, as the pointer belongs to the lock.
    const std::vector<std::uint8_t> bytes(locked.data, locked.data + size);
    m_renderer->UnlockBuffer(second, 0, 0);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(size, 0));
}
}
