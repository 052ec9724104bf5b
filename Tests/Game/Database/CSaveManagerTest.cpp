/*
 * Drives CSaveManager over a temporary user folder and checks profiles, save files, codex and army
 * painter files, and what remains when a process dies during a save. The fixture loads the demo
 * records and gives the manager a fake host, whose fields set the game's state and whose events
 * and loaded save record what the manager reported. Tests change the official warband in memory,
 * save it, and compare bytes or reload. Damaged images are made by editing a good one and, where
 * the checksum must still match, resealing it. The kill tests fork children that save over one
 * slot.
 */
#include "Database/CSaveManager.h"

#include "Common/Crc32.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveGame.h"
#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"
#include "Database/ISaveGameHost.h"
#include "Database/LocalizedStringManager.h"
#include "Database/SaveGameRecords.h"

#include "Platform/Win32/AtomicFile.h"

#include "Support/FakeSaveGameHost.h"
#include "Support/LevelFixtures.h"
#include "Support/RecordBytes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace RecordBytes;
namespace fs = std::filesystem;

namespace
{
// Official() and the Save calls use the same name, so a change to the record returned by one is
// what the other writes.
constexpr const char* OFFICIAL = "CAMP_OfficialWarband.warband";

using FakeHost = TestSupport::FakeSaveGameHost;

// The built demo records and a save manager over a temporary user folder.
class SaveManagerTest : public testing::Test
{
protected:
    // The order matters: the sheets are given the texts, and the manager is given the sheets. The
    // manager already sets up the default profile in its constructor, before it has a host.
    SaveManagerTest()
    {
        const std::string root = TestSupport::BuiltDataRoot();
        m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        m_manager = std::make_unique<CSaveManager>(m_user.Path(), &m_sheets);
        m_manager->SetHost(&m_host);
    }
    // The check is made here and not in the constructor because a fatal GoogleTest assertion
    // cannot be used in a constructor. Without the record, the tests would dereference null.
    void SetUp() override { ASSERT_NE(Official(), nullptr) << "build the DemoData target"; }

    DataSheet_WarBand* Official() { return m_sheets.GetDataSheet<DataSheet_WarBand>(OFFICIAL); }
    std::string SavesFolder() const { return m_user / "Profiles/Default/Saves"; }
    std::string SaveFile(const std::string& name) const { return SavesFolder() + "/" + name + ".save"; }
    // Writes the record with the same filter that a save is expected to use, so the result can be
    // compared byte for byte with the last section of a save file.
    Bytes OfficialTagged()
    {
        GrowableByteArray array;
        DataSheetWriteArraySerializer writer(&array);
        m_sheets.WriteTagged(Official(), writer, SaveGameRecords::OfficialWarbandFilter());
        return Written(array);
    }
    // Replaces the last four bytes with the checksum of all the bytes before them, so the size
    // stays the same: an image of 100 bytes gets the checksum of its first 96. The image must hold
    // at least four bytes, or the subtraction wraps round.
    static void Reseal(Bytes& image)
    {
        image.resize(image.size() - 4);
        const Bytes crc = I32(static_cast<std::int32_t>(Crc32Buffer(static_cast<std::uint32_t>(image.size()), image.data())));
        image.insert(image.end(), crc.begin(), crc.end());
    }
    // Overwrites the 32-bit word at the given index, so word 6 covers bytes 24 to 27. The image
    // must be long enough, and its checksum is stale until Reseal is called.
    static void PutWord(Bytes& image, std::size_t word, std::int32_t value)
    {
        const Bytes bytes = I32(value);
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(word * 4));
    }
    void SetWriteTime(const std::string& name, int secondsAgo)
    {
        // Times are set explicitly because files written in quick succession can carry equal
        // times, which would leave the order of the list open.
        fs::last_write_time(SaveFile(name), fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    }

    // Members are destroyed in reverse order, so the manager goes before the host and the sheets
    // it points to, and the temporary folder goes last. GoogleTest builds a new fixture for each
    // test, so changed records do not carry over.
    TestSupport::TempFolder m_user;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    FakeHost m_host;
    std::unique_ptr<CSaveManager> m_manager;
};

TEST_F(SaveManagerTest, AFirstStartMakesTheDefaultProfileWithItsSavesFolder)
{
    // Nothing has been called on the manager yet; its constructor alone must have made the folder.
    EXPECT_TRUE(fs::is_directory(SavesFolder()));
    EXPECT_EQ(m_manager->GetCurrentProfile(), "Default");
    EXPECT_EQ(m_manager->GetProfileList(), std::vector<std::string>{"Default"});
    TestSupport::TempFolder::WriteFile(m_user / "Profiles/plain", "x");
    // "plain" is a file, not a folder: the name counts as taken whatever kind of entry holds it.
    EXPECT_TRUE(m_manager->ProfileExists("plain"));
    EXPECT_FALSE(m_manager->ProfileExists("absent"));
}

TEST_F(SaveManagerTest, NamesThatAreNotOnePathComponentAreRefusedByEveryOperation)
{
    // The list covers the empty name, the two special folder names, both kinds of separator, a
    // control character, and a name one byte over the profile limit.
    const std::string names[] = {"", ".", "..", "a/b", "a\\b", std::string("a\x01"), std::string(32, 'p')};
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(m_manager->CreateProfile(name));
        EXPECT_FALSE(m_manager->SelectProfile(name));
        EXPECT_FALSE(m_manager->DeleteProfile(name));
        if (name.size() <= 31)  // save names may be longer: 128 bytes below
        {
            EXPECT_FALSE(m_manager->Save(name, OFFICIAL));
        }
    }
    EXPECT_TRUE(fs::is_directory(SavesFolder()));
    EXPECT_EQ(m_manager->GetCurrentProfile(), "Default");
    EXPECT_TRUE(m_host.events.empty());
    // If "a/b" had been taken as a path, a folder "a" would have been left here.
    EXPECT_FALSE(fs::exists(m_user / "Profiles/a"));
    // 31 bytes is the longest profile name, 127 the longest save name.
    EXPECT_TRUE(m_manager->CreateProfile(std::string(31, 'q')));
    EXPECT_TRUE(m_manager->Save(std::string(127, 's'), OFFICIAL));
    EXPECT_FALSE(m_manager->Save(std::string(128, 's'), OFFICIAL));
}

TEST_F(SaveManagerTest, DeleteFolderTreeStaysInsideTheProfilesFolderAndFollowsNoLink)
{
    const TestSupport::TempFolder outside;
    TestSupport::TempFolder::WriteFile(outside / "keep", "k");
    ASSERT_TRUE(m_manager->CreateProfile("Linked"));
    // This also relies on CreateProfile having made the Saves folder, since the link is created
    // inside it.
    fs::create_directory_symlink(outside.Path(), m_user / "Profiles/Linked/Saves/out");
    EXPECT_TRUE(m_manager->DeleteProfile("Linked"));
    EXPECT_FALSE(fs::exists(m_user / "Profiles/Linked"));
    // Removing the profile must take away the link itself and leave what it points to.
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_FALSE(m_manager->DeleteFolderTree(m_user.Path()));
    EXPECT_FALSE(m_manager->DeleteFolderTree(m_user / "Profiles"));
    // The path lies below the Profiles folder when read as text but resolves to the folder itself,
    // so comparing the start of the string would not be enough to refuse it.
    EXPECT_FALSE(m_manager->DeleteFolderTree(m_user / "Profiles/../Profiles"));
    EXPECT_TRUE(fs::exists(SavesFolder()));
}

TEST_F(SaveManagerTest, TheSaveListIsNewestFirstKeepsWholeStemsAndHolds128)
{
    ASSERT_TRUE(m_manager->Save("older", OFFICIAL));
    ASSERT_TRUE(m_manager->Save("a.b", OFFICIAL));
    SetWriteTime("older", 10);
    SetWriteTime("a.b", 5);
    // Neither of these two files ends in ".save", so they must not be listed; the second looks
    // like the temporary file of an unfinished save.
    TestSupport::TempFolder::WriteFile(SavesFolder() + "/notes.txt", "x");
    TestSupport::TempFolder::WriteFile(SavesFolder() + "/half.save.tmp", "x");
    m_manager->RefreshSaveList();
    // Only the final ".save" is taken off, so "a.b" keeps its own dot and can be opened under the
    // name listed.
    EXPECT_EQ(m_manager->GetSaveList(), (std::vector<std::string>{"a.b", "older"}));
    EXPECT_NE(m_manager->OpenSave("a.b"), nullptr);

    // The new files are between 871 and 1000 seconds old, so all of them rank behind "a.b" at 5
    // seconds and "older" at 10.
    for (int i = 0; i < 130; ++i)
    {
        const std::string name = "s" + std::to_string(1000 + i);
        TestSupport::TempFolder::WriteFile(SaveFile(name), "x");
        SetWriteTime(name, 1000 - i);  // the later the name, the newer the file
    }
    m_manager->RefreshSaveList();
    // There are now 132 save files: 2 + 130. The limit of 128 leaves out s1000 to s1003, so the
    // list holds the first two names and then s1129 down to s1004.
    ASSERT_EQ(m_manager->GetSaveList().size(), 128u);
    EXPECT_EQ(m_manager->GetSaveList().front(), "a.b");
    EXPECT_EQ(m_manager->GetSaveList()[2], "s1129");
    // The two oldest files drop out, whatever their names.
    EXPECT_EQ(m_manager->GetSaveList().back(), "s1004");
}

TEST_F(SaveManagerTest, DeletingTheCurrentProfileClearsItsNameAndRefusesSaves)
{
    // The path is taken before the deletion because the manager goes on returning it afterwards,
    // although the folder is gone.
    const std::string folder = m_manager->GetSavesFolder();
    EXPECT_TRUE(m_manager->DeleteProfile("Default"));
    EXPECT_EQ(m_manager->GetCurrentProfile(), "");
    EXPECT_EQ(m_manager->GetSavesFolder(), folder);
    EXPECT_FALSE(m_manager->Save("after", OFFICIAL));
    EXPECT_FALSE(m_manager->SaveCodex());
    EXPECT_FALSE(m_manager->SaveArmyPainterColors("scheme", {}));
    // The refused operations must not have brought the folder back by creating the missing parts
    // of their path.
    EXPECT_FALSE(fs::exists(m_user / "Profiles/Default"));
    EXPECT_TRUE(m_host.events.empty());
}

TEST_F(SaveManagerTest, ASaveBetweenBattlesHasItsBytesInPlace)
{
    m_host.campaignMap = "Map_Camp01_Ashford";
    m_host.difficulty = 1;
    ASSERT_TRUE(m_manager->Save("camp", OFFICIAL));
    const Bytes tagged = OfficialTagged();
    const std::int32_t t = static_cast<std::int32_t>(tagged.size());
    // Seven words make a header of 28 bytes. The summary follows with a flag byte, a length of 4
    // bytes, 18 characters, another flag and the difficulty: 1 + 4 + 18 + 1 + 4 = 28. The warband
    // section therefore starts at 56 and ends at 56 + t, the values held by words 2 and 6.
    Bytes expected = Cat({I32(14), I32(4), I32(56), I32(28), I32(0), I32(0), I32(56 + t), {0x00},
                          Str("Map_Camp01_Ashford"), {0x01}, I32(1), tagged});
    // The checksum covers everything before it, and its own four bytes are not counted in word 6.
    // That is why the file is 60 + t bytes long.
    const Bytes crc = I32(static_cast<std::int32_t>(Crc32Buffer(static_cast<std::uint32_t>(expected.size()), expected.data())));
    expected.insert(expected.end(), crc.begin(), crc.end());
    EXPECT_EQ(TestSupport::ReadBytes(SaveFile("camp")), expected);
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(60 + t));
    // Exactly one event is posted, and it carries the name of the save.
    EXPECT_EQ(m_host.events, (std::vector<std::pair<std::int32_t, std::string>>{{28, "camp"}}));
    EXPECT_EQ(m_manager->GetSaveList(), std::vector<std::string>{"camp"});
}

TEST_F(SaveManagerTest, ASaveBetweenBattlesReadsBackWhateverWordOneHolds)
{
    m_host.campaignMap = "Map_Chal01_Ringfield";  // not a campaign map
    m_host.difficulty = 2;
    ASSERT_TRUE(m_manager->Save("chal", OFFICIAL));
    Bytes image = TestSupport::ReadBytes(SaveFile("chal"));
    // Word 1 normally holds 4. Outside a battle its value must not matter, whereas the table of
    // damaged files below has a case where it does.
    PutWord(image, 1, 99);
    Reseal(image);
    TestSupport::WriteBytes(SaveFile("chal"), image);
    const std::unique_ptr<CSaveGame> save = m_manager->OpenSave("chal");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->IsInBattle());
    EXPECT_EQ(save->GetMapName(), "Map_Chal01_Ringfield");
    EXPECT_FALSE(save->IsCampaignMap());
    EXPECT_EQ(save->GetDifficulty(), 2);

    // Outside the campaign states: an empty name, false and the difficulty.
    m_host.campaignMap.clear();
    ASSERT_TRUE(m_manager->Save("none", OFFICIAL));
    const std::unique_ptr<CSaveGame> none = m_manager->OpenSave("none");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetMapName(), "");
    EXPECT_FALSE(none->IsCampaignMap());
    // The difficulty is still 2 from above, so it is stored even when there is no map name.
    EXPECT_EQ(none->GetDifficulty(), 2);
}

TEST_F(SaveManagerTest, DamagedAndCraftedFilesAreRefusedAndChangeNothing)
{
    m_host.campaignMap = "Map_Camp01_Ashford";
    ASSERT_TRUE(m_manager->Save("good", OFFICIAL));
    const Bytes good = TestSupport::ReadBytes(SaveFile("good"));
    struct Case
    {
        const char* name;
        std::function<void(Bytes&)> change;
        // True when the checksum is made valid again after the change, so that the refusal has to
        // come from a check on the contents and not from the checksum.
        bool reseal;
    };
    // Offsets refer to an image saved outside a battle: byte 28 is the battle flag and bytes 29 to
    // 32 hold the name length. Word 7 spans bytes 28 to 31, so the name length case has to set the
    // flag back to 0 after writing it. The two battle cases turn the flag on: one also changes
    // word 1 to 3, while the other leaves it at 4 and fails because the summary is too short for a
    // battle.
    const Case cases[] = {
        {"ChangedByte", [](Bytes& b) { b[40] ^= 1; }, false},
        {"ChangedTrailer", [](Bytes& b) { b.back() ^= 0x80; }, false},
        {"Truncated", [](Bytes& b) { b.resize(b.size() - 9); }, false},
        {"TruncatedResealed", [](Bytes& b) { b.resize(b.size() - 9); }, true},
        {"TooShort", [](Bytes& b) { b.resize(31); }, true},
        {"Empty", [](Bytes& b) { b.clear(); }, false},
        {"FormatVersion", [](Bytes& b) { PutWord(b, 0, 13); }, true},
        {"SummaryOffset", [](Bytes& b) { PutWord(b, 3, 24); }, true},
        {"OfficialPastEnd", [](Bytes& b) { PutWord(b, 2, 0x7FFFFFF0); }, true},
        {"OfficialInHeader", [](Bytes& b) { PutWord(b, 2, 28); }, true},
        {"OfficialInsideSummary", [](Bytes& b) { PutWord(b, 2, 40); }, true},
        {"EndWord", [](Bytes& b) { PutWord(b, 6, 12); }, true},
        {"WarbandsOutsideBattle", [](Bytes& b) { PutWord(b, 4, 60); }, true},
        {"NameLengthPastSection", [](Bytes& b) { PutWord(b, 7, 0x40000000); b[28] = 0; }, true},
        {"BattleWithWordOneNot4", [](Bytes& b) { b[28] = 1; PutWord(b, 1, 3); }, true},
        {"BattleSummaryTooShort", [](Bytes& b) { b[28] = 1; }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so the changes do not add up.
        Bytes image = good;
        c.change(image);
        if (c.reseal && image.size() >= 4)
            Reseal(image);
        TestSupport::WriteBytes(SaveFile("bad"), image);
        // Opening and loading are both tried, since a load must not get past a file that cannot be
        // opened.
        EXPECT_EQ(m_manager->OpenSave("bad"), nullptr);
        EXPECT_FALSE(m_manager->LoadGame("bad"));
    }
    EXPECT_EQ(m_host.loaded, nullptr);
    // The untouched file still opens, which shows that the refusals above come from the changes
    // and not from the setup.
    EXPECT_NE(m_manager->OpenSave("good"), nullptr);
}

TEST_F(SaveManagerTest, AFileOver64MegabytesIsRefusedUnread)
{
    {
        std::ofstream file(SaveFile("huge"), std::ios::binary);
        // Seeking past the end and writing one byte gives a file of 65 MiB plus one byte without
        // writing all of its contents. The inner scope closes the file before it is opened as a
        // save.
        file.seekp(65 * 1024 * 1024);
        file.put('\0');
    }
    EXPECT_EQ(m_manager->OpenSave("huge"), nullptr);
}

TEST_F(SaveManagerTest, ALoadRestoresTheOfficialWarbandAndHandsTheSaveOn)
{
    m_host.campaignMap = "Map_Camp02_Gatehold";
    const std::int32_t gold = Official()->m_gold;
    Official()->m_gold = gold + 500;
    ASSERT_TRUE(m_manager->Save("rich", OFFICIAL));
    // The reset brings back the value from the database. Without it the record would still hold
    // the extra 500, and a load that did nothing would pass.
    m_manager->ResetOfficialWarband();
    EXPECT_EQ(Official()->m_gold, gold);
    ASSERT_TRUE(m_manager->LoadGame("rich"));
    EXPECT_EQ(Official()->m_gold, gold + 500);
    ASSERT_NE(m_host.loaded, nullptr);
    EXPECT_EQ(m_host.loaded->GetMapName(), "Map_Camp02_Gatehold");
    EXPECT_TRUE(m_host.loaded->IsCampaignMap());
}

TEST_F(SaveManagerTest, ALoadWhoseMapOrWarbandCannotBeReadLeavesTheOfficialWarbandAlone)
{
    m_host.campaignMap = "Map_Camp01_Ashford";
    ASSERT_TRUE(m_manager->Save("ok", OFFICIAL));
    const Bytes good = TestSupport::ReadBytes(SaveFile("ok"));
    Official()->m_gold += 77;  // campaign progress not saved yet
    // The record now differs from both the database and the save, so a reset or a partial restore
    // during a failed load would show up as a changed value.
    const std::int32_t unsaved = Official()->m_gold;

    // A map that no longer resolves: the name's bytes changed in place.
    Bytes vanished = good;
    // The name starts at byte 33, after 28 header bytes, the flag and the four length bytes.
    // Changing one letter leaves every length and offset valid, so the file opens and only the
    // load fails.
    vanished[33] = 'X';
    Reseal(vanished);
    TestSupport::WriteBytes(SaveFile("vanished"), vanished);
    EXPECT_NE(m_manager->OpenSave("vanished"), nullptr);
    EXPECT_FALSE(m_manager->LoadGame("vanished"));

    // An official-warband section that fails its read under a valid checksum.
    Bytes broken = good;
    // Takes off the 4 checksum bytes and the last 6 bytes of the warband section.
    broken.resize(broken.size() - 4 - 6);
    // The end word must follow the shorter size, or the file would be refused on opening and the
    // read of the section would not be reached.
    PutWord(broken, 6, static_cast<std::int32_t>(broken.size()));
    // Reseal cuts off four bytes before it adds the checksum, so four zeros are appended for it to
    // remove.
    broken.insert(broken.end(), 4, 0);
    Reseal(broken);
    TestSupport::WriteBytes(SaveFile("broken"), broken);
    ASSERT_NE(m_manager->OpenSave("broken"), nullptr);
    EXPECT_FALSE(m_manager->LoadGame("broken"));

    EXPECT_EQ(Official()->m_gold, unsaved);
    EXPECT_EQ(m_host.loaded, nullptr);
}

TEST_F(SaveManagerTest, SavingDuringAFightOrANetworkGameWritesNothing)
{
    m_host.battle = true;
    m_host.exploring = false;
    EXPECT_FALSE(m_manager->Save("fight", OFFICIAL));
    // A fight is refused with an event that carries no name, while the network game below is
    // refused without one.
    EXPECT_EQ(m_host.events, (std::vector<std::pair<std::int32_t, std::string>>{{27, ""}}));
    m_host.events.clear();
    // The battle flags are still set from above, so the lack of an event shows that the network
    // game takes precedence over the fight.
    m_host.network = true;
    EXPECT_FALSE(m_manager->Save("net", OFFICIAL));
    EXPECT_FALSE(m_manager->LoadGame("net"));
    EXPECT_TRUE(m_host.events.empty());
    EXPECT_TRUE(m_manager->GetSaveList().empty());
}

TEST_F(SaveManagerTest, AFailedWriteOrAMissingRecordPostsNothingAndKeepsThePreviousSave)
{
    ASSERT_TRUE(m_manager->Save("keep", OFFICIAL));
    const Bytes before = TestSupport::ReadBytes(SaveFile("keep"));
    m_host.events.clear();
    // The changed gold makes the image that would be written differ from the one on disk, so the
    // comparison below can tell whether the old save was kept.
    Official()->m_gold += 1;
    fs::create_directory(SaveFile("keep") + ".tmp");  // the temporary file cannot be made
    EXPECT_FALSE(m_manager->Save("keep", OFFICIAL));
    // Nothing blocks the temporary file of "other", so this failure is due to the missing record
    // alone.
    EXPECT_FALSE(m_manager->Save("other", "NoSuch.warband"));
    EXPECT_TRUE(m_host.events.empty());
    EXPECT_EQ(TestSupport::ReadBytes(SaveFile("keep")), before);
    EXPECT_FALSE(fs::exists(SaveFile("other")));
}

TEST_F(SaveManagerTest, TheCodexFileHoldsTheFourRecordsAndSurvivesARestart)
{
    DataSheet_CodexGallery* gallery = m_sheets.GetCodexGallery();
    DataSheet_CodexListChapter* chapters = m_sheets.GetCodexChapterList();
    ASSERT_NE(gallery, nullptr);
    ASSERT_NE(chapters, nullptr);
    // The counts are checked as fatal assertions because the first elements are accessed directly
    // below.
    ASSERT_GT(gallery->m_images.Num(), 0u);
    ASSERT_GT(chapters->m_chapters.Num(), 0u);
    ASSERT_GT(chapters->m_chapters.At(0).m_subChapters.Num(), 0u);
    const bool galleryBefore = gallery->m_images.At(0).m_enable;
    // Each flag is flipped, not set to a fixed value, so the test works whatever state the
    // database gives it.
    gallery->m_images.At(0).m_enable = !galleryBefore;
    chapters->m_chapters.At(0).m_subChapters.At(0).m_enable = !chapters->m_chapters.At(0).m_subChapters.At(0).m_enable;
    const bool chapterSaved = chapters->m_chapters.At(0).m_subChapters.At(0).m_enable;
    ASSERT_TRUE(m_manager->SaveCodex());
    const Bytes codex = TestSupport::ReadBytes(SavesFolder() + "/codex");
    ASSERT_GE(codex.size(), 4u);
    // A part of the file opens with the class id of its record, and the first part is that of
    // class 34.
    EXPECT_EQ(Bytes(codex.begin(), codex.begin() + 4), I32(34));

    // A restart: the records come back from the database, then the file.
    m_manager.reset();
    m_manager = std::make_unique<CSaveManager>(m_user.Path(), &m_sheets);
    // The pointer was fetched before the restart and is still used, so the new manager has to
    // restore the record in place and not replace it.
    EXPECT_EQ(gallery->m_images.At(0).m_enable, !galleryBefore);
    EXPECT_EQ(chapters->m_chapters.At(0).m_subChapters.At(0).m_enable, chapterSaved);

    // A new profile has no codex file: the database's state.
    ASSERT_TRUE(m_manager->CreateProfile("Fresh"));
    // No profile is selected here, so creating one already makes it current and resets the codex.
    // The flag has to be back at the database's value, not at the one left by the other profile.
    EXPECT_EQ(gallery->m_images.At(0).m_enable, galleryBefore);
}

TEST_F(SaveManagerTest, ACodexFileLackingItsFirstPartStillRestoresTheOthers)
{
    DataSheet_CodexGallery* gallery = m_sheets.GetCodexGallery();
    ASSERT_NE(gallery, nullptr);
    const bool before = gallery->m_images.At(0).m_enable;
    gallery->m_images.At(0).m_enable = !before;
    ASSERT_TRUE(m_manager->SaveCodex());
    // Cut the faction list's part off the front: its length is what writing it alone takes.
    GrowableByteArray factions;
    DataSheetWriteArraySerializer writer(&factions);
    // The filter has to produce the same bytes as SaveCodex does for this record, or the cut would
    // fall in the middle of a part.
    m_sheets.WriteTagged(m_sheets.GetCodexFactionList(), writer, {{34, true}, {33, true}, {32, true}});
    Bytes codex = TestSupport::ReadBytes(SavesFolder() + "/codex");
    codex.erase(codex.begin(), codex.begin() + factions.Count());
    Bytes withJunk = codex;
    TestSupport::WriteBytes(SavesFolder() + "/codex", codex);
    // Selecting the profile that is already current makes the manager read the codex file again.
    EXPECT_TRUE(m_manager->SelectProfile("Default"));
    EXPECT_EQ(gallery->m_images.At(0).m_enable, !before);

    // An unknown class id stops the read with what came before it kept.
    withJunk.insert(withJunk.begin(), {7, 0, 0, 0});
    TestSupport::WriteBytes(SavesFolder() + "/codex", withJunk);
    EXPECT_TRUE(m_manager->SelectProfile("Default"));
    EXPECT_EQ(gallery->m_images.At(0).m_enable, before);
}

TEST_F(SaveManagerTest, ArmyPainterFilesHoldEighteenChannels)
{
    CSaveManager::ArmyChannels channels{};
    // The values run from 0.00 to 0.85 in steps of 0.05, so each channel can be told from the
    // others.
    for (std::size_t i = 0; i < channels.size(); ++i)
        channels[i] = 0.05f * static_cast<float>(i);
    // The folder does not exist until the first colour file is saved.
    EXPECT_FALSE(fs::exists(SavesFolder() + "/ArmyPainter"));
    ASSERT_TRUE(m_manager->SaveArmyPainterColors("Red", channels));
    Bytes expected;
    for (float channel : channels)
        expected = Cat({expected, F32(channel)});
    // The file is nothing but the channels in order, 18 times 4 = 72 bytes, with no header and no
    // checksum.
    EXPECT_EQ(TestSupport::ReadBytes(SavesFolder() + "/ArmyPainter/Red"), expected);

    // A short file: what it does not reach stays -1.
    TestSupport::WriteBytes(SavesFolder() + "/ArmyPainter/Short", Bytes(expected.begin(), expected.begin() + 30));
    DataSheet_ArmyColor color;
    m_manager->LoadArmyColor(color, "Short");
    EXPECT_FLOAT_EQ(color.ColorAt(0).m_red, 0.0f);
    // Thirty bytes hold seven whole floats and half of an eighth. Colour i uses channels 3i to 3i
    // + 2, so the red of colour 2 is channel 6, or 0.30, and its green is channel 7, which is cut
    // and stays at -1.
    EXPECT_FLOAT_EQ(color.ColorAt(2).m_red, 0.30f);
    EXPECT_FLOAT_EQ(color.ColorAt(2).m_green, -1.0f);
    EXPECT_FLOAT_EQ(color.ColorAt(5).m_blue, -1.0f);

    TestSupport::WriteBytes(SavesFolder() + "/ArmyPainter/x.tmp", expected);
    EXPECT_EQ(m_manager->ListArmyPainterFiles(), (std::vector<std::string>{"Red", "Short"}));
    // Names ending in ".tmp" are left out of the list, so saving under one is refused as well.
    EXPECT_FALSE(m_manager->SaveArmyPainterColors("y.tmp", channels));
    EXPECT_FALSE(m_manager->SaveArmyPainterColors("../Up", channels));
}
}

namespace
{
// The hook is a plain function that receives only the current stage, so the stage to die at has to
// be passed through a global. It is set in the child after the fork, which leaves the parent's
// copy unchanged.
Win32::AtomicWriteStage g_killAt = Win32::AtomicWriteStage::HalfWritten;

// SIGKILL cannot be caught, so the process ends on the spot, with no destructors run and no stream
// buffers flushed.
void KillAtStage(Win32::AtomicWriteStage stage)
{
    if (stage == g_killAt)
        ::raise(SIGKILL);
}

// A save being replaced by a process that dies: afterwards the file is the old or the new image, whole.
class SaveKillTest : public SaveManagerTest
{
protected:
    void SetUp() override
    {
        // The base check has to run first, because the lines below use the official record
        // directly.
        SaveManagerTest::SetUp();
        ASSERT_TRUE(m_manager->Save("slot", OFFICIAL));
        m_old = TestSupport::ReadBytes(SaveFile("slot"));
        Official()->m_gold += 1000;
        ASSERT_TRUE(m_manager->Save("reference", OFFICIAL));
        // The image holds neither the name of the save nor a time, so the bytes saved as
        // "reference" are also what "slot" would hold with 1000 more gold.
        m_new = TestSupport::ReadBytes(SaveFile("reference"));
        Official()->m_gold -= 1000;
        // The helper file has to go because ExpectWholeSave demands that "slot" is the only save
        // listed.
        fs::remove(SaveFile("reference"));
        // If the two images were equal, the tests could not tell a replaced save from an untouched
        // one.
        ASSERT_NE(m_old, m_new);
    }
    // Runs the child's work in a forked process, killed by the hook or after delayUs by the parent.
    template <typename Work>
    void RunChild(Work work, int delayUs)
    {
        // The child works on its own copy of the fixture's memory but on the same files. Its
        // changes to the gold do not reach the parent, while what it writes to disk does.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The child must leave through _exit: returning would run the rest of the test and the
            // fixture's teardown a second time, and that would remove the shared temporary folder.
            work();
            ::_exit(0);
        }
        // A negative delay means that the parent only waits, so the work must end by itself or be
        // killed by the hook.
        if (delayUs >= 0)
        {
            ::usleep(static_cast<useconds_t>(delayUs));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        // Waiting makes sure that the child is gone before the files are examined, and it also
        // releases the process entry. How the child ended is not checked.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    void ExpectWholeSave()
    {
        const Bytes now = TestSupport::ReadBytes(SaveFile("slot"));
        EXPECT_TRUE(now == m_old || now == m_new) << now.size() << " bytes";
        // Opening the save checks its checksum and layout as well, beyond comparing it with the
        // two known images.
        EXPECT_NE(m_manager->OpenSave("slot"), nullptr);
        m_manager->RefreshSaveList();
        EXPECT_EQ(std::count(m_manager->GetSaveList().begin(), m_manager->GetSaveList().end(), "slot"), 1);
        // A leftover temporary file may exist after a kill, but it must not show up in the list.
        EXPECT_EQ(m_manager->GetSaveList().size(), 1u);
    }

    Bytes m_old;
    Bytes m_new;
};

TEST_F(SaveKillTest, AKilledSaveLeavesTheOldOrTheNewImageWhole)
{
    // Both stages come before the rename, so the old image must still be in place each time. This
    // is stricter than the check in ExpectWholeSave, which would accept either image.
    for (const auto stage : {Win32::AtomicWriteStage::HalfWritten, Win32::AtomicWriteStage::BeforeRename})
    {
        SCOPED_TRACE(static_cast<int>(stage));
        RunChild(
            [this, stage]
            {
                g_killAt = stage;
                // The hook is installed only in the child, so the parent's own saves below run to
                // the end.
                Win32::SetAtomicWriteHook(&KillAtStage);
                Official()->m_gold += 1000;
                m_manager->Save("slot", OFFICIAL);
            },
            -1);
        EXPECT_EQ(TestSupport::ReadBytes(SaveFile("slot")), m_old);
        ExpectWholeSave();
    }
    // The parent's gold was not changed by the children, so this save gives the old image again.
    // It also shows that what a killed process left behind does not block the next save.
    EXPECT_TRUE(m_manager->Save("slot", OFFICIAL));
    EXPECT_EQ(TestSupport::ReadBytes(SaveFile("slot")), m_old);

    // Killed at moments drawn from a fixed seed, while saving the two images in turn.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE(round);
        // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on each run. The delay
        // is the seed shifted right by 8, modulo 20000, in microseconds: the first seed becomes
        // 3554416254, which gives 4438.
        seed = seed * 1103515245u + 12345u;
        RunChild(
            [this]
            {
                // The loop has no end, so this work must be given a delay of zero or more;
                // otherwise the parent would wait for ever.
                for (int i = 0;; ++i)
                {
                    // The child starts from the original gold, so even rounds write the new image
                    // and odd rounds write the old one.
                    Official()->m_gold += (i % 2 == 0) ? 1000 : -1000;
                    m_manager->Save("slot", OFFICIAL);
                }
            },
            static_cast<int>((seed >> 8) % 20000));
        // The kill can fall before, during or after a rename, so either image is accepted here as
        // long as it is whole.
        ExpectWholeSave();
    }
    EXPECT_TRUE(m_manager->Save("slot", OFFICIAL));
}
}
