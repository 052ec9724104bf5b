/*
 * Checks the Lua scripts of a source folder and copies them into the built data folder.
 * BuildScripts drives it: it gathers the text keys once, then passes each file through CopyScript,
 * which compiles a ".lua" with CompileScript and scans it with CheckTextKeys before the copy, so a
 * script that fails is not written. Last, CheckScenarioFiles reads the built layouts and looks for
 * the scripts their scenario nodes name, which is why it runs after the copies. The first failure
 * ends the run with false.
 */
#include "ScriptFiles.h"

#include "BuilderSupport.h"

#include <lua.hpp>
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

namespace DataBuilder
{
namespace
{
constexpr const char* LAYOUT_SUFFIX = ".layout.xml";
// Compared as text with the Type attribute, so the exact spelling counts: "013" would not match.
constexpr const char* SCENARIO_NODE_TYPE = "13";
constexpr const char* TEXT_LANGUAGES[] = {"en", "fr"};
// The script functions whose literal string arguments are text keys.
constexpr const char* KEYED_FUNCTIONS[] = {"DisplayMessage", "EndScenario", "GetTranslation"};

bool EndsWith(const std::string& text, const char* suffix)
{
    // path::extension() gives only ".xml" for "a.layout.xml", so the double ending is compared
    // here. The length test comes first because the subtraction would wrap around for a shorter
    // text.
    const std::size_t size = std::strlen(suffix);
    return text.size() >= size && text.compare(text.size() - size, size, suffix) == 0;
}

bool ReadText(const std::filesystem::path& path, std::string& outText)
{
    // Binary mode keeps the bytes as they are on disk, so the text that is compiled is the same as
    // the file that is copied.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    outText = text.str();
    return true;
}

// The keys of "<source>/Texts/*.xml" that have a text in every language.
std::set<std::string> ReadTextKeys(const std::filesystem::path& sourceFolder)
{
    std::set<std::string> keys;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // A folder that cannot be opened gives no entries and so an empty set; the first literal key
    // found in a script is then reported.
    for (const auto& entry : std::filesystem::directory_iterator(sourceFolder / "Texts", error))
    {
        if (entry.is_regular_file() && entry.path().extension() == ".xml")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files)
    {
        TiXmlDocument document;
        if (!LoadXmlSource(file, document) || document.RootElement() == nullptr)
            continue;  // the records' build reports the file
        for (const TiXmlElement* text = document.RootElement()->FirstChildElement("Text"); text != nullptr;
             text = text->NextSiblingElement("Text"))
        {
            const char* key = text->Attribute("key");
            bool complete = key != nullptr;
            for (const char* language : TEXT_LANGUAGES)
            {
                const TiXmlElement* translation = text->FirstChildElement(language);
                // An empty "fr" element has no text child, so GetText() returns null and the key
                // does not count as complete.
                complete = complete && translation != nullptr && translation->GetText() != nullptr;
            }
            if (complete)
                keys.insert(key);
        }
    }
    return keys;
}

// One string literal of a script ('...' or "...", escapes kept as written) starting at text[at]; at moves past it.
std::string ReadLiteral(const std::string& text, std::size_t& at)
{
    const char quote = text[at++];
    std::string literal;
    while (at < text.size() && text[at] != quote && text[at] != '\n')
    {
        // A backslash takes the next character along, so an escaped quote does not end the
        // literal: 'it\'s' gives it\'s, backslash included, and that is what is compared with the
        // keys.
        if (text[at] == '\\' && at + 1 < text.size())
            literal += text[at++];
        literal += text[at++];
    }
    // Steps over the closing quote. If the text ends inside the literal, at becomes size() + 1, so
    // callers must test at < text.size() before reading on.
    ++at;
    return literal;
}

// Every string literal passed directly to a keyed function must be a text key of every language. False with
// "<gamePath>:<line>: ..." in outError for the first that is not. Comments and strings elsewhere are skipped.
bool CheckTextKeys(const std::string& text, const std::string& gamePath, const std::set<std::string>& keys,
                   std::string& outError)
{
    std::size_t line = 1;
    std::size_t at = 0;
    const auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    while (at < text.size())
    {
        const char c = text[at];
        if (c == '\n')
        {
            ++line;
            ++at;
        }
        else if (c == '-' && text.compare(at, 2, "--") == 0)
        {
            while (at < text.size() && text[at] != '\n')
                ++at;
        }
        else if (c == '"' || c == '\'')
        {
            ReadLiteral(text, at);
        }
        else if (isName(c))
        {
            const std::size_t start = at;
            // The whole name is taken before it is compared, so MyDisplayMessage is not mistaken
            // for DisplayMessage.
            while (at < text.size() && isName(text[at]))
                ++at;
            const std::string name = text.substr(start, at - start);
            bool keyed = false;
            for (const char* function : KEYED_FUNCTIONS)
                keyed = keyed || name == function;
            std::size_t open = at;
            while (open < text.size() && (text[open] == ' ' || text[open] == '\t'))
                ++open;
            // at already stands behind the name here, so the scan advances even when there is
            // nothing to check.
            if (!keyed || open >= text.size() || text[open] != '(')
                continue;
            // The call's own arguments: literals at its depth, up to its closing parenthesis or the line's end.
            at = open + 1;
            int depth = 0;
            while (at < text.size() && text[at] != '\n' && !(depth == 0 && text[at] == ')'))
            {
                if (text[at] == '"' || text[at] == '\'')
                {
                    const std::string literal = ReadLiteral(text, at);
                    if (depth == 0 && keys.count(literal) == 0)
                    {
                        outError = gamePath + ":" + std::to_string(line) + ": the text key '" + literal +
                                   "' passed to " + name + " has no text in every language";
                        return false;
                    }
                    continue;
                }
                // In DisplayMessage("A", f("b"), "C") the literal "A" is read at depth 0 and
                // checked, "b" at depth 1 and passed over, and "C" at depth 0 again and checked.
                depth += text[at] == '(' || text[at] == '{' ? 1 : text[at] == ')' || text[at] == '}' ? -1 : 0;
                ++at;
            }
        }
        else
        {
            ++at;
        }
    }
    return true;
}

// Compiles a ".lua" file (and checks its text keys) and copies any file to its place in the data folder.
bool CopyScript(const std::filesystem::path& source, const std::string& gamePath,
                const std::filesystem::path& destination, const std::set<std::string>& keys)
{
    if (source.extension() == ".lua")
    {
        std::string text;
        if (!ReadText(source, text))
            return Fail(source.string(), "cannot be read");
        std::string error;
        if (!CompileScript(text, gamePath, error))
            return Fail(source.string(), "does not compile:", error);
        if (!CheckTextKeys(text, gamePath, keys, error))
            return Fail(source.string(), "names a missing text:", error);
    }
    std::error_code error;
    // An error of this call is overwritten by copy_file, which fails itself when the folder is not
    // there, so one test after both is enough.
    std::filesystem::create_directories(destination.parent_path(), error);
    std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return Fail(source.string(), "cannot be copied:", error.message());
    return true;
}

// Walks all descendants of element depth first, so scenario nodes nested in other nodes are found
// too. A node without a ScenarioFile text adds an empty string, which CheckScenarioFiles reports
// as "(none named)".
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
    // The state closes itself on each return; unique_ptr does not call lua_close for a null state.
    std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), &lua_close);
    if (state == nullptr)
    {
        outError = "no script state";
        return false;
    }
    // The leading "@" tells Lua that the chunk name is a file name, so messages begin
    // "Data/Script/a.lua:3:" instead of quoting the source text.
    const std::string chunkName = "@" + name;
    if (luaL_loadbuffer(state.get(), text.data(), text.size(), chunkName.c_str()) == 0)
        return true;
    // The message belongs to the Lua state, so it is copied into outError before the state closes.
    const char* message = lua_tostring(state.get(), -1);
    outError = message != nullptr ? message : "unknown error";
    return false;
}

bool BuildScripts(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder)
{
    const std::filesystem::path scripts = sourceFolder / "Script";
    const std::set<std::string> keys = ReadTextKeys(sourceFolder);
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // Stepping with increment(error) reports a failure through error instead of throwing, as a
    // range-based loop would.
    for (auto it = std::filesystem::recursive_directory_iterator(scripts, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    {
        if (it->is_regular_file())
            files.push_back(it->path());
    }
    if (error)
        return Fail(scripts.string(), "cannot be listed:", error.message());
    // Directory order is unspecified; sorting makes the same script the first to be reported on
    // every run.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files)
    {
        // The path below "Script" is kept: "AI/a.lua" is named "Data/Script/AI/a.lua", with
        // forward slashes on every platform thanks to generic_string().
        const std::filesystem::path relative = std::filesystem::relative(file, scripts);
        const std::string gamePath = "Data/Script/" + relative.generic_string();
        if (!CopyScript(file, gamePath, dataFolder / "Script" / relative, keys))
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
        if (!CopyScript(scenario, "Data/3D/Levels/" + name, levelFolder / name, keys))
            return false;
    }
    return CheckScenarioFiles(levelFolder);
}
}
