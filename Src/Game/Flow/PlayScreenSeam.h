#pragma once  // Src/Game/Flow/PlayScreenSeam.h

class CGameActor;
class CStateGamePlay;
class CStateGui;

// The GUI state the play state installs on its Enter for itself: the play screen of the battle's local warband
// (defined beside the play screen). Never null.
CStateGui* NewPlayScreen(CGameActor& game, CStateGamePlay& play);
