// A GUI layout file (".layout") loaded under the drawn root of the process's GUI, drawn for two frames (text laid
// out, images placed), then destroyed again.
#include "GuiFuzzSystem.h"

#include "QelGui/Core/Node.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QelGui::GuiSystem& gui = FuzzSupport::Gui();
    const std::string path = FuzzSupport::WriteInput(data, size, "fuzz.layout");
    QelGui::Node* screen = gui.LoadLayout(path.c_str(), gui.GetRegistry(), "fuzz", FuzzSupport::DrawnRoot(gui));
    if (screen != nullptr)
    {
        FuzzSupport::RunFrames(gui, 2);
        gui.DestroyObject(screen);
        FuzzSupport::RunFrames(gui, 1);  // a destruction deferred by the frames ends here
    }
    return 0;
}
