#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/D3D9/D3DX9Effect.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/OffscreenVideo.h"

#include <SDL.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace
{
using namespace D3D9;
using TestSupport::ComPtr;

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

struct Vertex
{
    float x, y, z;
    std::uint32_t colour;
};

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
        if (made == D3DERR_NOTAVAILABLE)
            GTEST_SKIP() << "no OpenGL 3.3 core context: " << SDL_GetError();
        ASSERT_EQ(made, D3D_OK);
        TestSupport::KeepGlDriverLoaded();
        m_device.reset(device);
        ASSERT_EQ(GetNullCallLog(device), nullptr);
    }

    void TearDown() override
    {
        m_effect.reset();
        m_device.reset();
        m_d3d.reset();
        m_window.reset();
    }

    HRESULT Make(const std::string& text, std::string* outError = nullptr)
    {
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
            errors->Release();
        }
        m_effect.reset(effect);
        return result;
    }

    // Draws a triangle of the given corners (clip space) in one colour through the effect's first pass.
    void DrawTriangle(const float (&corners)[3][2], std::uint32_t colour)
    {
        const Vertex vertices[3] = {{corners[0][0], corners[0][1], 0.5f, colour},
            {corners[1][0], corners[1][1], 0.5f, colour}, {corners[2][0], corners[2][1], 0.5f, colour}};
        IDirect3DVertexBuffer9* buffer = nullptr;
        ASSERT_EQ(m_device->CreateVertexBuffer(sizeof(vertices), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        ComPtr<IDirect3DVertexBuffer9> held(buffer);
        void* data = nullptr;
        buffer->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices, sizeof(vertices));
        buffer->Unlock();
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, D3DDECL_END};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        ComPtr<IDirect3DVertexDeclaration9> heldDeclaration(declaration);
        m_device->SetVertexDeclaration(declaration);
        m_device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
        UINT passes = 0;
        ASSERT_EQ(m_effect->Begin(&passes, 7), D3D_OK);
        ASSERT_EQ(passes, 1u);
        ASSERT_EQ(m_effect->BeginPass(0), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        m_effect->EndPass();
        m_effect->End();
    }

    std::uint32_t Pixel(UINT x, UINT y)
    {
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(m_device->GetRenderTarget(0, &back), D3D_OK);
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(SIZE, SIZE, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
            D3D_OK);
        ComPtr<IDirect3DSurface9> a(back), b(copy);
        EXPECT_EQ(m_device->GetRenderTargetData(back, copy), D3D_OK);
        const std::vector<std::uint8_t> texels = TestSupport::ReadLocked(copy);
        std::uint32_t value = 0;
        std::memcpy(&value, texels.data() + (std::size_t(y) * SIZE + x) * 4, 4);
        return value;
    }

    void SetWorld(float translateX)
    {
        // The renderer's column-vector form: the translation in the fourth column.
        D3DXMATRIX world{{{1, 0, 0, translateX}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        ASSERT_EQ(m_effect->SetMatrixTranspose(m_effect->GetParameterByName(nullptr, "WORLD"), &world), D3D_OK);
    }

    TestSupport::OffscreenVideo m_video;
    TestSupport::ScopedEnvironment m_backend{"VARNHOLD_D3D9", nullptr};
    std::optional<TestSupport::DeviceWindow> m_window;
    ComPtr<IDirect3D9> m_d3d;
    ComPtr<IDirect3DDevice9> m_device;
    ComPtr<ID3DXEffect> m_effect;
};

TEST_F(GlEffect, ATriangleCoversTheCentreInItsVertexColourAndLeavesACornerCleared)
{
    ASSERT_EQ(Make(EFFECT), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    SetWorld(0.0f);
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
    EXPECT_EQ(Pixel(13, SIZE / 2), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(SIZE / 2 - 2, SIZE / 2), 0xFF000000u);
    EXPECT_EQ(Pixel(2, SIZE / 2), 0xFF000000u);
}

TEST_F(GlEffect, AnAppliedParameterBlockDrawsTheRecordedColour)
{
    ASSERT_EQ(Make(EFFECT), D3D_OK);
    SetWorld(0.0f);
    D3DXHANDLE tint = m_effect->GetParameterByName(nullptr, "Tint");
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    ASSERT_EQ(m_effect->BeginParameterBlock(), D3D_OK);
    m_effect->SetFloatArray(tint, red, 4);
    D3DXHANDLE block = m_effect->EndParameterBlock();
    m_effect->SetFloatArray(tint, blue, 4);
    ASSERT_EQ(m_effect->ApplyParameterBlock(block), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    const float corners[3][2] = {{-1, -1}, {-1, 3}, {3, -1}};
    DrawTriangle(corners, 0xFF00FF00u);
    m_device->EndScene();
    EXPECT_EQ(Pixel(SIZE / 2, SIZE / 2), 0xFFFF0000u);
}

TEST_F(GlEffect, AShaderErrorNamesTheEffectFilesLine)
{
    std::string error;
    const std::string broken = std::string(EFFECT).replace(std::string(EFFECT).find("colour = Tint"), 6, "colr  ");
    EXPECT_EQ(Make(broken, &error), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect, nullptr);
    EXPECT_EQ(error.rfind("t.fx(20): ", 0), 0u) << error;
}

TEST_F(GlEffect, DefinesReachEveryStage)
{
    CookedEffect cooked{{{"_TINT", "vec4(0.0, 0.0, 1.0, 1.0)"}}, "t.fx",
        std::string(EFFECT).replace(std::string(EFFECT).find("Tint.a > 0.0 ? Tint : v_colour"), 30, "_TINT")};
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(WriteCookedEffect(cooked, bytes, error));
    ID3DXEffect* effect = nullptr;
    ASSERT_EQ(D3DXCreateEffect(m_device.get(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0,
                  nullptr, &effect, nullptr),
        D3D_OK);
    m_effect.reset(effect);
    SetWorld(0.0f);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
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
        EXPECT_EQ(D3DXCreateEffect(m_device.get(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr,
                      D3DXFX_NOT_CLONEABLE, nullptr, &effect, &errors),
            D3D_OK)
            << entry.path() << ": " << (errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors != nullptr)
            errors->Release();
        if (effect != nullptr)
            effect->Release();
        ++count;
    }
    EXPECT_GE(count, 2u);
}
}
