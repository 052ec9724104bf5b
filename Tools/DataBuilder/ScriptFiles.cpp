#include "ScriptFiles.h"

#include "BuilderSupport.h"

#include <lua.hpp>
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

namespace DataBuilder
{
namespace
{
constexpr const char* LAYOUT_SUFFIX = ".layout.xml";
constexpr const char* SCENARIO_NODE_TYPE = "13";

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::size_t size = std::strlen(suffix);
    return text.size() >= size && text.compare(text.size() - size, size, suffix) == 0;
}

bool ReadText(const std::filesystem::path& path, std::string& outText)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    outText = text.str();
    return true;
}

// Compiles a ".lua" file and copies any file to its place in the data folder.
bool CopyScript(const std::filesystem::path& source, const std::string& gamePath,
                const std::filesystem::path& destination)
{
    if (source.extension() == ".lua")
    {
        std::string text;
        if (!ReadText(source, text))
            return Fail(source.string(), "cannot be read");
        std::string error;
        if (!CompileScript(text, gamePath, error))
            return Fail(source.string(), "does not compile:", error);
    }
    std::error_code error;
    std::filesystem::create_directories(destination.parent_path(), error);
    std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return Fail(source.string(), "cannot be copied:", error.message());
    return true;
}

void CollectScenarioFiles(const TiXmlElement& element, std::vector<std::string>& outFiles)
{
    for (const TiXmlElement* child = element.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        const char* type = child->Attribute("Type");
        if (std::strcmp(child->Value(), "LevelNode") == 0 && type != nullptr &&
            std::strcmp(type, SCENARIO_NODE_TYPE) == 0)
        {
            const TiXmlElement* file = child->FirstChildElement("ScenarioFile");
            outFiles.emplace_back(file != nullptr && file->GetText() != nullptr ? file->GetText() : "");
        }
        CollectScenarioFiles(*child, outFiles);
    }
}

bool CheckScenarioFiles(const std::filesystem::path& levelFolder)
{
    std::vector<std::filesystem::path> layouts;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(levelFolder, error))
    {
        if (entry.is_regular_file() && EndsWith(entry.path().filename().string(), LAYOUT_SUFFIX))
            layouts.push_back(entry.path());
    }
    std::sort(layouts.begin(), layouts.end());
    for (const std::filesystem::path& layout : layouts)
    {
        TiXmlDocument document;
        if (!LoadXmlSource(layout, document) || document.RootElement() == nullptr)
            return Fail(layout.string(), "has no root element");
        std::vector<std::string> files;
        CollectScenarioFiles(*document.RootElement(), files);
        for (const std::string& file : files)
        {
            if (file.empty() || !std::filesystem::is_regular_file(levelFolder / file))
                return Fail(layout.string(), "has a scenario node whose script is missing:",
                            file.empty() ? "(none named)" : "Data/3D/Levels/" + file);
        }
    }
    return true;
}
}

bool CompileScript(const std::string& text, const std::string& name, std::string& outError)
{
    std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), &lua_close);
    if (state == nullptr)
    {
        outError = "no script state";
        return false;
    }
    const std::string chunkName = "@" + name;
    if (luaL_loadbuffer(state.get(), text.data(), text.size(), chunkName.c_str()) == 0)
        return true;
    const char* message = lua_tostring(state.get(), -1);
    outError = message != nullptr ? message : "unknown error";
    return false;
}

bool BuildScripts(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder)
{
    const std::filesystem::path scripts = sourceFolder / "Script";
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(scripts, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    {
        if (it->is_regular_file())
            files.push_back(it->path());
    }
    if (error)
        return Fail(scripts.string(), "cannot be listed:", error.message());
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files)
    {
        const std::filesystem::path relative = std::filesystem::relative(file, scripts);
        const std::string gamePath = "Data/Script/" + relative.generic_string();
        if (!CopyScript(file, gamePath, dataFolder / "Script" / relative))
            return false;
    }

    const std::filesystem::path levelFolder = dataFolder / "3D" / "Levels";
    std::vector<std::filesystem::path> scenarios;
    for (const auto& entry : std::filesystem::directory_iterator(sourceFolder / "Levels", error))
    {
        if (entry.is_regular_file() && entry.path().extension() == ".lua")
            scenarios.push_back(entry.path());
    }
    std::sort(scenarios.begin(), scenarios.end());
    for (const std::filesystem::path& scenario : scenarios)
    {
        const std::string name = scenario.filename().string();
        if (!CopyScript(scenario, "Data/3D/Levels/" + name, levelFolder / name))
            return false;
    }
    return CheckScenarioFiles(levelFolder);
}
}
