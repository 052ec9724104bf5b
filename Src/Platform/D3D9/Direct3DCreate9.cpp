/*
 * Creates the IDirect3D9 object, from the null backend when headless or asked for by environment
 * variable and from the GL one otherwise, and keeps the nesting depth of the D3DPERF events.
 */
#include "Platform/D3D9/D3D9.h"

#include "Platform/D3D9/GlBackend.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Windows.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace D3D9
{
namespace
{
std::atomic<int> g_perfDepth{0};

bool NullAsked()
{
    const char* backend = std::getenv("VARNHOLD_D3D9");
    return backend != nullptr && std::strcmp(backend, "null") == 0;
}
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION)
    {
        Win32::OutputDebugFormat("Direct3DCreate9: version %u asked, only %u exists\n", sdkVersion, D3D_SDK_VERSION);
        return nullptr;
    }
    if (ChoosesNullBackend())
        return CreateNullDirect3D9();
    return CreateGlDirect3D9();
}

bool ChoosesNullBackend()
{
    return Win32::IsHeadless() || NullAsked();
}

int D3DPERF_BeginEvent(D3DCOLOR, const char16_t* name)
{
    RecordNullPerfEvent(name);
    return ++g_perfDepth;
}

int D3DPERF_EndEvent()
{
    // The exchange loop stops at 0, so an unmatched end gives -1 and leaves the depth alone. From
    // depth 2 it returns 1.
    int depth = g_perfDepth.load();
    while (depth > 0 && !g_perfDepth.compare_exchange_weak(depth, depth - 1))
    {
    }
    return depth > 0 ? depth - 1 : -1;
}
}
