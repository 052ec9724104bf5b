/*
 * Checks how an effect's name and defines become a key and a cook request, and how a compiled
 * effect's annotations, techniques and parameters are read and used. The EffectSource tests work
 * on strings and descriptions without a device. The EffectSetup tests cook fixture text into
 * bytes, create a D3DX effect from them on the null device and hand it to Setup, so no loading
 * thread takes part; they then query the result or compare the device's call log. Render steps
 * must be registered before an effect is set up, and the bucket emptied while the renderer still
 * exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Common/AssetPathMapper.h"
#include "Platform/D3D9/D3DX9Effect.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Effects/EffectLibrary.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Threads/AssetLoader.h"
#include "QelRenderer/Threads/Bucket.h"
#include "Support/TestPaths.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;

// Leaves the global define table empty for the tests after.
struct DefineTableGuard
{
    // Clearing on entry as well keeps defines set by an earlier test out of the keys and lists
    // expected here. The destructor also runs when a failed ASSERT returns early.
    DefineTableGuard() { ShaderDefineTable::GetInstance().Clear(); }
    ~DefineTableGuard() { ShaderDefineTable::GetInstance().Clear(); }
};

using Defines = std::vector<std::pair<std::string, std::string>>;

TEST(EffectSource, KeysDefineListsAndTheCookRequest)
{
    DefineTableGuard guard;
    EffectCompiler plain;
    // A null list keeps the separator out of the key, while the empty list below hashes it too.
    // The two keys therefore differ although both source texts read "water", and the library would
    // treat them as two effects.
    plain.SetSource("water", nullptr, false);
    EXPECT_EQ(plain.GetKey(), 0xC2EE1C38u);
    EXPECT_EQ(plain.GetSourceText(), "water");
    EXPECT_EQ(plain.GetDefineList(), nullptr);
    EffectCompiler empty;
    empty.SetSource("water", "", false);
    EXPECT_EQ(empty.GetKey(), 0x4BC9502Bu);  // the walk went over ";"
    EXPECT_EQ(empty.GetSourceText(), "water");
    EffectCompiler fog;
    fog.SetSource("water", "_FOG=1", false);
    EXPECT_EQ(fog.GetKey(), 0x34CFD451u);
    // The key is the plain name hash of the name, a semicolon and the define list, so the same
    // defines written in another order give another text to hash.
    EXPECT_EQ(fog.GetKey(), NameHash("water;_FOG=1"));
    ASSERT_NE(fog.GetDefineList(), nullptr);
    EXPECT_EQ(*fog.GetDefineList(), (Defines{{"_FOG", "1"}}));
    EXPECT_EQ(fog.GetCookRequest(), "3D/Shaders/water.fx /T fx_2_0 /D_FOG=1");

    // The request's cooked file, as the loader maps it.
    char path[AssetRequest::PATH_SIZE];
    char options[AssetRequest::EXTRA_TEXT_SIZE];
    // The request is split back into the asset path and the options after it, since the mapper
    // takes the two separately.
    ASSERT_TRUE(SplitCookOptions(fog.GetCookRequest().c_str(), path, sizeof(path), options, sizeof(options)));
    AssetRequest request;
    request.Set(path, NameHash("QelRenderer::EffectCompiler"), 2, options);
    ASSERT_TRUE(AssetPathMapper::GetInstance().MapAssetPath(request));
    // The eight hex digits follow the options and not the name: the loading tests find both
    // VertexColor and Nope, neither with defines, under the suffix fbed91a6.
    EXPECT_STREQ(request.m_path, "Data/3D/Shaders/water_dcaa4e56.fxo");

    // Global defines come first, in ascending order of their name hashes; the leave-out flag drops them.
    ShaderDefineTable::GetInstance().SetDefine("_USE_DEFERRED", "1");
    ShaderDefineTable::GetInstance().SetDefine("_NO_CLIFF", "0");
    ShaderDefineTable::GetInstance().SetDefine("_NO_CLIFF", "1");  // replaces
    // A null name is ignored, so the table still holds two defines: _NO_CLIFF was set twice but is
    // listed once, with its last value.
    ShaderDefineTable::GetInstance().SetDefine(nullptr, "1");
    // The expected order is worked out from the hashes, because neither the order of the calls nor
    // the alphabet decides it.
    const bool deferredFirst = NameHash("_USE_DEFERRED") < NameHash("_NO_CLIFF");
    const Defines globals = deferredFirst ? Defines{{"_USE_DEFERRED", "1"}, {"_NO_CLIFF", "1"}}
                                          : Defines{{"_NO_CLIFF", "1"}, {"_USE_DEFERRED", "1"}};
    EffectCompiler withGlobals;
    withGlobals.SetSource("water", "_FOG=1", false);
    Defines expected = globals;
    expected.emplace_back("_FOG", "1");
    ASSERT_NE(withGlobals.GetDefineList(), nullptr);
    EXPECT_EQ(*withGlobals.GetDefineList(), expected);
    EffectCompiler leftOut;
    leftOut.SetSource("water", "_FOG=1", true);
    EXPECT_EQ(*leftOut.GetDefineList(), (Defines{{"_FOG", "1"}}));
    EffectCompiler broken;
    // The text to parse is "water;A=1;B", and the number of equals signs has to match the number
    // of semicolons. On a mismatch the whole list is dropped: the well-formed A=1 goes, and so do
    // the two global defines, although the flag asks for them. The request then names the effect
    // without any /D option.
    broken.SetSource("water", "A=1;B", false);  // one "=", two ";"
    EXPECT_EQ(broken.GetDefineList(), nullptr);
    EXPECT_EQ(broken.GetCookRequest(), "3D/Shaders/water.fx /T fx_2_0");
    EffectCompiler tooLong;
    // The request would be 11 + 4090 + 13 = 4114 characters long. It comes back empty instead of
    // cut short, so it cannot name a wrong file.
    tooLong.SetSource(std::string(4090, 'a').c_str(), nullptr, true);
    EXPECT_EQ(tooLong.GetCookRequest(), "");
}

TEST(EffectSource, FormatCodesOfParameterDescriptions)
{
    struct Row
    {
        D3DXPARAMETER_CLASS cls;
        D3DXPARAMETER_TYPE type;
        UINT rows, columns, elements, bytes;
        std::int32_t code;
    };
    // The byte size tells full from reduced precision: four floats in 16 bytes give 116, in 8
    // bytes 113. An array is judged by one element, so 3 elements in 48 bytes give 116 again, and
    // an element count of 0 means a single value. Textures and samplers give 0, and shapes without
    // a format, such as a bool, a 3x3 or a column matrix, give -1.
    const Row rows[] = {{D3DXPC_SCALAR, D3DXPT_INT, 1, 1, 0, 4, 10021}, {D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 0, 2, 111},
        {D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 0, 4, 114}, {D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 2, 0, 4, 112},
        {D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 2, 0, 8, 115}, {D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 3, 0, 12, 10115},
        {D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 0, 8, 113}, {D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 0, 16, 116},
        {D3DXPC_VECTOR, D3DXPT_INT, 1, 4, 0, 8, 36}, {D3DXPC_VECTOR, D3DXPT_INT, 1, 4, 0, 16, 21},
        {D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4, 0, 64, 20002}, {D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 3, 0, 48, 20001},
        {D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 2, 0, 32, 20000}, {D3DXPC_OBJECT, D3DXPT_TEXTURE, 0, 0, 0, 4, 0},
        {D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 0, 0, 0, 4, 0}, {D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 3, 48, 116},
        {D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, 0, 4, -1}, {D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 3, 3, 0, 36, -1},
        {D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 0, 64, -1}, {D3DXPC_VECTOR, D3DXPT_INT, 1, 2, 0, 8, -1}};
    for (const Row& row : rows)
    {
        // Zeroing the description leaves the fields the table does not list, such as the name and
        // semantic pointers, null.
        D3DXPARAMETER_DESC desc{};
        desc.Class = row.cls;
        desc.Type = row.type;
        desc.Rows = row.rows;
        desc.Columns = row.columns;
        desc.Elements = row.elements;
        desc.Bytes = row.bytes;
        EXPECT_EQ(EffectCompiler::FormatCode(desc), row.code)
            << row.cls << " " << row.type << " " << row.rows << "x" << row.columns << " " << row.bytes;
    }
}

// Holds shaders but no technique. The annotation tests use it as it is, and Setup accepts such an
// effect; tests that draw or read technique slots append their own techniques.
constexpr const char* BODIES = R"(
vertexshader VS { in vec3 POSITION0; void main() { gl_Position = vec4(POSITION0, 1.0); } }
pixelshader PS { out vec4 colour; void main() { colour = vec4(1.0); } }
)";

// An effect with the render steps "Shadow" (bit 1), "Glow" (bit 4) and "Opaque" (bit 7) registered.
class EffectSetup : public TestSupport::NullRendererTest
{
protected:
    void SetUp() override
    {
        NullRendererTest::SetUp();
        InitRenderer(TestSupport::WindowedSettings(64, 32));
        // The second argument is a bit index and not a mask: step 4 stands for 1u << 4 in an
        // effect's discard mask. A step has to be known before Setup, which turns the names in the
        // annotations into bits.
        m_renderer->SetRenderStep(NameHash("Shadow"), 1);
        m_renderer->SetRenderStep(NameHash("Glow"), 4);
        m_renderer->SetRenderStep(NameHash("Opaque"), 7);
    }

    void TearDown() override
    {
        // The bucket is a member and outlives TearDown, so its effects are released here, while
        // the renderer they were created on still exists.
        m_bucket.ReleaseAll(m_renderer.get());
        NullRendererTest::TearDown();
    }

    // Cooks the text in memory and creates an effect from it. The caller owns the returned
    // reference and passes it on to Setup, which takes it over even when it refuses the effect.
    // The result is null when creation fails.
    ID3DXEffect* Create(const std::string& text)
    {
        // The name given here is the one the call log prints, as in "OnLostDevice fixture.fx".
        CookedEffect cooked{{}, "fixture.fx", text};
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(WriteCookedEffect(cooked, bytes, error));
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        EXPECT_EQ(D3DXCreateEffect(m_renderer->GetDevice(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr,
                      nullptr, D3DXFX_NOT_CLONEABLE, nullptr, &effect, &errors),
            D3D_OK);
        // The error buffer carries the compiler's text, which makes a mistake in a fixture
        // readable in the test output. It is a COM object of its own and needs its own Release.
        if (errors != nullptr)
        {
            ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
        return effect;
    }

    // A set-up effect of the bucket made from the text.
    EffectCompiler* Make(const char* name, const std::string& text, const char* defines = nullptr)
    {
        EffectCompiler* effect = m_bucket.GetEffect(name, defines, true);
        // A failed expectation does not stop the test, so the effect is returned even when Setup
        // refused it; callers that need it compiled check GetEffect themselves.
        EXPECT_TRUE(effect->Setup(m_renderer.get(), Create(text)));
        return effect;
    }

    // The null first argument means no owning thread: nothing compiles in the background, and an
    // effect is set up only when a test calls Setup.
    Bucket m_bucket{nullptr, "Effects", 0};
};

TEST_F(EffectSetup, ParameterAnnotationsDeclareStepsSortingAndInstancing)
{
    struct Case
    {
        const char* text;
        std::uint32_t stepId;
        std::int32_t bias, mode;
        std::uint32_t discard;
        bool instancing, ignoreSteps;
    };
    // Sort mode names are compared without case, and "Backward" gives the same 0 as no annotation.
    // In a discard list the unknown step "Nowhere" adds no bit, so Shadow and Glow give 0x12. A
    // select list alone discards every step but its own, ~(1u << 7), but it has no effect beside a
    // discard list.
    const Case cases[] = {
        {"string RenderStepID = \"Opaque\"; int RenderSortBias = 3;", NameHash("Opaque"), 3, 0, 0, true, false},
        {"string RenderSortMode = \"forward\";", 0, 0, 1, 0, true, false},
        {"string RenderSortMode = \"None\";", 0, 0, 2, 0, true, false},
        {"string RenderSortMode = \"Backward\";", 0, 0, 0, 0, true, false},
        {"string RenderStepDiscard = \"Shadow|Nowhere|Glow\"; string RenderStepSelect = \"Opaque\";", 0, 0, 0,
            (1u << 1) | (1u << 4), true, false},
        {"string RenderStepSelect = \"Opaque\";", 0, 0, 0, ~(1u << 7), true, false},
        {"bool AllowInstancing = false; bool IgnoreStepShader = true;", 0, 0, 0, 0, false, true},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Each case needs a name of its own: the bucket returns the same effect for the same key,
        // and a second Setup on it would be refused.
        EffectCompiler* effect = Make(("case" + std::to_string(index++)).c_str(), std::string(c.text) + BODIES);
        EXPECT_EQ(effect->GetRenderStepId(), c.stepId);
        EXPECT_EQ(effect->GetSortBias(), c.bias);
        EXPECT_EQ(effect->GetSortMode(), c.mode);
        EXPECT_EQ(effect->GetDiscardMask(), c.discard);
        EXPECT_EQ(effect->AllowsInstancing(), c.instancing);
        EXPECT_EQ(effect->IgnoresStepShaders(), c.ignoreSteps);
        EXPECT_EQ(effect->UsesOwnShader(nullptr), c.ignoreSteps);
    }
    // Asking again with the same name and defines returns the effect of the fifth case, whose mask
    // is 0x12.
    EffectCompiler* discarding = m_bucket.GetEffect("case4", nullptr, true);
    EXPECT_TRUE(discarding->IsDiscardedInStep(1));
    EXPECT_FALSE(discarding->IsDiscardedInStep(7));
    // Step 40 lies outside the 32 bits of the mask and counts as not discarded, so callers may ask
    // about a step number that has no bit.
    EXPECT_FALSE(discarding->IsDiscardedInStep(40));
}

TEST_F(EffectSetup, StepShadersAreAskedFromTheBucketUntilAnItemWithoutEquals)
{
    // The list is split at "|", and each item reads step=effect, with optional defines after a
    // space. The walk ends at "junk", the first item without an equals sign, which leaves Opaque
    // without a step shader of its own.
    EffectCompiler* effect =
        Make("stepped", std::string("string RenderStepShader = \"Shadow=Depth|Glow=Glow _X=1|junk|Opaque=Late\";") +
                            "string RenderStepID = \"Shadow\";" + BODIES);
    // Setup has already asked the bucket for these two, so the calls return the existing effects
    // instead of adding new ones.
    EffectCompiler* depth = m_bucket.GetEffect("Depth", nullptr, true);
    EffectCompiler* glow = m_bucket.GetEffect("Glow", "_X=1", true);
    EXPECT_EQ(effect->GetStepShader(NameHash("Shadow")), depth);
    EXPECT_EQ(effect->GetStepShader(NameHash("Glow")), glow);
    EXPECT_EQ(glow->GetSourceText(), "Glow;_X=1");
    EXPECT_EQ(effect->GetStepShader(NameHash("Opaque")), effect);  // after "junk": never read
    // The three are "stepped", "Depth" and "Glow"; a fourth would mean that "Late" had been read
    // after the broken item.
    EXPECT_EQ(m_bucket.GetEffectLibrary().GetEffectCount(), 3u);
    EXPECT_FALSE(effect->UsesOwnShader(depth));
    EffectCompiler* own = Make("own", std::string("string RenderStepID = \"Depth\";") + BODIES);
    EXPECT_TRUE(own->UsesOwnShader(depth));  // its step id is the step shader's key
}

TEST_F(EffectSetup, TechniqueSlotsPassRecordsAndSelection)
{
    const std::string text = std::string(R"(
float4 FogColor : FOG_COLOUR = {0.25, 0.5, 0.75, 1};
float Far : FAR_DEPTH = 0.5;
texture Foo : FOO_TARGET;
)") + BODIES + R"(
technique Instanced
{
    pass Draw < string Script = "RenderColorTarget0=Foo;Clear=Color;ClearSetColor=FogColor;"; > { VertexShader = VS; PixelShader = PS; }
    pass Depth < string Script = "Clear=Depth;ClearSetDepth=FAR_DEPTH;RenderColorTarget0=Nothing;"; > { }
    pass restore { }
}
technique SkinnedX { pass P { } }
)";
    EffectCompiler* effect = Make("slots", text);
    // Slots are indexed by technique kind: 0 is "Default", 1 "Instanced" and 2 "Skinned". The text
    // declares only the second, and a kind without a technique keeps a null handle.
    EXPECT_EQ(effect->GetTechniqueSlot(0).technique, nullptr);
    EXPECT_EQ(effect->GetTechniqueSlot(2).technique, nullptr);  // "SkinnedX" is no slot
    const EffectCompiler::TechniqueSlot& slot = effect->GetTechniqueSlot(1);
    ASSERT_NE(slot.technique, nullptr);
    EXPECT_EQ(slot.passCount, 3);
    EXPECT_TRUE(slot.hasRestorePass);  // compared without case
    const EffectCompiler::PassRecord& draw = slot.passes[0];
    EXPECT_TRUE(draw.hasRenderTarget);
    EXPECT_EQ(draw.targetKey[0], 0u);
    // The script names the parameter Foo, but the key is the hash of that parameter's semantic. A
    // render target is therefore matched by the path "FOO_TARGET" and not by the name in the
    // script.
    EXPECT_EQ(draw.targetKey[1], NameHash("FOO_TARGET"));
    EXPECT_TRUE(draw.clearColour);
    EXPECT_FALSE(draw.clearDepth);
    // The colour is the default value of the parameter that ClearSetColor names, not a number
    // written in the script.
    EXPECT_EQ(draw.clearColourValue[0], 0.25f);
    EXPECT_EQ(draw.clearColourValue[3], 1.0f);
    const EffectCompiler::PassRecord& depth = slot.passes[1];
    EXPECT_TRUE(depth.clearDepth);
    EXPECT_EQ(depth.clearDepthValue, 0.5f);  // found by semantic
    EXPECT_TRUE(depth.hasRenderTarget);
    EXPECT_EQ(depth.targetKey[1], 0u);  // a target naming no parameter: the back buffer

    // A refused selection leaves the current technique alone: it stays 0 here, and stays 1 after
    // the second refusal below. Callers must test the result before drawing, or they draw with the
    // earlier technique.
    EXPECT_FALSE(effect->SelectTechnique(0));
    EXPECT_EQ(effect->GetCurrentTechnique(), 0);
    EXPECT_TRUE(effect->SelectTechnique(1));
    EXPECT_FALSE(effect->SelectTechnique(0));
    EXPECT_EQ(effect->GetCurrentTechnique(), 1);
}

TEST_F(EffectSetup, ATechniqueOfSevenPassesIsRefusedAndTheEffectStaysPending)
{
    std::string text = std::string(BODIES) + "technique Default {";
    for (int i = 0; i < 7; ++i)
        text += " pass P" + std::to_string(i) + " { }";
    text += " }";
    EffectCompiler* effect = m_bucket.GetEffect("seven", nullptr, true);
    // Six passes is the most a technique may have. One more refuses the whole effect instead of
    // dropping the extra pass, and the compiler is left without an effect.
    EXPECT_FALSE(effect->Setup(m_renderer.get(), Create(text)));  // the effect is released, not leaked
    EXPECT_EQ(effect->GetEffect(), nullptr);
    EffectCompiler* six = m_bucket.GetEffect("six", nullptr, true);
    // The removed piece is 12 characters long, and replace edits the text in place. The Create
    // call below therefore also gets the six-pass text, which shows that its refusal comes from
    // the effect already held and not from the pass count.
    ASSERT_TRUE(six->Setup(m_renderer.get(), Create(text.replace(text.find(" pass P6 { }"), 12, ""))));
    EXPECT_FALSE(six->Setup(m_renderer.get(), Create(text)));  // a second effect is released
    EXPECT_EQ(six->GetTechniqueSlot(0).passCount, 6);
}

TEST_F(EffectSetup, LayoutsKeepUsedParametersWithSemanticsAndInstanceData)
{
    const std::string text = std::string(R"(
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4 Tint : TINT < bool InstanceData = true; bool Float16 = true; >;
float2 Uv : UVSCALE < bool InstanceData = true; bool Float16 = true; >;
float4 Packed : PACKED < bool InstanceData = true; bool UByte = true; >;
float4 Bones[8] : BONES < bool InstanceData = true; >;
float4 NoSemantic;
float4 Unused : UNUSED;
bool Flag : FLAG;
vertexshader VS { in vec3 POSITION0; void main() { gl_Position = WORLD * vec4(POSITION0, 1.0) * Tint * Packed * Bones[0] + NoSemantic + vec4(Uv, 0.0, float(Flag)); } }
pixelshader PS { out vec4 colour; void main() { colour = vec4(1.0); } }
technique Default { pass P { VertexShader = VS; PixelShader = PS; } }
)");
    // The parameters differ in one respect each. NoSemantic is read by the shader but has no
    // semantic, Unused has one but is not read, and Flag has both but is a bool, for which there
    // is no format code.
    EffectCompiler* effect = Make("water", text, "_FOG=1");
    // The name carries a suffix because the effect has a define; "plain" below has none and keeps
    // its bare name.
    EXPECT_EQ(effect->GetParameterLayoutName(), "water_5800739e");
    InputLayout* layout = effect->GetParameterLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->GetElementCount(), 5u);  // no NoSemantic, Unused, or the bool Flag
    const std::pair<const char*, std::int32_t> parameters[] = {
        {"WORLD", 20002}, {"TINT", 116}, {"UVSCALE", 115}, {"PACKED", 116}, {"BONES", 116}};
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(layout->GetElement(i).name, parameters[i].first);
        EXPECT_EQ(layout->GetElement(i).format, parameters[i].second);
    }
    EXPECT_EQ(layout->GetElement(4).arrayCount, 8u);
    InputLayout* instances = effect->GetInstanceLayout();
    ASSERT_NE(instances, nullptr);
    ASSERT_EQ(instances->GetElementCount(), 5u);
    // The annotations shrink the per-instance formats while the parameter layout keeps the full
    // ones: Float16 takes TINT from 116 to 113 and UVSCALE from 115 to 112, and UByte takes PACKED
    // from 116 to 21. WORLD and BONES have neither and stay as they are.
    const std::int32_t instanceCodes[] = {20002, 113, 112, 21, 116};
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(instances->GetElement(i).format, instanceCodes[i]) << i;
    EXPECT_EQ(instances->GetElement(4).arrayCount, 4u);  // capped

    EffectCompiler* none = Make("plain", std::string("float4 A : A;") + BODIES + "technique Default { pass P { VertexShader = VS; PixelShader = PS; } }");
    EXPECT_EQ(none->GetParameterLayoutName(), "plain");
    // Without an InstanceData annotation the layout is null and not an empty one, so callers have
    // to test the pointer.
    EXPECT_EQ(none->GetInstanceLayout(), nullptr);
}

TEST_F(EffectSetup, ParameterHandlesAreLookedUpOncePerElementAndKnownPerKind)
{
    const std::string text = std::string(R"(
float4 Tint : TINT;
float4 Other : OTHER;
vertexshader VS { in vec3 POSITION0; void main() { gl_Position = vec4(POSITION0, 1.0) * Tint; } }
vertexshader VS2 { in vec3 POSITION0; void main() { gl_Position = vec4(POSITION0, 1.0) * Other; } }
pixelshader PS { out vec4 colour; void main() { colour = vec4(1.0); } }
technique Default { pass P { VertexShader = VS; PixelShader = PS; } }
technique Instanced { pass P { VertexShader = VS2; PixelShader = PS; } }
)");
    EffectCompiler* effect = Make("handles", text);
    // The layout is built by hand with one element for each outcome: used by the first technique,
    // used by the second, and unknown to the effect.
    const InputElementDesc elements[] = {InputElementDesc::Make("TINT", 116), InputElementDesc::Make("OTHER", 116),
        InputElementDesc::Make("MISSING", 116)};
    InputLayout layout(elements, 3);
    ID3DXEffect* d3d = effect->GetEffect();
    // The arguments are the layout, the element's index, its name and the technique kind. A handle
    // is given only if that kind's technique uses the parameter, so TINT has one for "Default" and
    // none for "Instanced".
    EXPECT_EQ(effect->GetParameterHandle(&layout, 0, "TINT", 0), d3d->GetParameterByName(nullptr, "Tint"));
    EXPECT_EQ(effect->GetParameterHandle(&layout, 0, "TINT", 1), nullptr);  // not used by "Instanced"
    EXPECT_EQ(effect->GetParameterHandle(&layout, 1, "OTHER", 0), nullptr);
    EXPECT_EQ(effect->GetParameterHandle(&layout, 1, "OTHER", 1), d3d->GetParameterByName(nullptr, "Other"));
    EXPECT_EQ(effect->GetParameterHandle(&layout, 2, "MISSING", 0), nullptr);
    EXPECT_EQ(effect->GetParameterHandle(&layout, 0, "TINT", 2), nullptr);  // no "Skinned" technique
    // The state is kept: a different name at a known element is not looked up again.
    EXPECT_EQ(effect->GetParameterHandle(&layout, 0, "OTHER", 0), d3d->GetParameterByName(nullptr, "Tint"));
    // After the clear the lookup really uses the name it is given. "Default" does not read Other,
    // so the result is null. Code that reuses an element index for another name has to clear the
    // caches first.
    effect->ClearHandleCaches();
    EXPECT_EQ(effect->GetParameterHandle(&layout, 0, "OTHER", 0), nullptr);
}

TEST_F(EffectSetup, RenderPassesBindTargetsClearThemAndRunTheRestorePassLast)
{
    const std::string text = std::string(R"(
float4 FogColor : FOG_COLOUR = {0, 1, 0, 1};
texture Foo : FOO_TARGET;
texture Bar : BAR_TARGET;
)") + BODIES + R"(
technique Default
{
    pass Target < string Script = "RenderColorTarget0=Foo;Clear=Color;ClearSetColor=FogColor;"; > { }
    pass Plain { }
    pass Restore { CullMode = CW; }
}
)";
    EffectCompiler* effect = Make("passes", text);
    static const char* const TARGET_PATH = "FOO_TARGET";
    Texture* target = m_resources->MakeTarget(21, 8, 8);
    // The path has to equal the semantic of Foo, because the pass looks its target up by the hash
    // of that text.
    target->m_desc.SetPath(TARGET_PATH);
    m_renderer->AddRenderTarget(target, false, false, false);
    m_renderer->SetRenderTarget(std::uint64_t(0), 0, false, false);  // back to the back buffer
    // Binding the targets above also reaches the device, so the log is emptied to hold only what
    // RenderPasses does.
    CallLog().Clear();
    int draws = 0;
    ASSERT_TRUE(effect->SelectTechnique(0));
    effect->RenderPasses(m_renderer.get(), [&]() { ++draws; });
    // Three passes begin but the callback runs for two: the restore pass only sets states and
    // draws nothing.
    EXPECT_EQ(draws, 2);
    const std::vector<std::string> expected = {"Begin 7", "BeginPass 0", "EndPass", "BeginPass 1", "EndPass",
        "BeginPass 2", "EndPass", "End"};
    EXPECT_EQ(CallLog().effectCalls, expected);
    // Only the pass whose script asks for it clears; a second clear would wipe what the first pass
    // drew.
    EXPECT_EQ(CallLog().Count("Clear"), 1u);
    auto* object = static_cast<IDirect3DTexture9*>(static_cast<IUnknown*>(target->m_buffer->m_deviceObject));
    ASSERT_NE(object, nullptr);
    std::vector<std::uint32_t> texels = ReadSurface(object->LevelSurface(0, 0));
    ASSERT_FALSE(texels.empty());
    // The colour {0, 1, 0, 1} is packed as alpha, red, green, blue: FF, 00, FF, 00.
    EXPECT_EQ(texels[0], 0xFF00FF00u);  // FogColor

    // A target that cannot be bound (a registered target without its buffer) skips its pass.
    EffectCompiler* missing = Make("missing", std::string("texture Bar : BAR_TARGET;") + BODIES +
        "technique Default { pass A < string Script = \"RenderColorTarget0=Bar;\"; > { } pass B { } }");
    static const char* const BROKEN_PATH = "BAR_TARGET";
    Texture* broken = m_resources->MakeTarget(21, 8, 8);
    broken->m_desc.SetPath(BROKEN_PATH);
    m_renderer->AddRenderTarget(broken, false, false, false);
    // The buffer is taken away only for the call and put back afterwards, so that the texture is
    // whole again when the test's resources are torn down.
    BufferReference* buffer = broken->m_buffer;
    broken->m_buffer = nullptr;
    CallLog().Clear();
    draws = 0;
    missing->RenderPasses(m_renderer.get(), [&]() { ++draws; });
    broken->m_buffer = buffer;
    EXPECT_EQ(draws, 1);
    // Pass 0 is neither begun nor drawn, but the technique goes on with pass 1, and Begin and End
    // still pair up.
    EXPECT_EQ(CallLog().effectCalls, (std::vector<std::string>{"Begin 7", "BeginPass 1", "EndPass", "End"}));
}

// Effects are begun without saving the device's states, so a state that only some effects set must be put back by
// their own "Restore" pass. A depth bias left set pulls every item drawn after it in the same step toward the
// camera: a road strip's bias let the ground drawn after it cover the strip again, and the sea show through the
// ground in the distance.
// The effects the data ships, by path in name order, with their texts.
std::vector<std::pair<std::filesystem::path, std::string>> ShippedEffects()
{
    const std::filesystem::path shaders =
        std::filesystem::path(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR)) / "DemoData" / "3D" / "Shaders";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(shaders))
        if (entry.path().extension() == ".fx")
            files.push_back(entry.path());
    // A directory is listed in no fixed order, so sorting keeps the order of the effects, and of
    // any failures, the same on each machine.
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::filesystem::path, std::string>> effects;
    for (const std::filesystem::path& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        effects.emplace_back(file, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    return effects;
}

TEST_F(EffectSetup, EveryShippedEffectLeavesNoDepthBiasForTheItemsDrawnAfterIt)
{
    const auto effects = ShippedEffects();
    // An empty list would let the loop below pass without checking anything, for example when the
    // folder holds no .fx file.
    ASSERT_FALSE(effects.empty());
    IDirect3DDevice9* device = m_renderer->GetDevice();
    for (const auto& [file, text] : effects)
    {
        EffectCompiler* effect = Make(file.stem().string().c_str(), text);
        for (int kind = 0; kind < EffectCompiler::TECHNIQUE_KINDS; ++kind)
        {
            if (!effect->SelectTechnique(kind))
                continue;
            // Both states are zeroed before each kind, so a bias left by one technique is not
            // blamed on the next.
            device->SetRenderState(D3DRS_DEPTHBIAS, 0);
            device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
            // The callback is empty: the passes still set their states, which is all this test
            // looks at.
            effect->RenderPasses(m_renderer.get(), {});
            // Starting from 1 makes the test fail if GetRenderState does not write the value. Both
            // states hold the bits of a float, and 0.0f has the bits 0.
            DWORD bias = 1;
            DWORD slope = 1;
            device->GetRenderState(D3DRS_DEPTHBIAS, &bias);
            device->GetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, &slope);
            EXPECT_EQ(bias, 0u) << file.filename() << " technique kind " << kind;
            EXPECT_EQ(slope, 0u) << file.filename() << " technique kind " << kind;
        }
    }
}

// A group of more than four items of one geometry asks an effect that allows instancing for "Instanced"; without
// it the group falls back to batches and the log names the effect, so a shipped effect either refuses instancing
// or has the technique.
TEST_F(EffectSetup, EveryShippedEffectThatAllowsInstancingHasTheInstancedTechnique)
{
    const auto effects = ShippedEffects();
    ASSERT_FALSE(effects.empty());
    for (const auto& [file, text] : effects)
    {
        EffectCompiler* effect = Make(file.stem().string().c_str(), text);
        // Make only records a failed Setup, so this stops before the annotations of an effect that
        // did not compile are judged.
        ASSERT_NE(effect->GetEffect(), nullptr) << file.filename();
        if (effect->AllowsInstancing())
            EXPECT_TRUE(effect->HasTechnique(EffectCompiler::KIND_INSTANCED)) << file.filename();
    }
}

TEST_F(EffectSetup, TheLibraryListsAKeyOnceAndRetiresRebuiltEffects)
{
    EffectLibrary& library = m_bucket.GetEffectLibrary();
    EffectCompiler* first = m_bucket.GetEffect("VertexColor", nullptr, false);
    EXPECT_EQ(m_bucket.GetEffect("VertexColor", nullptr, false), first);
    EXPECT_EQ(first->GetBucket(), &m_bucket);
    // The key was asked for twice but waits once, so it is compiled once.
    EXPECT_EQ(library.GetWaitingCount(), 1u);
    library.CompilePending(m_renderer.get());  // no owner thread: nothing is posted, the effect stays pending
    EXPECT_EQ(library.GetWaitingCount(), 0u);
    EXPECT_TRUE(first->IsPending());
    EXPECT_FALSE(first->EnsureCompiled(m_renderer.get()));

    EffectCompiler* compiled = Make("compiled", std::string(BODIES) + "technique Default { pass P { } }");
    EXPECT_TRUE(compiled->EnsureCompiled(m_renderer.get()));
    CallLog().Clear();
    library.OnLostDevice();
    library.OnResetDevice();
    // Only "compiled" holds a D3DX effect; the pending VertexColor has nothing to tell and leaves
    // no line in the log.
    EXPECT_EQ(CallLog().effectCalls, (std::vector<std::string>{"OnLostDevice fixture.fx", "OnResetDevice fixture.fx"}));
    library.Rebuild(m_renderer.get(), true);
    EXPECT_EQ(compiled->GetEffect(), nullptr);
    // A rebuild sets the old effect aside instead of releasing it, so its compiler is free to take
    // a new one.
    EXPECT_EQ(library.GetRetiredCount(), 1u);
    CallLog().Clear();
    // D3D9 refuses a Reset while default-pool resources are alive, so an effect that is only
    // waiting for its release must still be told to let them go.
    library.OnLostDevice();  // the retired effect still hears it
    EXPECT_EQ(CallLog().effectCalls, (std::vector<std::string>{"OnLostDevice fixture.fx"}));
    library.ReleaseAll(m_renderer.get());
    EXPECT_EQ(library.GetRetiredCount(), 0u);
    EXPECT_EQ(library.GetEffectCount(), 0u);
}
}
