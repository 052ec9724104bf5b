// A screen of 300 widgets cloned from the demo look, drawn every frame through a render thread on the null device:
// 8 nine-part panels, each with 15 buttons and 15 word-wrapped labels, and a list box of 50 items, under one
// group. Per frame with nothing changed, with every label's text changed (buttons and list items included), and
// with the screen's root moved; beside them the renderer's floor (as many prebuilt draw geometries as the screen
// draws, posted with PostRenderImmediate alone) and the eager baseline (every early updater and every sub-object
// of the screen marked dirty each frame; the late updaters are left alone, since for the pointer test and the
// auto-repeat the flag means running).
//
// Time is the frame's wall time (the poster runs at most two frames ahead of the render thread, so the slower of
// the two sets it); CPU is the main thread's. Counters: "draws" are the device's draws in a frame, "objects" the
// screen's objects with the widgets' automatic parts, "items" are the work items a frame hands the render thread
// beyond an empty frame's, "bytes" the heap bytes the main thread allocates while it posts them (the work items and
// the upload records they carry; the GUI's own allocations in that time would count too), "screen_bytes" the
// process's heap growth from building the screen and drawing it until its buffers are on the device,
// "widget_bytes" the heap the screen's GUI objects hold per widget (what the main thread allocates and keeps while
// it builds the screen, before any frame draws it, over the 300 widgets) and "base_obj_bytes" sizeof(BaseObj).
//
// The heap counts come from replacing the global operator new and wrapping aligned_alloc (CMakeLists.txt) for this
// executable; they count only on a thread that switched counting on, so the other benchmarks are not measured.
#include "libs/QelGui/DemoGuiData.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

#include "Platform/D3D9/NullBackend.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Look.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Draw/DrawBuffer.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/SubObjects/SubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Updaters/ObjUpdater.h"
#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Device/RendererSettings.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

namespace
{
thread_local bool t_counting = false;
thread_local std::size_t t_bytes = 0;
thread_local std::size_t t_freedBytes = 0;

void CountBlock(void* block)
{
    if (t_counting && block != nullptr)
        t_bytes += ::malloc_usable_size(block);
}

void FreeCounted(void* block)
{
    if (t_counting && block != nullptr)
        t_freedBytes += ::malloc_usable_size(block);
    std::free(block);
}

// Counts the heap bytes the calling thread allocates while it lives, and those it frees through delete.
class HeapCount
{
public:
    HeapCount() : m_start(t_bytes), m_freedStart(t_freedBytes) { t_counting = true; }
    ~HeapCount() { t_counting = false; }
    std::size_t Bytes() const { return t_bytes - m_start; }
    // Allocated less freed: what the thread still holds of what it allocated meanwhile (a block allocated before
    // and freed meanwhile would lower it; the screen's build frees none of those).
    std::size_t KeptBytes() const { return Bytes() - std::min(Bytes(), t_freedBytes - m_freedStart); }

private:
    std::size_t m_start;
    std::size_t m_freedStart;
};
}

// GCC sees the replaced delete's free meet the replaced new's block once both are inlined here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

extern "C" void* __real_aligned_alloc(std::size_t alignment, std::size_t size);
extern "C" void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size)
{
    void* block = __real_aligned_alloc(alignment, size);
    CountBlock(block);
    return block;
}

void* operator new(std::size_t size)
{
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    CountBlock(block);
    return block;
}
void* operator new[](std::size_t size)
{
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    void* block = std::malloc(size != 0 ? size : 1);
    CountBlock(block);
    return block;
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return ::operator new(size, tag);
}
void operator delete(void* block) noexcept
{
    FreeCounted(block);
}
void operator delete[](void* block) noexcept
{
    FreeCounted(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    FreeCounted(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    FreeCounted(block);
}

namespace
{
using ThreadsTest::WaitUntil;

constexpr int PANELS = 8;
constexpr int ROWS_PER_PANEL = 15;
constexpr int LIST_ITEMS = 50;
// The group, the panels, their buttons and labels, the list box and its items.
constexpr int WIDGETS = 1 + PANELS + 2 * PANELS * ROWS_PER_PANEL + 1 + LIST_ITEMS;
static_assert(WIDGETS == 300);

std::size_t HeapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The null device keeps a record of every draw: the render thread counts and drops them each frame.
class ClearCallLogItem : public QelRenderer::PooledWorker<ClearCallLogItem, QelRenderer::Renderer>
{
public:
    explicit ClearCallLogItem(std::atomic<std::int64_t>& draws) : m_draws(draws) {}
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(QelRenderer::Renderer* renderer) override
    {
        if (D3D9::NullCallLog* log = D3D9::GetNullCallLog(renderer->GetDevice()))
        {
            m_draws.store(static_cast<std::int64_t>(log->draws.size()));
            log->Clear();
        }
        return true;
    }

private:
    std::atomic<std::int64_t>& m_draws;
};

// The render thread on the null device in the build folder, the GUI system over it with the demo fonts,
// imagesets and looks, and the screen cloned under the drawn root.
class GuiScreen
{
public:
    GuiScreen()
    {
        std::error_code error;
        const std::filesystem::path build =
            std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path();
        m_previousFolder = std::filesystem::current_path(error);
        std::filesystem::current_path(build, error);
        if (error || !std::filesystem::exists("Data/Gui/Looknfeel/GuiEditorProject.look"))
        {
            m_why = "no built Data folder beside the benchmark (build the DemoData target)";
            return;
        }
        ::setenv("VARNHOLD_HEADLESS", "1", 1);
        ::setenv("VARNHOLD_D3D9", "null", 1);
        m_settings.width = 1280;
        m_settings.height = 720;
        m_thread.SetRenderer(&m_renderer);
        m_thread.SetInitParameters(&m_settings);
        if (!m_thread.StartAndWait(0))
        {
            m_why = "the render thread did not start";
            return;
        }
        m_started = true;
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, &m_thread);
        m_gui->SetScreenSize(1280, 720);
        std::snprintf(m_gui->m_textureFolder, sizeof(m_gui->m_textureFolder), "%s", "Data/Gui/Textures");
        if (!TestSupport::LoadDemoGui(*m_gui))
        {
            m_why = "the demo fonts, imagesets or looks did not load";
            return;
        }
        // What loading made settles before the screen's memory is taken.
        if (!SettleFrames(4))
            return;
        const std::size_t before = HeapInUse();
        {
            HeapCount count;
            if (!BuildScreen())
                return;
            m_widgetBytes = count.KeptBytes() / static_cast<std::size_t>(WIDGETS);
        }
        // Every load done, and the textures of the kit and of the screen's fonts on the device.
        const std::vector<std::string> textures = {"Components_1_texture", "Components_2_texture",
            "Components_3_texture", "Text_01_texture", "Text_02_texture"};
        if (!WaitUntil([&] { return Frame([] {}) && m_thread.GetPendingLoadCount() == 0 && TexturesReady(textures); }) ||
            !SettleFrames(4))
        {
            m_why = "the GUI's textures and effects did not get ready";
            return;
        }
        m_screenBytes = HeapInUse() - before;
        m_emptyFrameItems = ItemsOf([] {});
        m_ready = true;
    }

    ~GuiScreen()
    {
        if (m_started)
        {
            for (QelGui::DrawBuffer& buffer : m_floorBuffers)
                buffer.Destroy();
            QelGui::GuiSystem::DestroyInstance();
            m_gui = nullptr;
            // Two frames run the deletions the GUI posted.
            SettleFrames(2);
            m_thread.ReleaseRenderer();
        }
        std::error_code error;
        std::filesystem::current_path(m_previousFolder, error);
    }

    bool Ready() const { return m_ready; }
    // The draws the device saw in the last frame that ended.
    std::int64_t LastFrameDraws() const { return m_lastFrameDraws.load(); }
    const char* Why() const { return m_why; }
    std::size_t ScreenBytes() const { return m_screenBytes; }
    std::size_t WidgetBytes() const { return m_widgetBytes; }
    QelRenderer::RenderThread& Thread() { return m_thread; }
    QelGui::GuiSystem& Gui() { return *m_gui; }
    QelGui::BaseObj& Root() { return *m_root; }
    const std::vector<QelGui::LabelObj*>& Labels() const { return m_labels; }

    // One frame as the renderer owner draws the GUI: begin, the back buffer bound, the draws, the end. Not waited
    // for. False when the render thread is gone.
    template <typename Draw>
    bool Frame(const Draw& draw)
    {
        if (!m_thread.IsRunning())
            return false;
        m_thread.PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
        const float clear[4] = {0.1f, 0.1f, 0.15f, 1.0f};
        m_thread.PostSetRenderTarget(nullptr, true, true, clear, 1.0f, false, false, 0);
        draw();
        m_thread.PostWork(new ClearCallLogItem(m_lastFrameDraws));
        m_thread.PostEndScene(false);
        return true;
    }
    void UpdateGui()
    {
        if (m_gui == nullptr)
            return;
        m_gui->GetDrawContext().m_frameTime = 16;
        m_gui->m_updating = 1;
        m_gui->UpdateFrame();
        m_gui->m_updating = 0;
    }

    // Frames of the GUI, the last one waited for to its end.
    bool SettleFrames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            QelRenderer::spQuery done(m_thread.CreateQuery());
            if (!Frame([this] { UpdateGui(); }) ||
                !WaitUntil([&] { return done.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; }))
            {
                m_why = "a frame did not end";
                return false;
            }
        }
        return WaitUntil([] { return !QelRenderer::RenderThread::IsEndScenePending(); });
    }

    // The work items one frame of draw runs on the render thread, waited for to its end.
    template <typename Draw>
    std::int64_t ItemsOf(const Draw& draw)
    {
        // The frames posted before have run to their end.
        WaitUntil([&] {
            return m_thread.GetPendingFrames() == 0 && !QelRenderer::RenderThread::IsEndScenePending();
        });
        const std::uint32_t before = m_thread.GetExecutedCount();
        QelRenderer::spQuery done(m_thread.CreateQuery());
        Frame(draw);
        WaitUntil([&] {
            return done.GetStatus() == QelRenderer::QueryBase::STATUS_DONE &&
                   !QelRenderer::RenderThread::IsEndScenePending();
        });
        return static_cast<std::int64_t>(m_thread.GetExecutedCount() - before) - m_emptyFrameItems;
    }

    // count prebuilt draw geometries of one white quad each, their streams uploaded once.
    std::deque<QelRenderer::DrawGeometry>& FloorDraws(std::int64_t count)
    {
        while (static_cast<std::int64_t>(m_floorDraws.size()) < count)
        {
            QelGui::DrawBuffer* buffer = &m_floorBuffers.emplace_back();
            if (!buffer->Create(nullptr, 1, 4))
                break;
            QelGui::GuiTexture* white = m_gui->FindTexture(QelGui::GuiSystem::WHITE_TEXTURE);
            QelRenderer::PostSetTexture(buffer->GetTextureHolder(), m_thread,
                                        QelRenderer::TextureHolderVisitor(white != nullptr ? white->GetTexture()
                                                                                           : nullptr),
                                        m_thread.GetDefaultBucket());
            m_gui->GiveBackTexture(white);
            for (std::int32_t stream = 0; stream < 2; ++stream)
            {
                QelRenderer::BufferUpdate* update =
                    QelRenderer::RenderThread::NewStreamUpdate(buffer->GetGeometry(), stream, 0, 0);
                if (update == nullptr)
                    continue;
                std::memset(update->data, 0, static_cast<std::size_t>(update->size));
                m_thread.PostUpdateBuffer(update, true);
            }
            m_floorDraws.emplace_back().Construct(buffer->GetGeometry(), nullptr, buffer->GetProperty(), 0, 2);
        }
        return m_floorDraws;
    }

private:
    QelGui::BaseObj* Clone(const char* prototype, const std::string& name, QelGui::BaseObj* parent,
                           const QelGui::UDim2& position, const QelGui::UDim2& size)
    {
        QelGui::BaseObj* source = m_look != nullptr ? m_look->m_node->FindChild(prototype) : nullptr;
        QelGui::BaseObj* clone =
            source != nullptr ? m_gui->CloneObject(name.c_str(), m_gui->GetRegistry(), parent, source) : nullptr;
        if (clone == nullptr)
            return nullptr;
        clone->SetPosition(position, 0);
        clone->SetSize(size, 0);
        if (auto* label = dynamic_cast<QelGui::LabelObj*>(clone))
            m_labels.push_back(label);
        return clone;
    }

    bool BuildScreen()
    {
        m_why = "the screen could not be cloned from the demo look";
        m_look = m_gui->FindLook("GuiEditorProject");
        QelGui::BaseObj* drawn = m_gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
        m_root = Clone("Group", "Screen", drawn, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 1.0f, 0.0f});
        if (m_root == nullptr)
            return false;
        for (int p = 0; p < PANELS; ++p)
        {
            const float x = 10.0f + 250.0f * static_cast<float>(p % 4);
            const float y = 10.0f + 355.0f * static_cast<float>(p / 4);
            QelGui::BaseObj* panel = Clone("Panel", "Panel" + std::to_string(p), m_root, {0.0f, x, 0.0f, y},
                                           {0.0f, 240.0f, 0.0f, 345.0f});
            if (panel == nullptr)
                return false;
            for (int r = 0; r < ROWS_PER_PANEL; ++r)
            {
                const float rowY = 8.0f + 22.0f * static_cast<float>(r);
                auto* button = dynamic_cast<QelGui::LabelObj*>(Clone("Button", "Button" + std::to_string(r), panel,
                    {0.0f, 8.0f, 0.0f, rowY}, {0.0f, 96.0f, 0.0f, 20.0f}));
                auto* label = dynamic_cast<QelGui::LabelObj*>(Clone("BaseText", "Label" + std::to_string(r), panel,
                    {0.0f, 110.0f, 0.0f, rowY}, {0.0f, 122.0f, 0.0f, 20.0f}));
                if (button == nullptr || label == nullptr || label->GetTextPart() == nullptr)
                    return false;
                button->SetTextF("Button %d.%d", p, r);
                label->GetTextPart()->SetWordWrap(true);
                label->SetTextF("A label of panel %d that wraps on row %d", p, r);
            }
        }
        auto* list = dynamic_cast<QelGui::ListboxObj*>(
            Clone("Listbox", "List", m_root, {0.0f, 1010.0f, 0.0f, 10.0f}, {0.0f, 260.0f, 0.0f, 700.0f}));
        if (list == nullptr)
            return false;
        for (int i = 0; i < LIST_ITEMS; ++i)
        {
            QelGui::ItemListboxObj* item = list->AddItem(-1);
            auto* label = item != nullptr ? dynamic_cast<QelGui::LabelObj*>(item->FindChild("Label")) : nullptr;
            if (label == nullptr)
                return false;
            label->SetTextF("Entry %d", i);
            m_labels.push_back(label);
        }
        m_why = nullptr;
        return true;
    }

    bool TexturesReady(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
        {
            QelGui::GuiTexture* texture = m_gui->FindTexture(name.c_str());
            const bool ready = texture != nullptr && texture->IsReady();
            m_gui->GiveBackTexture(texture);
            if (!ready)
                return false;
        }
        return m_gui->GetImageEffect()->GetEffect() != nullptr && m_gui->GetFontEffect()->GetEffect() != nullptr;
    }

    std::filesystem::path m_previousFolder;
    D3D9::NullCallRecordingScope m_recording;  // the "draws" counter reads the device's log of draws
    QelRenderer::RendererSettings m_settings;
    QelRenderer::Renderer m_renderer;
    QelRenderer::RenderThread m_thread;
    QelGui::GuiSystem* m_gui = nullptr;
    const QelGui::Look* m_look = nullptr;
    QelGui::BaseObj* m_root = nullptr;
    std::vector<QelGui::LabelObj*> m_labels;
    // The floor's own buffers: the GUI's pool holds at most 1,024, and the screen takes its share.
    std::deque<QelGui::DrawBuffer> m_floorBuffers;
    std::deque<QelRenderer::DrawGeometry> m_floorDraws;
    std::size_t m_screenBytes = 0;
    std::size_t m_widgetBytes = 0;
    std::int64_t m_emptyFrameItems = 0;
    std::atomic<std::int64_t> m_lastFrameDraws{0};
    const char* m_why = nullptr;
    bool m_started = false;
    bool m_ready = false;
};

enum class Change
{
    Nothing,
    EveryText,
    MoveRoot,
    MarkEverything,
};

void MarkEverything(const std::vector<QelGui::BaseObj*>& tree)
{
    for (QelGui::BaseObj* object : tree)
    {
        const QelGui::BaseObj::Updaters& early = object->GetEarlyUpdaters();
        for (std::uint32_t i = 0; i < early.Count(); ++i)
            early.At(i)->SetFlag(true);
        const QelGui::BaseObj::SubObjs& subObjs = object->GetSubObjs();
        for (std::uint32_t i = 0; i < subObjs.Count(); ++i)
            subObjs.At(i)->Invalidate();
    }
}

// The object and everything under it, the widgets' automatic parts included.
std::vector<QelGui::BaseObj*> WholeTree(QelGui::BaseObj& root)
{
    std::vector<QelGui::BaseObj*> tree;
    std::vector<QelGui::BaseObj*> pending = {&root};
    while (!pending.empty())
    {
        QelGui::BaseObj* object = pending.back();
        pending.pop_back();
        tree.push_back(object);
        const QelGui::BaseObj::Children& children = object->GetChildren();
        for (std::uint32_t i = 0; i < children.Count(); ++i)
            pending.push_back(children.At(i));
    }
    return tree;
}

void Report(benchmark::State& state, GuiScreen& screen, std::int64_t items, std::size_t bytes)
{
    const auto frames = static_cast<double>(state.iterations());
    state.counters["objects"] = static_cast<double>(WholeTree(screen.Root()).size());
    state.counters["draws"] = static_cast<double>(screen.LastFrameDraws());
    state.counters["items"] = static_cast<double>(items);
    state.counters["bytes"] = frames > 0 ? static_cast<double>(bytes) / frames : 0.0;
    state.counters["screen_bytes"] = static_cast<double>(screen.ScreenBytes());
    state.counters["widget_bytes"] = static_cast<double>(screen.WidgetBytes());
    state.counters["base_obj_bytes"] = static_cast<double>(sizeof(QelGui::BaseObj));
}

void BM_GuiScreen(benchmark::State& state, Change change)
{
    GuiScreen screen;
    if (!screen.Ready())
    {
        state.SkipWithError(screen.Why() != nullptr ? screen.Why() : "the screen is not ready");
        return;
    }
    const std::vector<QelGui::BaseObj*> tree = WholeTree(screen.Root());
    int frame = 0;
    auto step = [&]
    {
        ++frame;
        if (change == Change::EveryText)
        {
            const std::vector<QelGui::LabelObj*>& labels = screen.Labels();
            for (std::size_t i = 0; i < labels.size(); ++i)
                labels[i]->SetTextF("Text %zu of frame %d", i, frame);
        }
        else if (change == Change::MoveRoot)
            screen.Root().SetPosition({0.0f, static_cast<float>(frame % 8), 0.0f, 0.0f}, 0);
        else if (change == Change::MarkEverything)
            MarkEverything(tree);
    };
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        step();
        screen.Frame([&] {
            HeapCount count;
            screen.UpdateGui();
            bytes += count.Bytes();
        });
    }
    const std::int64_t items = screen.ItemsOf([&] {
        step();
        screen.UpdateGui();
    });
    Report(state, screen, items, bytes);
}

// As many prebuilt draw geometries as the screen draws in a frame with nothing changed, each posted alone.
void BM_GuiScreenRendererFloor(benchmark::State& state)
{
    GuiScreen screen;
    if (!screen.Ready())
    {
        state.SkipWithError(screen.Why() != nullptr ? screen.Why() : "the screen is not ready");
        return;
    }
    screen.ItemsOf([&] { screen.UpdateGui(); });
    const std::int64_t screenDraws = screen.LastFrameDraws();
    const std::deque<QelRenderer::DrawGeometry>& prebuilt = screen.FloorDraws(screenDraws);
    if (static_cast<std::int64_t>(prebuilt.size()) != screenDraws || screenDraws == 0)
    {
        state.SkipWithError("the draw geometries could not be made");
        return;
    }
    auto post = [&]
    {
        for (const QelRenderer::DrawGeometry& draw : prebuilt)
            screen.Thread().PostRenderImmediate(draw);
    };
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        screen.Frame([&] {
            HeapCount count;
            post();
            bytes += count.Bytes();
        });
    }
    const std::int64_t items = screen.ItemsOf(post);
    Report(state, screen, items, bytes);
}
}

BENCHMARK_CAPTURE(BM_GuiScreen, NothingChanged, Change::Nothing)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GuiScreen, EveryTextChanged, Change::EveryText)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GuiScreen, RootMoved, Change::MoveRoot)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GuiScreen, EagerEverythingDirty, Change::MarkEverything)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuiScreenRendererFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);
