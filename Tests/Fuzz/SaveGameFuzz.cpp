// A saved game as the load screen reads it: the whole-file check with the battle's warband and script-state checks
// the game's own host applies.
#include "CheckingSaveHost.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::CheckingSaveHost host;
    std::unique_ptr<CSaveGame> save = CSaveGame::FromImage("fuzz", std::vector<std::uint8_t>(data, data + size), &host);
    if (save != nullptr)
    {
        save->SummaryAfterFlag();
        save->Section(CSaveGame::WORD_OFFICIAL, CSaveGame::WORD_SUMMARY);
        DeleteSaveGame(save);
    }
    return 0;
}
