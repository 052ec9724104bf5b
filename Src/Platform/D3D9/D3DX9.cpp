/*
 * Saves textures as DDS files and colour surfaces as JPEG files. Both savers check their arguments
 * and the pixel format, sync the texels from the GPU object, if there is one, into the host-side
 * image, and build the whole file in memory before handing it to one shared writer. Since checking
 * and encoding come before the file is opened, a refused call or a failed encode creates no file.
 */
#include "Platform/D3D9/D3DX9.h"

#include "Platform/D3D9/DdsHeader.h"
#include "Platform/D3D9/Formats.h"
#include "Platform/D3D9/Pixels.h"
#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Unicode.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace D3D9
{
using Win32::OutputDebugFormat;

namespace
{
// Writes every part in order; false (logged) when the file cannot be made or a write or the close falls short.
bool WriteFileParts(const std::string& path, std::initializer_list<std::span<const std::uint8_t>> parts,
    const char* caller)
{
    std::FILE* file = Win32::FileOpen(path, "wb");
    if (file == nullptr)
    {
        OutputDebugFormat("%s: \"%s\" cannot be made\n", caller, path.c_str());
        return false;
    }
    bool ok = true;
    for (std::span<const std::uint8_t> part : parts)
    {
        // An empty part is skipped because its data pointer may be null. A short write only clears
        // the flag, so control still reaches the close below.
        if (!part.empty() && std::fwrite(part.data(), 1, part.size(), file) != part.size())
            ok = false;
    }
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
    // each fwrite has succeeded.
    if (std::fclose(file) != 0)
        ok = false;
    if (!ok)
        OutputDebugFormat("%s: \"%s\" was not written completely\n", caller, path.c_str());
    return ok;
}

void ReadBack(IGpuObject* gpu, UINT face, UINT level, CImage& image)
{
    // Without a GPU object the bytes already held in the image are used as they stand.
    if (gpu != nullptr)
        gpu->SyncToHost(face, level, image, true);
}
}

HRESULT D3DXSaveTextureToFileA(const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture, const void*)
{
    if (path == nullptr || texture == nullptr || format != D3DXIFF_DDS)
    {
        OutputDebugFormat("D3DXSaveTextureToFileA: needs a path, a texture and D3DXIFF_DDS (%u)\n", format);
        return D3DERR_INVALIDCALL;
    }
    const FormatInfo* info = FindFormat(texture->Format());
    // Unlike the argument check above, this refusal leaves no log line.
    if (info == nullptr || info->kind == FormatKind::BytesOnly || info->kind == FormatKind::Colourless)
        return D3DERR_INVALIDCALL;
    const CImage& top = texture->Image(0, 0);
    DdsDescription description;
    description.format = texture->Format();
    description.width = top.width;
    description.height = top.height;
    description.depth = texture->Type() == D3DRTYPE_VOLUMETEXTURE ? top.depth : 0;
    description.mipMapCount = texture->GetLevelCount();
    description.cube = texture->Type() == D3DRTYPE_CUBETEXTURE;
    const std::array<std::uint8_t, DDS_HEADER_SIZE> header = WriteDdsHeader(description);

    std::vector<std::uint8_t> body;
    for (UINT face = 0; face < texture->Faces(); ++face)
    {
        for (UINT level = 0; level < texture->GetLevelCount(); ++level)
        {
            CImage& image = texture->Image(face, level);
            // The sync must precede the copy, which reads image.bytes. With levels as the inner
            // loop, a cube of 3 levels gives face 0 levels 0, 1, 2, then face 1, and so on: 18
            // images.
            ReadBack(texture->GetGpu(), face, level, image);
            body.insert(body.end(), image.bytes.begin(), image.bytes.end());
        }
    }
    return WriteFileParts(path, {header, body}, "D3DXSaveTextureToFileA") ? D3D_OK : E_FAIL;
}

HRESULT D3DXSaveSurfaceToFileW(
    const char16_t* path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface, const void*, const RECT* sourceRect)
{
    if (path == nullptr || surface == nullptr || format != D3DXIFF_JPG)
    {
        OutputDebugFormat("D3DXSaveSurfaceToFileW: needs a path, a surface and D3DXIFF_JPG (%u)\n", format);
        return D3DERR_INVALIDCALL;
    }
    CImage& image = surface->Image();
    const FormatInfo* info = FindFormat(image.format);
    const RECT rect = sourceRect != nullptr
        ? *sourceRect
        : RECT{0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)};
    // Right and bottom are exclusive, so a 640x480 surface accepts (0, 0)-(640, 480). The sign and
    // order tests run first, so the casts to UINT see only positive values.
    if (info == nullptr || info->kind != FormatKind::Colour || rect.left < 0 || rect.top < 0
        || rect.right <= rect.left || rect.bottom <= rect.top || static_cast<UINT>(rect.right) > image.width
        || static_cast<UINT>(rect.bottom) > image.height)
    {
        OutputDebugFormat("D3DXSaveSurfaceToFileW: a surface of format %u cannot give the rectangle (%d, %d)-(%d, "
                          "%d) as a picture\n",
            image.format, rect.left, rect.top, rect.right, rect.bottom);
        return D3DERR_INVALIDCALL;
    }
    ReadBack(surface->GpuHolder(), surface->Face(), surface->Level(), image);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // Rows are packed without padding, three bytes a pixel, which is the layout the JPEG encoder
    // reads. Widening to size_t first keeps the product out of int arithmetic.
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            Rgba colour;
            // Rows step by rowPitch and texels by elementBytes: with 4-byte texels, a left edge of
            // 10 starts 40 bytes into the row.
            DecodeTexel(image.format,
                image.bytes.data() + std::size_t(rect.top + y) * image.rowPitch
                    + std::size_t(rect.left + x) * info->elementBytes,
                &colour);
            std::uint8_t* out = rgb.data() + (std::size_t(y) * width + x) * 3;
            // The clamp keeps values outside 0 to 1 from wrapping in the byte; 0.5 becomes 127.5
            // and rounds to 128. Alpha is dropped.
            out[0] = static_cast<std::uint8_t>(std::lround(std::clamp(colour.r, 0.0f, 1.0f) * 255.0f));
            out[1] = static_cast<std::uint8_t>(std::lround(std::clamp(colour.g, 0.0f, 1.0f) * 255.0f));
            out[2] = static_cast<std::uint8_t>(std::lround(std::clamp(colour.b, 0.0f, 1.0f) * 255.0f));
        }
    }
    std::vector<std::uint8_t> jpeg;
    // The encoder delivers its output in pieces, so each call appends. The lambda captures
    // nothing, as it must convert to a plain function pointer; the vector travels through context.
    const auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* from = static_cast<const std::uint8_t*>(data);
        bytes->insert(bytes->end(), from, from + size);
    };
    if (stbi_write_jpg_to_func(append, &jpeg, width, height, 3, rgb.data(), 90) == 0)
    {
        OutputDebugFormat("D3DXSaveSurfaceToFileW: the picture cannot be encoded\n");
        return E_FAIL;
    }
    return WriteFileParts(Win32::Utf16ToUtf8(path), {jpeg}, "D3DXSaveSurfaceToFileW") ? D3D_OK : E_FAIL;
}
}
