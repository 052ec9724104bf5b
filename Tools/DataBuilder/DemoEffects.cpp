/*
 * Cooks the effects listed in a manifest into binary files, one for each effect and define set
 * asked for. BuildDemoEffects walks the manifest and picks the define sets, and CookVariant turns
 * one combination into one file whose path comes from the effect's own cook request. The global
 * defines travel through the process-wide ShaderDefineTable, so they must be set before the effect
 * takes its source and cleared after it. The first failure ends the run with false, and files
 * written before it stay in place.
 */
#include "DemoEffects.h"

#include "BuilderSupport.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Common/AssetPathMapper.h"
#include "Common/XmlFile.h"
#include "Config/CGameConfig.h"
#include "Platform/D3D9/EffectParser.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Threads/AssetLoader.h"
#include "Rendering/CRenderer.h"

namespace DataBuilder
{
namespace
{
constexpr std::uint8_t LOADER_REQUEST_KIND = 2;

// The global defines of a variant ("NAME=VALUE;..."), set in the table; false for an item without "=".
bool SetGlobals(const std::string& effect, const char* globals)
{
    // Clearing first keeps the defines of an earlier variant out of this one; null globals
    // therefore mean an empty table.
    QelRenderer::ShaderDefineTable::GetInstance().Clear();
    if (globals == nullptr)
        return true;
    const std::string text = globals;
    std::size_t at = 0;
    while (at < text.size())
    {
        // For "A=1;B=2" the first pass takes "A=1" and moves on to index 4; the second finds no
        // ";" and takes the rest. One trailing ";" is accepted, but an empty item between two is
        // rejected below.
        std::size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(at, end - at);
        // The split is at the first "=", so a value may hold further "=" signs or be empty, while
        // an empty name is refused.
        const std::size_t equal = item.find('=');
        if (equal == std::string::npos || equal == 0)
        {
            std::fprintf(stderr, "DataBuilder: effect \"%s\": global define \"%s\" is no NAME=VALUE\n",
                         effect.c_str(), item.c_str());
            return false;
        }
        QelRenderer::ShaderDefineTable::GetInstance().SetDefine(item.substr(0, equal).c_str(),
                                                               item.substr(equal + 1).c_str());
        at = end + 1;
    }
    return true;
}

// The global define sets ("NAME=VALUE;...") the renderer owner sets at start-up, one per distinct set that the
// shipped Config.xml and the five video presets give: the game's, and the editor's with its landscape grid off and
// on (the grid switch rebuilds every effect under the other value). The configuration reader wants a game folder
// holding "Data": a scratch folder links it to the sources. Empty when the folder cannot be made.
std::set<std::string> GameGlobalSets(const std::filesystem::path& sources)
{
    // A set drops the duplicates that arise when video settings differ only in values that give
    // the same defines.
    std::set<std::string> sets;
    std::string pattern = (std::filesystem::temp_directory_path() / "varnhold-effects-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so from here on the string holds the real
    // folder name.
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        std::fprintf(stderr, "DataBuilder: no scratch folder for the game's define sets\n");
        return sets;
    }
    const std::filesystem::path scratch = pattern;
    std::error_code error;
    // The link target must be absolute: a relative one would be resolved from the scratch folder,
    // not from the working directory.
    std::filesystem::create_directory_symlink(std::filesystem::absolute(sources), scratch / "Data", error);
    std::filesystem::create_directory(scratch / "user", error);
    CGameConfig config;
    config.Init(scratch.string(), (scratch / "user").string());
    std::vector<ConfigVideo> videos = {config.m_video};
    for (const ConfigVideo& preset : config.GetVideoPresets().presets)
        videos.push_back(preset);
    for (const ConfigVideo& video : videos)
    {
        // The empty string stands for the game's set, "0" and "1" for the editor's with the grid
        // off and on. Five presets plus the configured video give at most 6 x 3 = 18 strings.
        for (const char* grid : {"", "0", "1"})
        {
            std::string text;
            for (auto [name, value] : MakeRendererDefines(video, grid[0] != '\0'))
            {
                if (name == LANDSCAPE_GRID_DEFINE)
                    value = grid;
                // Joins the pairs in the form SetGlobals splits again, so a value must not contain
                // ";".
                text += (text.empty() ? "" : ";") + name + "=" + value;
            }
            sets.insert(text);
        }
    }
    std::filesystem::remove_all(scratch, error);  // the link goes, not what it names
    return sets;
}

// Cooks one effect under one pair of define sets; either may be null for none. Nothing is written
// unless the path, the source and the cooked bytes all pass their checks.
bool CookVariant(const std::filesystem::path& sources, const std::filesystem::path& output, const std::string& name,
                 const char* globals, const char* defines)
{
    if (!SetGlobals(name, globals))
        return false;
    QelRenderer::EffectCompiler effect;
    effect.SetSource(name.c_str(), defines, false);
    // The request and the define list are read after this, so they rest on what the effect took in
    // during SetSource, not on the table.
    QelRenderer::ShaderDefineTable::GetInstance().Clear();
    const std::string cookRequest = effect.GetCookRequest();
    char path[AssetRequest::PATH_SIZE];
    char options[AssetRequest::EXTRA_TEXT_SIZE];
    QelRenderer::SplitCookOptions(cookRequest.c_str(), path, sizeof(path), options, sizeof(options));
    AssetRequest request;
    request.Set(path, QelRenderer::NameHash(QelRenderer::AssetTraits<QelRenderer::EffectCompiler>::TYPE_NAME),
                LOADER_REQUEST_KIND, options);
    // The mapper rewrites the path inside the request, which is why the target is read back from
    // it afterwards.
    const bool mapped = AssetPathMapper::GetInstance().MapAssetPath(request);
    const std::string target = request.m_path;
    // The target must start with "Data/", since that prefix is cut off below, and a "/../" step
    // could lead out of the output folder.
    if (cookRequest.empty() || !mapped || target.rfind("Data/", 0) != 0 || target.find("/../") != std::string::npos)
    {
        std::fprintf(stderr, "DataBuilder: effect \"%s\" maps outside Data/\n", name.c_str());
        return false;
    }
    const std::filesystem::path source = sources / "3D" / "Shaders" / (name + ".fx");
    std::ifstream in(source, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "DataBuilder: effect \"%s\": %s cannot be read\n", name.c_str(), source.c_str());
        return false;
    }
    D3D9::CookedEffect cooked;
    cooked.text.assign(std::istreambuf_iterator<char>(in), {});
    // The cooked file records the name built from the engine's source folder and extension, not
    // the path read on this machine.
    cooked.sourceName = std::string(QelRenderer::EffectCompiler::SOURCE_FOLDER) + name +
                        QelRenderer::EffectCompiler::SOURCE_EXTENSION;
    if (const auto* list = effect.GetDefineList())
    {
        for (const auto& [define, value] : *list)
            cooked.defines.push_back({define, value});
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    D3D9::EffectDescription parsed;
    // The fresh bytes are parsed back at once, so an effect the parser rejects fails here and not
    // at load time; the parsed result is otherwise unused.
    if (!D3D9::WriteCookedEffect(cooked, bytes, error) || !D3D9::ParseCookedEffect(bytes, parsed, error))
    {
        std::fprintf(stderr, "DataBuilder: effect \"%s\": %s\n", name.c_str(), error.c_str());
        return false;
    }
    // Drops the five characters of "Data/": "Data/A/b" is written to "A/b" under the output
    // folder.
    return WriteBinaryFile(output / target.substr(5), bytes);
}
}

bool BuildDemoEffects(const std::filesystem::path& sources, const std::filesystem::path& output)
{
    const std::filesystem::path manifest = sources / "3D" / "Shaders" / "Effects.xml";
    TiXmlDocument document;
    const TiXmlElement* root = LoadManifest(manifest, "Effects", document);
    if (root == nullptr)
        return false;
    std::set<std::string> gameSets;  // read from the configuration once, at the first effect that asks
    for (const TiXmlElement* element = root->FirstChildElement("Effect"); element != nullptr;
         element = element->NextSiblingElement("Effect"))
    {
        const char* name = element->Attribute("Name");
        // The name becomes part of a file path, so separators, dots and spaces are refused.
        if (name == nullptr || name[0] == '\0' || std::strpbrk(name, "/\\;. ") != nullptr)
        {
            std::fprintf(stderr, "DataBuilder: an effect without a plain Name\n");
            return false;
        }
        const TiXmlElement* variant = element->FirstChildElement("Variant");
        const char* gameGlobals = element->Attribute("GameGlobals");
        if (gameGlobals != nullptr && std::strcmp(gameGlobals, "1") == 0)
        {
            // The tools and tests draw with no global define set, the game with its own; each set meets the
            // effect's own define sets (none, then every Variant's Defines).
            if (gameSets.empty())
                gameSets = GameGlobalSets(sources);
            // A successful call yields at least one set, so empty means the scratch folder could
            // not be made.
            if (gameSets.empty())
                return false;
            // Null is the effect without defines of its own. With two Variants and four game sets
            // this gives 3 x (1 + 4) = 15 cooks.
            std::vector<const char*> ownSets = {nullptr};
            for (; variant != nullptr; variant = variant->NextSiblingElement("Variant"))
                ownSets.push_back(variant->Attribute("Defines"));
            for (const char* defines : ownSets)
            {
                if (!CookVariant(sources, output, name, nullptr, defines))
                    return false;
                for (const std::string& globals : gameSets)
                {
                    if (!CookVariant(sources, output, name, globals.c_str(), defines))
                        return false;
                }
            }
            continue;
        }
        // An effect without Variants is cooked once, plain; one with Variants gets only the
        // combinations they list.
        if (variant == nullptr && !CookVariant(sources, output, name, nullptr, nullptr))
            return false;
        for (; variant != nullptr; variant = variant->NextSiblingElement("Variant"))
        {
            if (!CookVariant(sources, output, name, variant->Attribute("Globals"), variant->Attribute("Defines")))
                return false;
        }
    }
    return true;
}
}
