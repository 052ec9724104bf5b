/*
 * Plays a sound when a sub-object enters a state and keeps it from repeating until the owner has
 * passed through a chosen state. SetState drives it: the base switch picks the current state, the
 * m_armed flags are refreshed from the owner's state, and an armed current state goes to the
 * player. ReadProperties makes the states before it reads the common children, because those refer
 * to states by name.
 */
#include "QelGui/SubObjects/SoundSubObj.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/SoundPlayer.h"

#include <tinyxml.h>

#include <cstring>

namespace QelGui
{
namespace
{
// Null and empty text both become no value, so the getters give null for a missing name and a
// stored one is never empty.
std::optional<std::string> NonEmpty(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return std::nullopt;
    return std::string(text);
}

SoundPlayer* CurrentPlayer()
{
    GuiSystem* system = GuiSystem::Current();
    return system != nullptr ? system->m_soundPlayer : nullptr;
}
}

StateSoundSubObj::StateSoundSubObj(const char* name, const StateSoundSubObj* source) : StateSubObj(name)
{
    if (source == nullptr)
        return;
    SetSound(source->GetSound());
    SetResetState(source->GetResetState());
}

void StateSoundSubObj::SetSound(const char* name)
{
    m_sound = NonEmpty(name);
}

void StateSoundSubObj::SetResetState(const char* name)
{
    m_resetState = NonEmpty(name);
}

void SoundSubObj::SetState(const char* name)
{
    SubObj::SetState(name);
    const char* ownerState = GetOwner() != nullptr ? GetOwner()->GetState() : "";
    // Re-arming comes before the play below, so a current state whose reset state is the owner's
    // present one plays again at each call. With "EnabledState" as reset state, a second entry
    // while the owner is in another state stays silent.
    for (std::uint32_t i = 0; i < GetStateCount(); ++i)
    {
        auto* state = static_cast<StateSoundSubObj*>(const_cast<StateSubObj*>(GetStateAt(i)));
        if (state->GetResetState() != nullptr && std::strcmp(state->GetResetState(), ownerState) == 0)
            state->m_armed = true;
    }
    auto* current = static_cast<StateSoundSubObj*>(GetCurrentState());
    if (current == nullptr || !current->m_armed)
        return;
    SoundPlayer* player = CurrentPlayer();
    if (current->GetSound() != nullptr && player != nullptr)
        player->Play(current->GetSound());
    // Disarmed even when there was no sound or no player, so a player set later does not play this
    // entry late.
    current->m_armed = false;
}

StateSubObj* SoundSubObj::CreateState(const char* name, const StateSubObj* source)
{
    GuiSystem* system = GuiSystem::Current();
    if (system == nullptr)
        return nullptr;
    // A source of another kind is refused here, which makes the unchecked cast below valid.
    if (source != nullptr && dynamic_cast<const StateSoundSubObj*>(source) == nullptr)
        return nullptr;
    return system->AddStateSound(this, name, static_cast<const StateSoundSubObj*>(source));
}

SubObj* SoundSubObj::Clone(BaseObj* newOwner) const
{
    auto* copy = new SoundSubObj(GetName(), newOwner);
    copy->CopyFrom(*this);
    return copy;
}

bool SoundSubObj::ReadProperties(TiXmlElement* element, bool save)
{
    if (element == nullptr)
        return false;
    if (save)
    {
        for (std::uint32_t i = 0; i < GetStateCount(); ++i)
        {
            const auto* state = static_cast<const StateSoundSubObj*>(GetStateAt(i));
            TiXmlElement stateElement("State");
            stateElement.SetAttribute("name", state->GetName());
            TiXmlElement sound("Sound");
            sound.SetAttribute("name", state->GetSound() != nullptr ? state->GetSound() : "");
            TiXmlElement reset("Reset");
            reset.SetAttribute("state", state->GetResetState() != nullptr ? state->GetResetState() : "");
            // TinyXML stores a copy of an inserted element, so each one is completed before it
            // goes into its parent.
            sound.InsertEndChild(reset);
            stateElement.InsertEndChild(sound);
            element->InsertEndChild(stateElement);
        }
        return ReadCommonProperties(element, true);
    }
    for (TiXmlElement* stateElement = element->FirstChildElement("State"); stateElement != nullptr;
         stateElement = stateElement->NextSiblingElement("State"))
    {
        auto* state = static_cast<StateSoundSubObj*>(CreateState(stateElement->Attribute("name"), nullptr));
        if (state == nullptr)
            continue;
        for (const TiXmlElement* sound = stateElement->FirstChildElement("Sound"); sound != nullptr;
             sound = sound->NextSiblingElement("Sound"))
        {
            const char* soundName = sound->Attribute("name");
            // An unnamed sound is skipped together with its reset state; among several named ones
            // the last wins.
            if (soundName == nullptr || soundName[0] == '\0')
                continue;
            state->SetSound(soundName);
            const TiXmlElement* reset = sound->FirstChildElement("Reset");
            const char* resetState = reset != nullptr ? reset->Attribute("state") : nullptr;
            state->SetResetState(resetState != nullptr && resetState[0] != '\0' ? resetState : DEFAULT_RESET_STATE);
            if (SoundPlayer* player = CurrentPlayer())
                player->Preload(soundName);
        }
    }
    return ReadCommonProperties(element, false);
}
}
