// A GUI imageset file (".imageset": the images of a texture) as the GUI reads it, in the process's GUI (which has
// no render thread, so the texture it names is recorded, not drawn); the imageset is deleted again.
#include "GuiFuzzSystem.h"

#include "QelGui/Draw/Imageset.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QelGui::GuiSystem& gui = FuzzSupport::Gui();
    const std::string path = FuzzSupport::WriteInput(data, size, "fuzz.imageset");
    if (QelGui::Imageset* imageset = gui.LoadImageset(path.c_str()))
    {
        const std::string name = imageset->GetName();
        gui.DeleteImageset(name.c_str());
    }
    return 0;
}
