#pragma once  // Tests/Game/Rendering/DemoBattleScene.h
// The demo battle as the preset pictures and the frame benchmark draw it: the first campaign map between the
// official warband and the map's enemy warband (named here, so that the map's scenario does not pick them), drawn
// through the battle runner. Header-only: the benchmark links no test sources.
#include "BattleRunner/BattleRunner.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/Dt.h"
#include "Platform/Win32/Threads.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CRenderer.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include <tinyxml.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace RenderingTest
{
inline BattleRunnerOptions DemoBattleOptions(const std::string& dataFolder, BattleRunner::DrawDevice device)
{
    BattleRunnerOptions options;
    options.dataFolder = dataFolder;
    options.mapRecord = "Map_Camp01_Ashford";
    options.warbandRecords[0] = "CAMP_OfficialWarband.warband";
    options.warbandRecords[1] = "CAMP_Enemy_Map1.warband";
    options.draw = device;
    options.frameMs = BattleRunnerOptions::DEFAULT_DRAW_FRAME_MS;
    return options;
}

inline std::string VideoPresetName(int preset)
{
    return "Config_0" + std::to_string(preset);
}

// Makes folder/Data: links to the built Data folder's entries, a shipped configuration whose video section is the
// preset's (at width x height, windowed), and a level folder without the first map's scripts (its scenario stays
// out of the battle). preset -1 keeps the shipped video section. False with the reason in error.
inline bool MakePresetDataFolder(const std::filesystem::path& builtData, const std::filesystem::path& folder,
                                 int preset, int width, int height, std::string& error)
{
    const std::filesystem::path data = folder / "Data";
    std::error_code failed;
    std::filesystem::create_directories(data / "3D/Levels", failed);
    const auto link = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
        if (std::filesystem::is_directory(from))
            std::filesystem::create_directory_symlink(from, to, failed);
        else
            std::filesystem::create_symlink(from, to, failed);
        return !failed;
    };
    for (const auto& entry : std::filesystem::directory_iterator(builtData, failed))
        if (entry.path().filename() != "Config.xml" && entry.path().filename() != "3D" &&
            !link(entry.path(), data / entry.path().filename()))
            break;
    for (const auto& entry : std::filesystem::directory_iterator(builtData / "3D", failed))
        if (entry.path().filename() != "Levels" && !link(entry.path(), data / "3D" / entry.path().filename()))
            break;
    for (const auto& entry : std::filesystem::directory_iterator(builtData / "3D/Levels", failed))
    {
        const std::string name = entry.path().filename().string();
        if (!(name.starts_with("Camp01_Ashford") && name.ends_with(".lua")) &&
            !link(entry.path(), data / "3D/Levels" / name))
            break;
    }
    if (failed)
    {
        error = "the data folder \"" + data.string() + "\" cannot be made: " + failed.message();
        return false;
    }

    TiXmlDocument shipped;
    if (!shipped.LoadFile((builtData / "Config.xml").c_str()) || shipped.RootElement() == nullptr)
    {
        error = "the shipped configuration does not load";
        return false;
    }
    TiXmlElement* root = shipped.RootElement();
    if (preset >= 0)
    {
        TiXmlDocument chosen;
        const std::filesystem::path file = builtData / "DefaultConfigs" / (VideoPresetName(preset) + ".xml");
        const TiXmlElement* video = chosen.LoadFile(file.c_str()) && chosen.RootElement() != nullptr
                                        ? chosen.RootElement()->FirstChildElement("Resolution")
                                        : nullptr;
        if (video == nullptr || root->FirstChildElement("Resolution") == nullptr)
        {
            error = "\"" + file.string() + "\" has no video section";
            return false;
        }
        root->ReplaceChild(root->FirstChildElement("Resolution"), *video);
    }
    TiXmlElement* resolution = root->FirstChildElement("Resolution");
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"Width", std::to_string(width)},
                                      {"Height", std::to_string(height)},
                                      {"Fullscreen", "false"}})
    {
        TiXmlElement* element = resolution != nullptr ? resolution->FirstChildElement(name) : nullptr;
        if (element == nullptr)
        {
            error = std::string("the video section has no ") + name;
            return false;
        }
        element->Clear();
        element->InsertEndChild(TiXmlText(value.c_str()));
    }
    if (!shipped.SaveFile((data / "Config.xml").c_str()))
    {
        error = "the configuration cannot be written";
        return false;
    }
    return true;
}

// The world, the battle's looks, the loading actors and the renderer's frame, as the runner draws one.
inline bool DrawDemoBattleFrame(CActorBattle& battle, const Common::Dt& dt)
{
    if (CWorld* world = GetCurrentWorld())
        world->Update(dt);
    battle.Update(dt);
    CGameMotionActor::UpdateLoading();
    CRenderer* renderer = GetCurrentRenderer();
    return renderer != nullptr && renderer->Render(dt);
}

// The runner's battle makes every unit's model on a motion actor of its skin once a renderer draws. Frames that
// move no time until the actors and the renderer have loaded (at most maxFrames), then two more; false when loading
// did not finish.
inline bool WaitForDemoBattleLoad(CActorBattle& battle, int maxFrames)
{
    const CRenderer* renderer = GetCurrentRenderer();
    if (renderer == nullptr)
        return false;
    const auto loaded = [&] {
        return renderer->IsLoadingFinished() && CGameMotionActor::GetNewestLoading() == nullptr;
    };
    for (int i = 0; i < maxFrames && !loaded(); ++i)
    {
        DrawDemoBattleFrame(battle, Common::Dt(0));
        Win32::Sleep(5);
    }
    if (!loaded())
    {
        std::fprintf(stderr, "loading: renderer %s, newest loading actor %p\n",
                     renderer->IsLoadingFinished() ? "done" : "busy",
                     static_cast<const void*>(CGameMotionActor::GetNewestLoading()));
        return false;
    }
    DrawDemoBattleFrame(battle, Common::Dt(0));
    DrawDemoBattleFrame(battle, Common::Dt(0));
    return true;
}

// Whether every active unit of both sides plays on a model.
inline bool EveryUnitHasAModel(const CActorBattle& battle)
{
    for (std::int32_t side = 0; side < 2; ++side)
    {
        const CActorWarband* warband = battle.GetWarband(side);
        if (warband == nullptr || warband->GetActiveUnits().Count() == 0)
            return false;
        for (std::uint32_t i = 0; i < warband->GetActiveUnits().Count(); ++i)
            if (warband->GetActiveUnits().At(i)->GetAnimModel() == nullptr)
                return false;
    }
    return true;
}
}
