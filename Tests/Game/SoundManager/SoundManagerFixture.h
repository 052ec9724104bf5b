#pragma once  // Tests/Game/SoundManager/SoundManagerFixture.h
#include "SoundManager/SoundManager.h"
#include "Support/LevelFixtures.h"
#include "Game/SoundManager/SoundManagerFakes.h"

#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Sound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace TestSupport
{
// A manager over the recording system, the loading fake on the build's Data folder (running at once unless a
// test says otherwise), its data sheets, a fake fog (disabled) and 50 ms frames.
class SoundManagerFixture : public testing::Test
{
protected:
    SoundManagerFixture() : m_loading(BuiltDataRoot())
    {
        m_sheets.Init(nullptr, BuiltDataRoot());
        m_loading.m_immediate = true;
        m_fog.m_enabled = false;
        m_manager.SetSystemFactory([this] {
            auto system = std::make_unique<FakeSoundSystem>();
            m_system = system.get();
            return system;
        });
        m_manager.SetLoading(&m_loading);
        m_manager.SetDataSheets(&m_sheets);
        m_manager.SetFog(&m_fog);
        m_manager.SetLog([this](const char* line) { m_log += line; });
    }
    ~SoundManagerFixture() override
    {
        for (Sdk::CSoundTicket* ticket : m_tickets)
            m_manager.DestroyTicket(ticket);
        m_manager.Release();
    }

    bool Start(const SoundManagerConfig& config = {})
    {
        m_manager.SetConfig(config);
        return m_manager.Init(0);
    }
    // The sheet loaded, its files arrived, and a ticket the fixture destroys.
    Sdk::CSoundTicket* Ticket(const char* record)
    {
        const DataSheet_Sound* sheet = m_manager.FindSoundSheet(record);
        EXPECT_NE(sheet, nullptr) << record;
        EXPECT_TRUE(m_manager.LoadSound(sheet));
        m_loading.RunAll();
        Frame();
        Sdk::CSoundTicket* ticket = m_manager.CreateTicketForSheet(sheet);
        if (ticket != nullptr)
            m_tickets.push_back(ticket);
        return ticket;
    }
    // Forgets a ticket the test destroyed itself.
    void Forget(Sdk::CSoundTicket* ticket) { std::erase(m_tickets, ticket); }
    void Frame(int ms = 50) { m_manager.Update(Common::Dt(ms)); }
    void Frames(int count, int ms = 50)
    {
        for (int i = 0; i < count; ++i)
            Frame(ms);
    }
    SoundParams& GroupParams(const char* soundName) { return *m_manager.FindSoundGroup(soundName)->params; }
    // Every parameter record of a group: its own and its entries'.
    template <typename F>
    void EditParams(const char* soundName, F edit)
    {
        SoundGroupRecord* record = m_manager.FindSoundGroup(soundName);
        edit(*record->params);
        for (std::int32_t i = 0; i < record->group->GetCount(); ++i)
            if (record->group->GetEntry(i)->params != nullptr)
                edit(*record->group->GetEntry(i)->params);
    }
    SoundInstance* Only()
    {
        EXPECT_EQ(m_manager.GetInstances().size(), 1u);
        return m_manager.GetInstances().empty() ? nullptr : m_manager.GetInstances().front();
    }
    static FakeChannel* ChannelOf(const SoundInstance* instance) { return static_cast<FakeChannel*>(instance->channel); }

    FakeSoundLoading m_loading;
    CDataSheetManager m_sheets;
    FakeSoundFog m_fog;
    std::string m_log;
    FakeSoundSystem* m_system = nullptr;
    CSoundManager m_manager;
    std::vector<Sdk::CSoundTicket*> m_tickets;
};
}
