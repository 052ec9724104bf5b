/*
 * Keeps a record of order events for tests to compare with what they expect. Two listeners, one
 * for each event type, are registered for the journal's lifetime and append to its vectors as
 * events reach them. Types, statuses and texts are copied at that moment, so later changes to a
 * command do not alter its entries. Commands and units are kept as bare pointers, which the
 * journal does not own.
 */
#pragma once  // Tests/Support/OrderJournal.h
#include "Battle/GPCommand.h"

#include "Events/BattleFlowEvents.h"
#include "Events/CEventPool.h"

#include <cstdint>
#include <string>
#include <vector>

// What the order events said while the journal lived, in posting order: each CEventCommand's command, type and
// status as they were when it was posted, and each CEventActionFailed's code and unit. The listener lists are
// static: the journal leaves them as it found them.
class OrderJournal
{
public:
    // The -1 values remain when the event carries no command.
    struct CommandEntry
    {
        const IEventCommand* command = nullptr;
        std::int32_t type = -1;
        std::int32_t status = -1;
        const IEventUnit* unit = nullptr;
    };
    struct FailureEntry
    {
        std::int32_t code = 0;
        const IEventUnit* unit = nullptr;
        std::string text;  // the event's log text
    };

    // The listeners hold a reference to this journal, which is why it cannot be copied.
    OrderJournal() : m_commands(new CommandListener(*this)), m_failures(new FailureListener(*this))
    {
        CEventPool<CEventCommand>::AddListener(m_commands);
        CEventPool<CEventActionFailed>::AddListener(m_failures);
    }
    ~OrderJournal()
    {
        // RemoveListener destroys the object, so the pointer must not be deleted or used
        // afterwards.
        CEventPool<CEventCommand>::RemoveListener(m_commands);  // destroys the listener
        CEventPool<CEventActionFailed>::RemoveListener(m_failures);
    }
    OrderJournal(const OrderJournal&) = delete;
    OrderJournal& operator=(const OrderJournal&) = delete;

    // The reference shows the live list: later events add to it and may move its entries, so do
    // not hold an iterator or entry across a battle step.
    const std::vector<CommandEntry>& Commands() const { return m_commandEntries; }
    const std::vector<FailureEntry>& Failures() const { return m_failureEntries; }
    // The statuses posted for one command, in order.
    std::vector<std::int32_t> StatusesOf(const IEventCommand* command) const
    {
        // Matches by address and does not look into the command, so it also works for one that is
        // gone. A command posted with status 0 and then 2 gives {0, 2}, even with other commands'
        // entries between them.
        std::vector<std::int32_t> statuses;
        for (const CommandEntry& entry : m_commandEntries)
        {
            if (entry.command == command)
                statuses.push_back(entry.status);
        }
        return statuses;
    }
    std::vector<std::int32_t> FailureCodes() const
    {
        std::vector<std::int32_t> codes;
        for (const FailureEntry& entry : m_failureEntries)
            codes.push_back(entry.code);
        return codes;
    }
    // Drops the entries but leaves the listeners registered, so a test can set up its battle,
    // reset, and then see only the orders that follow.
    void Reset()
    {
        m_commandEntries.clear();
        m_failureEntries.clear();
    }

private:
    class CommandListener final : public EventLogCallback<CEventCommand>
    {
    public:
        explicit CommandListener(OrderJournal& journal) : m_journal(journal) {}
        void OnEvent(CEventCommand& event) override
        {
            CommandEntry entry;
            entry.command = event.m_command;
            // An event without a command is still recorded, so the count of entries matches the
            // events heard.
            if (event.m_command != nullptr)
            {
                entry.type = event.m_command->GetEventTypeId();
                entry.status = event.m_command->GetEventStatus();
            }
            entry.unit = event.m_unit;
            m_journal.m_commandEntries.push_back(entry);
        }

    private:
        OrderJournal& m_journal;
    };
    class FailureListener final : public EventLogCallback<CEventActionFailed>
    {
    public:
        explicit FailureListener(OrderJournal& journal) : m_journal(journal) {}
        void OnEvent(CEventActionFailed& event) override
        {
            // Zeroed first, so the text is empty if Describe writes nothing.
            char text[256] = {};
            event.Describe(text, static_cast<std::int32_t>(sizeof(text)));
            m_journal.m_failureEntries.push_back({event.m_code, event.m_unit, text});
        }

    private:
        OrderJournal& m_journal;
    };

    std::vector<CommandEntry> m_commandEntries;
    std::vector<FailureEntry> m_failureEntries;
    // Made here but destroyed by RemoveListener, hence plain pointers.
    CommandListener* m_commands;
    FailureListener* m_failures;
};
