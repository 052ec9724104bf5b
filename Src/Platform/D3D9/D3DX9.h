#pragma once  // Src/Platform/D3D9/D3DX9.h
#include "Platform/D3D9/D3D9.h"

// The D3DX savers the renderer's debug dumps and screenshots use. Paths go through the window layer's resolver.
// A failed or short write is reported as E_FAIL (logged), never as success; what was written stays.
namespace D3D9
{
// Writes a texture (every face and level; a target is read back first) as a DDS file: the 128-byte header, then
// each face's levels in order. D3DXIFF_DDS only; D3DERR_INVALIDCALL for other formats, a null texture or path,
// or 'UYVY' data.
HRESULT D3DXSaveTextureToFileA(
    const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture, const void* palette);

// Writes a rectangle of a colour surface (null: all of it) as a baseline JPEG of quality 90. D3DXIFF_JPG only;
// D3DERR_INVALIDCALL for other formats, a surface of a block, depth or 'NULL' format, or a rectangle outside it.
HRESULT D3DXSaveSurfaceToFileW(const char16_t* path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
    const void* palette, const RECT* sourceRect);
}
