// Tests/libs/QelRenderer/Device/RendererResourcesTest.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "QelRenderer/Device/DeviceTables.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "Support/TempFolder.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;

constexpr std::uint32_t VERTEX = BufferReference::USAGE_VERTEX;
constexpr std::uint32_t INDEX = BufferReference::USAGE_INDEX;
// A texture needs the general texture bit and a bit for its kind. With the general bit alone
// creation is refused, which the TextureWithoutKind row checks.
constexpr std::uint32_t TEXTURE_2D = BufferReference::USAGE_TEXTURE | BufferReference::USAGE_TEXTURE_2D;
constexpr std::uint32_t CUBE = BufferReference::USAGE_TEXTURE | BufferReference::USAGE_TEXTURE_CUBE;
// The extra bit turns a 2D texture into a plain surface in the default pool, even with a dynamic
// value of 0.
constexpr std::uint32_t OFFSCREEN = TEXTURE_2D | Renderer::USAGE_OFFSCREEN;
constexpr std::uint32_t VOLUME = BufferReference::USAGE_TEXTURE | BufferReference::USAGE_TEXTURE_VOLUME;
constexpr std::int32_t DXT5 = static_cast<std::int32_t>(D3DFMT_DXT5);
// A code Direct3D does not know as a format of its own. The device object is made as DXT5, while
// the layout goes on reporting this code.
constexpr std::int32_t DXL5 = static_cast<std::int32_t>(MakeFourCC('D', 'X', 'L', '5'));

// The layout carries just a format code, which is how textures and index buffers learn theirs. The
// element has no name, and UNKNOWN_SIZE leaves the size to the registry.
InputLayout* OneElementLayout(std::int32_t format)
{
    const InputElementDesc element = InputElementDesc::Make("", format, 1);
    return FindOrCreateLayout(&element, 1, InputLayout::UNKNOWN_SIZE);
}

// The window size given here is relied on by the mode switch test, which expects 640 x 360 both in
// the log and in the present parameters.
class RendererResources : public TestSupport::NullRendererTest
{
protected:
    void SetUp() override
    {
        NullRendererTest::SetUp();
        InitRenderer(TestSupport::WindowedSettings(640, 360));
    }
};

// Names the interface the object is checked through. Texture, Cube and Volume share one branch in
// the test because they have a common base; Refused means that CreateDeviceObject returns false
// and leaves no object.
enum class Made
{
    Refused,
    VertexBuffer,
    IndexBuffer,
    Texture,
    Cube,
    Surface,
    Volume,
};

struct ObjectCase
{
    const char* name;
    std::uint32_t usage;
    // In the rows below, 0 gives the managed pool except for an offscreen surface, 1 a dynamic
    // object in the default pool, 2 a target and 4 a dynamic object in system memory. The value 3
    // is refused.
    std::int32_t dynamic;
    std::int32_t format;  // of the one-element layout (index buffers: their record)
    Made made;
    // Not compared for surfaces. In refused rows this and the fields after it are fillers, as the
    // test returns before reading them.
    DWORD d3dUsage;
    D3DPOOL pool;
    D3DFORMAT d3dFormat;  // index or texture format
    // True for exactly those rows whose object is made in D3DPOOL_DEFAULT. Such objects must be
    // released before a device reset, so the renderer has to be able to find them.
    bool defaultPoolList;
};

// Some rows form pairs that differ in one rule. Sixteen-bit indices come either from the layout's
// format or from the usage bit, which wins over FORMAT_INT. With a dynamic value of 2 the format
// picks between render target and depth-stencil usage. Write-only is added for dynamic vertices
// and indices but not for dynamic textures.
const ObjectCase OBJECT_CASES[] = {
    {"StaticVertices", VERTEX, 0, FORMAT_FLOAT3, Made::VertexBuffer, 0, D3DPOOL_MANAGED, D3DFMT_UNKNOWN, false},
    {"DynamicVertices", VERTEX, 1, FORMAT_FLOAT3, Made::VertexBuffer, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
     D3DPOOL_DEFAULT, D3DFMT_UNKNOWN, true},
    {"StagingVertices", VERTEX, 4, FORMAT_FLOAT3, Made::VertexBuffer, D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM,
     D3DFMT_UNKNOWN, false},
    {"Indices32", INDEX, 0, FORMAT_INT, Made::IndexBuffer, 0, D3DPOOL_MANAGED, D3DFMT_INDEX32, false},
    {"Indices16", INDEX, 1, FORMAT_LUMINANCE16, Made::IndexBuffer, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
     D3DPOOL_DEFAULT, D3DFMT_INDEX16, true},
    {"Indices16ByUsage", Renderer::USAGE_INDEX16, 0, FORMAT_INT, Made::IndexBuffer, 0, D3DPOOL_MANAGED,
     D3DFMT_INDEX16, false},
    {"Target", TEXTURE_2D, 2, 21, Made::Texture, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DFMT_A8R8G8B8, true},
    {"DepthTarget", TEXTURE_2D, 2, 75, Made::Texture, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, D3DFMT_D24S8, true},
    {"Colour32", TEXTURE_2D, 0, FORMAT_COLOUR32, Made::Texture, 0, D3DPOOL_MANAGED, D3DFMT_A8B8G8R8, false},
    {"Luminance", TEXTURE_2D, 1, FORMAT_LUMINANCE16, Made::Texture, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, D3DFMT_L16,
     true},
    {"DxlIsMadeAsDxt", TEXTURE_2D, 0, DXL5, Made::Texture, 0, D3DPOOL_MANAGED, D3DFMT_DXT5, false},
    {"Cube", CUBE, 0, 21, Made::Cube, 0, D3DPOOL_MANAGED, D3DFMT_A8R8G8B8, false},
    {"OffscreenInTheDefaultPool", OFFSCREEN, 0, 21, Made::Surface, 0, D3DPOOL_DEFAULT, D3DFMT_A8R8G8B8, true},
    {"Volume", VOLUME, 4, 21, Made::Volume, D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, D3DFMT_A8R8G8B8, false},
    {"NoTextureFormat", TEXTURE_2D, 0, FORMAT_FLOAT3, Made::Refused, 0, D3DPOOL_DEFAULT, D3DFMT_UNKNOWN, false},
    {"UnknownDynamicValue", VERTEX, 3, FORMAT_FLOAT3, Made::Refused, 0, D3DPOOL_DEFAULT, D3DFMT_UNKNOWN, false},
    {"TextureWithoutKind", BufferReference::USAGE_TEXTURE, 0, 21, Made::Refused, 0, D3DPOOL_DEFAULT, D3DFMT_UNKNOWN, false},
};

class DeviceObjects : public RendererResources, public testing::WithParamInterface<ObjectCase>
{
};

// One body serves all rows: it makes a buffer from the row, then checks the object through the
// null backend's own classes, and finally the state, the default pool list and the format code.
TEST_P(DeviceObjects, UsageAndPoolComeFromTheDynamicValueAndTheUsageBits)
{
    const ObjectCase& c = GetParam();
    BufferReference* buffer = m_resources->MakeBuffer(c.usage, OneElementLayout(c.format), 64, c.dynamic);
    buffer->m_width = 16;
    buffer->m_height = 8;
    // Read as the depth of a volume, where the top image is expected to be 4 deep.
    buffer->m_words[0] = 4;
    buffer->m_words[1] = 1;
    ASSERT_EQ(m_renderer->CreateDeviceObject(buffer), c.made != Made::Refused);
    if (c.made == Made::Refused)
    {
        EXPECT_EQ(buffer->m_deviceObject, nullptr);
        return;
    }
    // m_deviceObject is an untyped pointer, so it is first turned back into the interface it was
    // stored as. Later casts go down from there, which lets the compiler adjust the address where
    // a class has several bases.
    auto* object = static_cast<IUnknown*>(buffer->m_deviceObject);
    switch (c.made)
    {
    case Made::VertexBuffer:
    case Made::IndexBuffer:
    {
        // Vertex and index buffers share this base, so their usage, pool and length are checked in
        // one place and just the index format needs its own cast.
        auto* resource = static_cast<CBufferResource*>(static_cast<CResource*>(object));
        EXPECT_EQ(resource->Usage(), c.d3dUsage);
        EXPECT_EQ(resource->Pool(), c.pool);
        EXPECT_EQ(resource->Length(), 64u);
        if (c.made == Made::IndexBuffer)
        {
            EXPECT_EQ(static_cast<IDirect3DIndexBuffer9*>(object)->Format(), c.d3dFormat);
        }
        break;
    }
    case Made::Surface:
    {
        const D3DSURFACE_DESC& desc = static_cast<IDirect3DSurface9*>(object)->Desc();
        EXPECT_EQ(desc.Pool, c.pool);
        EXPECT_EQ(desc.Format, c.d3dFormat);
        break;
    }
    default:
    {
        auto* texture = static_cast<IDirect3DBaseTexture9*>(object);
        EXPECT_EQ(texture->Usage(), c.d3dUsage);
        EXPECT_EQ(texture->Pool(), c.pool);
        EXPECT_EQ(texture->Format(), c.d3dFormat);
        const D3DRESOURCETYPE type = c.made == Made::Cube     ? D3DRTYPE_CUBETEXTURE
                                     : c.made == Made::Volume ? D3DRTYPE_VOLUMETEXTURE
                                                              : D3DRTYPE_TEXTURE;
        EXPECT_EQ(texture->Type(), type);
        // Image 0, 0 is the top level of the first face, whose size must match the buffer's width
        // and height set above.
        const CImage& top = texture->Image(0, 0);
        EXPECT_EQ(top.width, 16u);
        EXPECT_EQ(top.height, c.made == Made::Cube ? 16u : 8u);  // a cube's edge is the width
        if (c.made == Made::Volume)
        {
            EXPECT_EQ(top.depth, 4u);
        }
        break;
    }
    }
    // A target is ready as soon as it exists. Other objects are merely created and still wait for
    // their contents.
    EXPECT_EQ(buffer->m_state, c.dynamic == 2 ? BufferReference::STATE_READY : BufferReference::STATE_CREATED);
    const auto& list = m_renderer->GetDefaultPoolBuffers();
    EXPECT_EQ(std::find(list.begin(), list.end(), buffer) != list.end(), c.defaultPoolList);
    // For the DXL5 row this differs from the format checked above: the object says DXT5, the
    // layout still DXL5.
    EXPECT_EQ(BufferFormatCode(buffer), c.format);  // the layout keeps its code ('DXL' included)
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Renderer, DeviceObjects, testing::ValuesIn(OBJECT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererResources, SystemMemoryBlocksComeFromChunksOfTheirOwn)
{
    // The largest block that fits: together with its header it fills a chunk completely. The 64
    // bytes requested afterwards therefore need a second chunk.
    constexpr std::uint32_t LARGEST = BufferChunkAllocator::SYSTEM_MEMORY_CHUNK - Renderer::SYSTEM_MEMORY_HEADER;
    BufferReference* tooLarge = m_resources->MakeBuffer(BufferReference::USAGE_PARAMETERS, nullptr, 524337, 0);
    EXPECT_FALSE(m_renderer->CreateDeviceObject(tooLarge));
    BufferReference* whole = m_resources->MakeBuffer(BufferReference::USAGE_PARAMETERS, nullptr, LARGEST, 0);
    ASSERT_TRUE(m_renderer->CreateDeviceObject(whole));
    EXPECT_EQ(m_renderer->GetSystemChunksInUse(), 1);

    BufferReference* first = m_resources->MakeBuffer(BufferReference::USAGE_PARAMETERS, nullptr, 64, 0);
    ASSERT_TRUE(m_renderer->CreateDeviceObject(first));
    EXPECT_EQ(m_renderer->GetSystemChunksInUse(), 2);
    // System memory blocks are not device resources and survive a reset, so they must stay off
    // this list.
    EXPECT_TRUE(m_renderer->GetDefaultPoolBuffers().Count() == 0);
    // The full chunk is no longer current but lives until its block goes.
    EXPECT_TRUE(m_renderer->ReleaseDeviceObject(whole));
    EXPECT_EQ(whole->m_state, Renderer::STATE_RELEASED);
    // The first chunk goes with its one block, and the second stays because the 64-byte block
    // still lives there.
    EXPECT_EQ(m_renderer->GetSystemChunksInUse(), 1);

    LockedBuffer locked;
    ASSERT_TRUE(m_renderer->LockBuffer(first, 16, 0, 0, nullptr, false, false, &locked));
    // m_deviceObject points at the block's header and the data follow it. The lock offset of 16
    // counts from the start of the data, not from the header.
    EXPECT_EQ(locked.data, static_cast<std::uint8_t*>(first->m_deviceObject) + Renderer::SYSTEM_MEMORY_HEADER + 16);
    EXPECT_TRUE(m_renderer->ReleaseDeviceObject(first));
    EXPECT_EQ(m_renderer->GetSystemChunksInUse(), 0);
}

// The steps build on each other: every one starts from the bytes and the state its predecessor
// left. The test does not create the device object itself; the first update has to bring it about.
TEST_F(RendererResources, BufferUpdatesSetTheStateByTheReadyFlagAndStayInsideTheBuffer)
{
    BufferReference* buffer = m_resources->MakeBuffer(VERTEX, OneElementLayout(FORMAT_FLOAT3), 48, 1);
    struct Step
    {
        std::int32_t size;
        std::int32_t offset;
        bool ready;
        bool applied;
        std::uint32_t state;
    };
    // A size of 0 stands for the whole buffer. With 48 bytes, 44 + 8 = 52 passes the end and is
    // refused, while 36 + 12 = 48 just fits.
    const Step steps[] = {
        {8, 16, false, true, BufferReference::STATE_UPDATED},   // part, not ready
        {0, 0, true, true, Renderer::STATE_UPDATED_READY},     // whole, ready
        {8, 44, true, false, Renderer::STATE_UPDATED_READY},   // past the end: refused, state kept
        {8, -4, false, false, Renderer::STATE_UPDATED_READY},  // negative offset
        {12, 36, false, true, BufferReference::STATE_UPDATED}, // up to the end, whole or not: 0x800
    };
    // A mirror of what the buffer should hold, changed only by accepted steps. At the end bytes 0
    // to 35 hold 2 from the whole update and bytes 36 to 47 hold 5 from the last one.
    std::vector<std::uint8_t> expected(48, 0);
    std::uint8_t fill = 1;
    for (const Step& step : steps)
    {
        BufferUpdate* update = AllocBufferUpdate(buffer, step.size, step.offset, 0, 0);
        ASSERT_NE(update, nullptr);
        std::memset(update->data, fill, static_cast<std::size_t>(update->size));
        // An accepted record belongs to the renderer from here on, so the test must not touch or
        // free it. The fill value is printed as an int because a byte would appear as a character.
        EXPECT_EQ(m_renderer->ApplyBufferUpdate(update, step.ready), step.applied) << int(fill);
        if (step.applied)
            std::memset(expected.data() + step.offset, fill, static_cast<std::size_t>(step.size == 0 ? 48 : step.size));
        else
            FreeBufferUpdate(update);  // a refused record stays the caller's
        EXPECT_EQ(buffer->m_state, step.state) << int(fill);
        // Raised after refused steps too, so a refused update that wrote anyway would leave a
        // value found nowhere in the mirror.
        ++fill;
    }
    BufferUpdate* back = AllocBufferUpdate(buffer, 0, 0, 0, 0);
    ASSERT_TRUE(m_renderer->ReadBackBuffer(back));
    EXPECT_EQ(std::vector<std::uint8_t>(back->data, back->data + 48), expected);
    FreeBufferUpdate(back);
}

TEST_F(RendererResources, TextureUpdatesCopyWholeLevelsOrRegionsAndRefuseWhatPassesTheLevel)
{
    // A whole DXT5 level: rows of 4x4 blocks of 16 bytes, the pitch equal to the packed row.
    Texture* dxt = m_resources->MakeTexture(DXT5, 16, 8, BufferReference::USAGE_TEXTURE_2D, 0);
    BufferUpdate* whole = AllocBufferUpdate(dxt->m_buffer, 0, 0, 0, 0);
    // 16 by 8 texels are 4 by 2 blocks, and 8 blocks of 16 bytes give 128.
    ASSERT_EQ(whole->size, 128);
    std::iota(whole->data, whole->data + 128, std::uint8_t(0));
    ASSERT_TRUE(m_renderer->ApplyBufferUpdate(whole, true));
    EXPECT_EQ(dxt->m_buffer->m_state, Renderer::STATE_UPDATED_READY);
    const CImage& level = static_cast<IDirect3DTexture9*>(static_cast<IUnknown*>(dxt->m_buffer->m_deviceObject))
                              ->Image(0, 0);
    // Four blocks of 16 bytes per row. The flat comparison below is valid only because there is no
    // padding between the rows.
    ASSERT_EQ(level.rowPitch, 64u);
    for (std::size_t i = 0; i < 128; ++i)
        ASSERT_EQ(level.bytes[i], std::uint8_t(i));

    // A region of an A8R8G8B8 texture lands at its texels; without the ready flag the state is 0x800.
    Texture* colour = m_resources->MakeTexture(21, 8, 8, BufferReference::USAGE_TEXTURE_2D, 0);
    // Four by two texels of 4 bytes: the payload covers the region alone and is packed without
    // gaps.
    BufferUpdate* part = AllocBufferUpdate(colour->m_buffer, 4 * 2 * 4, 0, 0, 0);
    part->region.x = 2;
    part->region.y = 3;
    part->region.width = 4;
    part->region.height = 2;
    // Every texel holds its own index in the payload, so the one at x, y must read (y - 3) * 4 +
    // (x - 2). For 5, 4 that is 4 + 3 = 7.
    for (std::uint32_t i = 0; i < 8; ++i)
        std::memcpy(part->data + i * 4, &i, 4);
    ASSERT_TRUE(m_renderer->ApplyBufferUpdate(part, true));
    EXPECT_EQ(colour->m_buffer->m_state, Renderer::STATE_UPDATED_READY);
    const CImage& texels =
        static_cast<IDirect3DTexture9*>(static_cast<IUnknown*>(colour->m_buffer->m_deviceObject))->Image(0, 0);
    // Steps from row to row by the level's own pitch, which need not equal the packed width.
    auto texel = [&](std::uint32_t x, std::uint32_t y) {
        std::uint32_t value = 0;
        std::memcpy(&value, texels.bytes.data() + y * texels.rowPitch + x * 4, 4);
        return value;
    };
    EXPECT_EQ(texel(2, 3), 0u);
    EXPECT_EQ(texel(5, 3), 3u);
    EXPECT_EQ(texel(2, 4), 4u);
    EXPECT_EQ(texel(5, 4), 7u);

    // The same region once more, without the ready flag. Its contents are not filled in because
    // just the state is checked afterwards.
    BufferUpdate* again = AllocBufferUpdate(colour->m_buffer, 4 * 2 * 4, 0, 0, 0);
    again->region = TextureRegion{2, 3, 0, 4, 2, 0, 0};
    ASSERT_TRUE(m_renderer->ApplyBufferUpdate(again, false));
    EXPECT_EQ(colour->m_buffer->m_state, BufferReference::STATE_UPDATED);

    struct Refused
    {
        TextureRegion region;
        std::int32_t size;
        std::uint16_t level;
    };
    // On the 8 by 8 level, 6 + 4 = 10 and 7 + 2 = 9 pass the edges, and 4 * 4 texels need 64
    // bytes, not 32. An empty region means the whole level, whose 256 bytes are less than 260.
    // Level 1 is 4 by 4, too small for an 8 by 8 region.
    for (const Refused& refused : {Refused{{6, 0, 0, 4, 2, 0, 0}, 32, 0},  // past the right edge
                                   Refused{{0, 7, 0, 2, 2, 0, 0}, 16, 0},  // past the bottom
                                   Refused{{0, 0, 0, 4, 4, 0, 0}, 32, 0},  // payload shorter than the region
                                   Refused{{0, 0, 0, 0, 0, 0, 0}, 260, 0}, // more than the whole level
                                   Refused{{0, 0, 0, 8, 8, 0, 0}, 256, 1}}) // the region of level 0 in level 1
    {
        BufferUpdate* update = AllocBufferUpdate(colour->m_buffer, refused.size, 0, refused.level, 0);
        update->region = refused.region;
        EXPECT_FALSE(m_renderer->ApplyBufferUpdate(update, true));
        // The state left by the last accepted update must survive the refusal.
        EXPECT_EQ(colour->m_buffer->m_state, BufferReference::STATE_UPDATED);
        FreeBufferUpdate(update);
    }
}

TEST_F(RendererResources, ReadBacksWithoutObjectZeroAndTargetsGoThroughTheDevice)
{
    BufferReference* empty = m_resources->MakeBuffer(VERTEX, OneElementLayout(FORMAT_FLOAT3), 24, 0);
    BufferUpdate* record = AllocBufferUpdate(empty, 0, 0, 0, 0);
    // A visible pattern, so that the zeros checked below must come from the failed read-back
    // itself.
    std::memset(record->data, 0xCD, 24);
    EXPECT_FALSE(m_renderer->ReadBackBuffer(record));
    EXPECT_EQ(std::vector<std::uint8_t>(record->data, record->data + 24), std::vector<std::uint8_t>(24, 0));
    FreeBufferUpdate(record);

    Texture* target = m_resources->MakeTarget(21, 8, 4);
    m_renderer->AddRenderTarget(target, false, false, false);
    m_renderer->Clear(D3DCOLOR_ARGB(255, 10, 20, 30), 1.0f, true, false);
    // Counted first because setting up the target may have logged such calls already; the
    // read-back must add exactly one of each.
    const unsigned stretches = CallLog().Count("StretchRect");
    const unsigned copies = CallLog().Count("GetRenderTargetData");
    BufferUpdate* pixels = AllocBufferUpdate(target->m_buffer, 0, 0, 0, 0);
    pixels->region = TextureRegion{1, 1, 0, 2, 2, 0, 0};
    ASSERT_TRUE(m_renderer->ReadBackBuffer(pixels));
    // GetRenderTargetData copies a whole surface to one of equal size in system memory. A region
    // is therefore first stretched into a surface of its own size and read from there.
    EXPECT_EQ(CallLog().Count("StretchRect"), stretches + 1);
    EXPECT_EQ(CallLog().Count("GetRenderTargetData"), copies + 1);
    std::uint32_t texel = 0;
    // The 2 by 2 region comes back packed in 16 bytes, so offset 12 is its last texel. The target
    // has one colour throughout, hence the position inside it is not tested.
    std::memcpy(&texel, pixels->data + 12, 4);
    EXPECT_EQ(texel, D3DCOLOR_ARGB(255, 10, 20, 30));
    FreeBufferUpdate(pixels);
}

TEST_F(RendererResources, ModeSwitchesReleaseDefaultPoolObjectsAndKeepTargetsBits)
{
    // The two buffers differ in the dynamic value alone: 1 puts the first in the default pool,
    // which a reset empties, and 0 puts the second in the managed pool, which outlives it.
    BufferReference* dynamic = m_resources->MakeBuffer(VERTEX, OneElementLayout(FORMAT_FLOAT3), 24, 1);
    BufferReference* managed = m_resources->MakeBuffer(VERTEX, OneElementLayout(FORMAT_FLOAT3), 24, 0);
    ASSERT_TRUE(m_renderer->CreateDeviceObject(dynamic));
    ASSERT_TRUE(m_renderer->CreateDeviceObject(managed));
    Texture* target = m_resources->MakeTarget(21, 8, 8);
    m_renderer->AddRenderTarget(target, true, true, false);
    ASSERT_NE(target->m_buffer->m_deviceObject, nullptr);
    ASSERT_NE(m_renderer->GetRenderTargets()[0].depth, nullptr);
    // Otherwise the query might be finished and the check for a pending one before the switch
    // would not hold.
    EditNullScript([](NullScript& script) { script.queryPendingPolls = 5; });  // the frame's query stays pending
    ASSERT_TRUE(m_renderer->PresentAndBeginScene(0.02f, 0.02f));
    m_renderer->EndFrame();
    ASSERT_NE(m_renderer->EventQueries()[0], nullptr);
    const unsigned resets = CallLog().Count("Reset");

    testing::internal::CaptureStderr();
    // Zero for width and height keeps the present size, as the log line and the back buffer width
    // confirm.
    EXPECT_TRUE(m_renderer->SwitchDeviceMode(0, 0, 2, 2));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("switch device from 640 x 360 0Hz in windowed mode to 640 x 360 0Hz in windowed mode\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(CallLog().Count("Reset"), resets + 1);
    EXPECT_EQ(m_renderer->GetResetCount(), 1);
    EXPECT_EQ(Device().PresentParameters().BackBufferWidth, 640u);
    EXPECT_EQ(dynamic->m_deviceObject, nullptr);
    EXPECT_EQ(dynamic->m_state, Renderer::STATE_RELEASED);
    EXPECT_NE(managed->m_deviceObject, nullptr);
    EXPECT_EQ(target->m_buffer->m_deviceObject, nullptr);
    // The target loses its object but not its ready state, whereas the dynamic buffer above
    // becomes STATE_RELEASED. This lets the target be bound again later without an update in
    // between.
    EXPECT_EQ(target->m_buffer->m_state, BufferReference::STATE_READY);
    EXPECT_EQ(m_renderer->GetRenderTargets()[0].depth, nullptr);
    EXPECT_EQ(m_renderer->GetDefaultPoolBuffers().Count(), 0u);
    for (IDirect3DQuery9* query : m_renderer->EventQueries())
        EXPECT_EQ(query, nullptr);

    // Made again at the next use.
    EXPECT_TRUE(m_renderer->SetRenderTarget(target, 0, false, false));
    EXPECT_NE(target->m_buffer->m_deviceObject, nullptr);

    EditNullScript([](NullScript& script) { script.reset = D3DERR_INVALIDCALL; });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_renderer->SwitchDeviceMode(800, 600, 2, 1));
    testing::internal::GetCapturedStderr();
    // A failed reset is counted as well, and the new presentation interval stays in the present
    // parameters although the switch reported failure.
    EXPECT_EQ(m_renderer->GetResetCount(), 2);
    EXPECT_EQ(m_renderer->GetPresentParameters().PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
}

TEST_F(RendererResources, IndexArraysAndBuffersFromThePool)
{
    // The arguments are start, count and step: 5, 5 + 3, 5 + 6, 5 + 9. The result is compared
    // before the next call and is not freed here.
    const std::uint32_t* values = m_renderer->FillIndexArray(5, 4, 3);
    EXPECT_EQ(std::vector<std::uint32_t>(values, values + 4), (std::vector<std::uint32_t>{5, 8, 11, 14}));
    values = m_renderer->FillIndexArray(0, 2, 1);
    EXPECT_EQ(std::vector<std::uint32_t>(values, values + 2), (std::vector<std::uint32_t>{0, 1}));

    const std::int32_t before = BufferReferencesInUse();
    BufferReference* buffer = m_renderer->NewBuffer(32, VERTEX, nullptr);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_state, BufferReference::STATE_CREATED);
    EXPECT_EQ(buffer->m_dynamic, 0);
    EXPECT_EQ(buffer->m_byteSize, 32u);
    // The buffer comes from the pool without a reference, so one is added first; the Release then
    // drops the count to zero.
    buffer->AddRef();
    buffer->Release();  // the last reference destroys it through the device
    EXPECT_EQ(BufferReferencesInUse(), before);
}
}

namespace
{
TEST_F(RendererResources, TexturesAreSavedAsDdsFilesOnceTheyHaveAnObject)
{
    TestSupport::TempFolder folder;
    Texture* texture = m_resources->MakeTexture(21, 8, 4, BufferReference::USAGE_TEXTURE_2D, 0);
    // The refused save writes to stderr, and capturing it keeps the test output readable.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_renderer->SaveTextureToFile(texture, (folder / "none.dds").c_str()));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(m_renderer->CreateDeviceObject(texture->m_buffer));
    ASSERT_TRUE(m_renderer->SaveTextureToFile(texture, (folder / "dump.dds").c_str()));
    const std::string bytes = TestSupport::TempFolder::ReadFile(folder / "dump.dds");
    EXPECT_EQ(bytes.substr(0, 4), "DDS ");
    // A DDS file starts with 4 bytes of magic and a header of 124, together 128. After that come 8
    // * 4 texels of 4 bytes, another 128, so one level is written without padding.
    EXPECT_EQ(bytes.size(), 128u + 8 * 4 * 4);
}
}
