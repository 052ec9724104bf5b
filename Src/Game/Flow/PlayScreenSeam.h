#pragma once  // Src/Game/Flow/PlayScreenSeam.h

class CGameActor;
class CStateGamePlay;
class CStateGui;

// The GUI state the play state installs on its Enter for itself: the play screen. Defined by the play screen's
// own source; until that exists, by PlayScreenSeam.cpp with the idle GUI state. Never null.
CStateGui* NewPlayScreen(CGameActor& game, CStateGamePlay& play);
