/*
 * Supplies the vocabulary that callers and backends of the device layer share: integer aliases,
 * result codes, enums, flag constants and plain structs. A call's outcome travels as an HRESULT
 * whose sign separates failure from success, while larger inputs and outputs travel in the
 * structs, which start from defaults given here. The enums have a fixed underlying type, so their
 * size does not depend on the compiler and a raw number of that width can be cast to them. Flags
 * and render state values are plain unsigned constants instead, so they combine with | without
 * casts. Nothing here holds state; the functions are pure and usable in constant expressions.
 */
#pragma once  // Src/Platform/D3D9/D3D9Types.h
#include "Platform/Win32/Messages.h"
#include "Platform/Win32/Win32Types.h"
#include "Platform/Win32/Windows.h"

#include <cstdint>

// The scalar types, codes and structures of the device layer, with Direct3D 9's documented values: formats,
// declaration types and usages, states and flags are stored in files, compared by callers and exchanged with
// shader tables, so none of these numbers may change.
namespace D3D9
{
using ::Win32::BOOL;
using ::Win32::DWORD;
using ::Win32::HWND;
using ::Win32::LONG;
using ::Win32::RECT;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using HRESULT = std::int32_t;
using D3DCOLOR = std::uint32_t;  // 0xAARRGGBB

// Tests the sign only, so S_FALSE (1) counts as success. A caller polling a query must compare
// with S_FALSE or D3D_OK itself, or it takes "not done yet" for done.
constexpr bool SUCCEEDED(HRESULT result)
{
    return result >= 0;
}
constexpr bool FAILED(HRESULT result)
{
    return result < 0;
}

// Packs the channels with alpha in the top byte: (255, 128, 0, 64) gives 0xFF800040. Each channel
// is masked to 8 bits, so a value out of range wraps instead of saturating: 256 becomes 0. Clamp
// before calling.
constexpr D3DCOLOR D3DCOLOR_ARGB(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The error codes have bit 31 set, which does not fit a positive int32; the cast turns them into
// negative numbers, and that is what FAILED tests. Compare a result with these constants, not with
// the bare unsigned literal.
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);

// Puts the first character in the lowest byte, so the code reads in order when stored
// little-endian: 'D', 'X', 'T', '1' (0x44, 0x58, 0x54, 0x31) gives 0x31545844.
constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d)
{
    // Each char passes through uint8_t first because char may be signed: a negative one widened
    // directly would set all the higher bits and spoil the other three bytes.
    return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8)
        | (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
}

enum D3DFORMAT : std::uint32_t
{
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_G16R16 = 34,
    D3DFMT_A16B16G16R16 = 36,
    D3DFMT_D24S8 = 75,
    D3DFMT_L16 = 81,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_R16F = 111,
    D3DFMT_G16R16F = 112,
    D3DFMT_A16B16G16R16F = 113,
    D3DFMT_R32F = 114,
    D3DFMT_G32R32F = 115,
    D3DFMT_A32B32G32R32F = 116,
    D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    D3DFMT_DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
    D3DFMT_UYVY = MakeFourCC('U', 'Y', 'V', 'Y'),
    D3DFMT_NULL = MakeFourCC('N', 'U', 'L', 'L'),  // a render target without colour, for depth-only passes
};

enum D3DPOOL : std::uint32_t
{
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
};

enum D3DRESOURCETYPE : std::uint32_t
{
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

enum D3DDEVTYPE : std::uint32_t
{
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
};

enum D3DMULTISAMPLE_TYPE : std::uint32_t
{
    D3DMULTISAMPLE_NONE = 0,
};

enum D3DSWAPEFFECT : std::uint32_t
{
    D3DSWAPEFFECT_DISCARD = 1,
};

// Numbered from 0 without gaps, so a face can serve directly as the face index of a texture's
// images: with 4 levels, face 2 level 1 is image 2 * 4 + 1 = 9.
enum D3DCUBEMAP_FACES : std::uint32_t
{
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

// Draw calls take a count of primitives, not vertices, and the type decides how many vertices that
// needs: 10 triangles read 30 as a list but 12 as a strip.
enum D3DPRIMITIVETYPE : std::uint32_t
{
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
};

enum D3DTEXTUREFILTERTYPE : std::uint32_t
{
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
};

enum D3DQUERYTYPE : std::uint32_t
{
    D3DQUERYTYPE_EVENT = 8,
};

// Render states. Only these are kept; any other number is refused with D3DERR_INVALIDCALL.
enum D3DRENDERSTATETYPE : std::uint32_t
{
    D3DRS_ZENABLE = 7,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_SCISSORTESTENABLE = 174,
    // In Direct3D 9 both depth bias states carry the bits of a float in their DWORD: 1.0f is
    // passed as 0x3F800000, not as 1. Copy the bits; a numeric conversion would lose the fraction.
    D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_DEPTHBIAS = 195,
};

// The render states above in one list, in the order the call log and the backends keep them.
constexpr D3DRENDERSTATETYPE KEPT_RENDER_STATES[] = {D3DRS_ZENABLE, D3DRS_ALPHATESTENABLE, D3DRS_SRCBLEND,
    D3DRS_DESTBLEND, D3DRS_CULLMODE, D3DRS_ALPHAREF, D3DRS_ALPHAFUNC, D3DRS_ALPHABLENDENABLE,
    D3DRS_COLORWRITEENABLE, D3DRS_SCISSORTESTENABLE, D3DRS_SLOPESCALEDEPTHBIAS, D3DRS_DEPTHBIAS};
// Follows the list (12 entries now), not the enum: a state added to D3DRENDERSTATETYPE alone is
// not counted here and stays out of any loop over the list.
constexpr unsigned KEPT_RENDER_STATE_COUNT = sizeof(KEPT_RENDER_STATES) / sizeof(KEPT_RENDER_STATES[0]);

// Values of the render states.
constexpr DWORD D3DZB_FALSE = 0;
constexpr DWORD D3DZB_TRUE = 1;
// Cull modes, blend factors and comparisons all start at 1, so a zeroed state value is none of
// them and cannot stand for a default.
constexpr DWORD D3DCULL_NONE = 1;
constexpr DWORD D3DCULL_CW = 2;
constexpr DWORD D3DCULL_CCW = 3;
constexpr DWORD D3DBLEND_ZERO = 1;
constexpr DWORD D3DBLEND_ONE = 2;
constexpr DWORD D3DBLEND_SRCCOLOR = 3;
constexpr DWORD D3DBLEND_INVSRCCOLOR = 4;
constexpr DWORD D3DBLEND_SRCALPHA = 5;
constexpr DWORD D3DBLEND_INVSRCALPHA = 6;
constexpr DWORD D3DBLEND_DESTALPHA = 7;
constexpr DWORD D3DBLEND_INVDESTALPHA = 8;
constexpr DWORD D3DBLEND_DESTCOLOR = 9;
constexpr DWORD D3DBLEND_INVDESTCOLOR = 10;
constexpr DWORD D3DCMP_NEVER = 1;
constexpr DWORD D3DCMP_LESS = 2;
constexpr DWORD D3DCMP_EQUAL = 3;
constexpr DWORD D3DCMP_LESSEQUAL = 4;
constexpr DWORD D3DCMP_GREATER = 5;
constexpr DWORD D3DCMP_NOTEQUAL = 6;
constexpr DWORD D3DCMP_GREATEREQUAL = 7;
constexpr DWORD D3DCMP_ALWAYS = 8;
constexpr DWORD D3DCOLORWRITEENABLE_ALL = 0xF;  // red 1, green 2, blue 4, alpha 8

// Resource usages.
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;

// Lock flags.
constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;

// Clear flags.
constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;

// Flexible vertex formats.
constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_TEX1 = 0x100;

// Stream frequencies: the geometry streams of an instanced draw repeat INDEXEDDATA | count times, the instance
// stream advances by INSTANCEDATA | 1.
constexpr UINT D3DSTREAMSOURCE_INDEXEDDATA = 1u << 30;
// Sets bit 31, hence the unsigned literal. The low 30 bits stay free for the number:
// D3DSTREAMSOURCE_INDEXEDDATA | 100 is 0x40000064.
constexpr UINT D3DSTREAMSOURCE_INSTANCEDATA = 2u << 30;

// Query issue and get-data flags.
constexpr DWORD D3DISSUE_END = 0x1;
constexpr DWORD D3DISSUE_BEGIN = 0x2;
constexpr DWORD D3DGETDATA_FLUSH = 0x1;

// Device creation flags.
constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;

// Present parameters.
constexpr DWORD D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Device capabilities.
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;

// One byte wide to fit D3DVERTEXELEMENT9::Type. The values jump from 7 to 15, so a table indexed
// by type needs room for the gap.
enum D3DDECLTYPE : BYTE
{
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    D3DDECLTYPE_D3DCOLOR = 4,
    D3DDECLTYPE_UBYTE4 = 5,
    D3DDECLTYPE_SHORT2 = 6,
    D3DDECLTYPE_SHORT4 = 7,
    D3DDECLTYPE_FLOAT16_2 = 15,
    D3DDECLTYPE_FLOAT16_4 = 16,
    D3DDECLTYPE_UNUSED = 17,
};

enum D3DDECLMETHOD : BYTE
{
    D3DDECLMETHOD_DEFAULT = 0,
};

enum D3DDECLUSAGE : BYTE
{
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDWEIGHT = 1,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_PSIZE = 4,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    D3DDECLUSAGE_TESSFACTOR = 8,
    D3DDECLUSAGE_POSITIONT = 9,
    D3DDECLUSAGE_COLOR = 10,
    D3DDECLUSAGE_FOG = 11,
    D3DDECLUSAGE_DEPTH = 12,
    D3DDECLUSAGE_SAMPLE = 13,
};
// One past D3DDECLUSAGE_SAMPLE (13). The usages run from 0 without gaps, so this can size a table
// indexed by usage; it must be raised by hand with a new one.
constexpr unsigned D3DDECLUSAGE_COUNT = 14;

// Eight bytes without padding: two WORDs, then four BYTEs. Keep the member order, since
// D3DDECL_END fills them by position. Offset counts bytes within a vertex of its stream: after a
// FLOAT3 at 0, the next free offset is 12.
struct D3DVERTEXELEMENT9
{
    WORD Stream = 0;
    WORD Offset = 0;
    BYTE Type = D3DDECLTYPE_FLOAT1;
    BYTE Method = D3DDECLMETHOD_DEFAULT;
    BYTE Usage = D3DDECLUSAGE_POSITION;
    BYTE UsageIndex = 0;
};
// Closes every element array.
constexpr D3DVERTEXELEMENT9 D3DDECL_END{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
constexpr unsigned MAX_DECLARATION_ELEMENTS = 64;  // a longer array (no end marker in reach) is refused

struct D3DPRESENT_PARAMETERS
{
    UINT BackBufferWidth = 0;
    UINT BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
    UINT BackBufferCount = 0;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_DISCARD;
    HWND hDeviceWindow = 0;
    // The default 0 means full screen in Direct3D, so a windowed caller must set this.
    BOOL Windowed = 0;
    BOOL EnableAutoDepthStencil = 0;
    D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    DWORD Flags = 0;
    UINT FullScreen_RefreshRateInHz = 0;
    UINT PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
};

struct D3DADAPTER_IDENTIFIER9
{
    char Description[512] = {};
    char DeviceName[32] = {};  // the display's name, e.g. "\\.\DISPLAY1"
    DWORD VendorId = 0;
    DWORD DeviceId = 0;
};

struct D3DDISPLAYMODE
{
    UINT Width = 0;
    UINT Height = 0;
    UINT RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
};

struct D3DCAPS9
{
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    UINT AdapterOrdinal = 0;
    DWORD DevCaps = 0;
};

// The default covers no pixels but the full depth range, so a caller must at least fill in the
// size.
struct D3DVIEWPORT9
{
    DWORD X = 0;
    DWORD Y = 0;
    DWORD Width = 0;
    DWORD Height = 0;
    float MinZ = 0.0f;
    float MaxZ = 1.0f;
};

struct D3DLOCKED_RECT
{
    // Bytes from one row to the next, which can exceed the locked width: a 16-texel rectangle in a
    // 256-wide A8R8G8B8 surface still steps at least 1024 bytes. Advance by Pitch, not by width
    // times texel size.
    int Pitch = 0;
    void* pBits = nullptr;
};

// Right, Bottom and Back are exclusive: Front 2 and Back 5 span three slices. A default box is
// therefore empty, not the whole volume.
struct D3DBOX
{
    UINT Left = 0;
    UINT Top = 0;
    UINT Right = 0;
    UINT Bottom = 0;
    UINT Front = 0;
    UINT Back = 0;
};

struct D3DLOCKED_BOX
{
    int RowPitch = 0;
    // Bytes from one slice to the next. Slice z, counted from the locked box's Front, starts at
    // pBits + z * SlicePitch.
    int SlicePitch = 0;
    void* pBits = nullptr;
};

struct D3DSURFACE_DESC
{
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    // For a texture level this is the level's own size, not the texture's: level 2 of a 256x128
    // texture is 64x32.
    UINT Width = 0;
    UINT Height = 0;
};

// Image file formats of the D3DX savers.
enum D3DXIMAGE_FILEFORMAT : std::uint32_t
{
    D3DXIFF_JPG = 1,
    D3DXIFF_DDS = 4,
};
}
