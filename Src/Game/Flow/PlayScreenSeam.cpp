#include "Flow/PlayScreenSeam.h"

#include "Flow/CStateGui.h"

// No play screen is built yet: the battle runs under the idle GUI state.
CStateGui* NewPlayScreen(CGameActor&, CStateGamePlay&)
{
    return new CStateGuiIdle();
}
