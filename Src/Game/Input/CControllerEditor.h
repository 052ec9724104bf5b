#pragma once  // Src/Game/Input/CControllerEditor.h
#include "Input/CController.h"

#include <cstdint>

// The editor's devices: the editor host writes their state and sends their events itself, so reading them does
// nothing. Main thread.
class CKeyboardEditor : public CKeyboard
{
public:
    CKeyboardEditor(CControllerFactory* factory, std::uint32_t index) : CKeyboard(factory, index) {}

    void Update() override {}
    std::int32_t Init() override { return 0; }

    // state[code] is 1.
    bool IsKeyDown(std::uint32_t keyCode) const override { return keyCode < sizeof(m_state) && m_state[keyCode] == 1; }
    void SetListener(CKeyListener* listener) override { m_listener = listener; }
    void SetTranslation(bool) override {}
    // The editor has no names of its own: empty.
    std::string GetKeyName(std::uint32_t) const override { return std::string(); }
    // Indexed by key code.
    const std::uint8_t* GetState() const override { return m_state; }

    std::uint8_t m_state[256] = {};  // written by the editor host, 1 while held
    CKeyListener* m_listener = nullptr;
};

class CMouseEditor : public CMouse
{
public:
    CMouseEditor(CControllerFactory* factory, std::uint32_t index) : CMouse(factory, index) {}

    void Update() override {}
    // Puts the state block back to its values at construction.
    std::int32_t Init() override
    {
        m_state = CMouseState();
        return 0;
    }
    void SetListener(CMouseListener* listener) override { m_listener = listener; }

    // The editor host writes the state block through this.
    CMouseState& EditState() { return m_state; }

    CMouseListener* m_listener = nullptr;
};
