/*
 * Carries out a Direct3D 9 device's work through an OpenGL 3.3 core context in an SDL window.
 * Creation hooks of CGlDevice hang a GL buffer or texture on the resources GL can hold, and draws
 * and copies find it there again by a static cast. Rendering goes into texture-backed framebuffers
 * stored top row first; DoPresent turns the picture over for the window. Programs come from
 * LinkGlProgram, which wraps the vertex body in the clip-space fix-up, and are chosen with
 * SetGlProgram before a draw. GL calls need the device's context current, which MakeCurrentNow
 * ensures.
 */
#include "Platform/D3D9/GlBackend.h"

#include "Platform/D3D9/DeviceBase.h"
#include "Platform/D3D9/Direct3D9Base.h"
#include "Platform/D3D9/Dxt.h"
#include "Platform/D3D9/Formats.h"
#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Windows.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace D3D9
{
using Win32::OutputDebugFormat;

namespace
{
// From EXT_texture_compression_s3tc, which llvmpipe and every desktop driver have.
constexpr GLenum COMPRESSED_RGBA_S3TC_DXT1 = 0x83F1;
constexpr GLenum COMPRESSED_RGBA_S3TC_DXT3 = 0x83F2;
constexpr GLenum COMPRESSED_RGBA_S3TC_DXT5 = 0x83F3;

// The formats and type an upload passes to GL, plus how sampled channels are rearranged.
// Compressed formats leave format and type at 0, since their uploads pass only the internal
// format.
struct GlFormat
{
    GLenum internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    bool compressed = false;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

// How a format is held by GL; false for formats that live in host memory only ('UYVY', 'NULL').
bool GlFormatOf(D3DFORMAT format, GlFormat* out)
{
    // Each case assigns a fresh GlFormat, which resets the swizzle to the identity, so channel
    // overrides have to follow the assignment. *out stays untouched when the answer is false.
    GlFormat f;
    switch (format)
    {
    // A word 0xAARRGGBB lies in little-endian memory as B, G, R, A, hence GL_BGRA here and GL_RGBA
    // for A8B8G8R8 below.
    case D3DFMT_A8R8G8B8: f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; break;
    case D3DFMT_X8R8G8B8:
        f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        f.swizzle[3] = GL_ONE;
        break;
    case D3DFMT_A8B8G8R8: f = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; break;
    // GL fills a missing blue with 0 where Direct3D 9 reads 1; the swizzle makes up for it here
    // and in the one- and two-channel float formats.
    case D3DFMT_G16R16:
        f = {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
        f.swizzle[2] = GL_ONE;
        break;
    case D3DFMT_A16B16G16R16: f = {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT}; break;
    // Luminance is held in red and spread to green and blue when sampled: a texel of 0.5 reads as
    // (0.5, 0.5, 0.5, 1).
    case D3DFMT_L16:
        f = {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
        f.swizzle[1] = GL_RED;
        f.swizzle[2] = GL_RED;
        f.swizzle[3] = GL_ONE;
        break;
    case D3DFMT_R16F:
        f = {GL_R16F, GL_RED, GL_HALF_FLOAT};
        f.swizzle[1] = f.swizzle[2] = GL_ONE;
        break;
    case D3DFMT_G16R16F:
        f = {GL_RG16F, GL_RG, GL_HALF_FLOAT};
        f.swizzle[2] = GL_ONE;
        break;
    case D3DFMT_A16B16G16R16F: f = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}; break;
    case D3DFMT_R32F:
        f = {GL_R32F, GL_RED, GL_FLOAT};
        f.swizzle[1] = f.swizzle[2] = GL_ONE;
        break;
    case D3DFMT_G32R32F:
        f = {GL_RG32F, GL_RG, GL_FLOAT};
        f.swizzle[2] = GL_ONE;
        break;
    case D3DFMT_A32B32G32R32F: f = {GL_RGBA32F, GL_RGBA, GL_FLOAT}; break;
    case D3DFMT_D24S8: f = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8}; break;
    case D3DFMT_DXT1: f = {COMPRESSED_RGBA_S3TC_DXT1, 0, 0, true}; break;
    // DXT2 differs from DXT3, and DXT4 from DXT5, only in whether colour was premultiplied by
    // alpha. The block layout is the same, so each pair shares a GL format.
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: f = {COMPRESSED_RGBA_S3TC_DXT3, 0, 0, true}; break;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: f = {COMPRESSED_RGBA_S3TC_DXT5, 0, 0, true}; break;
    default: return false;
    }
    *out = f;
    return true;
}

GLenum GlBlend(DWORD blend)
{
    switch (blend)
    {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
    }
}

GLenum GlPrimitive(D3DPRIMITIVETYPE type)
{
    switch (type)
    {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
    }
}

// Components, GL type and normalisation of a declaration type.
struct GlAttribute
{
    GLint size;
    GLenum type;
    GLboolean normalised;
};

GlAttribute GlAttributeOf(BYTE type)
{
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
    // GL_BGRA in place of a component count makes GL hand the bytes B, G, R, A to the shader as r,
    // g, b, a; it demands normalised unsigned bytes. The integer types below stay unnormalised, so
    // a UBYTE4 byte of 255 arrives as 255.0.
    case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {4, GL_FLOAT, GL_FALSE};
    }
}

// Indexed by D3DDECLUSAGE value: ParseInputName turns the position of a match into the usage byte,
// so the order must follow the enum.
constexpr const char* USAGE_NAMES[D3DDECLUSAGE_COUNT] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",
    "PSIZE", "TEXCOORD", "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT", "COLOR", "FOG", "DEPTH", "SAMPLE"};

// "TEXCOORD3" is usage TEXCOORD, index 3; false for names of no usage.
bool ParseInputName(const std::string& name, BYTE* outUsage, BYTE* outIndex)
{
    // Splits off the trailing digits: "POSITIONT0" gives "POSITIONT" and 0, and a name without
    // digits gets index 0 too.
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    const std::string usage = name.substr(0, digits);
    const int index = digits < name.size() ? std::stoi(name.substr(digits)) : 0;
    for (unsigned u = 0; u < D3DDECLUSAGE_COUNT; ++u)
    {
        // The whole prefix must match, which keeps POSITION and POSITIONT apart. Indices above 255
        // are refused because the result is a byte.
        if (usage == USAGE_NAMES[u] && index < 256)
        {
            *outUsage = static_cast<BYTE>(u);
            *outIndex = static_cast<BYTE>(index);
            return true;
        }
    }
    return false;
}

// The one clip-space fix-up: Direct3D's clip space (y up, z from 0 to w, pixel centres on integers) onto GL's
// with the image stored top row first, so y flips, z stretches to -w..w and the picture moves by half a pixel.
constexpr const char* VERTEX_PROLOGUE = "#version 330 core\n"
                                        "uniform vec2 d3d_HalfPixel;\n"
                                        "#define main d3d_Main\n"
                                        "#line 1\n";
constexpr const char* VERTEX_EPILOGUE = "\n#undef main\n"
                                        "void main()\n"
                                        "{\n"
                                        "    d3d_Main();\n"
                                        "    gl_Position = vec4(gl_Position.x + gl_Position.w * d3d_HalfPixel.x,\n"
                                        "        -gl_Position.y + gl_Position.w * d3d_HalfPixel.y,\n"
                                        "        gl_Position.z * 2.0 - gl_Position.w, gl_Position.w);\n"
                                        "}\n";

// Turns pre-transformed pixel positions back into Direct3D clip space, so that the epilogue
// applies as it does to other programs. With a viewport at 0 and 800 wide, x = 400 gives 0.
// POSITIONT0.w holds 1 / w; multiplying by its inverse cancels GL's later divide and keeps texture
// coordinates perspective-correct.
constexpr const char* FVF_VERTEX = R"(
layout(location = 0) in vec4 POSITIONT0;
layout(location = 1) in vec2 TEXCOORD0;
uniform vec4 u_viewport;
out vec2 v_uv;
void main()
{
    float w = 1.0 / POSITIONT0.w;
    vec2 ndc = vec2((POSITIONT0.x - u_viewport.x) / u_viewport.z * 2.0 - 1.0,
                    1.0 - (POSITIONT0.y - u_viewport.y) / u_viewport.w * 2.0);
    gl_Position = vec4(ndc * w, POSITIONT0.z * w, w);
    v_uv = TEXCOORD0;
}
)";

// Does the alpha test in the shader, since core GL has none. Alpha is rounded to 0..255 before it
// meets the reference: 0.5 becomes floor(128.0) = 128. The codes are D3DCMPFUNC values;
// D3DCMP_NEVER, which is 1, matches no term and so discards every pixel. An untextured draw starts
// from white.
constexpr const char* FVF_FRAGMENT = R"(
in vec2 v_uv;
uniform sampler2D u_stage0;
uniform int u_hasTexture;
uniform int u_alphaFunc;
uniform float u_alphaRef;
out vec4 d3d_Colour;
void main()
{
    vec4 colour = u_hasTexture != 0 ? texture(u_stage0, v_uv) : vec4(1.0);
    float a = floor(colour.a * 255.0 + 0.5);
    bool pass = u_alphaFunc == 8 || (u_alphaFunc == 2 && a < u_alphaRef) || (u_alphaFunc == 3 && a == u_alphaRef)
        || (u_alphaFunc == 4 && a <= u_alphaRef) || (u_alphaFunc == 5 && a > u_alphaRef)
        || (u_alphaFunc == 6 && a != u_alphaRef) || (u_alphaFunc == 7 && a >= u_alphaRef);
    if (!pass)
        discard;
    d3d_Colour = colour;
}
)";

// Returns 0 on failure, with the shader object already deleted. The log, cut to 1023 characters,
// goes to outError if there is one, else to the debug output.
GLuint CompileShader(GLenum kind, const std::string& source, const char* name, std::string* outError)
{
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        char message[1024] = {};
        glGetShaderInfoLog(shader, sizeof(message), nullptr, message);
        if (outError != nullptr)
            *outError = message;
        else
            OutputDebugFormat("LinkGlProgram: the %s stage of \"%s\" does not compile: %s\n",
                kind == GL_VERTEX_SHADER ? "vertex" : "fragment", name, message);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

class CGlDevice;

// The parts of the device the objects below reach: its context.
void MakeCurrent(CGlDevice& device);

class CGlBuffer final : public IGpuObject
{
public:
    // Needs the context current already, which OnCreated sees to. Storage is sized here once;
    // UploadBytes only replaces ranges inside it.
    CGlBuffer(CGlDevice& device, const CBufferResource& buffer) : m_device(device)
    {
        glGenBuffers(1, &m_name);
        // GL_COPY_WRITE_BUFFER is a neutral binding point: GL_ELEMENT_ARRAY_BUFFER would change
        // the index buffer recorded in the bound vertex array.
        glBindBuffer(GL_COPY_WRITE_BUFFER, m_name);
        glBufferData(GL_COPY_WRITE_BUFFER, buffer.Length(), buffer.Bytes(),
            (buffer.Usage() & D3DUSAGE_DYNAMIC) != 0 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    }
    ~CGlBuffer() override { glDeleteBuffers(1, &m_name); }

    void UploadBytes(UINT offset, UINT size, const std::uint8_t* data) override
    {
        MakeCurrent(m_device);
        glBindBuffer(GL_COPY_WRITE_BUFFER, m_name);
        glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, data);
    }

    GLuint Name() const { return m_name; }

private:
    CGlDevice& m_device;
    GLuint m_name = 0;
};

// A GL texture behind a texture or a standalone surface.
class CGlTexture final : public IGpuObject
{
public:
    // Makes only the name and its sampling parameters. There is no storage until UploadImage has
    // run for each level, which OnCreated does straight after.
    CGlTexture(CGlDevice& device, GLenum target, D3DFORMAT format, const GlFormat& gl, UINT levels)
        : m_device(device), m_target(target), m_format(format), m_gl(gl), m_levels(levels)
    {
        glGenTextures(1, &m_name);
        glBindTexture(m_target, m_name);
        glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(m_target, GL_TEXTURE_WRAP_R, GL_REPEAT);
        glTexParameteri(m_target, GL_TEXTURE_BASE_LEVEL, 0);
        // GL's default maximum level is 1000, which would leave a shorter mip chain incomplete; a
        // chain of 3 levels is capped at level 2.
        glTexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
        glTexParameteriv(m_target, GL_TEXTURE_SWIZZLE_RGBA, m_gl.swizzle);
    }
    ~CGlTexture() override { glDeleteTextures(1, &m_name); }

    // The GL target of a face: a cube's faces in Direct3D's order are GL's.
    GLenum FaceTarget(UINT face) const
    {
        return m_target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : m_target;
    }

    // Gives a level its storage and contents (also the first time).
    void UploadImage(UINT face, UINT level, const CImage& image) override
    {
        MakeCurrent(m_device);
        glBindTexture(m_target, m_name);
        const GLint l = static_cast<GLint>(level);
        const GLsizei w = static_cast<GLsizei>(image.width);
        const GLsizei h = static_cast<GLsizei>(image.height);
        const GLsizei d = static_cast<GLsizei>(image.depth);
        if (m_target == GL_TEXTURE_3D)
        {
            // DXT volumes are decoded to RGBA8 on the way up, so what GL holds no longer has the
            // block layout of the host copy.
            if (m_gl.compressed)
            {
                std::vector<std::uint8_t> texels;
                DecodeDxt(m_format, image.bytes.data(), image.width, image.height, image.depth, image.rowPitch,
                    image.slicePitch, texels);
                glTexImage3D(GL_TEXTURE_3D, l, GL_RGBA8, w, h, d, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            }
            else
            {
                glTexImage3D(GL_TEXTURE_3D, l, static_cast<GLint>(m_gl.internal), w, h, d, 0, m_gl.format, m_gl.type,
                    image.bytes.data());
            }
            return;
        }
        // Block data passes its exact byte count, which GL checks against the extent. Plain texels
        // carry no size and rely on the unpack alignment set in Init.
        if (m_gl.compressed)
            glCompressedTexImage2D(FaceTarget(face), l, m_gl.internal, w, h, 0,
                static_cast<GLsizei>(image.bytes.size()), image.bytes.data());
        else
            glTexImage2D(FaceTarget(face), l, static_cast<GLint>(m_gl.internal), w, h, 0, m_gl.format, m_gl.type,
                image.bytes.data());
    }

    // Copies a level back in the layout UploadImage took it from. GL writes straight into
    // image.bytes, so the image must already have its full size.
    void SyncToHost(UINT face, UINT level, CImage& image, bool readOnly) override
    {
        if (!readOnly && !m_gpuWritten)
            return;
        // Volumes of DXT data are held decoded: their host copy stays the only one in the stored format.
        if (m_target == GL_TEXTURE_3D && m_gl.compressed)
            return;
        MakeCurrent(m_device);
        glBindTexture(m_target, m_name);
        if (m_gl.compressed)
            glGetCompressedTexImage(FaceTarget(face), static_cast<GLint>(level), image.bytes.data());
        else
            glGetTexImage(FaceTarget(face), static_cast<GLint>(level), m_gl.format, m_gl.type, image.bytes.data());
    }

    GLuint Name() const { return m_name; }
    GLenum Target() const { return m_target; }
    const GlFormat& Format() const { return m_gl; }
    // Nothing takes the mark back: once GL has written to the texture it stays set for the
    // object's life.
    void MarkGpuWritten() { m_gpuWritten = true; }

private:
    CGlDevice& m_device;
    GLuint m_name = 0;
    GLenum m_target;
    D3DFORMAT m_format;
    GlFormat m_gl;
    UINT m_levels;
    bool m_gpuWritten = false;
};

// Holds at most one sync object. A null m_sync means nothing is being waited for, which CGlQuery
// reports as done.
class CGlFence final : public IGpuObject
{
public:
    ~CGlFence() override { Drop(); }
    void Drop()
    {
        if (m_sync != nullptr)
            glDeleteSync(m_sync);
        m_sync = nullptr;
    }
    GLsync m_sync = nullptr;
};

class CGlQuery final : public IDirect3DQuery9
{
public:
    explicit CGlQuery(CDeviceBase* device) : IDirect3DQuery9(device) { SetGpu(std::make_unique<CGlFence>()); }

    HRESULT Issue(DWORD flags) override;
    HRESULT GetData(void* data, DWORD size, DWORD flags) override;
};

// Where a surface's texels live in GL: a texture (its own, or its container's) at a level and face target.
struct Attachment
{
    CGlTexture* texture = nullptr;
    GLenum target = GL_TEXTURE_2D;
    GLint level = 0;
};

// Gives a null texture for a null surface and for one GL does not hold, such as a 'NULL' target.
// The cast relies on OnCreated attaching nothing but CGlTexture to surfaces and textures.
Attachment AttachmentOf(IDirect3DSurface9* surface)
{
    Attachment attachment;
    if (surface == nullptr)
        return attachment;
    attachment.texture = static_cast<CGlTexture*>(surface->GpuHolder());
    if (attachment.texture != nullptr)
    {
        attachment.target = attachment.texture->FaceTarget(surface->Face());
        attachment.level = static_cast<GLint>(surface->Level());
    }
    return attachment;
}

// What a draw needs to know of a linked program, gathered by InfoOf. An input pairs a GL location
// with the usage and index its name spells; halfPixel is -1 when the program has no such uniform.
struct ProgramInfo
{
    struct Input
    {
        GLint location;
        BYTE usage;
        BYTE index;
    };
    std::vector<Input> inputs;
    GLint halfPixel = -1;
};

// Uses three framebuffers: one for draws and clears, whose attachments persist between calls, and
// a read and a blit one that are attached anew for each copy.
class CGlDevice final : public CDeviceBase
{
public:
    CGlDevice() = default;

    // Order matters: resources go first, while the context is current, because their destructors
    // delete GL names; then the device's own objects, the context, and last the window pin. After
    // a half-finished Init some names are still 0, which the glDelete calls ignore.
    ~CGlDevice() override
    {
        if (m_context != nullptr)
        {
            MakeCurrentNow();
            ShutdownResources();
            glDeleteFramebuffers(1, &m_drawFbo);
            glDeleteFramebuffers(1, &m_readFbo);
            glDeleteFramebuffers(1, &m_blitFbo);
            glDeleteTextures(1, &m_front);
            glDeleteBuffers(1, &m_upBuffer);
            glDeleteVertexArrays(1, &m_vao);
            glDeleteProgram(m_fvfProgram);
            const Win32::VideoLock lock;
            SDL_GL_MakeCurrent(m_sdl, nullptr);
            SDL_GL_DeleteContext(m_context);
        }
        else
        {
            ShutdownResources();
        }
        if (m_sdl != nullptr)
            Win32::UnpinSdlWindow(m_sdl);
    }

    // An early return leaves a half-built device behind; MakeDevice releases it and the destructor
    // undoes the steps already done.
    HRESULT Init(D3DPRESENT_PARAMETERS& parameters)
    {
        const HWND window = parameters.hDeviceWindow;
        if (!Win32::MakeWindowOpenGl(window) || (m_sdl = Win32::PinSdlWindow(window)) == nullptr)
        {
            OutputDebugFormat("CreateDevice: window %u has no SDL window to draw into\n", window);
            return D3DERR_NOTAVAILABLE;
        }
        {
            const Win32::VideoLock lock;
            // Attributes count only for contexts created after them. The window needs no depth or
            // stencil of its own, because it receives just the finished colour image; depth lives
            // in D24S8 textures.
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
            m_context = SDL_GL_CreateContext(m_sdl);
            if (m_context == nullptr)
            {
                OutputDebugFormat("CreateDevice: no OpenGL 3.3 core context: %s\n", SDL_GetError());
                return D3DERR_NOTAVAILABLE;
            }
        }
        MakeCurrentNow();
        // A core profile refuses to draw without a bound vertex array; this one serves the whole
        // device.
        glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        glGenFramebuffers(1, &m_drawFbo);
        glGenFramebuffers(1, &m_readFbo);
        glGenFramebuffers(1, &m_blitFbo);
        glGenTextures(1, &m_front);
        glGenBuffers(1, &m_upBuffer);
        // Host rows have no padding. An R16F level 3 texels wide has rows of 6 bytes, where GL's
        // default alignment of 4 would step 8 and shear the image.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glFrontFace(GL_CCW);  // Direct3D's clockwise front faces, seen through the flip
        m_fvfProgram = LinkGlProgram(FVF_VERTEX, FVF_FRAGMENT, "built-in XYZRHW|TEX1");
        if (m_fvfProgram == 0)
            return D3DERR_NOTAVAILABLE;
        if (!InitSwapChain(parameters))
            return D3DERR_INVALIDCALL;
        ApplyPresentation();
        return D3D_OK;
    }

    void MakeCurrentNow()
    {
        if (SDL_GL_GetCurrentContext() == m_context)
            return;
        const Win32::VideoLock lock;
        if (SDL_GL_MakeCurrent(m_sdl, m_context) != 0)
            OutputDebugFormat("gl device: the context cannot be made current: %s\n", SDL_GetError());
        // Attribute and index buffer bindings are recorded in the bound vertex array, so m_vao has
        // to be in place before draws touch them.
        glBindVertexArray(m_vao);
    }

    // Only remembers the name; DoDraw calls glUseProgram. 0 selects the built-in FVF program.
    void SetProgram(GLuint program) { m_program = program; }
    void DeleteProgram(GLuint program)
    {
        MakeCurrentNow();
        // A deleted program must not stay selected; with 0 the next draw takes the FVF path.
        if (m_program == program)
            m_program = 0;
        m_programs.erase(program);  // GL may hand the name out again
        glDeleteProgram(program);
    }

    HRESULT TestCooperativeLevel() override { return D3D_OK; }

protected:
    // Surfaces turned away here keep their bytes in host memory only, and AttachmentOf then
    // reports no texture for them.
    void OnCreated(IDirect3DSurface9& surface) override
    {
        const D3DSURFACE_DESC& desc = surface.Desc();
        GlFormat gl;
        if (desc.Pool == D3DPOOL_SYSTEMMEM || desc.Pool == D3DPOOL_SCRATCH || !GlFormatOf(desc.Format, &gl))
            return;
        MakeCurrentNow();
        auto texture = std::make_unique<CGlTexture>(*this, GL_TEXTURE_2D, desc.Format, gl, 1);
        texture->UploadImage(0, 0, surface.Image());
        surface.SetGpu(std::move(texture));
    }

    // Gives every face and level its storage at once, since GL treats a texture with missing
    // levels as incomplete. A cube map 256 wide with a full chain takes 6 x 9 = 54 uploads.
    void OnCreated(IDirect3DBaseTexture9& texture) override
    {
        GlFormat gl;
        if (!GlFormatOf(texture.Format(), &gl))
            return;
        MakeCurrentNow();
        const GLenum target = texture.Type() == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP
            : texture.Type() == D3DRTYPE_VOLUMETEXTURE                ? GL_TEXTURE_3D
                                                                      : GL_TEXTURE_2D;
        auto gpu = std::make_unique<CGlTexture>(*this, target, texture.Format(), gl, texture.GetLevelCount());
        for (UINT face = 0; face < texture.Faces(); ++face)
        {
            for (UINT level = 0; level < texture.GetLevelCount(); ++level)
                gpu->UploadImage(face, level, texture.Image(face, level));
        }
        texture.SetGpu(std::move(gpu));
    }

    void OnCreated(CBufferResource& buffer, bool) override
    {
        MakeCurrentNow();
        buffer.SetGpu(std::make_unique<CGlBuffer>(*this, buffer));
    }

    IDirect3DQuery9* NewQuery() override { return new CGlQuery(this); }

    HRESULT CheckReset(const D3DPRESENT_PARAMETERS&) override
    {
        MakeCurrentNow();
        return D3D_OK;
    }

    // A width of 0 marks the front copy as empty: ReadFrontImage fails until the next present,
    // which allocates the copy afresh.
    void OnReset() override
    {
        m_frontWidth = 0;
        m_frontHeight = 0;
        ApplyPresentation();
    }

    // Blits the back buffer twice, into m_front for later reads and then onto the window. The read
    // framebuffer stays bound for both.
    HRESULT DoPresent() override
    {
        MakeCurrentNow();
        const Attachment back = AttachmentOf(BackBuffer());
        const GLint width = static_cast<GLint>(BackBuffer()->Desc().Width);
        const GLint height = static_cast<GLint>(BackBuffer()->Desc().Height);
        // Keep the frame for GetFrontBufferData, exactly as drawn.
        if (m_frontWidth != width || m_frontHeight != height)
        {
            glBindTexture(GL_TEXTURE_2D, m_front);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            m_frontWidth = width;
            m_frontHeight = height;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, back.target, back.texture->Name(), 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_front, 0);
        // A scissor left on by a draw or clear would clip the blits. ApplyStates sets scissor and
        // colour mask again before the next draw.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        m_targetsDirty = true;
        // A window closed while the device still presents: nothing to show, quietly.
        if (!Win32::IsWindow(DeviceWindow()))
            return D3D_OK;
        // The drawable can differ in size from the back buffer, for instance in a high-density
        // window; the second blit stretches the picture to fit.
        int drawableWidth = width;
        int drawableHeight = height;
        const Win32::VideoLock lock;
        SDL_GL_GetDrawableSize(m_sdl, &drawableWidth, &drawableHeight);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The one flip: the image is stored top row first, the window's row 0 is its bottom.
        glBlitFramebuffer(
            0, 0, width, height, 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(m_sdl);
        return D3D_OK;
    }

    void DoClear(DWORD flags, D3DCOLOR colour, float z, DWORD stencil, const RECT& area) override
    {
        MakeCurrentNow();
        BindTargets();
        glEnable(GL_SCISSOR_TEST);
        // The top edge passes to glScissor unflipped, because row 0 of the stored image is the top
        // row.
        glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
        GLbitfield bits = 0;
        if ((flags & D3DCLEAR_TARGET) != 0)
        {
            // Splits an A8R8G8B8 colour into floats: 0xFF336699 gives red 0.2, green 0.4, blue 0.6
            // and alpha 1.
            const float scale = 1.0f / 255.0f;
            glClearColor(((colour >> 16) & 0xFF) * scale, ((colour >> 8) & 0xFF) * scale, (colour & 0xFF) * scale,
                ((colour >> 24) & 0xFF) * scale);
            // Direct3D clears regardless of the write masks but GL obeys them, so the mask of each
            // buffer to be cleared is opened first.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if ((flags & D3DCLEAR_ZBUFFER) != 0)
        {
            glClearDepth(z);
            glDepthMask(GL_TRUE);
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        if ((flags & D3DCLEAR_STENCIL) != 0)
        {
            glClearStencil(static_cast<GLint>(stencil));
            glStencilMask(0xFF);
            bits |= GL_STENCIL_BUFFER_BIT;
        }
        glClear(bits);
        MarkTargetsWritten();
    }

    HRESULT DoDraw(const DrawCall& call) override;

    // Both images are stored top row first, so the rectangles pass through without a flip. If
    // their sizes differ the blit scales, smoothing only for D3DTEXF_LINEAR.
    HRESULT DoStretchRect(IDirect3DSurface9& source, const RECT& sourceRect, IDirect3DSurface9& dest,
        const RECT& destRect, D3DTEXTUREFILTERTYPE filter) override
    {
        MakeCurrentNow();
        const Attachment from = AttachmentOf(&source);
        const Attachment to = AttachmentOf(&dest);
        if (from.texture == nullptr || to.texture == nullptr)
            return D3DERR_INVALIDCALL;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, from.target, from.texture->Name(), from.level);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, to.target, to.texture->Name(), to.level);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitFramebuffer(sourceRect.left, sourceRect.top, sourceRect.right, sourceRect.bottom, destRect.left,
            destRect.top, destRect.right, destRect.bottom, GL_COLOR_BUFFER_BIT,
            filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        to.texture->MarkGpuWritten();
        m_targetsDirty = true;
        return D3D_OK;
    }

    // Reading in the source's own format and type leaves the bytes unconverted, so dest has to
    // share that format. Its extent decides how much is read, and rows arrive top first.
    HRESULT DoGetRenderTargetData(IDirect3DSurface9& target, IDirect3DSurface9& dest) override
    {
        MakeCurrentNow();
        const Attachment from = AttachmentOf(&target);
        if (from.texture == nullptr)
            return D3DERR_INVALIDCALL;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, from.target, from.texture->Name(), from.level);
        CImage& image = dest.Image();
        glReadPixels(0, 0, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
            from.texture->Format().format, from.texture->Format().type, image.bytes.data());
        m_targetsDirty = true;
        return D3D_OK;
    }

    bool ReadFrontImage(CImage& outImage) override
    {
        if (m_frontWidth == 0)
            return false;
        MakeCurrentNow();
        outImage.Allocate(D3DFMT_A8R8G8B8, static_cast<UINT>(m_frontWidth), static_cast<UINT>(m_frontHeight), 1);
        glBindTexture(GL_TEXTURE_2D, m_front);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, outImage.bytes.data());
        if (BackBuffer()->Desc().Format == D3DFMT_X8R8G8B8)
        {
            // X8R8G8B8 has no alpha, yet the copy keeps whatever the fourth byte held, so bytes 3,
            // 7, 11 and so on are made opaque.
            for (std::size_t i = 3; i < outImage.bytes.size(); i += 4)
                outImage.bytes[i] = 0xFF;
        }
        return true;
    }

    void OnTargetsChanged() override { m_targetsDirty = true; }

private:
    // Runs at creation and after a reset. Any interval but immediate becomes 1, and a refused
    // setting is logged without failing the device.
    void ApplyPresentation()
    {
        const D3DPRESENT_PARAMETERS& parameters = PresentParameters();
        const Win32::VideoLock lock;
        if (SDL_GL_SetSwapInterval(parameters.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1) != 0)
            OutputDebugFormat("gl device: the swap interval cannot be set: %s\n", SDL_GetError());
        if (SDL_SetWindowFullscreen(m_sdl, parameters.Windowed != 0 ? 0 : SDL_WINDOW_FULLSCREEN) != 0)
            OutputDebugFormat("gl device: the window cannot go %s: %s\n",
                parameters.Windowed != 0 ? "windowed" : "full screen", SDL_GetError());
    }

    // The framebuffer is bound each time, because copies and presents bind others, but its
    // attachments are rebuilt only when dirty.
    void BindTargets()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
        if (!m_targetsDirty)
            return;
        m_targetsDirty = false;
        const DeviceState& state = State();
        // Fragment output n goes to entry n, so gaps stay in the list as GL_NONE: with targets 0
        // and 2 set, count is 3 and the list begins attachment 0, none, attachment 2.
        GLenum buffers[MAX_RENDER_TARGETS] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
        GLsizei count = 0;
        for (unsigned slot = 0; slot < MAX_RENDER_TARGETS; ++slot)
        {
            const Attachment colour = AttachmentOf(state.targets[slot]);
            const GLenum point = GL_COLOR_ATTACHMENT0 + slot;
            if (colour.texture != nullptr)
            {
                glFramebufferTexture2D(GL_FRAMEBUFFER, point, colour.target, colour.texture->Name(), colour.level);
                buffers[slot] = point;
                count = static_cast<GLsizei>(slot + 1);
            }
            else
            {
                // The framebuffer remembers old attachments, so an empty slot is detached with
                // name 0.
                glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
            }
        }
        const Attachment depth = AttachmentOf(state.depthStencil);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, depth.target,
            depth.texture != nullptr ? depth.texture->Name() : 0, depth.level);
        if (count == 0)
            glDrawBuffer(GL_NONE);  // a 'NULL' target: depth only
        else
            glDrawBuffers(count, buffers);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
            OutputDebugFormat("gl device: the bound targets make an incomplete framebuffer (0x%X)\n", status);
    }

    void MarkTargetsWritten()
    {
        const DeviceState& state = State();
        for (IDirect3DSurface9* target : state.targets)
        {
            if (CGlTexture* texture = AttachmentOf(target).texture)
                texture->MarkGpuWritten();
        }
    }

    // Sets these states for each draw without comparing them to the last ones, which lets clears
    // and blits change the scissor and colour mask freely.
    void ApplyStates()
    {
        const DeviceState& state = State();
        const D3DVIEWPORT9& view = state.viewport;
        glViewport(static_cast<GLint>(view.X), static_cast<GLint>(view.Y), static_cast<GLsizei>(view.Width),
            static_cast<GLsizei>(view.Height));
        glDepthRange(view.MinZ, view.MaxZ);
        if (state.RenderState(D3DRS_SCISSORTESTENABLE) != 0)
        {
            const RECT& s = state.scissor;
            glEnable(GL_SCISSOR_TEST);
            glScissor(s.left, s.top, s.right - s.left, s.bottom - s.top);
        }
        else
        {
            glDisable(GL_SCISSOR_TEST);
        }
        if (state.RenderState(D3DRS_ALPHABLENDENABLE) != 0)
        {
            glEnable(GL_BLEND);
            glBlendFunc(GlBlend(state.RenderState(D3DRS_SRCBLEND)), GlBlend(state.RenderState(D3DRS_DESTBLEND)));
        }
        else
        {
            glDisable(GL_BLEND);
        }
        // Without a depth surface the test is off whatever D3DRS_ZENABLE says. Switching off GL's
        // test also stops depth writes.
        const bool depthTest = state.RenderState(D3DRS_ZENABLE) != D3DZB_FALSE && state.depthStencil != nullptr;
        if (depthTest)
        {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            glDepthMask(GL_TRUE);
        }
        else
        {
            glDisable(GL_DEPTH_TEST);
        }
        const DWORD cull = state.RenderState(D3DRS_CULLMODE);
        if (cull == D3DCULL_NONE)
        {
            glDisable(GL_CULL_FACE);
        }
        else
        {
            glEnable(GL_CULL_FACE);
            // D3DCULL_CW drops clockwise triangles. The flip turns those counter-clockwise, which
            // is GL's front under GL_CCW.
            glCullFace(cull == D3DCULL_CW ? GL_FRONT : GL_BACK);
        }
        const DWORD mask = state.RenderState(D3DRS_COLORWRITEENABLE);
        // Bits 0 to 3 are red, green, blue and alpha: a mask of 7 writes colour and keeps the
        // stored alpha.
        glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
        const float bias = std::bit_cast<float>(state.RenderState(D3DRS_DEPTHBIAS));
        const float slope = std::bit_cast<float>(state.RenderState(D3DRS_SLOPESCALEDEPTHBIAS));
        if (bias != 0.0f || slope != 0.0f)
        {
            glEnable(GL_POLYGON_OFFSET_FILL);
            // 16777216 is 2^24, the steps of a 24-bit depth buffer: a bias of 0.00001 becomes
            // about 168 steps.
            glPolygonOffset(slope, bias * 16777216.0f);  // Direct3D's bias is in depth units, GL's in steps
        }
        else
        {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
    }

    // Queries a program once and answers from the map afterwards. std::map does not move its
    // elements, so the reference survives later insertions and ends when DeleteProgram erases the
    // entry.
    const ProgramInfo& InfoOf(GLuint program)
    {
        auto found = m_programs.find(program);
        if (found != m_programs.end())
            return found->second;
        ProgramInfo info;
        info.halfPixel = glGetUniformLocation(program, "d3d_HalfPixel");
        GLint count = 0;
        glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
        for (GLint i = 0; i < count; ++i)
        {
            char name[64] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveAttrib(program, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
            // The attribute index i is not its location, which must be asked for by name.
            // Built-ins such as gl_VertexID report -1 and are dropped without a message.
            ProgramInfo::Input input{glGetAttribLocation(program, name), 0, 0};
            if (input.location >= 0 && ParseInputName(name, &input.usage, &input.index))
                info.inputs.push_back(input);
            else if (input.location >= 0)
                OutputDebugFormat("gl device: program input \"%s\" names no declaration usage\n", name);
        }
        return m_programs.emplace(program, std::move(info)).first->second;
    }

    // An array left on from the last draw would still be fetched from its old buffer, and an old
    // divisor would make the next user of that location advance per instance. With locations 0 and
    // 3 on, the mask is 1 + 8 = 9.
    void DisableAttributes()
    {
        for (GLuint location = 0; location < 16; ++location)
        {
            if ((m_enabledAttributes & (1u << location)) != 0)
            {
                glDisableVertexAttribArray(location);
                glVertexAttribDivisor(location, 0);
            }
        }
        m_enabledAttributes = 0;
    }

    // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at this moment, so callers
    // bind it first. offset counts bytes into that buffer. A divisor of 0 advances per vertex, 1
    // per instance.
    void EnableAttribute(GLint location, const GlAttribute& attribute, GLsizei stride, std::size_t offset, GLuint divisor)
    {
        const GLuint at = static_cast<GLuint>(location);
        glEnableVertexAttribArray(at);
        glVertexAttribPointer(at, attribute.size, attribute.type, attribute.normalised, stride,
            reinterpret_cast<const void*>(offset));
        glVertexAttribDivisor(at, divisor);
        m_enabledAttributes |= 1u << at;
    }

    // Stage n feeds texture unit n. Rebinding at each draw also repairs unit 0, which is left
    // active and where uploads bind their textures between draws.
    void BindTextures()
    {
        const DeviceState& state = State();
        for (unsigned stage = 0; stage < MAX_TEXTURE_STAGES; ++stage)
        {
            glActiveTexture(GL_TEXTURE0 + stage);
            IDirect3DBaseTexture9* texture = state.textures[stage];
            const auto* gl = texture != nullptr ? static_cast<CGlTexture*>(texture->GetGpu()) : nullptr;
            if (gl != nullptr)
            {
                glBindTexture(gl->Target(), gl->Name());
            }
            else
            {
                glBindTexture(GL_TEXTURE_2D, 0);
            }
        }
        glActiveTexture(GL_TEXTURE0);
    }

    SDL_Window* m_sdl = nullptr;
    SDL_GLContext m_context = nullptr;
    GLuint m_vao = 0;
    GLuint m_drawFbo = 0;
    GLuint m_readFbo = 0;
    GLuint m_blitFbo = 0;
    // Colour copy of the last presented frame; its width is 0 while there is none.
    GLuint m_front = 0;
    GLint m_frontWidth = 0;
    GLint m_frontHeight = 0;
    GLuint m_upBuffer = 0;
    GLuint m_fvfProgram = 0;
    GLuint m_program = 0;  // the effect layer's, or 0
    std::map<GLuint, ProgramInfo> m_programs;
    // Bit n is set while attribute array n is on in m_vao.
    std::uint32_t m_enabledAttributes = 0;
    bool m_targetsDirty = true;
};

// Defined down here because the buffer and texture classes precede the complete CGlDevice and
// cannot call its methods directly.
void MakeCurrent(CGlDevice& device)
{
    device.MakeCurrentNow();
}

// Sets up targets, states and textures, picks the program, feeds its inputs and issues one
// instanced call. Attributes left on by a draw that returns early are switched off by the next
// one.
HRESULT CGlDevice::DoDraw(const DrawCall& call)
{
    MakeCurrentNow();
    const DeviceState& state = State();
    // A program is usable only with a declaration to match its inputs against. Otherwise the
    // built-in program draws, and it understands just one vertex layout.
    const bool fvfPath = m_program == 0 || state.declaration == nullptr;
    if (fvfPath && state.fvf != (D3DFVF_XYZRHW | D3DFVF_TEX1))
    {
        OutputDebugFormat("gl device: a draw needs a program with a declaration or the FVF XYZRHW|TEX1 (FVF 0x%X, "
                          "%s declaration)\n",
            state.fvf, state.declaration != nullptr ? "a" : "no");
        return D3DERR_INVALIDCALL;
    }
    BindTargets();
    ApplyStates();
    BindTextures();
    DisableAttributes();

    const GLuint program = fvfPath ? m_fvfProgram : m_program;
    glUseProgram(program);
    const ProgramInfo& info = InfoOf(program);
    if (info.halfPixel >= 0)
        glUniform2f(info.halfPixel, 1.0f / static_cast<float>(state.viewport.Width),
            1.0f / static_cast<float>(state.viewport.Height));

    GLsizei instances = 1;
    GLint firstVertex = static_cast<GLint>(call.start);
    if (fvfPath)
    {
        const D3DVIEWPORT9& view = state.viewport;
        glUniform4f(glGetUniformLocation(program, "u_viewport"), static_cast<float>(view.X), static_cast<float>(view.Y),
            static_cast<float>(view.Width), static_cast<float>(view.Height));
        // The built-in shader samples a 2D texture, so a cube or volume on stage 0 counts as none
        // and the draw is white.
        const auto* stage0 = state.textures[0] != nullptr && state.textures[0]->Type() == D3DRTYPE_TEXTURE
            ? static_cast<CGlTexture*>(state.textures[0]->GetGpu())
            : nullptr;
        glUniform1i(glGetUniformLocation(program, "u_stage0"), 0);
        glUniform1i(glGetUniformLocation(program, "u_hasTexture"), stage0 != nullptr ? 1 : 0);
        const bool alphaTest = state.RenderState(D3DRS_ALPHATESTENABLE) != 0;
        glUniform1i(glGetUniformLocation(program, "u_alphaFunc"),
            alphaTest ? static_cast<GLint>(state.RenderState(D3DRS_ALPHAFUNC)) : static_cast<GLint>(D3DCMP_ALWAYS));
        glUniform1f(glGetUniformLocation(program, "u_alphaRef"), static_cast<float>(state.RenderState(D3DRS_ALPHAREF)));

        GLsizei stride = 0;
        std::size_t base = 0;
        // These vertices come from caller memory, and core GL draws only from buffers, so they are
        // copied: 4 vertices of 24 bytes upload 96. The copy begins at the first vertex, so
        // firstVertex is 0.
        if (call.kind == DrawKind::PrimitiveUP)
        {
            glBindBuffer(GL_ARRAY_BUFFER, m_upBuffer);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::size_t(call.numVertices) * call.stride),
                call.vertices, GL_STREAM_DRAW);
            stride = static_cast<GLsizei>(call.stride);
            firstVertex = 0;
        }
        else
        {
            const StreamBinding& stream = state.streams[0];
            const auto* buffer = stream.buffer != nullptr ? static_cast<CGlBuffer*>(stream.buffer->GetGpu()) : nullptr;
            if (buffer == nullptr)
            {
                OutputDebugFormat("gl device: no vertex buffer on stream 0\n");
                return D3DERR_INVALIDCALL;
            }
            glBindBuffer(GL_ARRAY_BUFFER, buffer->Name());
            stride = static_cast<GLsizei>(stream.stride);
            base = stream.offset;
        }
        // XYZRHW is four floats, so texture coordinates start 16 bytes into the vertex. Locations
        // 0 and 1 are fixed by FVF_VERTEX.
        EnableAttribute(0, GlAttribute{4, GL_FLOAT, GL_FALSE}, stride, base, 0);
        EnableAttribute(1, GlAttribute{2, GL_FLOAT, GL_FALSE}, stride, base + 16, 0);
    }
    else
    {
        // The program's inputs drive the loop, so elements it does not read are ignored. If a
        // usage and index occur twice in the declaration, the last one wins.
        for (const ProgramInfo::Input& input : info.inputs)
        {
            const D3DVERTEXELEMENT9* element = nullptr;
            for (const D3DVERTEXELEMENT9& candidate : state.declaration->Elements())
            {
                if (candidate.Usage == input.usage && candidate.UsageIndex == input.index)
                    element = &candidate;
            }
            if (element == nullptr)
                continue;  // GL feeds an input without data its default
            const StreamBinding& stream = state.streams[element->Stream];
            const auto* buffer = stream.buffer != nullptr ? static_cast<CGlBuffer*>(stream.buffer->GetGpu()) : nullptr;
            if (buffer == nullptr)
            {
                OutputDebugFormat("gl device: no vertex buffer on stream %u\n", element->Stream);
                return D3DERR_INVALIDCALL;
            }
            // The top two bits of a stream frequency are flags and the rest is a count: 0x4000000A
            // on the geometry stream means 10 instances. A stream flagged as instance data
            // advances once per instance.
            const bool perInstance = (stream.frequency & D3DSTREAMSOURCE_INSTANCEDATA) != 0;
            if ((stream.frequency & D3DSTREAMSOURCE_INDEXEDDATA) != 0)
                instances = static_cast<GLsizei>(stream.frequency & 0x3FFFFFFFu);
            glBindBuffer(GL_ARRAY_BUFFER, buffer->Name());
            EnableAttribute(input.location, GlAttributeOf(element->Type), static_cast<GLsizei>(stream.stride),
                std::size_t(stream.offset) + element->Offset, perInstance ? 1 : 0);
        }
    }

    const GLenum mode = GlPrimitive(call.type);
    if (call.kind == DrawKind::IndexedPrimitive)
    {
        // call.start counts indices while GL wants bytes: 300 becomes offset 600 with 16-bit
        // indices and 1200 with 32-bit ones. baseVertexIndex is added to each index after it is
        // read.
        const auto* indices = static_cast<CGlBuffer*>(state.indices->GetGpu());
        const bool wide = state.indices->Format() == D3DFMT_INDEX32;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->Name());
        glDrawElementsInstancedBaseVertex(mode, static_cast<GLsizei>(VertexCountOf(call.type, call.primitiveCount)),
            wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
            reinterpret_cast<const void*>(std::size_t(call.start) * (wide ? 4 : 2)), instances, call.baseVertexIndex);
    }
    else
    {
        glDrawArraysInstanced(mode, firstVertex, static_cast<GLsizei>(call.numVertices), instances);
    }
    MarkTargetsWritten();
    return D3D_OK;
}

// Flags without D3DISSUE_END are accepted and do nothing. A new end replaces the earlier fence, so
// GetData answers for the latest one.
HRESULT CGlQuery::Issue(DWORD flags)
{
    auto* fence = static_cast<CGlFence*>(GetGpu());
    if (fence == nullptr || (flags & D3DISSUE_END) == 0)
        return D3D_OK;
    MakeCurrent(*static_cast<CGlDevice*>(GetOwner()));
    fence->Drop();
    fence->m_sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    return D3D_OK;
}

HRESULT CGlQuery::GetData(void* data, DWORD size, DWORD flags)
{
    if (size != 0 && (size < sizeof(BOOL) || data == nullptr))
        return D3DERR_INVALIDCALL;
    auto* fence = static_cast<CGlFence*>(GetGpu());
    if (fence != nullptr && fence->m_sync != nullptr)
    {
        MakeCurrent(*static_cast<CGlDevice*>(GetOwner()));
        // A timeout of 0 polls without blocking. Without the flush bit the fence may still sit in
        // GL's command queue, so a caller that spins should pass D3DGETDATA_FLUSH.
        const GLenum status = glClientWaitSync(
            fence->m_sync, (flags & D3DGETDATA_FLUSH) != 0 ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
        if (status == GL_TIMEOUT_EXPIRED)
            return S_FALSE;
        // Any other status, a failed wait included, ends the waiting; with the fence gone, later
        // calls report done at once. A query never issued answers the same way.
        fence->Drop();
    }
    if (data != nullptr)
    {
        const BOOL done = 1;
        std::memcpy(data, &done, sizeof(done));
    }
    return D3D_OK;
}

class CGlDirect3D9 final : public CDirect3D9Base
{
public:
    explicit CGlDirect3D9(std::vector<AdapterInfo> adapters) : CDirect3D9Base(std::move(adapters)) {}

protected:
    // On failure the device is released, so its destructor gives back what Init had taken, and
    // *outDevice is left as it was.
    HRESULT MakeDevice(D3DPRESENT_PARAMETERS& parameters, IDirect3DDevice9** outDevice) override
    {
        auto* device = new CGlDevice;
        const HRESULT made = device->Init(parameters);
        if (FAILED(made))
        {
            device->Release();
            return made;
        }
        *outDevice = device;
        return D3D_OK;
    }
};
}

IDirect3D9* CreateGlDirect3D9()
{
    return new CGlDirect3D9(AdaptersOfDisplays("Varnhold OpenGL device"));
}

unsigned LinkGlProgram(const std::string& vertexBody, const std::string& fragmentBody, const char* name)
{
    return LinkGlProgram(vertexBody, fragmentBody, name, nullptr);
}

// Returns 0 on any failure; outError, if given, then names the stage and carries the log. It works
// in whichever context is current, so callers make the right one current first. The vertex body
// must define main and carry no #version line, as the prologue supplies it.
unsigned LinkGlProgram(const std::string& vertexBody, const std::string& fragmentBody, const char* name,
    GlLinkError* outError)
{
    std::string* vertexError = outError != nullptr ? &outError->message : nullptr;
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, VERTEX_PROLOGUE + vertexBody + VERTEX_EPILOGUE, name,
        vertexError);
    if (vertex == 0)
    {
        if (outError != nullptr)
            outError->stage = GlLinkError::Stage::Vertex;
        return 0;
    }
    const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, "#version 330 core\n#line 1\n" + fragmentBody, name,
        vertexError);
    if (fragment == 0)
    {
        if (outError != nullptr)
            outError->stage = GlLinkError::Stage::Fragment;
        glDeleteShader(vertex);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion and go with the program, so they need no
    // further tracking.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        char message[1024] = {};
        glGetProgramInfoLog(program, sizeof(message), nullptr, message);
        if (outError != nullptr)
        {
            outError->stage = GlLinkError::Stage::Link;
            outError->message = message;
        }
        else
        {
            OutputDebugFormat("LinkGlProgram: \"%s\" does not link: %s\n", name, message);
        }
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// The cast gives null for a null device or one of another backend, and the answer is then false.
// The choice takes effect at the next draw.
bool SetGlProgram(IDirect3DDevice9* device, unsigned program)
{
    auto* gl = dynamic_cast<CGlDevice*>(device);
    if (gl == nullptr)
        return false;
    gl->SetProgram(program);
    return true;
}

// Callers need this before LinkGlProgram or GL calls of their own, since those take no device.
bool MakeGlDeviceCurrent(IDirect3DDevice9* device)
{
    auto* gl = dynamic_cast<CGlDevice*>(device);
    if (gl == nullptr)
        return false;
    gl->MakeCurrentNow();
    return true;
}

// A program of 0, the result of a failed link, is ignored, as is a device of another backend.
void DeleteGlProgram(IDirect3DDevice9* device, unsigned program)
{
    if (auto* gl = dynamic_cast<CGlDevice*>(device); gl != nullptr && program != 0)
        gl->DeleteProgram(program);
}
}
