// The renderer's draw paths on the null device: sorted draw lists drawn instanced and batched, and parameter
// commits with and without changes.
#include "BenchRenderer.h"
#include "Platform/D3D9/D3DX9Effect.h"
#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Device/DrawItem.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Device/SortKey.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace QelRenderer;
using namespace D3D9;
using Bench::BenchRenderer;

// Both techniques run the same shaders, so the instanced and batched paths differ only in how they
// are drawn. The semantics WORLD, VIEWPROJECTION and TINT are the names under which DrawScene
// declares the material's parameters, and the two must agree. Offset is marked as instance data
// and is not declared by the material.
constexpr const char* EFFECT = R"(
float4 Offset : INSTANCEOFFSET < bool InstanceData = true; >;
float4x4 WORLD : WORLD;
float4x4 VIEWPROJECTION : VIEWPROJECTION;
float4 Tint : TINT;
vertexshader VS { in vec3 POSITION0;
  void main() { gl_Position = vec4(POSITION0, 1.0) * WORLD * VIEWPROJECTION + Offset + Tint; } }
pixelshader PS { out vec4 colour; void main() { colour = vec4(1.0); } }
technique Default { pass P { VertexShader = VS; PixelShader = PS; } }
technique Instanced { pass P { VertexShader = VS; PixelShader = PS; } }
)";

// Makes a one-element layout without stating its size; Stream asks the result for it through
// GetSize().
InputLayout* Registered(const InputElementDesc& element)
{
    return FindOrCreateLayout(&element, 1, InputLayout::UNKNOWN_SIZE);
}

// A null renderer in a scene with the fixture effect, a quad's streams and a material of two matrices and a
// tint; everything made is released with it.
class DrawScene
{
public:
    // Builds the scene step by step and returns at the first failed check. That leaves m_ready
    // false and the later pointers null, so callers must ask Ready() before they use anything
    // else. The device scene opened here stays open until the destructor.
    DrawScene() : m_renderer(false)
    {
        if (!m_renderer.Ready() || m_renderer.Get().GetDevice()->BeginScene() != D3D_OK)
            return;
        Renderer& renderer = m_renderer.Get();
        CookedEffect cooked{{}, "bench.fx", EFFECT};
        std::vector<std::uint8_t> bytes;
        std::string error;
        ID3DXEffect* created = nullptr;
        if (!WriteCookedEffect(cooked, bytes, error) ||
            D3DXCreateEffect(renderer.GetDevice(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr,
                             D3DXFX_NOT_CLONEABLE, nullptr, &created, nullptr) != D3D_OK)
            return;
        m_effect = m_bucket.GetEffect("bench", nullptr, true);
        if (!m_effect->Setup(&renderer, created))
            return;
        // Four vertices and six indices: a quad as two triangles.
        m_vertices = Stream(BufferReference::USAGE_VERTEX, InputElementDesc::Make("POSITION", 10115), 4);
        m_indices = Stream(BufferReference::USAGE_INDEX, InputElementDesc::Make("INDICE", 10111), 6);
        m_material = NewMaterial();
        // Holds the scene's own reference, given back in the destructor.
        m_material->AddRef();
        const InputElementDesc elements[] = {InputElementDesc::Make("WORLD", 20002),
                                             InputElementDesc::Make("VIEWPROJECTION", 20002),
                                             InputElementDesc::Make("TINT", 116)};
        m_ready = m_material->DeclareParameters(elements, 3);
    }

    // The order matters: each draw's parameter blocks go first, then its buffers go back to the
    // bucket, then the bucket releases what it holds, and the streams are released last. All of it
    // happens while the renderer is alive, as members are destroyed only after this body.
    ~DrawScene()
    {
        for (DrawGeometry& draw : m_draws)
        {
            Renderer::DeleteParameterBlocks(draw.GetProperty().BlockMap());
            draw.GetProperty().ReleaseBuffers(m_bucket);
        }
        if (m_material != nullptr)
            m_material->Release();
        // Without a renderer there is no device scene to end, and no streams were made.
        if (m_renderer.Ready())
        {
            m_renderer.Get().GetDevice()->EndScene();
            m_bucket.ReleaseAll(&m_renderer.Get());
            for (BufferReference* buffer : m_buffers)
                buffer->Release();
        }
    }

    bool Ready() const { return m_ready; }
    Renderer& Get() { return m_renderer.Get(); }
    Material& GetMaterial() { return *m_material; }
    EffectCompiler& GetEffect() { return *m_effect; }
    // Dereferences the log unchecked, which relies on the renderer having been made on the null
    // backend.
    NullCallLog& CallLog() { return *GetNullCallLog(m_renderer.Get().GetDevice()); }

    // A geometry of the quad's streams (a distinct object each time).
    Geometry* NewGeometry()
    {
        BufferReference* streams[2] = {m_vertices, m_indices};
        // Kept in a deque, whose emplace_back leaves earlier elements where they are, so the
        // returned pointer lasts as long as the scene.
        Geometry& geometry = m_geometries.emplace_back();
        geometry.Init(GeometryDesc::IndexedTriangles(streams));
        return &geometry;
    }
    // A draw geometry whose Property carries the material, its buffers made.
    DrawGeometry* NewDraw(Geometry* geometry)
    {
        DrawGeometry& draw = m_draws.emplace_back();
        draw.Construct(geometry, m_effect, nullptr, 0, 2);
        draw.GetProperty().AttachModifier(m_material);
        // A failure here turns Ready() false although a pointer is still returned, so callers have
        // to check Ready() again after making draws.
        if (!draw.GetProperty().BuildParameterBuffers(m_bucket))
            m_ready = false;
        return &draw;
    }
    // One more item of the draw in geometry group g.
    void AddItem(DrawGeometry* draw, std::uint32_t g)
    {
        // The item points at this node, so nodes need stable addresses too. All items share the
        // one m_link.
        m_nodes.emplace_back().drawGeometry = draw;
        // Only the group varies in the key, so items of one group have equal keys. Nothing here
        // sorts the list: add groups in rising order and keep each group's items together.
        m_items.push_back(DrawItem{SortKey::Make(m_effect->GetKey(), 0, g, 0, 0), &m_link, 0, &m_nodes.back()});
    }
    const std::vector<DrawItem>& Items() const { return m_items; }

private:
    // Makes a buffer of count elements of the layout and keeps a reference in m_buffers for the
    // destructor to release. It is marked ready without any contents being written.
    BufferReference* Stream(std::uint32_t usage, const InputElementDesc& element, std::uint32_t count)
    {
        InputLayout* layout = Registered(element);
        BufferReference* buffer = m_renderer.Get().NewBuffer(layout->GetSize() * count, usage, layout);
        buffer->AddRef();
        m_buffers.push_back(buffer);
        if (!m_renderer.Get().CreateDeviceObject(buffer))
            m_ready = false;
        buffer->MarkReady();
        return buffer;
    }

    // Declared first so that it is destroyed last, after the bucket, geometries and draws that
    // were made with it.
    BenchRenderer m_renderer;
    Bucket m_bucket{nullptr, "DrawPathsBench", 0};
    EffectCompiler* m_effect = nullptr;
    Material* m_material = nullptr;
    BufferReference* m_vertices = nullptr;
    BufferReference* m_indices = nullptr;
    std::vector<BufferReference*> m_buffers;
    std::deque<Geometry> m_geometries;
    std::deque<DrawGeometry> m_draws;
    std::deque<Node> m_nodes;
    std::vector<DrawItem> m_items;
    LinkTransform m_link;
    bool m_ready = false;
};

// 10,000 items in geometry groups of the argument's size, each group one draw geometry: groups of 5 are drawn as
// 2,000 instanced draws, groups of 1 (10,000 distinct geometries) as one batch.
void BM_DrawRenderList(benchmark::State& state)
{
    // 5 gives 2,000 groups and 1 gives 10,000, both 10,000 items. A size that does not divide
    // 10,000 gives fewer: 3 makes 3,333 groups and 9,999 items, which is why the item count below
    // comes from the list.
    const std::uint32_t perGroup = static_cast<std::uint32_t>(state.range(0));
    DrawScene scene;
    for (std::uint32_t group = 0; group < 10000 / perGroup && scene.Ready(); ++group)
    {
        DrawGeometry* draw = scene.NewDraw(scene.NewGeometry());
        for (std::uint32_t i = 0; i < perGroup; ++i)
            scene.AddItem(draw, group);
    }
    // Checked after the loop as well as in it, because NewDraw can make the scene unready.
    if (!scene.Ready())
    {
        state.SkipWithError("no null device or scene");
        return;
    }
    const std::vector<DrawItem>& items = scene.Items();
    for (auto _ : state)
    {
        scene.Get().DrawRenderList(items.data(), 0, items.size(), nullptr);
        // Clearing 10,000 items' worth of records would distort the result, so it is kept out of
        // the timed part.
        state.PauseTiming();
        scene.CallLog().Clear();  // the null device's log would grow without bound
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(items.size()));
}
BENCHMARK(BM_DrawRenderList)->Arg(5)->Arg(1)->ArgName("perGroup")->Unit(benchmark::kMillisecond);

// One Property's commit with blocks: arg 0 unchanged (the recorded blocks come back), 1 with the material's tint
// changed before every commit (its buffer rewritten and its block recorded again).
void BM_CommitParameters(benchmark::State& state)
{
    DrawScene scene;
    // Null when the scene failed; the test below stops at Ready() before draw is dereferenced.
    DrawGeometry* draw = scene.Ready() ? scene.NewDraw(scene.NewGeometry()) : nullptr;
    // The technique must be selected before parameters are committed to the effect. This first
    // commit is untimed and records the blocks, so the unchanged case measures only their reuse.
    if (!scene.Ready() || !scene.GetEffect().SelectTechnique(EffectCompiler::KIND_DEFAULT) ||
        !scene.Get().CommitParameters(draw->GetProperty(), scene.GetEffect(), true))
    {
        state.SkipWithError("no null device or scene");
        return;
    }
    const bool changed = state.range(0) != 0;
    float tint[4] = {0.0f, 0.5f, 0.5f, 1.0f};
    std::int64_t commits = 0;
    for (auto _ : state)
    {
        if (changed)
        {
            // The tint moves on by one each time, 0 to 1 to 2, so the material is given a new
            // value instead of a repeat.
            tint[0] += 1.0f;
            scene.GetMaterial().SetParameter("TINT", tint, 1, 0);
        }
        benchmark::DoNotOptimize(scene.Get().CommitParameters(draw->GetProperty(), scene.GetEffect(), true));
        // One commit is short next to the cost of pausing the timer, so the log is emptied only
        // once in 4096 commits.
        if (++commits % 4096 == 0)
        {
            state.PauseTiming();
            scene.CallLog().Clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommitParameters)->Arg(0)->Arg(1)->ArgName("changed");
}
