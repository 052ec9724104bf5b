#pragma once  // Src/Game/Battle/ScenarioEndText.h
#include <string>

class CActorBattle;
class CActorWarband;

// The text a scenario's script gives when it ends the battle: the local warband keeps it beside its victory flag
// until it goes. Main thread only.

// The landed end (EndScenario of Battle/CStateBattle.h) with its text: nothing outside a scenario battle;
// otherwise the local warband keeps the text, gets its flag, and the battle finishes.
void EndScenario(CActorBattle& battle, bool victory, std::string text);
// The text the warband was given when its scenario ended; empty for none.
const std::string& GetScenarioEndText(const CActorWarband& warband);
// The warband's text goes with it (its destructor calls this).
void ForgetScenarioEndText(const CActorWarband& warband);
