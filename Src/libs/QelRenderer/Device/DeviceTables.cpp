// Src/libs/QelRenderer/Device/DeviceTables.cpp
#include "QelRenderer/Device/DeviceTables.h"

#include <cstring>

#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"

namespace QelRenderer
{
namespace
{
using namespace D3D9;

// Tries the digits 1 to 5 after the three given letters. digitOut is written only on a match, so
// the callers set it to 0 first.
bool IsFourCCOf(std::int32_t code, char a, char b, char c, char* digitOut)
{
    for (char digit = '1'; digit <= '5'; ++digit)
    {
        if (static_cast<std::uint32_t>(code) == MakeFourCC(a, b, c, digit))
        {
            *digitOut = digit;
            return true;
        }
    }
    return false;
}
}

std::int32_t BufferFormatCode(const BufferReference* buffer)
{
    return buffer->m_layout != nullptr && buffer->m_layout->GetElementCount() > 0
               ? buffer->m_layout->GetElement(0).format
               : 0;
}

// Maps the dynamic value to the pair Direct3D wants. The pool decides what happens at a device
// reset: objects in D3DPOOL_DEFAULT must be released before it, managed and system memory ones
// outlive it. The value 3 has no row and falls to the default.
bool GetDynamicUsage(std::int32_t dynamic, DWORD* usageOut, D3DPOOL* poolOut)
{
    switch (dynamic)
    {
    case 0:
        *usageOut = 0;
        *poolOut = D3DPOOL_MANAGED;
        return true;
    case 1:
        *usageOut = D3DUSAGE_DYNAMIC;
        *poolOut = D3DPOOL_DEFAULT;
        return true;
    case 2:
        *usageOut = D3DUSAGE_RENDERTARGET;
        *poolOut = D3DPOOL_DEFAULT;
        return true;
    case 4:
        *usageOut = D3DUSAGE_DYNAMIC;
        *poolOut = D3DPOOL_SYSTEMMEM;
        return true;
    default:
        *usageOut = 0xFFFFFFFFu;
        *poolOut = D3DPOOL_DEFAULT;
        return false;
    }
}

// Tries the plain numbers first, then the four-character codes. The output is set to
// D3DFMT_UNKNOWN at the start, so that is what a caller finds after false.
bool GetTextureFormat(std::int32_t code, D3DFORMAT* formatOut)
{
    *formatOut = D3DFMT_UNKNOWN;
    switch (code)
    {
    // These codes carry the same numbers as D3DFORMAT, so a cast is enough; the named codes
    // further down need a translation.
    case 21: case 22: case 32: case 34: case 36: case 75: case 111: case 112: case 113: case 114: case 115:
    case 116:
        *formatOut = static_cast<D3DFORMAT>(code);
        return true;
    case FORMAT_COLOUR32:
        *formatOut = D3DFMT_A8B8G8R8;
        return true;
    case FORMAT_LUMINANCE16:
        *formatOut = D3DFMT_L16;
        return true;
    default:
        break;
    }
    char digit = 0;
    // The second test runs only when the first fails, so digit belongs to whichever matched:
    // 'DXL5' leaves '5' and becomes 'DXT5'.
    if (IsFourCCOf(code, 'D', 'X', 'T', &digit) || IsFourCCOf(code, 'D', 'X', 'L', &digit))
    {
        *formatOut = static_cast<D3DFORMAT>(MakeFourCC('D', 'X', 'T', digit));
        return true;
    }
    if (static_cast<std::uint32_t>(code) == D3DFMT_UYVY)
    {
        *formatOut = D3DFMT_UYVY;
        return true;
    }
    return false;
}

// A matrix has no declaration type of its own, so it is given as several four-float rows:
// FORMAT_FLOAT4X3 gives D3DDECLTYPE_FLOAT4 with 3 rows. Other known codes keep the 1 set at the
// start, and an unknown code ends with D3DDECLTYPE_UNUSED and 0 rows.
bool GetDeclarationType(std::int32_t code, D3DDECLTYPE* typeOut, std::uint32_t* rowsOut)
{
    *rowsOut = 1;
    switch (code)
    {
    case 21: case FORMAT_COLOUR32: *typeOut = D3DDECLTYPE_UBYTE4; return true;
    case 32: *typeOut = D3DDECLTYPE_D3DCOLOR; return true;
    case 34: *typeOut = D3DDECLTYPE_SHORT2; return true;
    case 36: *typeOut = D3DDECLTYPE_SHORT4; return true;
    case 112: *typeOut = D3DDECLTYPE_FLOAT16_2; return true;
    case 113: *typeOut = D3DDECLTYPE_FLOAT16_4; return true;
    case 114: *typeOut = D3DDECLTYPE_FLOAT1; return true;
    case 115: *typeOut = D3DDECLTYPE_FLOAT2; return true;
    case 116: *typeOut = D3DDECLTYPE_FLOAT4; return true;
    case FORMAT_FLOAT3: *typeOut = D3DDECLTYPE_FLOAT3; return true;
    case FORMAT_FLOAT4X2: *typeOut = D3DDECLTYPE_FLOAT4; *rowsOut = 2; return true;
    case FORMAT_FLOAT4X3: *typeOut = D3DDECLTYPE_FLOAT4; *rowsOut = 3; return true;
    case FORMAT_FLOAT4X4: *typeOut = D3DDECLTYPE_FLOAT4; *rowsOut = 4; return true;
    default: break;
    }
    if (static_cast<std::uint32_t>(code) == D3DFMT_UYVY)
    {
        *typeOut = D3DDECLTYPE_FLOAT4;
        return true;
    }
    *typeOut = D3DDECLTYPE_UNUSED;
    *rowsOut = 0;
    return false;
}

std::uint32_t GetFormatBlockSize(std::int32_t code)
{
    char digit = 0;
    // Block-compressed formats store texels in squares of 4 by 4. Only the match matters here; the
    // digit is dropped.
    return IsFourCCOf(code, 'D', 'X', 'T', &digit) || IsFourCCOf(code, 'D', 'X', 'L', &digit) ? 4 : 1;
}

D3DDECLUSAGE GetDeclarationUsage(const char* name)
{
    struct Rule
    {
        const char* text;
        D3DDECLUSAGE usage;
    };
    // Longer names first where one holds another: BINORMAL holds NORMAL, POSITIONT holds POSITION.
    static constexpr Rule RULES[] = {
        {"POSITIONT", D3DDECLUSAGE_POSITIONT}, {"POSITION", D3DDECLUSAGE_POSITION},
        {"BINORMAL", D3DDECLUSAGE_BINORMAL}, {"NORMAL", D3DDECLUSAGE_NORMAL}, {"TANGENT", D3DDECLUSAGE_TANGENT},
        {"TEXCOORD", D3DDECLUSAGE_TEXCOORD}, {"COLOR", D3DDECLUSAGE_COLOR},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT}};
    // The spare byte stays 0, so strstr stops inside the array even when the name fills all
    // NAME_SIZE characters. A null name leaves the text empty, matches no rule and ends as
    // TEXCOORD.
    char text[InputElementDesc::NAME_SIZE + 1] = {};
    if (name != nullptr)
        std::memcpy(text, name, strnlen(name, InputElementDesc::NAME_SIZE));
    // The first hit wins, wherever in the name it stands: "BINORMAL0" stops at BINORMAL and never
    // reaches NORMAL.
    for (const Rule& rule : RULES)
    {
        if (std::strstr(text, rule.text) != nullptr)
            return rule.usage;
    }
    return D3DDECLUSAGE_TEXCOORD;
}
}
