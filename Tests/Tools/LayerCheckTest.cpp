// The include-layer check (scripts/check-layers.sh) run on scratch trees and on the real one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "Support/TempFolder.h"
#include "Support/TestPaths.h"

namespace
{
struct CheckResult
{
    // Stays -1 when the script could not be started or was ended by a signal.
    int exitCode = -1;
    std::string output;
};

std::filesystem::path SourceRoot()
{
    return std::filesystem::path(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR));
}

// Runs the source tree's own script on root, whichever tree that is. The quotes keep a path with
// spaces one argument, and 2>&1 brings error lines into the same output.
CheckResult RunCheck(const std::filesystem::path& root)
{
    const std::string command =
        "bash '" + (SourceRoot() / "scripts" / "check-layers.sh").string() + "' '" + root.string() + "' 2>&1";
    CheckResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[512];
    // Lines longer than the buffer arrive in pieces and are joined by the append. Reading to the
    // end also lets the script finish its output before pclose.
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
        result.output += buffer;
    const int status = pclose(pipe);
    // pclose gives a wait status, not the exit code: a script that exits with 1 comes back as 256
    // on Linux and must be unpacked.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A small tree whose includes all follow the layers; each case plants one more file.
void WriteSoundTree(const TestSupport::TempFolder& folder)
{
    for (const char* dir : {"Src/Game/Battle", "Src/Game/Input", "Src/Game/Shell", "Src/libs/Common", "Src/Platform/Win32"})
        std::filesystem::create_directories(folder / dir);
    TestSupport::TempFolder::WriteFile(folder / "Src/Game/Input/CGameControls.h", "#pragma once\n#include \"Common/Text.h\"\n");
    // Covers a lower layer, the file's own folder and a system header. CActorBattle.h is not
    // written here, so the check has to judge by the folder in the include, not by finding the
    // file.
    TestSupport::TempFolder::WriteFile(folder / "Src/Game/Battle/CActorCamera.h",
        "#pragma once\n#include \"Input/CGameControls.h\"\n#include \"Battle/CActorBattle.h\"\n#include <vector>\n");
    TestSupport::TempFolder::WriteFile(folder / "Src/Game/Shell/CGame.cpp", "#include \"Battle/CActorCamera.h\"\n");
    TestSupport::TempFolder::WriteFile(folder / "Src/Game/Main.cpp", "#include \"Shell/CGame.h\"\n");
    TestSupport::TempFolder::WriteFile(folder / "Src/libs/Common/Text.h", "#pragma once\n#include \"Platform/Win32/Files.h\"\n");
    TestSupport::TempFolder::WriteFile(folder / "Src/Platform/Win32/Files.h", "#pragma once\n#include \"Platform/Win32/Base.h\"\n");
}

struct PlantCase
{
    // Also the suffix of the test's name, so letters, digits and underscores only.
    const char* name;
    const char* file;
    const char* contents;
    const char* message;  // what the report must say, file and line included
};

const PlantCase PLANTS[] = {
    {"UpwardInclude", "Src/Game/Battle/CActorUnit.cpp", "#include \"Battle/CActorCamera.h\"\n\n#include \"Shell/CGame.h\"\n",
     "Src/Game/Battle/CActorUnit.cpp:3: Battle includes Shell, which lies above it"},
    {"SpacedDirective", "Src/Game/Input/KeyCodes.cpp", "  #  include \"Flow/CGameActor.h\"\n",
     "Src/Game/Input/KeyCodes.cpp:1: Input includes Flow, which lies above it"},
    {"LibraryIncludesGame", "Src/libs/Common/Log.cpp", "#include \"Common/Text.h\"\n#include \"Input/CGameControls.h\"\n",
     "Src/libs/Common/Log.cpp:2: libs includes a header of Src/Game (Input)"},
    {"PlatformIncludesLibrary", "Src/Platform/Win32/Thread.cpp", "#include \"Common/Text.h\"\n",
     "Src/Platform/Win32/Thread.cpp:1: Platform includes Common, outside Platform"},
    {"FolderWithoutLayer", "Src/Game/Gadgets/CGadget.h", "#pragma once\n",
     "Src/Game/Gadgets: a folder without a layer in this script's list"},
};

class LayerCheckPlantTest : public testing::TestWithParam<PlantCase> {};

TEST_P(LayerCheckPlantTest, FailsNamingTheFileTheLineAndBothFolders)
{
    const PlantCase& c = GetParam();
    TestSupport::TempFolder folder;
    WriteSoundTree(folder);
    // A plant's folder may be new to the tree, as Src/Game/Gadgets is.
    std::filesystem::create_directories(std::filesystem::path(folder / c.file).parent_path());
    TestSupport::TempFolder::WriteFile(folder / c.file, c.contents);

    const CheckResult result = RunCheck(folder.Path());
    // Exactly 1, so a script that bash cannot find, which exits with 127, does not pass for a
    // report.
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(LayerCheck, LayerCheckPlantTest, testing::ValuesIn(PLANTS),
    [](const auto& info) { return std::string(info.param.name); });
}

TEST(LayerCheck, PassesOnATreeWhoseIncludesFollowTheLayers)
{
    // The control for the planted cases: it shows that their failures come from the plant and not
    // from the tree under it.
    TestSupport::TempFolder folder;
    WriteSoundTree(folder);
    const CheckResult result = RunCheck(folder.Path());
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST(LayerCheck, PassesOnTheSourceTree)
{
    const CheckResult result = RunCheck(SourceRoot());
    EXPECT_EQ(result.exitCode, 0) << result.output;
}
