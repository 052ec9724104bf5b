// A level layout (".layout.xml": the ground, the tileset and the level's nodes) loaded into the world of the
// process as a level is loaded (which unloads the level before it), then its level tree built. The built level folder's other files
// (heightmaps, navigation, grass, scripts) and the cooked props stand beside the input where the data is there,
// so layouts that name them read them as the game does.
#include "FuzzSupport.h"

#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace
{
// The world over the scratch folder's "Data", with links to the built level files and props. Never destroyed: the
// level's node ids are statics that may be gone when the process's statics end.
CWorld& World()
{
    static CWorld* world = []
    {
        const std::string root = FuzzSupport::ScratchFolder() + "/";
        std::error_code error;
        std::filesystem::create_directories(root + "Data/3D/Levels", error);
        const std::string built = FuzzSupport::BuiltDataRoot();
        if (!built.empty())
        {
            std::filesystem::create_directory_symlink(built + "/Data/3D/Props", root + "Data/3D/Props", error);
            for (const auto& entry : std::filesystem::directory_iterator(built + "/Data/3D/Levels", error))
            {
                const std::string name = entry.path().filename().string();
                if (name.find(".layout.xml") == std::string::npos)
                    std::filesystem::create_symlink(entry.path(), root + "Data/3D/Levels/" + name, error);
            }
        }
        auto* made = new CWorld;
        made->SetAssetRoot(root);
        made->Init();
        SetCurrentWorld(made);
        return made;
    }();
    return *world;
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CWorld& world = World();
    const std::string path = FuzzSupport::WriteInput(data, size, "Data/3D/Levels/Fuzz.layout.xml");
    world.LoadLevel(path);
    if (CLevel* level = world.GetLevel())
        level->BuildLevelTree();
    return 0;
}
