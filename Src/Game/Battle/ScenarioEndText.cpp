/*
 * Keeps the closing text in a table keyed by the warband's address. The text is stored before the
 * battle is ended, so code run by the ending can already read it.
 */
#include "Battle/ScenarioEndText.h"

#include "Battle/CActorBattle.h"
#include "Battle/CStateBattle.h"

#include <map>
#include <utility>

namespace
{
// By warband, only looked up: no order of it reaches anything.
std::map<const CActorWarband*, std::string>& EndTexts()
{
    static std::map<const CActorWarband*, std::string> texts;
    return texts;
}
}

void EndScenario(CActorBattle& battle, bool victory, std::string text)
{
    if (!battle.IsScenarioBattle())
        return;
    if (const CActorWarband* local = battle.GetLocalWarband())
        EndTexts()[local] = std::move(text);
    EndScenario(battle, victory);
}

const std::string& GetScenarioEndText(const CActorWarband& warband)
{
    static const std::string none;
    const auto found = EndTexts().find(&warband);
    return found != EndTexts().end() ? found->second : none;
}

void ForgetScenarioEndText(const CActorWarband& warband)
{
    // Without this, a later warband allocated at the same address would inherit the old text.
    EndTexts().erase(&warband);
}
