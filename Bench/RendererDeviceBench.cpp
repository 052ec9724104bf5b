/*
 * Times two kinds of renderer work: finding the vertex declaration for three vertex streams, with
 * layouts met before or with one new layout a call, and applying a 1 MiB buffer update. Every
 * benchmark makes its own BenchRenderer and skips with an error when that is not ready. Layouts
 * outlive the buffers that point at them, so streams and buffers sit in an inner scope and are
 * released before ClearLayouts runs.
 */
#include "BenchRenderer.h"
#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace QelRenderer;
using Bench::BenchRenderer;

// The vector may be a temporary, as in ThreeStreams, so the pointer passed on is good only during
// the call. Callers do not release the result; ClearLayouts ends its life.
InputLayout* Registered(const std::vector<InputElementDesc>& elements)
{
    return FindOrCreateLayout(elements.data(), static_cast<std::uint32_t>(elements.size()), InputLayout::UNKNOWN_SIZE);
}

// Three vertex streams (position, normal and tangent frame, two texture coordinates) as a skinned prop has.
struct ThreeStreams
{
    explicit ThreeStreams(Renderer& renderer)
    {
        InputLayout* layouts[] = {
            Registered({InputElementDesc::Make("POSITION", FORMAT_FLOAT3)}),
            Registered({InputElementDesc::Make("NORMAL", FORMAT_FLOAT3), InputElementDesc::Make("TANGENT", FORMAT_FLOAT3),
                        InputElementDesc::Make("BINORMAL", FORMAT_FLOAT3)}),
            Registered({InputElementDesc::Make("TEXCOORD", 115, 2)})};
        for (int i = 0; i < 3; ++i)
        {
            // The buffers are never filled, since the declaration benchmarks only hand them to
            // GetVertexDeclaration. The reference taken on the next line is the one the destructor
            // gives back.
            streams[i] = renderer.NewBuffer(1024, BufferReference::USAGE_VERTEX, layouts[i]);
            streams[i]->AddRef();
        }
    }
    ~ThreeStreams()
    {
        for (BufferReference* stream : streams)
            stream->Release();
    }
    BufferReference* streams[3];
};

void BM_GetVertexDeclarationKnown(benchmark::State& state)
{
    BenchRenderer renderer(false);
    if (!renderer.Ready())
    {
        state.SkipWithError("no null device");
        return;
    }
    {
        ThreeStreams geometry(renderer.Get());
        // One untimed call first, so that the loop measures only lookups of a combination already
        // met.
        benchmark::DoNotOptimize(renderer.Get().GetVertexDeclaration(geometry.streams, nullptr));
        for (auto _ : state)
            benchmark::DoNotOptimize(renderer.Get().GetVertexDeclaration(geometry.streams, nullptr));
        state.SetItemsProcessed(state.iterations());
    }
    ClearLayouts();
}
BENCHMARK(BM_GetVertexDeclarationKnown);

// Each call meets a third-stream layout the cache has not seen: a new node and a new declaration.
void BM_GetVertexDeclarationNew(benchmark::State& state)
{
    BenchRenderer renderer(false);
    if (!renderer.Ready())
    {
        state.SkipWithError("no null device");
        return;
    }
    // Declared outside the inner scope because the third stream still points at the last of these
    // layouts until the streams are released.
    std::vector<InputLayout*> fresh;
    {
        ThreeStreams geometry(renderer.Get());
        const InputElementDesc coordinates = InputElementDesc::Make("TEXCOORD", 115, 2);
        for (auto _ : state)
        {
            state.PauseTiming();
            // The element is the same each time and only the layout object differs, which is
            // enough for a miss because the cache is keyed by the layout itself. Creation and the
            // vector's growth stay outside the timing.
            fresh.push_back(CreateLayout(&coordinates, 1, InputLayout::UNKNOWN_SIZE, true));
            geometry.streams[2]->m_layout = fresh.back();
            state.ResumeTiming();
            benchmark::DoNotOptimize(renderer.Get().GetVertexDeclaration(geometry.streams, nullptr));
        }
        state.SetItemsProcessed(state.iterations());
        renderer.Get().Release();  // the cache goes before the layouts that key it
    }
    for (InputLayout* layout : fresh)
        ReleaseLayout(layout);
    ClearLayouts();
}
BENCHMARK(BM_GetVertexDeclarationNew);

// One 1 MiB update of a dynamic vertex buffer per call: the record's allocation, the copy into the locked
// buffer (uploaded at unlock on gl) and the record's release.
void BM_ApplyBufferUpdate1MiB(benchmark::State& state)
{
    constexpr std::int32_t SIZE = 1 << 20;
    BenchRenderer renderer(state.range(0) != 0);
    if (!renderer.Ready())
    {
        state.SkipWithError(state.range(0) != 0 ? "no gl device" : "no null device");
        return;
    }
    {
        const InputElementDesc element = InputElementDesc::Make("POSITION", 116);
        BufferReference* buffer = renderer.Get().NewBuffer(SIZE, BufferReference::USAGE_VERTEX, Registered({element}));
        buffer->AddRef();
        buffer->m_dynamic = 1;
        for (auto _ : state)
        {
            // The record's data must span the whole buffer, as the next line writes all 1,048,576
            // bytes of SIZE into it.
            BufferUpdate* update = AllocBufferUpdate(buffer, 0, 0, 0, 0);
            std::memset(update->data, 0x5A, SIZE);
            // An applied update is not freed here, because its release is part of the call; a
            // refused one still belongs to the loop, which frees it before stopping.
            if (!renderer.Get().ApplyBufferUpdate(update, true))
            {
                FreeBufferUpdate(update);
                state.SkipWithError("update refused");
                break;
            }
        }
        state.SetItemsProcessed(state.iterations());
        state.SetBytesProcessed(state.iterations() * std::int64_t(SIZE));
        buffer->Release();
    }
    ClearLayouts();
}
BENCHMARK(BM_ApplyBufferUpdate1MiB)->Arg(0)->Arg(1)->ArgName("gl");
}
