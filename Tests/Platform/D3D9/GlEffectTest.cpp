/*
 * Runs effects the whole way on the gl backend: effect text is cooked to bytes, created as a D3DX
 * effect, drawn with and judged by texels read back from the back buffer. The fixture holds one
 * current effect, which Make replaces and the drawing helpers use, so an effect has to be made
 * before parameters are set or anything is drawn. Small tests use the inline effect below; others
 * load the shipped sources or the cooked files of the build. Drawing happens between BeginScene
 * and EndScene, and texels are read after that.
 */
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/D3D9/D3DX9Effect.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "Support/TestPaths.h"

#include <SDL.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace D3D9;
using TestSupport::ComPtr;

// Tests read the centre as texel (8, 8), whose middle lies at 8.5 / 16 * 2 - 1 = 0.0625 in clip x,
// and at -0.0625 in clip y.
constexpr UINT SIZE = 16;

// Positions through WORLD, VIEW and PROJECTION, the vertex colour unless TINT is set.
const char* const EFFECT = R"(float4x4 WORLD : WORLD;
float4 Tint : TINT = {0, 0, 0, 0};

vertexshader VS
{
in vec3 POSITION0;
in vec4 COLOR0;
out vec4 v_colour;
void main()
{
    gl_Position = vec4(POSITION0, 1.0) * WORLD;
    v_colour = COLOR0;
}
}

pixelshader PS
{
in vec4 v_colour;
out vec4 colour;
void main() { colour = Tint.a > 0.0 ? Tint : v_colour; }
}

technique Default
{
    pass P0 { ZEnable = false; CullMode = None; VertexShader = VS; PixelShader = PS; }
}
)";

// The layout is fixed by the declaration in DrawTriangle: three floats, then a packed colour at
// byte 12, 16 bytes in all. A field added or moved here must be changed there as well.
struct Vertex
{
    float x, y, z;
    std::uint32_t colour;
};

// Owns the window, the device and the current effect for a single test, with helpers to build
// effects, fill buffers and textures, and read texels.
class GlEffect : public testing::Test
{
protected:
    void SetUp() override
    {
        m_window.emplace(0, 0, int(SIZE), int(SIZE));
        m_d3d.reset(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_NE(m_d3d, nullptr);
        IDirect3DDevice9* device = nullptr;
        const HRESULT made = TestSupport::CreateWindowedDevice(m_d3d.get(), m_window->Get(), SIZE, SIZE, &device);
        // Leaves SetUp with no device and no effect; any other failure to create the device is an
        // error instead of a skip.
        if (made == D3DERR_NOTAVAILABLE)
            GTEST_SKIP() << "no OpenGL 3.3 core context: " << SDL_GetError();
        ASSERT_EQ(made, D3D_OK);
        TestSupport::KeepGlDriverLoaded();
        m_device.reset(device);
        ASSERT_EQ(GetNullCallLog(device), nullptr);
    }

    // The effect was created on the device, so it is released first; the window goes last because
    // the device draws to it.
    void TearDown() override
    {
        m_effect.reset();
        m_device.reset();
        m_d3d.reset();
        m_window.reset();
    }

    // Turns effect text into cooked bytes and creates the effect from them. The result is
    // returned, not checked, so that a test can expect a failure. The outError string is written
    // only when the call supplies an error buffer.
    HRESULT Make(const std::string& text, std::string* outError = nullptr)
    {
        // The empty list stands for no defines, and the file name is the one that shader errors
        // quote.
        CookedEffect cooked{{}, "t.fx", text};
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(WriteCookedEffect(cooked, bytes, error));
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT result = D3DXCreateEffect(m_device.get(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr,
            nullptr, D3DXFX_NOT_CLONEABLE, nullptr, &effect, &errors);
        if (errors != nullptr)
        {
            if (outError != nullptr)
                *outError = static_cast<const char*>(errors->GetBufferPointer());
            // The message has been copied into the caller's string by now; its pointer is dead
            // once the buffer is released.
            errors->Release();
        }
        // Runs on failure too: the previous effect is dropped and m_effect becomes null, so a
        // failed call cannot leave an older effect to draw with.
        m_effect.reset(effect);
        return result;
    }

    // A managed vertex buffer holding the bytes; null (with a failure) when the device refuses it.
    ComPtr<IDirect3DVertexBuffer9> Upload(const void* vertices, UINT bytes)
    {
        IDirect3DVertexBuffer9* buffer = nullptr;
        EXPECT_EQ(m_device->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        // Takes ownership before the lock, so the buffer is released on whichever path the
        // function ends.
        ComPtr<IDirect3DVertexBuffer9> held(buffer);
        void* data = nullptr;
        if (buffer != nullptr && buffer->Lock(0, 0, &data, 0) == D3D_OK)
        {
            std::memcpy(data, vertices, bytes);
            buffer->Unlock();
        }
        return held;
    }

    // Draws a triangle of the given corners (clip space) in one colour through the effect's first pass.
    void DrawTriangle(const float (&corners)[3][2], std::uint32_t colour)
    {
        // Depth 0.5 lies inside the clip range, and one colour at all three corners means
        // interpolation cannot change it.
        const Vertex vertices[3] = {{corners[0][0], corners[0][1], 0.5f, colour},
            {corners[1][0], corners[1][1], 0.5f, colour}, {corners[2][0], corners[2][1], 0.5f, colour}};
        const ComPtr<IDirect3DVertexBuffer9> held = Upload(vertices, sizeof(vertices));
        IDirect3DVertexBuffer9* buffer = held.get();
        // An assertion here ends this helper only, not the test that called it; the test then goes
        // on to its own texel checks.
        ASSERT_NE(buffer, nullptr);
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, D3DDECL_END};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        ComPtr<IDirect3DVertexDeclaration9> heldDeclaration(declaration);
        m_device->SetVertexDeclaration(declaration);
        // The stride must equal the size the declaration's offsets assume, 12 bytes of position
        // plus 4 of colour.
        m_device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
        UINT passes = 0;
        ASSERT_EQ(m_effect->Begin(&passes, 7), D3D_OK);
        ASSERT_EQ(passes, 1u);
        // BeginPass puts the pass's shaders and states on the device, so the draw has to stand
        // between it and EndPass. Parameters such as WORLD must be set before this point.
        ASSERT_EQ(m_effect->BeginPass(0), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        m_effect->EndPass();
        m_effect->End();
    }

    // Copies the entire back buffer for each texel asked for, which is slow but leaves no state
    // between calls. It relies on the back buffer being bound as target 0.
    std::uint32_t Pixel(UINT x, UINT y)
    {
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(m_device->GetRenderTarget(0, &back), D3D_OK);
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(SIZE, SIZE, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
            D3D_OK);
        // Both calls above hand over a reference, and these two owners release them on return.
        ComPtr<IDirect3DSurface9> a(back), b(copy);
        EXPECT_EQ(m_device->GetRenderTargetData(back, copy), D3D_OK);
        const std::vector<std::uint8_t> texels = TestSupport::ReadLocked(copy);
        std::uint32_t value = 0;
        // Rows are taken as packed: texel (8, 8) starts at byte (8 * 16 + 8) * 4 = 544.
        std::memcpy(&value, texels.data() + (std::size_t(y) * SIZE + x) * 4, 4);
        return value;
    }

    // For a position with w = 1 the first row gives x + translateX, so with 1.0 a corner at -0.5
    // lands at 0.5. The inline effect gives WORLD no default, so a test has to call this before
    // drawing with it.
    void SetWorld(float translateX)
    {
        // The renderer's column-vector form: the translation in the fourth column.
        D3DXMATRIX world{{{1, 0, 0, translateX}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        ASSERT_EQ(m_effect->SetMatrixTranspose(m_effect->GetParameterByName(nullptr, "WORLD"), &world), D3D_OK);
    }

    // Fills every row alike, with the colour that column returns for each x. The caller owns the
    // texture and must keep it until the draw is done.
    ComPtr<IDirect3DTexture9> Texture(UINT width, UINT height, const std::function<std::uint32_t(UINT)>& column)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
        ComPtr<IDirect3DTexture9> held(texture);
        // The expectation above records a failed creation without stopping, so the lock below
        // needs this check.
        if (texture == nullptr)
            return held;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
            {
                const std::uint32_t texel = column(x);
                std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &texel, 4);
            }
        texture->UnlockRect(0);
        return held;
    }

    // A missing parameter counts as a failure. For a parameter that only some effects have, the
    // caller looks up the handle first.
    void Set(const char* name, const std::vector<float>& values)
    {
        D3DXHANDLE handle = m_effect->GetParameterByName(nullptr, name);
        ASSERT_NE(handle, nullptr) << name;
        EXPECT_EQ(m_effect->SetFloatArray(handle, values.data(), static_cast<UINT>(values.size())), D3D_OK) << name;
    }

    // The red of the centre texel the shipped effect draws over the whole target.
    int DrawnRed(const char* effectName)
    {
        // Reads the shipped source, not a cooked file, and sends it through Make, so the text as
        // it now stands in the source tree is what gets tested.
        const std::filesystem::path file = std::filesystem::path(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR)) /
                                           "DemoData" / "3D" / "Shaders" / (std::string(effectName) + ".fx");
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        EXPECT_EQ(Make(text, &error), D3D_OK) << effectName << ": " << error;
        // ASSERT macros cannot be used in a function that returns a value, so failures are
        // recorded with EXPECT and the function leaves by hand. The -1 is below any real red value
        // and fails the caller's threshold too.
        if (m_effect == nullptr)
            return -1;
        const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Set("VIEW", identity);
        Set("PROJECTION", identity);
        Set("CAMPOS", {0.0f, 0.0f, 0.0f});
        Set("QUADOFFSET", {0.0f, 0.0f});
        // Only the w row and column carry values, so the matrix reads the same either way round: the point goes to
        // (0.25, 0.5, 0.5) in the first cascade, (0.75, 0.5, 0.5) in the second.
        std::vector<float> cascades(64, 0.0f);
        // Fills two of the four 4 x 4 matrices and leaves the others zero.
        for (const auto& [i, u] : {std::pair{0, 0.25f}, std::pair{1, 0.75f}})
        {
            const float at[3] = {u, 0.5f, 0.5f};
            for (int j = 0; j < 3; ++j)
            {
                // This and the next line write the same value on both sides of the diagonal. For i
                // = 1, j = 0 the indices are 19 and 28, both 0.75. The upper 3 x 3 part stays
                // zero, so a point's own x, y and z have no effect on where it lands.
                cascades[16 * i + 4 * j + 3] = at[j];
                cascades[16 * i + 12 + j] = at[j];
            }
            cascades[16 * i + 15] = 1.0f;
        }
        EXPECT_EQ(m_effect->SetFloatArray(m_effect->GetParameterByName(nullptr, "CSMMATRIX"), cascades.data(), 64),
            D3D_OK);
        // Sixteen floats in groups of four, one group for each matrix. The first pair of a group
        // repeats the spot its matrix sends points to: (0.25, 0.5), then (0.75, 0.5).
        Set("SHADOWVIEWPORT", {0.25f, 0.5f, 0.25f, 0.5f, 0.75f, 0.5f, 0.25f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0});
        // Width, height and their reciprocals for the 8 x 8 map created below; a change of the
        // map's size has to be made here too.
        Set("SHADOWSAMPLERSIZE", {8.0f, 8.0f, 1.0f / 8.0f, 1.0f / 8.0f});
        // Looked up first because Set fails on a name the effect lacks, and this function serves
        // effects with different parameters.
        if (m_effect->GetParameterByName(nullptr, "SHADOWFAR") != nullptr)
            Set("SHADOWFAR", {0.1f, 100.0f, 0.0f, 0.0f});
        if (m_effect->GetParameterByName(nullptr, "LIGHTDIRECTION") != nullptr)
        {
            // Set together for the effect that has a light. Full white lets a fully lit texel come
            // out near 255.
            Set("LIGHTDIRECTION", {0.0f, 0.0f, 1.0f});
            Set("SUNCOLOR", {1.0f, 1.0f, 1.0f, 1.0f});
        }
        // Red 0x80 is 128 / 255, about 0.502: the depth halfway that this test gives every texel.
        const ComPtr<IDirect3DTexture9> depth = Texture(8, 8, [](UINT) { return 0xFF800000u; });
        // Columns 0 to 3 are 0 and columns 4 to 7 are 1. The spots at 0.25 and 0.75 fall in the
        // middle of each half, so a filter that also reads the neighbouring column still sees one
        // value.
        const ComPtr<IDirect3DTexture9> cascadeMap =
            Texture(8, 8, [](UINT x) { return x < 4 ? 0xFF000000u : 0xFFFFFFFFu; });
        // With the usual unpacking of 2 * c - 1 this is close to (0, 0, 1), the same as
        // LIGHTDIRECTION above.
        const ComPtr<IDirect3DTexture9> normal = Texture(8, 8, [](UINT) { return 0xFF8080FFu; });
        m_effect->SetTexture(m_effect->GetParameterByName(nullptr, "DepthMap"), depth.get());
        m_effect->SetTexture(m_effect->GetParameterByName(nullptr, "CascadeMap"), cascadeMap.get());
        if (D3DXHANDLE normals = m_effect->GetParameterByName(nullptr, "NormalMap"))
            m_effect->SetTexture(normals, normal.get());

        struct QuadVertex
        {
            float x, y, z, u, v;
        };
        // Two triangles over the whole of clip space. The v coordinate runs against y, so the top
        // edge at y = 1 has v = 0, the texture's first row.
        const QuadVertex vertices[6] = {{-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0},
                                        {1, 1, 0, 1, 0},  {-1, 1, 0, 0, 0}, {-1, -1, 0, 0, 1}};
        const ComPtr<IDirect3DVertexBuffer9> heldBuffer = Upload(vertices, sizeof(vertices));
        IDirect3DVertexBuffer9* buffer = heldBuffer.get();
        if (buffer == nullptr)
            return -1;
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        ComPtr<IDirect3DVertexDeclaration9> heldDeclaration(declaration);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        // Mid grey is neither lit nor shadowed: if the draw leaves the centre alone, the result is
        // 127, which misses the caller's 250.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF7F7F7Fu, 1.0f, 0);
        m_device->SetVertexDeclaration(declaration);
        m_device->SetStreamSource(0, buffer, 0, sizeof(QuadVertex));
        UINT passes = 0;
        EXPECT_EQ(m_effect->Begin(&passes, 7), D3D_OK);
        EXPECT_EQ(m_effect->BeginPass(0), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        m_effect->EndPass();
        m_effect->End();
        m_device->EndScene();
        // Red sits in bits 16 to 23 of the texel, so the grey clear 0xFF7F7F7F would give 127.
        return static_cast<int>((Pixel(SIZE / 2, SIZE / 2) >> 16) & 0xFF);
    }

    // First among the members, so it exists before the window is made in SetUp and goes after
    // everything else.
    TestSupport::OffscreenVideo m_video;
    // Must be set before Direct3DCreate9 runs, which holds because members are constructed ahead
    // of SetUp.
    TestSupport::ScopedEnvironment m_backend{"VARNHOLD_D3D9", nullptr};
    std::optional<TestSupport::DeviceWindow> m_window;
    ComPtr<IDirect3D9> m_d3d;
    ComPtr<IDirect3DDevice9> m_device;
    // The current effect, replaced by each call of Make; null after a failed one.
    ComPtr<ID3DXEffect> m_effect;
};

TEST_F(GlEffect, ATriangleCoversTheCentreInItsVertexColourAndLeavesACornerCleared)
{
    ASSERT_EQ(Make(EFFECT), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    SetWorld(0.0f);
    // The centre texel, at about (0.06, -0.06) in clip space, is well inside. Texel (0, 0), at
    // about (-0.94, 0.94), is well outside.
    const float corners[3][2] = {{-0.5f, -0.5f}, {0.0f, 0.6f}, {0.5f, -0.5f}};
    DrawTriangle(corners, 0xFF20C040u);
    m_device->EndScene();
    EXPECT_EQ(Pixel(SIZE / 2, SIZE / 2), 0xFF20C040u);
    EXPECT_EQ(Pixel(0, 0), 0xFF000000u);
}

// The matrix convention: a column-vector translation set with SetMatrixTranspose, applied from the left, moves the
// triangle right.
TEST_F(GlEffect, AColumnVectorTranslationSetWithSetMatrixTransposeMovesTheTriangleRight)
{
    ASSERT_EQ(Make(EFFECT), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    SetWorld(1.0f);  // clip x -0.5..0.5 becomes 0.5..1.5: the right quarter of the image
    const float corners[3][2] = {{-0.5f, -0.9f}, {-0.5f, 0.9f}, {0.5f, 0.0f}};
    DrawTriangle(corners, 0xFFFFFFFFu);
    m_device->EndScene();
    // Texel 13 is at clip x 0.69, inside the moved triangle. Texel 6, at -0.19, would be white had
    // it not moved, and texel 2, at -0.69, had it moved left.
    EXPECT_EQ(Pixel(13, SIZE / 2), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(SIZE / 2 - 2, SIZE / 2), 0xFF000000u);
    EXPECT_EQ(Pixel(2, SIZE / 2), 0xFF000000u);
}

TEST_F(GlEffect, AnAppliedParameterBlockDrawsTheRecordedColour)
{
    ASSERT_EQ(Make(EFFECT), D3D_OK);
    SetWorld(0.0f);
    D3DXHANDLE tint = m_effect->GetParameterByName(nullptr, "Tint");
    // Alpha 1 in both colours makes the pixel shader choose Tint over the vertex colour.
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    ASSERT_EQ(m_effect->BeginParameterBlock(), D3D_OK);
    m_effect->SetFloatArray(tint, red, 4);
    D3DXHANDLE block = m_effect->EndParameterBlock();
    // Set after the recording ends, so blue is the live value when the block is applied. The
    // colour drawn tells what happened: red if the block took effect, blue if it did not, green if
    // Tint was never used.
    m_effect->SetFloatArray(tint, blue, 4);
    ASSERT_EQ(m_effect->ApplyParameterBlock(block), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // One oversized triangle covers the whole target: the edge from (-1, 3) to (3, -1) passes
    // through the corner (1, 1).
    const float corners[3][2] = {{-1, -1}, {-1, 3}, {3, -1}};
    DrawTriangle(corners, 0xFF00FF00u);
    m_device->EndScene();
    EXPECT_EQ(Pixel(SIZE / 2, SIZE / 2), 0xFFFF0000u);
}

TEST_F(GlEffect, AShaderErrorNamesTheEffectFilesLine)
{
    std::string error;
    // The replacement is padded to the six characters it removes, so only the identifier breaks
    // and no text moves.
    const std::string broken = std::string(EFFECT).replace(std::string(EFFECT).find("colour = Tint"), 6, "colr  ");
    EXPECT_EQ(Make(broken, &error), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect, nullptr);
    EXPECT_EQ(error.rfind("t.fx(20): ", 0), 0u) << error;
}

TEST_F(GlEffect, DefinesReachEveryStage)
{
    // The 30 characters replaced are the whole conditional expression, which leaves the define as
    // the only source of colour. Blue can then come neither from Tint, which keeps its zero
    // default, nor from the green vertices.
    CookedEffect cooked{{{"_TINT", "vec4(0.0, 0.0, 1.0, 1.0)"}}, "t.fx",
        std::string(EFFECT).replace(std::string(EFFECT).find("Tint.a > 0.0 ? Tint : v_colour"), 30, "_TINT")};
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(WriteCookedEffect(cooked, bytes, error));
    ID3DXEffect* effect = nullptr;
    // Created directly because Make always cooks with an empty list of defines.
    ASSERT_EQ(D3DXCreateEffect(m_device.get(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0,
                  nullptr, &effect, nullptr),
        D3D_OK);
    m_effect.reset(effect);
    SetWorld(0.0f);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // Covers every texel, so no clear is needed before the draw.
    const float corners[3][2] = {{-1, -1}, {-1, 3}, {3, -1}};
    DrawTriangle(corners, 0xFF00FF00u);
    m_device->EndScene();
    EXPECT_EQ(Pixel(SIZE / 2, SIZE / 2), 0xFF0000FFu);
}
}

namespace
{
TEST_F(GlEffect, EveryCookedEffectOfTheBuiltDataCompilesAndLinks)
{
    std::error_code error;
    // Goes from the running binary to its directory's parent: for /build/bin/tests it looks in
    // /build/Data/3D/Shaders.
    const std::filesystem::path shaders =
        std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path() / "Data/3D/Shaders";
    ASSERT_TRUE(std::filesystem::exists(shaders)) << "build the DemoData target first";
    unsigned count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shaders))
    {
        if (entry.path().extension() != ".fxo")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        // An expectation, not an assertion, so one effect that fails to build does not hide the
        // results of the rest.
        EXPECT_EQ(D3DXCreateEffect(m_device.get(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr,
                      D3DXFX_NOT_CLONEABLE, nullptr, &effect, &errors),
            D3D_OK)
            << entry.path() << ": " << (errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        // Released only after the statement above, whose failure message reads the text straight
        // from this buffer.
        if (errors != nullptr)
            errors->Release();
        if (effect != nullptr)
            effect->Release();
        ++count;
    }
    // Keeps the test from passing on a directory that holds no cooked effects and so ran the loop
    // body for nothing.
    EXPECT_GE(count, 2u);
}

// The deferred pass's two cascade lookups, the shadow pre-pass's mask and the sun's own, take the same cascade for
// a point both cascades hold. Every texel here lies 0.5 deep on the identity camera, 0.5 to 1.5 from it; both
// cascade matrices send every point to one spot of their own half of "CSM", whose left half holds an occluder at
// depth 0 and whose right half is open. The first cascade ends 0.1 from the camera, so the sun takes the second:
// lit. A pre-pass that took the first cascade whose rectangle holds the point would shadow it.
TEST_F(GlEffect, TheShadowMaskAndTheSunTakeTheSameCascadeWhereTwoHoldThePoint)
{
    // Each call makes its own effect, replacing the last, and clears the target, so the two
    // results do not depend on each other.
    const int sun = DrawnRed("DeferredDirectionalLight");
    const int mask = DrawnRed("ShadowPrePassDeferred");
    // Five steps of slack below 255 allow for rounding, while a shadowed result near 0, the
    // untouched grey at 127 and the -1 of a failed setup all stay far below.
    EXPECT_GE(sun, 250);  // the second cascade: open
    EXPECT_GE(mask, 250);
}
}
