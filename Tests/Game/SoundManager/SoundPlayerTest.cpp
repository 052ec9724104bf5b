#include "SoundManagerFixture.h"

#include "SoundManager/SoundPlayer.h"

namespace
{
class SoundPlayerTest : public TestSupport::SoundManagerFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
};

TEST_F(SoundPlayerTest, MakesATicketOnFirstUseAndKeepsIt)
{
    CSoundPlayer player(m_manager);
    EXPECT_FALSE(player.Play("sound_GUI_LvlUp.sound"));  // its file arrives at the next frame
    Frame();
    EXPECT_TRUE(player.Play("sound_GUI_LvlUp.sound"));
    Sdk::CSoundTicket* ticket = player.GetTicket("sound_GUI_LvlUp.sound");
    ASSERT_NE(ticket, nullptr);
    EXPECT_EQ(player.GetTicket("sound_GUI_LvlUp.sound"), ticket);
    EXPECT_NE(player.GetTicket("Level up"), ticket);  // the name, not the group, is the key
    EXPECT_EQ(player.GetTicket("SOUND_GUI_LVLUP.SOUND"), nullptr);  // case matters here
}

TEST_F(SoundPlayerTest, AnUnknownNameIsLookedUpAgainAndAnUnmadeTicketIsKeptAsNone)
{
    CSoundPlayer player(m_manager);
    EXPECT_FALSE(player.Play("No such sound"));
    EXPECT_EQ(player.GetTicket("No such sound"), nullptr);

    // Without its files the chant's group is empty and its pool ticket cannot be made.
    m_manager.SetLoading(nullptr);
    EXPECT_EQ(player.GetTicket("Sfx_ChantLoop"), nullptr);
    m_manager.SetLoading(&m_loading);
    EXPECT_EQ(player.GetTicket("Sfx_ChantLoop"), nullptr);  // kept as none: not made again
    EXPECT_EQ(m_manager.FindSoundGroup("War chant"), nullptr);
    EXPECT_NE(player.GetTicket("Sfx_FrostChime"), nullptr);  // and the next name still loads
}

TEST_F(SoundPlayerTest, ATicketOfASheetUnloadedByNameIsLeftEmptyNotDangling)
{
    CSoundPlayer player(m_manager);
    player.Preload("Sfx_FrostChime");
    Sdk::CSoundTicket* frost = player.GetTicket("Sfx_FrostChime");
    ASSERT_NE(frost, nullptr);
    m_manager.UnloadSound(m_sheets.GetSoundSheet("Sfx_FrostChime"));
    EXPECT_EQ(player.GetTicket("Sfx_FrostChime"), frost);
    EXPECT_EQ(frost->GetGroup(), nullptr);
    EXPECT_FALSE(m_manager.PlayAt(frost, {}));
}
}
