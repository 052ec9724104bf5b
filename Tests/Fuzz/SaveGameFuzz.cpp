// A saved game as the load screen reads it: the whole-file check with the battle's warband and script-state checks
// the game's own host applies. Each input is read as it is and once more with its trailing checksum made right, so
// that mutations reach the checks behind the checksum.
#include "CheckingSaveHost.h"

#include "Common/Crc32.h"

#include <vector>

namespace
{
void Read(std::vector<std::uint8_t> image)
{
    FuzzSupport::CheckingSaveHost host;
    std::unique_ptr<CSaveGame> save = CSaveGame::FromImage("fuzz", std::move(image), &host);
    if (save == nullptr)
        return;
    save->SummaryAfterFlag();
    save->Section(CSaveGame::WORD_OFFICIAL, CSaveGame::WORD_SUMMARY);
    DeleteSaveGame(save);
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> image(data, data + size);
    Read(image);
    if (size >= static_cast<std::size_t>(CSaveGame::HEADER_SIZE + CSaveGame::TRAILER_SIZE))
    {
        const std::size_t body = size - CSaveGame::TRAILER_SIZE;
        const std::uint32_t crc = Crc32Buffer(static_cast<std::uint32_t>(body), image.data());
        for (std::size_t i = 0; i < 4; ++i)
            image[body + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        Read(std::move(image));
    }
    return 0;
}
