/*
 * Files battle commands under their turn and writes them out as one block of bytes. AddCommand
 * keeps the turns in ascending order by touching only the newest end, and FindTurn and the dump
 * functions read that order. The lists hold raw pointers, so ownership passes in through release()
 * and ends in the delete loops here.
 */
#include "Battle/CTurnCommandBuffer.h"

#include "Battle/GPCommand.h"

// The list stores plain pointers and the commands are deleted one by one, through GPCommand's
// virtual destructor.
TurnCommandList::~TurnCommandList()
{
    for (std::uint32_t i = 0; i < commands.Count(); ++i)
        delete commands.At(i);
    commands.Clear();
}

void CTurnCommandBuffer::AddCommand(std::unique_ptr<GPCommand> command, std::int32_t turn)
{
    if (command == nullptr)
        return;
    // Room is made before anything is filed, since m_turns has a capacity of MAX_TURNS. Deleting
    // the removed entry runs its destructor, which destroys its commands too.
    if (m_turns.Count() == MAX_TURNS)
        delete m_turns.RemoveAt(0);

    if (m_turns.Count() > 0)
    {
        TurnCommandList* newest = m_turns.At(m_turns.Count() - 1);
        if (newest->turn == turn)
        {
            // A full turn drops the command: the unique_ptr destroys it on return.
            if (newest->commands.Count() < TurnCommandList::MAX_COMMANDS)
                newest->commands.InsertAt(newest->commands.Count(), command.release());
            return;
        }
        // Filing an older turn would break the ascending order: with turn 12 newest, a command for
        // turn 10 is destroyed on return.
        if (newest->turn > turn)
            return;
    }

    auto entry = std::make_unique<TurnCommandList>();
    entry->turn = turn;
    entry->commands.InsertAt(0, command.release());
    m_turns.InsertAt(m_turns.Count(), entry.release());
}

const TurnCommandList& CTurnCommandBuffer::FindTurn(std::int32_t turn) const
{
    // One shared object gives the returned reference something that outlives the call.
    static const TurnCommandList EMPTY_TURN;
    for (std::uint32_t i = m_turns.Count(); i > 0; --i)
    {
        const TurnCommandList* entry = m_turns.At(i - 1);
        if (entry->turn == turn)
            return *entry;
    }
    return EMPTY_TURN;
}

void CTurnCommandBuffer::Clear()
{
    for (std::uint32_t i = 0; i < m_turns.Count(); ++i)
        delete m_turns.At(i);
    m_turns.Clear();
}

namespace
{
void WriteInt32(std::uint8_t* out, std::int32_t value)
{
    // Shifting the unsigned bits gives little-endian two's complement: 258 becomes 02 01 00 00.
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}
}

std::size_t CTurnCommandBuffer::WriteDump(std::span<std::uint8_t> out) const
{
    if (out.size() < 4)
        return 0;
    WriteInt32(out.data(), static_cast<std::int32_t>(m_turns.Count()));
    std::size_t length = 4;
    for (std::uint32_t t = 0; t < m_turns.Count(); ++t)
    {
        const TurnCommandList* entry = m_turns.At(t);
        for (std::uint32_t c = 0; c < entry->commands.Count(); ++c)
        {
            const GPCommand* command = entry->commands.At(c);
            const std::uint8_t payloadSize = command->GetPayloadSize();
            const std::size_t recordSize = RECORD_HEADER_SIZE + payloadSize;
            // Length never exceeds out.size(), so the subtraction cannot wrap. With 20 bytes and
            // two attack commands of 6 + 4 bytes, the first brings length to 14, the 6 left are
            // too few, and 14 is returned.
            if (out.size() - length < recordSize)
                return length;
            std::uint8_t* record = out.data() + length;
            record[0] = static_cast<std::uint8_t>(static_cast<std::int32_t>(command->GetType()) & 0xFF);
            WriteInt32(record + 1, entry->turn);
            record[5] = payloadSize;
            command->WritePayload(record + RECORD_HEADER_SIZE);
            length += recordSize;
        }
    }
    return length;
}

// Must add up the same sizes as WriteDump. One move command gives 4 + 6 + 27 = 37.
std::size_t CTurnCommandBuffer::GetDumpSize() const
{
    std::size_t size = 4;
    for (std::uint32_t t = 0; t < m_turns.Count(); ++t)
    {
        const TurnCommandList* entry = m_turns.At(t);
        for (std::uint32_t c = 0; c < entry->commands.Count(); ++c)
            size += RECORD_HEADER_SIZE + entry->commands.At(c)->GetPayloadSize();
    }
    return size;
}
