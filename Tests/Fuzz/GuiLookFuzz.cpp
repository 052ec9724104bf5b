// A GUI look file (".look") read into a GUI of its own, then an object cloned from each of its prototypes and drawn,
// as layouts that name the look do.
#include "GuiFuzzSystem.h"

#include "QelGui/Core/Look.h"
#include "QelGui/Core/Node.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QelGui::GuiSystem& gui = FuzzSupport::FreshGui();
    const std::string path = FuzzSupport::WriteInput(data, size, "fuzz.look");
    QelGui::Look* look = gui.LoadLook(path.c_str());
    if (look == nullptr || look->m_node == nullptr)
        return 0;
    std::vector<std::string> prototypes;
    const auto& children = look->m_node->GetChildren();
    for (std::uint32_t i = 0; i < children.Count(); ++i)
        prototypes.emplace_back(children.At(i)->GetName());
    int made = 0;
    for (const std::string& prototype : prototypes)
    {
        const std::string name = "clone" + std::to_string(made++);
        gui.CreateFromLook(look->GetName(), gui.GetRegistry(), name.c_str(), FuzzSupport::DrawnRoot(gui),
                           prototype.c_str());
    }
    FuzzSupport::RunFrames(gui, 2);
    return 0;
}
