// A child process for the GUI's golden tests: a render thread and its window on the gl device, the GUI system over
// it, and the layout <layout file> loaded under the drawn root. Without a scene it draws 640 x 360 with the demo
// kit imageset and two demo fonts. With the scene "demo" it draws 1280 x 720 with every demo imageset, the fonts
// under the names the game registers and both demo looks (so the layout clones their prototypes), and then
// brings the widgets the layout names into the looks a user would give them: "pointed" and "pushed" buttons,
// "list" with five items and the second selected, "combo" open, "edit" focused with its caret, "slider" at 30,
// and the cursor widget (CursorLook of VarnholdPointer) at (1000, 560) showing "HandState" and the tooltip
// "A tooltip". Every frame clears the back buffer and draws the GUI as the renderer owner's frame does (the back
// buffer bound, the updating flag raised around UpdateFrame). Once every texture is on the device and the GUI has
// drawn a few frames more, the frame is read back through the device before its end and written to <png>; then it
// prints "drawn" and ends with 0. 2 for bad arguments, 1 when no device, layout or read-back is made, 3 when the
// textures are not ready within the tests' hang limit. Runs in <build folder>, whose Data folder it reads.
#include "Platform/D3D9/D3D9TestSupport.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Core/Look.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/PointerManager.h"
#include "QelGui/Updaters/TooltipUpdater.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/ComboboxObj.h"
#include "QelGui/Widgets/EditboxObj.h"
#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "QelGui/Widgets/PointerObj.h"
#include "QelGui/Widgets/SliderObj.h"
#include "QelGui/Widgets/TooltipObj.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Device/RendererSettings.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Support/Image.h"
#include "libs/QelGui/DemoGuiData.h"
#include "Support/Waits.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace TestSupport
{
// The tests read the child's standard error when it fails.
void ReportHang(const std::string& what, std::chrono::milliseconds limit)
{
    std::fprintf(stderr, "waited %lld s for %s, which never came (a hang)\n",
                 static_cast<long long>(limit.count() / 1000), what.c_str());
}
}

namespace
{
std::uint32_t WIDTH = 640;
std::uint32_t HEIGHT = 360;
constexpr int FRAMES_AFTER_READY = 4;

// The looks a user's pointer and keys would give the named widgets of the layout.
bool PokeWidgets(QelGui::GuiSystem& gui, QelGui::BaseObj& layout)
{
    using namespace QelGui;
    if (auto* button = dynamic_cast<ButtonObj*>(layout.FindChild("pointed")))
        button->SetState(BaseObj::POINTED_STATE);
    if (auto* button = dynamic_cast<ButtonObj*>(layout.FindChild("pushed")))
        button->SetState(ButtonObj::PUSHED_STATE);
    if (auto* list = dynamic_cast<ListboxObj*>(layout.FindChild("list")))
    {
        for (int i = 0; i < 5; ++i)
        {
            ItemListboxObj* item = list->AddItem(-1);
            auto* label = item != nullptr ? dynamic_cast<LabelObj*>(item->FindChild("Label")) : nullptr;
            if (label != nullptr)
                label->SetTextF("Entry %d", i + 1);
        }
        list->SetSelectedItemIndex(1);
    }
    if (auto* combo = dynamic_cast<ComboboxObj*>(layout.FindChild("combo")))
    {
        if (ListboxObj* list = combo->GetDropList())
        {
            for (const char* text : {"First", "Second", "Third"})
            {
                ItemListboxObj* item = list->AddItem(-1);
                auto* label = item != nullptr ? dynamic_cast<LabelObj*>(item->FindChild("Label")) : nullptr;
                if (label != nullptr)
                    label->SetText(text);
            }
        }
        combo->SetDropListVisible(true, nullptr);
    }
    if (auto* slider = dynamic_cast<SliderObj*>(layout.FindChild("slider")))
        slider->SetValue(30.0f);
    Pointer* pointer = gui.GetPointerManager()->CreateWin32Pointer();
    if (auto* edit = dynamic_cast<EditboxObj*>(layout.FindChild("edit")); edit != nullptr && pointer != nullptr)
        pointer->SetFocus(edit);
    Look* look = gui.FindLook("VarnholdPointer");
    BaseObj* pointerRoot = gui.GetRegistry()->GetRoot(ObjectRegistry::POINTER_ROOT);
    auto* cursor = look != nullptr ? dynamic_cast<PointerObj*>(gui.CloneObject(
                                         "ArrowPointer", gui.GetRegistry(), pointerRoot, look->m_node->FindChild("CursorLook")))
                                   : nullptr;
    if (cursor == nullptr || pointer == nullptr || cursor->GetTooltip() == nullptr)
        return false;
    pointer->LinkPointerObj(cursor);
    pointer->Move(1000, 560);
    cursor->SetState("HandState");
    TooltipObj* tooltip = cursor->GetTooltip();
    tooltip->m_delayToDisplay = 0;
    tooltip->m_timeFadeIn = 0;
    cursor->GetTooltipUpdater().ShowTooltip("A tooltip");
    return true;
}

// One frame as the renderer owner draws the GUI; with image, the frame is read back before it ends.
bool Frame(QelRenderer::RenderThread& thread, QelRenderer::Renderer& renderer, QelGui::GuiSystem& gui,
           TestSupport::Image* image, ThreadsTest::Trace& trace)
{
    thread.PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
    const float clear[4] = {0.1f, 0.1f, 0.15f, 1.0f};
    thread.PostSetRenderTarget(nullptr, true, true, clear, 1.0f, false, false, 0);
    gui.GetDrawContext().m_frameTime = 16;
    gui.m_updating = 1;
    gui.UpdateFrame();
    gui.m_updating = 0;
    if (image != nullptr)
    {
        ThreadsTest::ItemOptions options;
        options.lane = 1;
        options.work = [&renderer, image]
        { *image = TestSupport::ReadWindowImage(renderer.GetDevice(), WIDTH, HEIGHT); };
        thread.PostWork(new ThreadsTest::RenderItem(trace, "read back", std::move(options)));
    }
    // The query goes with the next post: the end of this frame.
    QelRenderer::spQuery done(thread.CreateQuery());
    thread.PostEndScene(false);
    return ThreadsTest::WaitUntil([&] { return done.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; });
}

bool TexturesReady(QelGui::GuiSystem& gui, const char* const* names)
{
    for (const char* const* name = names; *name != nullptr; ++name)
    {
        QelGui::GuiTexture* texture = gui.FindTexture(*name);
        const bool ready = texture != nullptr && texture->IsReady();
        gui.GiveBackTexture(texture);
        if (!ready)
            return false;
    }
    return gui.GetImageEffect()->GetEffect() != nullptr && gui.GetFontEffect()->GetEffect() != nullptr &&
           gui.GetOutlineFontEffect()->GetEffect() != nullptr;
}
}

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
        return 2;
    const bool demo = argc == 5 && std::strcmp(argv[4], "demo") == 0;
    if (argc == 5 && !demo)
        return 2;
    if (demo)
    {
        WIDTH = 1280;
        HEIGHT = 720;
    }
    std::error_code error;
    std::filesystem::current_path(argv[1], error);
    if (error)
        return 2;
    int result = 1;
    {
        QelRenderer::RendererSettings settings;
        settings.width = WIDTH;
        settings.height = HEIGHT;
        QelRenderer::Renderer renderer;
        QelRenderer::RenderThread thread;
        thread.SetRenderer(&renderer);
        thread.SetInitParameters(&settings);
        if (!thread.StartAndWait(0))
        {
            std::printf("no device\n");
            return 1;
        }
        TestSupport::KeepGlDriverLoaded();
        QelGui::GuiSystem* gui = QelGui::GuiSystem::GetInstance(nullptr, &thread);
        gui->SetScreenSize(WIDTH, HEIGHT);
        std::snprintf(gui->m_textureFolder, sizeof(gui->m_textureFolder), "%s", "Data/Gui/Textures");
        const bool loaded = demo ? TestSupport::LoadDemoGui(*gui)
                                 : gui->LoadImageset("Data/Gui/Imagesets/Components_1.imageset") != nullptr &&
                                       gui->LoadFont("Text_01", "Data/Gui/Fonts/Varnhold_Text_01.fnt") &&
                                       gui->LoadFont("Title_01", "Data/Gui/Fonts/Varnhold_Title_01.fnt");
        QelGui::BaseObj* root = gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
        QelGui::BaseObj* layout = loaded ? gui->LoadLayout(argv[2], gui->GetRegistry(), "golden", root) : nullptr;
        if (layout == nullptr || (demo && !PokeWidgets(*gui, *layout)))
            std::printf("no layout\n");
        else
        {
            static const char* const KIT_TEXTURES[] = {"Components_1_texture", "Text_01_texture", "Title_01_texture",
                                                       nullptr};
            static const char* const DEMO_TEXTURES[] = {"Components_1_texture", "Components_2_texture",
                "Components_3_texture", "ImageAddWithLua_texture", "Text_01_texture", "Text_02_texture",
                "MainTitle_texture", nullptr};
            const char* const* TEXTURES = demo ? DEMO_TEXTURES : KIT_TEXTURES;
            ThreadsTest::Trace trace;
            result = 3;
            TestSupport::HangDeadline deadline("the layout's textures");
            int readyFrames = -1;
            while (!deadline.Passed())
            {
                if (readyFrames < 0 && TexturesReady(*gui, TEXTURES))
                    readyFrames = 0;
                TestSupport::Image image;
                const bool last = readyFrames == FRAMES_AFTER_READY;
                if (!Frame(thread, renderer, *gui, last ? &image : nullptr, trace))
                    break;
                if (last)
                {
                    result = TestSupport::WritePng(argv[3], image) ? 0 : 1;
                    break;
                }
                if (readyFrames >= 0)
                    ++readyFrames;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        QelGui::GuiSystem::DestroyInstance();
        // Two frames run the deletions the GUI posted.
        for (int i = 0; i < 2; ++i)
        {
            thread.PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
            QelRenderer::spQuery done(thread.CreateQuery());
            thread.PostEndScene(false);
            ThreadsTest::WaitUntil([&] { return done.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; });
        }
        thread.ReleaseRenderer();
    }
    if (result == 0)
        std::printf("drawn\n");
    else if (result == 3)
        std::printf("textures not ready\n");
    std::fflush(stdout);
    return result;
}
