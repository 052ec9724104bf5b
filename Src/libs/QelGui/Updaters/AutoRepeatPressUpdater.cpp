/*
 * Times a held press and replays it on its owner. Arm starts the timing, and Update, run once a
 * frame, waits out the delay first and the shorter or longer rate after that.
 */
#include "QelGui/Updaters/AutoRepeatPressUpdater.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Updaters/EaseValueUpdater.h"

namespace QelGui
{
void AutoRepeatPressUpdater::Arm(const PointerEventArgs& args)
{
    if (m_pressed && m_args.m_key == args.m_key && m_args.m_character == args.m_character)
        return;
    m_args = args;
    m_pressed = true;
    m_repeating = false;
    m_elapsed = 0;
}

void AutoRepeatPressUpdater::Update()
{
    if (!m_pressed)
        return;
    m_elapsed += CurrentFrameTimeMs();
    if (m_repeating)
    {
        if (m_elapsed < m_owner->m_autoRepeatPressRate)
            return;
        m_elapsed -= m_owner->m_autoRepeatPressRate;  // the remainder shortens the next interval
    }
    else
    {
        if (m_elapsed < m_owner->m_autoRepeatPressDelay)
            return;
        m_elapsed = 0;
        m_repeating = true;
    }
    // The owner gets a copy, so what it assigns to the arguments does not change the key and
    // character Arm compares.
    PointerEventArgs args = m_args;
    m_owner->OnButtonPressed(args);
}
}
