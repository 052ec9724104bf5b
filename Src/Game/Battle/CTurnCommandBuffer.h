#pragma once  // Src/Game/Battle/CTurnCommandBuffer.h
#include "Common/Containers/CList.h"

#include <cstdint>
#include <memory>
#include <span>

class GPCommand;

// The commands of one turn, in filing order; owns them.
struct TurnCommandList
{
    static constexpr std::uint32_t MAX_COMMANDS = 128;
    TurnCommandList() = default;
    ~TurnCommandList();
    TurnCommandList(const TurnCommandList&) = delete;
    TurnCommandList& operator=(const TurnCommandList&) = delete;

    std::int32_t turn = 0;
    CList<GPCommand*, MAX_COMMANDS> commands;
};

// Commands filed per turn, the 64 newest turns in ascending order; owns every entry and command. The battle keeps
// one for the commands of no unit, and each controller one for its units. Main thread only.
class CTurnCommandBuffer
{
public:
    static constexpr std::uint32_t MAX_TURNS = 64;
    // A dump record: type byte, int32 turn, payload size byte, payload.
    static constexpr std::size_t RECORD_HEADER_SIZE = 6;

    CTurnCommandBuffer() = default;
    ~CTurnCommandBuffer() { Clear(); }
    CTurnCommandBuffer(const CTurnCommandBuffer&) = delete;
    CTurnCommandBuffer& operator=(const CTurnCommandBuffer&) = delete;

    // Takes the command. With 64 turns held the oldest goes first (its commands destroyed). Appended to the
    // newest turn when it is that turn (destroyed when it holds 128), destroyed when a newer turn is held, else
    // filed in a new newest turn. A null command is ignored.
    void AddCommand(std::unique_ptr<GPCommand> command, std::int32_t turn);
    // The commands of the turn (searched newest first), or a shared empty list.
    const TurnCommandList& FindTurn(std::int32_t turn) const;
    // Destroys every command and turn.
    void Clear();
    std::uint32_t NumTurns() const { return m_turns.Count(); }

    // Writes the dump block (int32 turn count, then one record per command, oldest turn first) into out and
    // returns its length. A record that would pass the end of out is not written and the dump stops there; the
    // turn count still counts every turn. Out smaller than 4 bytes gives 0.
    std::size_t WriteDump(std::span<std::uint8_t> out) const;
    // The length of the whole dump block: 4 plus every record.
    std::size_t GetDumpSize() const;

private:
    CList<TurnCommandList*, MAX_TURNS> m_turns;
};
