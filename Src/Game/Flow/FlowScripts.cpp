#include "Flow/FlowScripts.h"

#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Flow/CGameActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Script/CLuaManager.h"
#include "SoundManager/SoundManager.h"
#include "World/CFowInfo.h"
#include "World/CWorld.h"

#include "QelRenderer/Io/DdsTexture.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"

#include <span>
#include <vector>

namespace FlowScripts
{
bool CallHook(CLuaManager* scripts, const char* name, const char* argument)
{
    if (scripts == nullptr)
        return false;
    const HookArgument text = HookArgument::String(argument);
    return scripts->CallHook(name, nullptr, HookTest::SkipNotFunction,
                             argument != nullptr ? std::span<const HookArgument>(&text, 1) : std::span<const HookArgument>());
}

bool CallHookWithBools(CLuaManager* scripts, const char* name, std::initializer_list<bool> arguments)
{
    if (scripts == nullptr)
        return false;
    std::vector<HookArgument> pushed;
    for (bool value : arguments)
        pushed.push_back(HookArgument::Bool(value));
    return scripts->CallHook(name, nullptr, HookTest::SkipNotFunction, pushed);
}

void SetGlobalBool(CLuaManager* scripts, const char* name, bool value)
{
    if (scripts != nullptr && name != nullptr)
        scripts->SetGlobalBool(name, value);
}

void Reset(CLuaManager* scripts)
{
    if (scripts != nullptr)
        scripts->ResetScripting();
}

void DestroyGuiObject(const char* path)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui == nullptr)
        return;
    if (QelGui::BaseObj* object = gui->FindObject(path))
        gui->DestroyObject(object);
}

bool ReadBool(CLuaManager* scripts, const char* name)
{
    bool value = false;
    return scripts != nullptr && scripts->GetGlobalBool(name, value) && value;
}

Sdk::CSoundTicket* PrepareTicket(CSoundManager* sound, CDataSheetManager* sheets, const char* record)
{
    if (sound == nullptr || sheets == nullptr)
        return nullptr;
    const DataSheet_Sound* sheet = sheets->GetSoundSheet(record);
    if (sheet == nullptr || !sound->LoadSound(sheet))
        return nullptr;
    return sound->CreateTicketForSheet(sheet);
}

void PlayAndRelease(CSoundManager* sound, Sdk::CSoundTicket*& ticket)
{
    if (sound != nullptr && ticket != nullptr)
    {
        sound->Play(ticket);
        sound->ReleaseTicket(ticket, true);
    }
    ticket = nullptr;
}

void SetSceneMode(CGameActor& game, std::int32_t mode)
{
    if (CRenderer* renderer = GetCurrentRenderer())
        renderer->SetSceneMode(mode);
    CWorld* world = game.GetServices().world;
    if (world == nullptr)
        return;
    CFowInfo& fow = world->GetFowInfo();
    const std::uint32_t disabled = mode != 0 ? 1u : 0u;
    if (fow.disabled != disabled)
        fow.changed = true;
    fow.disabled = disabled;
}

void RestoreMaxMipSkip()
{
    QelRenderer::g_MaxMipSkip.store(CGameConfig::Get().m_video.maxMipSkip);
}
}
