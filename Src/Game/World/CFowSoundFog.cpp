/*
 * Answers the sound manager's fog question from the shared reveal set, ignoring height.
 */
#include "World/CFowSoundFog.h"

#include "World/CFowInfo.h"

bool CFowSoundFog::IsHidden(const Math::LocalVector3& position) const
{
    return m_fow.IsHidden(position.x, position.y);
}
