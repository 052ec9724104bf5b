// The GUI's per-frame update over a tree of 300 objects (10 panels of 29 children each, plus the panels), without a
// render thread: with nothing dirty, with the root moved each frame (every object's placement and clipping are
// recomputed), and, as the baseline, with every updater of every object marked dirty each frame.
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Updaters/ObjUpdater.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
constexpr int PANELS = 10;
constexpr int CHILDREN_PER_PANEL = 29;
// The + 1 counts the panel itself, so this equals the size of GuiTree's objects list; the root is
// in neither. The per-object figures divide by it.
constexpr int OBJECTS = PANELS * (CHILDREN_PER_PANEL + 1);

enum class Change
{
    Nothing,
    MoveRoot,
    MarkEverything,
};

// The tree lives in the GuiSystem singleton, which the constructor obtains and the destructor
// destroys, so two trees must not exist at once. The pointers kept here are not deleted by this
// struct.
struct GuiTree
{
    GuiTree()
    {
        gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        gui->SetScreenSize(1280, 720);
        root = gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
        for (int p = 0; p < PANELS; ++p)
        {
            QelGui::BaseObj* panel = QelGui::BaseObj::Create(root, ("panel" + std::to_string(p)).c_str(),
                gui->GetRegistry());
            // Two rows of five: panel 7 gets 20 + 100 * 2 = 220 and 20 + 300 * 1 = 320.
            panel->SetPosition({0.0f, 20.0f + 100.0f * (p % 5), 0.0f, 20.0f + 300.0f * (p / 5)}, 0);
            panel->SetSize({0.0f, 240.0f, 0.0f, 280.0f}, 0);
            objects.push_back(panel);
            for (int c = 0; c < CHILDREN_PER_PANEL; ++c)
            {
                QelGui::BaseObj* child = QelGui::BaseObj::Create(panel, ("item" + std::to_string(c)).c_str(),
                    gui->GetRegistry());
                child->SetPosition({0.0f, 10.0f, 0.0f, 9.0f * c}, 0);
                child->SetSize({1.0f, -20.0f, 0.0f, 8.0f}, 0);
                child->SetInteractEnabled(true);
                objects.push_back(child);
            }
        }
        // Runs one frame before any timing, so that the first update after creation and placement
        // stays out of the measured loop.
        Frame();
    }
    ~GuiTree() { QelGui::GuiSystem::DestroyInstance(); }

    void Frame()
    {
        // A fixed frame time gives every iteration the same input.
        gui->GetDrawContext().m_frameTime = 16;
        gui->m_updating = 1;
        gui->UpdateFrame();
        gui->m_updating = 0;
    }

    QelGui::GuiSystem* gui = nullptr;
    QelGui::BaseObj* root = nullptr;
    std::vector<QelGui::BaseObj*> objects;
};

void RunFrames(benchmark::State& state, Change change)
{
    GuiTree tree;
    float offset = 0.0f;
    for (auto _ : state)
    {
        if (change == Change::MoveRoot)
        {
            // Steps through 0 to 11 and wraps, so each frame's offset differs from the last one.
            offset = offset > 10.0f ? 0.0f : offset + 1.0f;
            tree.root->SetPosition({0.0f, offset, 0.0f, 0.0f}, 0);
        }
        else if (change == Change::MarkEverything)
        {
            // The marking happens inside the timed loop, so its cost is part of this case's
            // figure.
            for (QelGui::BaseObj* object : tree.objects)
            {
                const QelGui::BaseObj::Updaters& early = object->GetEarlyUpdaters();
                for (std::uint32_t i = 0; i < early.Count(); ++i)
                    early.At(i)->SetFlag(true);
            }
        }
        tree.Frame();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * OBJECTS);
    // The inverted rate is seconds per object: a 30 microsecond frame gives 30 / 300 = 0.1
    // microseconds, reported as 100n.
    state.counters["ns_per_object"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * OBJECTS,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GuiFrameNothingDirty(benchmark::State& state)
{
    RunFrames(state, Change::Nothing);
}

void BM_GuiFrameRootMoved(benchmark::State& state)
{
    RunFrames(state, Change::MoveRoot);
}

void BM_GuiFrameEveryUpdaterDirty(benchmark::State& state)
{
    RunFrames(state, Change::MarkEverything);
}
}

BENCHMARK(BM_GuiFrameNothingDirty);
BENCHMARK(BM_GuiFrameRootMoved);
BENCHMARK(BM_GuiFrameEveryUpdaterDirty);
