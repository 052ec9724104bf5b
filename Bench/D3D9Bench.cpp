/*
 * Times the Direct3D 9 layer at three points: indexed draws with state changes, whole-buffer
 * writes through a lock, and effect parameters set singly or as a block. Every benchmark first
 * builds a BenchDevice, which picks the backend through environment variables and then makes a
 * window and a device; a null device makes the benchmark skip with an error. Resources are created
 * before the timed loop and released after it, while the device still lives. The null backend
 * records calls in a log, so the loops that draw or commit empty it as they go.
 */
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3D9/D3DX9Effect.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/Windows.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace D3D9;

// A device of the asked backend on a window of its own: null headless, gl on SDL's offscreen driver.
class BenchDevice
{
public:
    // The environment has to be set before the window and the device are made, since it is what
    // selects the backend. There is no error return: if a step fails, m_device stays null and the
    // caller finds out through Device().
    explicit BenchDevice(bool gl)
    {
        // Copied into a string, because the pointer from getenv may not survive the setenv below.
        // An empty optional means the variable was not set.
        if (const char* driver = std::getenv("SDL_VIDEODRIVER"))
            m_driver = driver;
        if (gl)
        {
            ::unsetenv("VARNHOLD_HEADLESS");
            ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        }
        else
        {
            ::setenv("VARNHOLD_HEADLESS", "1", 1);
        }
        Win32::WNDCLASSEXA windowClass;
        windowClass.lpfnWndProc = &Win32::DefWindowProcA;
        windowClass.lpszClassName = "D3D9Bench";
        Win32::RegisterClassExA(&windowClass);
        m_window = Win32::CreateWindowExA(0, "D3D9Bench", "Bench", Win32::WS_POPUP, 0, 0, 256, 256, 0, nullptr,
            nullptr, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS parameters;
        parameters.BackBufferWidth = 256;
        parameters.BackBufferHeight = 256;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.hDeviceWindow = m_window;
        parameters.Windowed = 1;
        parameters.EnableAutoDepthStencil = 1;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (m_d3d != nullptr)
            m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, 0, &parameters, &m_device);
    }

    // Undoes the constructor in reverse: the device goes before the interface that made it, and
    // the window before its class, which cannot be unregistered while a window uses it. The
    // environment comes last, so the next BenchDevice starts from the caller's video driver.
    ~BenchDevice()
    {
        if (m_device != nullptr)
            m_device->Release();
        if (m_d3d != nullptr)
            m_d3d->Release();
        Win32::DestroyWindow(m_window);
        Win32::UnregisterClassA("D3D9Bench", nullptr);
        ::unsetenv("VARNHOLD_HEADLESS");
        if (m_driver)
            ::setenv("SDL_VIDEODRIVER", m_driver->c_str(), 1);
        else
            ::unsetenv("SDL_VIDEODRIVER");
    }

    // Null when creation failed. No reference is added, so callers must not release it or keep it
    // longer than this object.
    IDirect3DDevice9* Device() const { return m_device; }

private:
    std::optional<std::string> m_driver;
    Win32::HWND m_window = 0;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};

// One frame of 10,000 indexed draws, each after a change of stream and texture (the call log is emptied per
// frame, as a frame's records are all a test reads).
void BM_NullDrawFrame(benchmark::State& state)
{
    // Declared first so that it is destroyed last, after the resources below have been released.
    BenchDevice bench(false);
    IDirect3DDevice9* device = bench.Device();
    if (device == nullptr)
    {
        state.SkipWithError("no null device");
        return;
    }
    // Two of each, so that alternating between them makes each draw a real change of state.
    IDirect3DVertexBuffer9* buffers[2] = {};
    IDirect3DTexture9* textures[2] = {};
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    for (int i = 0; i < 2; ++i)
    {
        // Big enough for the draws below: 100 vertices of 12 bytes take 1200 of the 4096 bytes.
        device->CreateVertexBuffer(4096, 0, 0, D3DPOOL_MANAGED, &buffers[i], nullptr);
        device->CreateTexture(64, 64, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &textures[i], nullptr);
    }
    // 1024 bytes hold 512 16-bit indices; 50 triangles need 150.
    device->CreateIndexBuffer(1024, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
    // One float3 at offset 0, so a vertex is 12 bytes, which is the stride given to
    // SetStreamSource.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
    device->CreateVertexDeclaration(elements, &declaration);
    device->SetVertexDeclaration(declaration);
    device->SetIndices(indices);
    NullCallLog* log = GetNullCallLog(device);
    for (auto _ : state)
    {
        device->BeginScene();
        for (int draw = 0; draw < 10000; ++draw)
        {
            // The low bit of draw picks the pair: 0, 1, 0, 1 and so on. Draw 9999 uses pair 1, so
            // the next frame's draw 0 is a change as well.
            device->SetStreamSource(0, buffers[draw & 1], 0, 12);
            device->SetTexture(0, textures[draw & 1]);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 100, 0, 50);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, 0, nullptr);
        // Emptied inside the timed region, so its cost is part of the frame's time. Without it the
        // log would grow by 10,000 draws and their state calls per frame.
        log->Clear();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    for (int i = 0; i < 2; ++i)
    {
        buffers[i]->Release();
        textures[i]->Release();
    }
    indices->Release();
    declaration->Release();
}
BENCHMARK(BM_NullDrawFrame)->Unit(benchmark::kMillisecond);

// 1 MiB written into a dynamic vertex buffer through Lock and Unlock (gl: the shadow is uploaded at Unlock).
void BM_DynamicBufferUpload(benchmark::State& state)
{
    BenchDevice bench(state.range(0) != 0);
    IDirect3DDevice9* device = bench.Device();
    if (device == nullptr)
    {
        state.SkipWithError("no device (for gl: no OpenGL 3.3 core context)");
        return;
    }
    constexpr UINT SIZE = 1u << 20;
    IDirect3DVertexBuffer9* buffer = nullptr;
    device->CreateVertexBuffer(SIZE, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr);
    std::vector<std::uint8_t> source(SIZE, 0x5A);
    for (auto _ : state)
    {
        void* data = nullptr;
        // Offset and size 0 lock the whole buffer. Discard gives up the old contents, which is
        // fine as all of SIZE is rewritten, and it requires the dynamic usage asked for above.
        buffer->Lock(0, 0, &data, D3DLOCK_DISCARD);
        std::memcpy(data, source.data(), SIZE);
        buffer->Unlock();
        // Makes the compiler treat the written bytes as observed, so the copy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(SIZE));
    buffer->Release();
}
BENCHMARK(BM_DynamicBufferUpload)->Arg(0)->Arg(1)->ArgNames({"gl"});

// Per draw: a 4x4 matrix and a float4 set one by one and committed, against a parameter block of the same values
// applied and committed. Inside a pass, so gl uploads what changed at each commit.
constexpr const char* BENCH_EFFECT = R"(float4x4 WORLD : WORLD;
float4 Tint : TINT;
vertexshader VS { in vec3 POSITION0; void main() { gl_Position = WORLD * vec4(POSITION0, 1.0) * Tint; } }
pixelshader PS { out vec4 colour; void main() { colour = vec4(1.0); } }
technique Default { pass P { VertexShader = VS; PixelShader = PS; } }
)";

// Cooks the source text in memory and creates the effect from those bytes. Returns null if either
// step fails; otherwise the caller owns the effect and releases it.
ID3DXEffect* MakeBenchEffect(IDirect3DDevice9* device)
{
    CookedEffect cooked{{}, "bench.fx", BENCH_EFFECT};
    std::vector<std::uint8_t> bytes;
    std::string error;
    ID3DXEffect* effect = nullptr;
    if (WriteCookedEffect(cooked, bytes, error))
        D3DXCreateEffect(device, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr, &effect,
            nullptr);
    return effect;
}

// Runs for each pairing of backend and method. Both methods set the same two values, so the
// difference between them is the cost of the calls.
void BM_EffectSetsPerDraw(benchmark::State& state)
{
    const bool gl = state.range(0) != 0;
    const bool block = state.range(1) != 0;
    BenchDevice bench(gl);
    IDirect3DDevice9* device = bench.Device();
    ID3DXEffect* effect = device != nullptr ? MakeBenchEffect(device) : nullptr;
    if (effect == nullptr)
    {
        state.SkipWithError("no device or effect (for gl: no OpenGL 3.3 core context)");
        return;
    }
    NullCallLog* log = GetNullCallLog(device);
    D3DXHANDLE world = effect->GetParameterByName(nullptr, "WORLD");
    D3DXHANDLE tint = effect->GetParameterBySemantic(nullptr, "TINT");
    // The translation (0.5, 0.25, 0) sits in the last row; SetMatrixTranspose moves it to the last
    // column, where WORLD * vector in the shader expects it.
    const D3DXMATRIX matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.25f, 0, 1}}};
    const float colour[4] = {1, 0.5f, 0.25f, 1};
    // Sets made between these two calls are recorded into the block instead of being applied. The
    // handle replays them in the loop.
    effect->BeginParameterBlock();
    effect->SetMatrixTranspose(world, &matrix);
    effect->SetValue(tint, colour, sizeof(colour));
    D3DXHANDLE recorded = effect->EndParameterBlock();
    UINT passes = 0;
    effect->Begin(&passes, 7);
    effect->BeginPass(0);
    std::int64_t draws = 0;
    for (auto _ : state)
    {
        if (block)
        {
            effect->ApplyParameterBlock(recorded);
        }
        else
        {
            effect->SetMatrixTranspose(world, &matrix);
            effect->SetValue(tint, colour, sizeof(colour));
        }
        // Inside an active pass, changed parameters reach the device only through this call.
        effect->CommitChanges();
        // The log is cleared at commits 1024, 2048 and so on, which bounds it while spreading the
        // cost thinly. The null test comes first because a device may have no call log.
        if (log != nullptr && (++draws & 1023) == 0)
            log->Clear();  // a frame's records are all a test reads
    }
    // The pass and then the effect must be closed before the effect is released.
    effect->EndPass();
    effect->End();
    effect->Release();
}
BENCHMARK(BM_EffectSetsPerDraw)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"gl", "block"});
}
