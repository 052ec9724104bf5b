#pragma once  // Src/libs/QelGui/Updaters/AutoRepeatPressUpdater.h
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Updaters/ObjUpdater.h"

#include <cstdint>

namespace QelGui
{
// Repeats a held press on the owner: after AutoRepeatPressDelay ms the owner's OnButtonPressed runs again with the
// press's arguments, then every AutoRepeatPressRate ms, at most once a frame; the remainder past the rate is
// carried over. On the owner's late list while AutoRepeatPressEnabled. Main thread.
class AutoRepeatPressUpdater : public ObjUpdater
{
public:
    explicit AutoRepeatPressUpdater(BaseObj* owner) : ObjUpdater(owner, true) {}

    void Update() override;
    // Keeps the arguments and starts timing, unless the same key and character are held already (a repeat).
    void Arm(const PointerEventArgs& args);
    void Disarm() { m_pressed = false; }
    // Goes on with the press kept by the last Arm, where its timing stood.
    void Resume() { m_pressed = true; }

    bool IsPressed() const { return m_pressed; }
    bool IsRepeating() const { return m_repeating; }
    std::uint32_t GetElapsed() const { return m_elapsed; }

private:
    bool m_pressed = false;
    bool m_repeating = false;
    std::uint32_t m_elapsed = 0;
    PointerEventArgs m_args;
};
}
