/*
 * Tests effects from their cooked bytes through the parser to the ID3DXEffect interface, on the
 * null backend, which logs calls. Most tests cook one fixture text, create an effect from it and
 * query or change it through handles. Others feed the parser or the cooked-image reader directly
 * with broken, oversized or truncated input and compare the error text. Effects are local to a
 * test, so they are released before the fixture lets go of the device, the Direct3D object and the
 * window, in that order.
 */
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/D3D9/D3DX9Effect.h"
#include "Platform/D3D9/EffectParser.h"
#include "Platform/D3D9/NullBackend.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace D3D9;
using TestSupport::ComPtr;

// Many tests depend on details of this text: the order and number of the 11 parameters, the two
// annotations of Scale, and which names occur in the shader bodies. Unused stands in a body only
// as part of a comment. A parameter added here changes the counts and indices expected below.
const char* const FIXTURE = R"(// a fixture effect
float4x4 WORLD : WORLD;
float4 FogColor : FOGCOLOR = {0.25, 0.5, 0.75, 1};
half2 Scale : SCALE < bool InstanceData = true; bool Float16 = true; > = {2, 3};
int4 Flags : FLAGS;
float Weights[3] : WEIGHTS = {1, 2, 3};
float Unused : UNUSED;
string RenderStepID = "Opaque";
int RenderSortBias = 3;
bool AllowInstancing = false;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; AddressU = Clamp; };

vertexshader VS
{
in vec3 POSITION0;
void main() { gl_Position = WORLD * vec4(POSITION0 * vec3(Scale, 1.0), 1.0); }
}

pixelshader PS
{
out vec4 colour;
// Unused is named only in this comment
void main() { colour = FogColor * texture(DiffuseSampler, vec2(0.5)) + float(Flags.x) * Weights[1]; }
}

technique Default
{
    pass P0 < string Script = "Clear=Color;"; >
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = VS;
        PixelShader = PS;
    }
}

technique Other < int Order = 2; >
{
    pass Restore { ZEnable = true; }
}
)";

// Wraps effect text in the cooked container that D3DXCreateEffect takes. The source name becomes
// the prefix of parse errors, as in "t.fx(3): ...", so tests that compare errors rely on the
// default. A failed write marks the test as failed but still returns whatever bytes there are.
std::vector<std::uint8_t> Cook(const std::string& text, const std::string& source = "t.fx",
    std::vector<EffectDefine> defines = {})
{
    CookedEffect cooked{std::move(defines), source, text};
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(WriteCookedEffect(cooked, bytes, error)) << error;
    return bytes;
}

class NullEffect : public testing::Test
{
protected:
    NullCallRecordingScope m_recording;  // the tests read the effects' calls

    void SetUp() override
    {
        // The script is cleared before the device is made, so an earlier test's settings cannot
        // affect its creation.
        ClearNullScript();
        m_window.emplace(0, 0, 16, 16);
        m_d3d.reset(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_NE(m_d3d, nullptr);
        IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(TestSupport::CreateWindowedDevice(m_d3d.get(), m_window->Get(), 16, 16, &device), D3D_OK);
        m_device.reset(device);
        // The fixture does not free the log. Creating an effect may add entries to it, so tests
        // that compare whole call lists clear it after Make.
        m_log = GetNullCallLog(device);
        ASSERT_NE(m_log, nullptr);
    }

    void TearDown() override
    {
        // The device goes before the Direct3D object that made it, and the window it presents to
        // goes last.
        m_device.reset();
        m_d3d.reset();
        m_window.reset();
    }

    // The effect, or null with the error text.
    ComPtr<ID3DXEffect> Make(const std::string& text, std::string* outError = nullptr)
    {
        const std::vector<std::uint8_t> bytes = Cook(text);
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT result = D3DXCreateEffect(m_device.get(), bytes.data(), static_cast<UINT>(bytes.size()),
            nullptr, nullptr, D3DXFX_NOT_CLONEABLE, nullptr, &effect, &errors);
        // The message is copied as a null-terminated string before the buffer is released, since
        // the pointer belongs to the buffer. Without an error buffer outError keeps its old value.
        if (errors != nullptr)
        {
            if (outError != nullptr)
                *outError = static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
        // Success and a non-null effect must go together: a failure that still hands out an
        // object, or a success without one, fails the test that called this.
        EXPECT_EQ(SUCCEEDED(result), effect != nullptr);
        return ComPtr<ID3DXEffect>(effect);
    }

    std::optional<TestSupport::DeviceWindow> m_window;
    ComPtr<IDirect3D9> m_d3d;
    ComPtr<IDirect3DDevice9> m_device;
    NullCallLog* m_log = nullptr;
};

TEST_F(NullEffect, DescribesParametersWithD3DXClassesTypesAndSizes)
{
    ComPtr<ID3DXEffect> effect = Make(FIXTURE);
    ASSERT_NE(effect, nullptr);
    D3DXEFFECT_DESC desc{};
    ASSERT_EQ(effect->GetDesc(&desc), D3D_OK);
    // Counts top-level parameters only. The annotations of Scale, the pass and the technique are
    // not among the 11.
    EXPECT_EQ(desc.Parameters, 11u);
    EXPECT_EQ(desc.Techniques, 2u);
    struct Row
    {
        const char* name;
        const char* semantic;
        D3DXPARAMETER_CLASS cls;
        D3DXPARAMETER_TYPE type;
        UINT rows, columns, elements, annotations, bytes;
    };
    // Bytes follow from the type: 4 x 4 floats take 64, three floats take 12, and half2 takes 4
    // because each half is stored in two bytes. Strings, textures and samplers are described as 4
    // bytes with no rows or columns. Elements is 0 for anything that is not an array, so a plain
    // float and a float[1] can be told apart.
    const Row rows[] = {{"WORLD", "WORLD", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4, 0, 0, 64},
        {"FogColor", "FOGCOLOR", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 0, 0, 16},
        {"Scale", "SCALE", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 2, 0, 2, 4},
        {"Flags", "FLAGS", D3DXPC_VECTOR, D3DXPT_INT, 1, 4, 0, 0, 16},
        {"Weights", "WEIGHTS", D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 3, 0, 12},
        {"RenderStepID", nullptr, D3DXPC_OBJECT, D3DXPT_STRING, 0, 0, 0, 0, 4},
        {"RenderSortBias", nullptr, D3DXPC_SCALAR, D3DXPT_INT, 1, 1, 0, 0, 4},
        {"AllowInstancing", nullptr, D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, 0, 0, 4},
        {"DiffuseMap", "DIFFUSE", D3DXPC_OBJECT, D3DXPT_TEXTURE, 0, 0, 0, 0, 4},
        {"DiffuseSampler", nullptr, D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 0, 0, 0, 0, 4}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        D3DXPARAMETER_DESC p{};
        ASSERT_EQ(effect->GetParameterDesc(effect->GetParameterByName(nullptr, row.name), &p), D3D_OK);
        EXPECT_STREQ(p.Name, row.name);
        if (row.semantic == nullptr)
            EXPECT_EQ(p.Semantic, nullptr);
        else
            EXPECT_STREQ(p.Semantic, row.semantic);
        EXPECT_EQ(p.Class, row.cls);
        EXPECT_EQ(p.Type, row.type);
        EXPECT_EQ(p.Rows, row.rows);
        EXPECT_EQ(p.Columns, row.columns);
        EXPECT_EQ(p.Elements, row.elements);
        EXPECT_EQ(p.Annotations, row.annotations);
        EXPECT_EQ(p.Bytes, row.bytes);
    }
    // Indices follow the order of declaration, so 0 is WORLD and the last is 10; 11 is one past
    // the end and gives null rather than an error. Unlike names, semantics are matched without
    // regard to case.
    EXPECT_EQ(effect->GetParameter(nullptr, 0), effect->GetParameterByName(nullptr, "WORLD"));
    EXPECT_EQ(effect->GetParameter(nullptr, 11), nullptr);
    EXPECT_EQ(effect->GetParameterBySemantic(nullptr, "fogcolor"), effect->GetParameterByName(nullptr, "FogColor"));
    EXPECT_EQ(effect->GetParameterByName(nullptr, "fogcolor"), nullptr);  // names are exact
}

TEST_F(NullEffect, ReadsValuesAnnotationsTechniquesAndPasses)
{
    ComPtr<ID3DXEffect> effect = Make(FIXTURE);
    ASSERT_NE(effect, nullptr);
    const char* text = nullptr;
    ASSERT_EQ(effect->GetString(effect->GetParameterByName(nullptr, "RenderStepID"), &text), D3D_OK);
    EXPECT_STREQ(text, "Opaque");
    int bias = 0;
    EXPECT_EQ(effect->GetInt(effect->GetParameterByName(nullptr, "RenderSortBias"), &bias), D3D_OK);
    EXPECT_EQ(bias, 3);
    // Starts as the opposite of the expected value, so a call that succeeds without writing
    // anything is noticed.
    BOOL allow = 1;
    EXPECT_EQ(effect->GetBool(effect->GetParameterByName(nullptr, "AllowInstancing"), &allow), D3D_OK);
    EXPECT_EQ(allow, 0);
    float fog[4] = {};
    EXPECT_EQ(effect->GetFloatArray(effect->GetParameterByName(nullptr, "FogColor"), fog, 4), D3D_OK);
    EXPECT_EQ(fog[0], 0.25f);
    EXPECT_EQ(fog[3], 1.0f);
    float scale[2] = {};
    EXPECT_EQ(effect->GetFloatArray(effect->GetParameterByName(nullptr, "Scale"), scale, 2), D3D_OK);
    EXPECT_EQ(scale[1], 3.0f);  // a half held in two bytes
    // The type is checked, not converted: an int parameter read as a string is refused.
    EXPECT_EQ(effect->GetString(effect->GetParameterByName(nullptr, "RenderSortBias"), &text), D3DERR_INVALIDCALL);

    D3DXHANDLE scaleHandle = effect->GetParameterByName(nullptr, "Scale");
    BOOL flag = 0;
    EXPECT_EQ(effect->GetBool(effect->GetAnnotationByName(scaleHandle, "Float16"), &flag), D3D_OK);
    EXPECT_EQ(flag, 1);
    // Annotations are numbered in the order written, and the handle of their owner selects the
    // list: a parameter here, a technique and a pass further down.
    EXPECT_EQ(effect->GetAnnotation(scaleHandle, 0), effect->GetAnnotationByName(scaleHandle, "InstanceData"));
    EXPECT_EQ(effect->GetAnnotationByName(scaleHandle, "UByte"), nullptr);

    D3DXHANDLE def = effect->GetTechniqueByName("Default");
    D3DXHANDLE other = effect->GetTechniqueByName("Other");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(effect->GetTechnique(1), other);
    EXPECT_EQ(effect->GetTechniqueByName("default"), nullptr);
    D3DXTECHNIQUE_DESC t{};
    EXPECT_EQ(effect->GetTechniqueDesc(other, &t), D3D_OK);
    EXPECT_STREQ(t.Name, "Other");
    EXPECT_EQ(t.Passes, 1u);
    int order = 0;
    EXPECT_EQ(effect->GetInt(effect->GetAnnotationByName(other, "Order"), &order), D3D_OK);
    EXPECT_EQ(order, 2);
    D3DXHANDLE pass = effect->GetPass(def, 0);
    EXPECT_EQ(effect->GetPassByName(def, "P0"), pass);
    // The technique has a single pass, so index 1 is already past the end.
    EXPECT_EQ(effect->GetPass(def, 1), nullptr);
    D3DXPASS_DESC p{};
    EXPECT_EQ(effect->GetPassDesc(pass, &p), D3D_OK);
    EXPECT_STREQ(p.Name, "P0");
    EXPECT_EQ(p.Annotations, 1u);
    EXPECT_EQ(effect->GetString(effect->GetAnnotationByName(pass, "Script"), &text), D3D_OK);
    EXPECT_STREQ(text, "Clear=Color;");
    // A failed call compares an empty string with "Restore", so one line checks both the result
    // and the name.
    EXPECT_STREQ(effect->GetPassDesc(effect->GetPassByName(other, "Restore"), &p) == D3D_OK ? p.Name : "", "Restore");
}

TEST_F(NullEffect, AParameterIsUsedWhenAPassBodyNamesIt)
{
    ComPtr<ID3DXEffect> effect = Make(FIXTURE);
    ASSERT_NE(effect, nullptr);
    D3DXHANDLE def = effect->GetTechniqueByName("Default");
    D3DXHANDLE other = effect->GetTechniqueByName("Other");
    // DiffuseMap stands in no shader body; it counts as used because DiffuseSampler, which the
    // pixel shader reads, refers to it. Unused must stay false although a comment in that body
    // names it. The technique Other assigns no shaders, so nothing is used there.
    const std::pair<const char*, bool> cases[] = {{"WORLD", true}, {"FogColor", true}, {"Scale", true},
        {"Flags", true}, {"Weights", true}, {"DiffuseSampler", true}, {"Unused", false}, {"DiffuseMap", true},
        {"RenderStepID", false}};
    for (const auto& [name, used] : cases)
    {
        D3DXHANDLE parameter = effect->GetParameterByName(nullptr, name);
        EXPECT_EQ(effect->IsParameterUsed(parameter, def) != 0, used) << name;
        EXPECT_FALSE(effect->IsParameterUsed(parameter, other)) << name;
    }
}

TEST_F(NullEffect, HandlesOfAnotherEffectOrKindAreRefused)
{
    ComPtr<ID3DXEffect> a = Make(FIXTURE);
    ComPtr<ID3DXEffect> b = Make(FIXTURE);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both effects come from the same text, so the handle would fit b in name, type and position.
    // It can be refused only because it belongs to the other object.
    D3DXHANDLE foreign = a->GetParameterByName(nullptr, "FogColor");
    D3DXPARAMETER_DESC desc{};
    EXPECT_EQ(b->GetParameterDesc(foreign, &desc), D3DERR_INVALIDCALL);
    const float values[4] = {1, 1, 1, 1};
    EXPECT_EQ(b->SetFloatArray(foreign, values, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(b->SetTechnique(a->GetTechnique(0)), D3DERR_INVALIDCALL);
    // A handle must also be of the right kind: this one is b's own, but it names a parameter and
    // not a technique.
    EXPECT_EQ(b->SetTechnique(b->GetParameter(nullptr, 0)), D3DERR_INVALIDCALL);
    EXPECT_EQ(b->ApplyParameterBlock(foreign), D3DERR_INVALIDCALL);
    // Points one byte into a real handle's target. A check that only asks whether the address lies
    // within the effect's storage would accept it.
    D3DXHANDLE misaligned = reinterpret_cast<D3DXHANDLE>(reinterpret_cast<const char*>(b->GetParameter(nullptr, 1)) + 1);
    EXPECT_EQ(b->GetParameterDesc(misaligned, &desc), D3DERR_INVALIDCALL);
    // FogColor holds 4 floats, so a count of 5 is refused rather than cut down to 4.
    EXPECT_EQ(b->SetFloatArray(b->GetParameterByName(nullptr, "FogColor"), values, 5), D3DERR_INVALIDCALL);
}

TEST_F(NullEffect, PassesSetsCommitsAndBlocksGoToTheCallLog)
{
    ComPtr<ID3DXEffect> effect = Make(FIXTURE);
    ASSERT_NE(effect, nullptr);
    m_log->Clear();
    D3DXHANDLE fog = effect->GetParameterByName(nullptr, "FogColor");
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    // Sets made between Begin and End belong to the block. Red is recorded first and blue is set
    // afterwards, so finding red at the end proves that the block was replayed.
    ASSERT_EQ(effect->BeginParameterBlock(), D3D_OK);
    EXPECT_EQ(effect->SetFloatArray(fog, red, 4), D3D_OK);
    D3DXHANDLE block = effect->EndParameterBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(effect->SetFloatArray(fog, blue, 4), D3D_OK);
    EXPECT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Default")), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE |
                                         D3DXFX_DONOTSAVESAMPLERSTATE),
        D3D_OK);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Other")), D3DERR_INVALIDCALL);  // not while begun
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    // BeginPass must already have sent the pass's states to the device. They are read back from
    // the device, not from the effect.
    DWORD value = 0;
    m_device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, D3DCULL_NONE);
    m_device->GetRenderState(D3DRS_SRCBLEND, &value);
    EXPECT_EQ(value, D3DBLEND_SRCALPHA);
    m_device->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, 0u);
    // Changes made inside a pass take effect for drawing only with CommitChanges, so the order of
    // these two calls matters.
    EXPECT_EQ(effect->ApplyParameterBlock(block), D3D_OK);
    EXPECT_EQ(effect->CommitChanges(), D3D_OK);
    EXPECT_EQ(effect->EndPass(), D3D_OK);
    EXPECT_EQ(effect->End(), D3D_OK);
    EXPECT_EQ(effect->DeleteParameterBlock(block), D3D_OK);
    EXPECT_EQ(effect->ApplyParameterBlock(block), D3DERR_INVALIDCALL);  // gone
    // The 7 is the three save flags combined, 1 | 2 | 4, and the 1 after the block calls is the
    // number of the first block. SetTechnique leaves no entry, and neither does the refused
    // ApplyParameterBlock after the deletion.
    const std::vector<std::string> expected = {"BeginParameterBlock", "SetFloatArray FogColor", "EndParameterBlock 1",
        "SetFloatArray FogColor", "Begin 7", "BeginPass 0", "ApplyParameterBlock 1", "CommitChanges", "EndPass", "End",
        "DeleteParameterBlock 1"};
    EXPECT_EQ(m_log->effectCalls, expected);
    // One call while recording and one after it. Replaying the block does not count as another
    // SetFloatArray.
    EXPECT_EQ(m_log->Count("ID3DXEffect::SetFloatArray"), 2u);
    float now[4] = {};
    effect->GetFloatArray(fog, now, 4);
    EXPECT_EQ(now[0], 1.0f);  // the block's red
    EXPECT_EQ(now[2], 0.0f);
}

TEST_F(NullEffect, SetMatrixTransposeHoldsTheTransposeAndSetValueTheRowsAsGiven)
{
    ComPtr<ID3DXEffect> effect = Make(FIXTURE);
    ASSERT_NE(effect, nullptr);
    D3DXMATRIX m{};
    // Each element gets its own row-major index, so any value read back tells where it came from:
    // m[1][0] is 4 and m[0][3] is 3.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = static_cast<float>(r * 4 + c);
    D3DXHANDLE world = effect->GetParameterByName(nullptr, "WORLD");
    ASSERT_EQ(effect->SetMatrixTranspose(world, &m), D3D_OK);
    float held[16] = {};
    effect->GetFloatArray(world, held, 16);
    EXPECT_EQ(held[1], 4.0f);   // row 0, column 1 = m[1][0]
    EXPECT_EQ(held[12], 3.0f);  // row 3, column 0 = m[0][3]
    // SetValue copies the 64 bytes as they lie in memory, so held[1] is now m[0][1], which is 1.
    // Four bytes more than the parameter holds are refused below.
    ASSERT_EQ(effect->SetValue(world, &m, sizeof(m)), D3D_OK);
    effect->GetFloatArray(world, held, 16);
    EXPECT_EQ(held[1], 1.0f);
    EXPECT_EQ(effect->SetValue(world, &m, sizeof(m) + 4), D3DERR_INVALIDCALL);
    const D3DXMATRIX* two[2] = {&m, &m};
    EXPECT_EQ(effect->SetMatrixTransposePointerArray(world, two, 2), D3DERR_INVALIDCALL);  // not an array
}

TEST_F(NullEffect, LostAndResetAreRecorded)
{
    ComPtr<ID3DXEffect> effect = Make(FIXTURE);
    ASSERT_NE(effect, nullptr);
    m_log->Clear();
    EXPECT_EQ(effect->OnLostDevice(), D3D_OK);
    EXPECT_EQ(effect->OnResetDevice(), D3D_OK);
    // The entries carry the source name from the cooked image, which tells several effects apart
    // in one log.
    EXPECT_EQ(m_log->effectCalls, (std::vector<std::string>{"OnLostDevice t.fx", "OnResetDevice t.fx"}));
}

// One broken effect text and the message it must give. The name becomes part of the test's name,
// so it may hold only letters, digits and underscores and must not repeat.
struct ErrorCase
{
    const char* name;
    const char* text;
    const char* error;  // the start of the error text
};

const ErrorCase ERROR_CASES[] = {
    {"UnknownType", "float4 A;\n\nfloat5 B;\n", "t.fx(3): unknown type \"float5\""},
    {"MissingSemicolon", "float A\nfloat B;\n", "t.fx(2): \";\" expected, found \"float\""},
    {"SecondParameter", "float A;\nint A;\n", "t.fx(2): a second parameter named \"A\""},
    {"UnendedString", "string S = \"abc\n;", "t.fx(1): a string expected, found a string without its closing quote"},
    {"UnknownShader", "technique T\n{\n  pass P { VertexShader = Nope; }\n}\n",
        "t.fx(3): no vertex shader named \"Nope\""},
    {"UnclosedBody", "float A;\nvertexshader V\n{\nvoid main() {\n", "t.fx(3): the body of \"V\" has no closing brace"},
    {"UnknownState", "technique T { pass P {\nFogEnable = true; } }", "t.fx(2): unknown pass state \"FogEnable\""},
    {"BadStateValue", "technique T { pass P { CullMode = Sideways; } }", "t.fx(1): \"Sideways\" is no value of CullMode"},
    {"TooManyValues", "float2 A = {1, 2, 3};", "t.fx(1): more values than the parameter holds"},
    {"SamplerOfNoTexture", "float A;\nsampler S = sampler_state { Texture = <A>; };",
        "t.fx(2): \"A\" is no texture declared before the sampler"},
    {"ArrayCount", "float A[0];", "t.fx(1): an array needs a count"},
    {"NestedBraces", "float4 A = {{{{1}}}};", "t.fx(1): braces nested more than 3 deep"},
};

// Carries the parameter only. These tests call the parser directly and need neither window nor
// device.
class EffectParseErrors : public testing::TestWithParam<ErrorCase>
{
};

TEST_P(EffectParseErrors, NameTheSourceAndLine)
{
    EffectDescription effect;
    std::string error;
    EXPECT_FALSE(ParseEffect(GetParam().text, "t.fx", effect, error));
    // A match at position 0 means that the error begins with the expected text, so the table can
    // leave out whatever follows.
    EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(EffectParser, EffectParseErrors, testing::ValuesIn(ERROR_CASES),
    [](const auto& info) { return std::string(info.param.name); });

// Counts from the text that once made the parser run for a minute or allocate gigabytes.
TEST(EffectParser, ShaderBodiesAndValueBytesHaveBoundsAndNamesAKeyedDuplicateCheck)
{
    // Builds one declaration per line with the first # replaced by the index, so entry i stands on
    // line i + 1 and an error's line number tells which declaration went too far. A pattern
    // without # makes replace throw.
    const auto lines = [](int count, const std::string& pattern) {
        std::string text;
        for (int i = 0; i < count; ++i)
        {
            std::string line = pattern;
            line.replace(line.find('#'), 1, std::to_string(i));
            text += line + "\n";
        }
        return text;
    };
    const struct
    {
        const char* what;
        std::string text;
        const char* error;  // the start of the error text; null: it parses
    } cases[] = {
        {"256 bodies", lines(128, "vertexshader V# { }") + lines(128, "pixelshader P# { }"), nullptr},
        {"257 bodies", lines(257, "vertexshader V# { }"), "t.fx(257): more than 256 shader bodies"},
        {"a vertex and a pixel shader may share a name", "vertexshader S { }\npixelshader S { }", nullptr},
        {"a second pixel shader of a name", "pixelshader S { }\nvertexshader S { }\npixelshader S { }",
         "t.fx(3): a second pixel shader named \"S\""},
        {"1 MiB of values", lines(4, "float4x4 M#[4096];"), nullptr},
        {"one float past 1 MiB", lines(4, "float4x4 M#[4096];") + "float F;",
         "t.fx(5): parameter and annotation values of more than 1048576 bytes in all"},
        {"4096 parameters of float4x4[4096]", lines(4096, "float4x4 M#[4096];"),
         "t.fx(5): parameter and annotation values of more than 1048576 bytes in all"},
        {"annotations count too", lines(4, "float4x4 M#[4096];") + "texture T < float4x4 A = {0}; >;",
         "t.fx(5): parameter and annotation values of more than 1048576 bytes in all"},
    };
    for (const auto& c : cases)
    {
        EffectDescription effect;
        std::string error;
        EXPECT_EQ(ParseEffect(c.text, "t.fx", effect, error), c.error == nullptr) << c.what << ": " << error;
        if (c.error != nullptr)
        {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
        }
    }
}

TEST_F(NullEffect, ACreateErrorComesBackAsTextWithTheLine)
{
    std::string error;
    EXPECT_EQ(Make("float A;\ntechnique T\n{\n  pass P { ZEnable = maybe; }\n}\n", &error), nullptr);
    // Compared as a whole, not as a prefix: through D3DXCreateEffect the message ends with a line
    // break.
    EXPECT_EQ(error, "t.fx(4): \"maybe\" is no value of ZEnable\n");
    ID3DXEffect* effect = nullptr;
    const std::vector<std::uint8_t> bytes = Cook("float A;");
    // The list ends with a pair of null pointers, as D3DX macro lists do. Defines are part of the
    // cooked image, and passing macros at creation is refused. Null is passed for the error
    // buffer, so the call must also fail properly without one.
    const D3DXMACRO macros[] = {{"X", "1"}, {nullptr, nullptr}};
    EXPECT_EQ(D3DXCreateEffect(m_device.get(), bytes.data(), static_cast<UINT>(bytes.size()), macros, nullptr, 0,
                  nullptr, &effect, nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(effect, nullptr);
}

// "VFXO", version 1, one define _FOG=1, the source "t.fx", then 8 bytes of text.
const std::vector<std::uint8_t> GOLDEN = {0x56, 0x46, 0x58, 0x4F, 0x01, 0x00, 0x01, 0x00, 0x04, 0x00, 0x5F, 0x46,
    0x4F, 0x47, 0x01, 0x00, 0x31, 0x04, 0x00, 0x74, 0x2E, 0x66, 0x78, 0x08, 0x00, 0x00, 0x00, 0x66, 0x6C, 0x6F, 0x61,
    0x74, 0x20, 0x41, 0x3B};

// Fixes the container format in both directions. Reading the image, writing the result and
// comparing the bytes would reveal a change that reader and writer made together, which a plain
// round trip would not. Cooked files made earlier stay readable only while this passes.
TEST(CookedEffect, TheGoldenImageReadsAndWritesByteForByte)
{
    CookedEffect cooked;
    std::string error;
    ASSERT_TRUE(ReadCookedEffect(GOLDEN, cooked, error)) << error;
    ASSERT_EQ(cooked.defines.size(), 1u);
    EXPECT_EQ(cooked.defines[0].name, "_FOG");
    EXPECT_EQ(cooked.defines[0].value, "1");
    EXPECT_EQ(cooked.sourceName, "t.fx");
    EXPECT_EQ(cooked.text, "float A;");
    std::vector<std::uint8_t> written;
    ASSERT_TRUE(WriteCookedEffect(cooked, written, error)) << error;
    EXPECT_EQ(written, GOLDEN);
    // The parser takes the same image directly and must carry over the source name and the defines
    // along with the one parameter.
    EffectDescription effect;
    ASSERT_TRUE(ParseCookedEffect(GOLDEN, effect, error)) << error;
    EXPECT_EQ(effect.sourceName, "t.fx");
    ASSERT_EQ(effect.defines.size(), 1u);
    EXPECT_EQ(effect.parameters.size(), 1u);
}

TEST(CookedEffect, EveryTruncationAndATrailingByteAreRefused)
{
    CookedEffect cooked;
    std::string error;
    // Each shorter prefix is tried, from empty up to one byte less than the whole image, so a cut
    // falls inside every length field and every string.
    for (std::size_t length = 0; length < GOLDEN.size(); ++length)
    {
        EXPECT_FALSE(ReadCookedEffect(std::span(GOLDEN.data(), length), cooked, error)) << length;
        EXPECT_FALSE(error.empty());
    }
    std::vector<std::uint8_t> longer = GOLDEN;
    longer.push_back(0);
    EXPECT_FALSE(ReadCookedEffect(longer, cooked, error));
    EXPECT_EQ(error, "the cooked effect has bytes after its text");
    // Byte 4 follows the four-byte mark and is the low byte of the version, so this image claims
    // version 2.
    std::vector<std::uint8_t> version = GOLDEN;
    version[4] = 2;
    EXPECT_FALSE(ReadCookedEffect(version, cooked, error));
    // Byte 10 is the first character of the define's name, which turns from _FOG into 1FOG. The
    // lengths still agree, so only the check of the name can refuse it.
    std::vector<std::uint8_t> badName = GOLDEN;
    badName[10] = '1';  // a define name must be an identifier: no #define line can be made of it
    EXPECT_FALSE(ReadCookedEffect(badName, cooked, error));
}

// Flips of every byte of a cooked fixture effect, and cuts of its text, reach the parser; none may crash it or
// read past the input (the sanitizers watch).
TEST_F(NullEffect, ByteFlipsAndCutsOfACookedEffectNeverCrash)
{
    const std::vector<std::uint8_t> bytes = Cook(FIXTURE, "t.fx", {{"_FOG", "1"}});
    unsigned refused = 0;
    // Either outcome is accepted; the input only has to be handled without a crash. Whatever was
    // returned is released on every round, so the loops do not pile up effects and error buffers.
    const auto create = [&](const std::vector<std::uint8_t>& input)
    {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT result = D3DXCreateEffect(m_device.get(), input.data(), static_cast<UINT>(input.size()),
            nullptr, nullptr, 0, nullptr, &effect, &errors);
        if (effect != nullptr)
            effect->Release();
        if (errors != nullptr)
            errors->Release();
        if (FAILED(result))
            ++refused;
    };
    for (std::size_t at = 0; at < bytes.size(); ++at)
    {
        // The masks damage in different ways: 0x01 gives a neighbouring value, 0x20 swaps the case
        // of an ASCII letter, 0x80 leaves the ASCII range, and 0xFF inverts the whole byte, which
        // makes small length fields very large.
        for (std::uint8_t mask : {0x01, 0x20, 0x80, 0xFF})
        {
            std::vector<std::uint8_t> flipped = bytes;
            flipped[at] ^= mask;
            create(flipped);
        }
    }
    // The shortened text is cooked again, so the container's lengths agree with it and the cut
    // reaches the effect parser. Cutting the cooked bytes instead would already fail in the
    // container reader. Every third length is tried to keep the run short.
    const std::string text = FIXTURE;
    for (std::size_t length = 0; length < text.size(); length += 3)
        create(Cook(text.substr(0, length)));
    // Guards against a test that passes without testing anything: if creation began to accept
    // damaged input, the count would drop below this bound.
    EXPECT_GT(refused, bytes.size());  // most damage is refused rather than taken
}
}
