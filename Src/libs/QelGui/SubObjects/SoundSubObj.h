#pragma once  // Src/libs/QelGui/SubObjects/SoundSubObj.h
#include "QelGui/SubObjects/SubObj.h"

#include <optional>
#include <string>

class TiXmlElement;

namespace QelGui
{
// A state of a sound sub-object: the sound it plays when entered, and the owner state that re-arms it.
class StateSoundSubObj : public StateSubObj
{
public:
    // Copies the source's sound and reset state, each only when present and not empty; armed either way.
    StateSoundSubObj(const char* name, const StateSoundSubObj* source);

    // None for null or an empty text.
    void SetSound(const char* name);
    void SetResetState(const char* name);
    const char* GetSound() const { return m_sound.has_value() ? m_sound->c_str() : nullptr; }
    const char* GetResetState() const { return m_resetState.has_value() ? m_resetState->c_str() : nullptr; }

    bool m_armed = true;

private:
    std::optional<std::string> m_sound;
    std::optional<std::string> m_resetState;
};

// The sound kind of sub-object: entering one of its states plays that state's sound once through the GUI
// system's sound player; the state plays again only after its owner has been in the state's reset state. It
// draws nothing. Main thread.
class SoundSubObj : public SubObj
{
public:
    static constexpr const char* DEFAULT_RESET_STATE = "EnabledState";

    SoundSubObj(const char* name, BaseObj* owner) : SubObj(name, owner) {}

    const char* GetType() const override { return "SoundSubObj"; }
    // The switch; then every state whose reset state is the owner's current state is re-armed; then the current
    // state, when armed, plays (with a player) and is disarmed. Runs at every call, also without a change.
    void SetState(const char* name) override;
    // GuiSystem::AddStateSound.
    StateSubObj* CreateState(const char* name, const StateSubObj* source) override;
    SubObj* Clone(BaseObj* newOwner) const override;
    // "State" elements (name) holding "Sound" (name) holding "Reset" (state), then the common children.
    bool ReadProperties(TiXmlElement* element, bool save) override;
};
}
