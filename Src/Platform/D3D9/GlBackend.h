#pragma once  // Src/Platform/D3D9/GlBackend.h
#include "Platform/D3D9/D3D9.h"

#include <string>

// The gl backend: OpenGL 3.3 core through SDL2, on the device window's SDL window (made OpenGL-capable and pinned
// while the device lives), with the context current on the thread that made the device.
//
// Direct3D's conventions hold at the interface: images are stored with their first row at the top (GL's row 0),
// so rendering runs upside down in GL terms and the back buffer is flipped once, when Present blits it to the
// window; depth runs from 0 to 1; pixel centres lie on integer coordinates. Every program the backend links ends
// its vertex stage with one clip-space fix-up that maps Direct3D clip space onto GL's (LinkGlProgram), so shader
// bodies keep Direct3D's conventions, and front faces are clockwise as in Direct3D.
//
// Per call:
// - CreateDevice: the back buffer and its D24S8 depth are a framebuffer of the backend; swap interval 1 or 0 by
//   the presentation interval; Windowed false makes the window SDL full screen. D3DERR_NOTAVAILABLE (logged) for
//   a window without an SDL window or when no OpenGL 3.3 core context can be made.
// - Resources: vertex and index buffers are GL buffers; textures and surfaces GL textures ('DXT1' to 'DXT5'
//   through S3TC, DXT volumes decoded at upload, 21 and 22 as BGRA bytes, the float and 16-bit formats as GL's
//   own); system-memory and scratch surfaces, and 'UYVY' surfaces, live in host memory only; a 'NULL' target is a
//   framebuffer without colour. Locks hand out the host copy and upload the level or range at Unlock; read locks
//   read the level back first.
// - Present: blits the back buffer to the window and swaps (a window gone meanwhile is skipped quietly); the
//   frame is kept for GetFrontBufferData. Reset remakes the back buffer at its new size. The device is never lost.
// - Draws: stream frequencies become instanced draws with attribute divisors; a declaration feeds the bound
//   program's inputs by usage and usage index (an input named "POSITION0" or "TEXCOORD3"); D3DFVF_XYZRHW |
//   D3DFVF_TEX1 draws use a built-in program that samples stage 0 and honours alpha blending, the alpha test,
//   depth and culling. Textures are sampled with point filtering, no mip filter, wrapping.
// - Event queries are fences; StretchRect and the read-backs are framebuffer blits and reads.
namespace D3D9
{
// The gl backend's IDirect3D9: adapters are the window layer's displays. Null (logged) when SDL video cannot start.
IDirect3D9* CreateGlDirect3D9();

// Links a program from GLSL 3.30 bodies written in Direct3D's conventions: the vertex body's main writes
// gl_Position in Direct3D clip space, and the backend's fix-up runs after it. Needs the device's context current.
// 0 (logged with the compiler's message) on failure.
unsigned LinkGlProgram(const std::string& vertexBody, const std::string& fragmentBody, const char* name);

// The same, with the compiler's or linker's message handed back instead of logged.
struct GlLinkError
{
    enum class Stage
    {
        Vertex,
        Fragment,
        Link
    };
    Stage stage = Stage::Link;
    std::string message;  // the driver's log: lines "0:<line>(<column>): error: ..." on Mesa
};
unsigned LinkGlProgram(const std::string& vertexBody, const std::string& fragmentBody, const char* name,
    GlLinkError* outError);

// Makes a gl device's context current on the calling thread (false for a device of another backend).
bool MakeGlDeviceCurrent(IDirect3DDevice9* device);
// Deletes a program of LinkGlProgram and forgets what the device cached of it (unbinding it when bound).
void DeleteGlProgram(IDirect3DDevice9* device, unsigned program);

// Binds a program of LinkGlProgram for the draws of a gl device that follow (0: none, back to the built-in FVF
// path). False for a device of another backend.
bool SetGlProgram(IDirect3DDevice9* device, unsigned program);
}
