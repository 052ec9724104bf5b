/*
 * Tests how sound files are requested, cached, shared and freed, from the manager's keys and
 * groups down to the buffers of a stream file. Most tests run on a fake loading queue and fake
 * sounds: a request waits until Step or RunAll completes it, and the manager acts on it in the
 * next Frame, so a test decides when work lands. Many of them destroy a ticket or change a buffer
 * between those two moments and check that nothing is freed too early or kept too long. The stream
 * file tests drive CStreamFileGame directly over a temporary folder. The last test runs the
 * manager on the dummy audio driver and compares a stream's length with what vorbisfile reports.
 */
#include "SoundManagerFixture.h"

#include "SoundManager/StreamFileGame.h"
#include "Support/SoundFixtures.h"
#include "Support/TempFolder.h"

#include <vorbis/vorbisfile.h>

#include <cstring>
#include <mutex>
#include <set>

namespace
{
using TestSupport::Bytes;
using TestSupport::FakeSound;

class SoundLoading : public TestSupport::SoundManagerFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
};

// The mode words are part of the key, so one file used in two modes makes two cache entries.
TEST_F(SoundLoading, KeysNameTheFileAndItsModes)
{
    Ticket("Sfx_SwordSwing");
    Ticket("Music_Battle");
    EXPECT_NE(m_manager.FindCachedSound("SOUNDS/WEAPONS/SWING_A.OGGSOFT3D"), nullptr);
    EXPECT_NE(m_manager.FindCachedSound("SOUNDS/MUSIC/BATTLE_LOOP.OGGSOFTSTREAM2DLOOP"), nullptr);
    // MakeSoundKey keeps the letter case of the path it is given, whereas the cached sounds above
    // are found under upper-case keys. Here 0x2 contributes 3D and 0x20 contributes Stream.
    EXPECT_EQ(m_manager.MakeSoundKey("a.wav", 0x2 | 0x4 | 0x8 | 0x20 | 0x80), "a.wavSoftStream3DLoopCustomRolloff");
}

TEST_F(SoundLoading, OneSoundPerFileAndModeAndOneStreamPerFile)
{
    // Each request has a flags variable of its own, so that nothing a call may write into it
    // reaches the next request.
    std::uint32_t flags2D = 0x8;
    std::uint32_t flags3D = 0x8 | 0x2;
    std::uint32_t again = 0x8;
    Sdk::CSound* flat = m_manager.GetSound("Sounds/Weapons/swing_a.ogg", flags2D, nullptr);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(m_manager.GetSound("Sounds/Weapons/swing_a.ogg", again, nullptr), flat);
    Sdk::CSound* positioned = m_manager.GetSound("Sounds/Weapons/swing_a.ogg", flags3D, nullptr);
    EXPECT_NE(positioned, nullptr);
    EXPECT_NE(positioned, flat);

    std::uint32_t stream = 0x20;
    std::uint32_t streamAgain = 0x20;
    Sdk::CSound* streamed = m_manager.GetSound("Sounds/Music/battle_loop.ogg", stream, nullptr);
    ASSERT_NE(streamed, nullptr);
    // A sound in memory is shared between requests, but a stream has a single reading position, so
    // a second request for the same stream gets null instead of the first one's sound.
    EXPECT_EQ(m_manager.GetSound("Sounds/Music/battle_loop.ogg", streamAgain, nullptr), nullptr);
    EXPECT_EQ(static_cast<FakeSound*>(streamed)->m_name, "Data/Sounds/Music/battle_loop.ogg");
    std::uint32_t asGiven = 0x20 | 0x2;
    // A path that already begins with Data/ is used as it stands, while the shorter path above had
    // the folder put in front. Both end at the same file name.
    Sdk::CSound* dataNamed = m_manager.GetSound("Data/Sounds/Music/battle_loop.ogg", asGiven, nullptr);
    ASSERT_NE(dataNamed, nullptr);
    EXPECT_EQ(static_cast<FakeSound*>(dataNamed)->m_name, "Data/Sounds/Music/battle_loop.ogg");

    std::uint32_t climbing = 0x20;
    testing::internal::CaptureStderr();
    // A path that climbs with .. yields null, and the message on stderr names the file.
    EXPECT_EQ(m_manager.GetSound("Sounds/../../secret.ogg", climbing, nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("secret.ogg"), std::string::npos);
    m_loading.RunAll();
    Frame();
}

// The fill waits for the whole set: after one of two loads has landed neither sound is filled, and
// after the second both are.
TEST_F(SoundLoading, MemoryLoadsAreFilledTogetherOnceAllHaveArrived)
{
    // Without immediate loading, each Step completes one queued request, which lets the test stop
    // between the two arrivals.
    m_loading.m_immediate = false;
    std::uint32_t a = 0x8;
    std::uint32_t b = 0x8;
    CSoundGroup group("g", nullptr);
    auto* first = static_cast<FakeSound*>(m_manager.GetSound("Sounds/Weapons/swing_a.ogg", a, &group));
    auto* second = static_cast<FakeSound*>(m_manager.GetSound("Sounds/GUI/level_up.wav", b, &group));
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(a & SoundParams::FLAG_MEMORY, SoundParams::FLAG_MEMORY);
    ASSERT_TRUE(m_loading.Step());
    Frame();
    // The fake sound's mode stays 0 until it is filled. The first file has arrived by now, but it
    // is held back for the second.
    EXPECT_EQ(first->m_mode, 0u);
    EXPECT_EQ(second->m_mode, 0u);
    ASSERT_TRUE(m_loading.Step());
    Frame();
    EXPECT_NE(first->m_mode, 0u);
    // The size given to the sound is the byte count of the file on disk, so the file is handed
    // over whole.
    EXPECT_EQ(second->m_size, TestSupport::ReadBytes(TestSupport::BuiltDataRoot() + "Data/Sounds/GUI/level_up.wav").size());
    EXPECT_EQ(m_manager.GetPendingLoadCount(), 0u);
}

TEST_F(SoundLoading, ARefusedFillFreesTheDataAndLeavesTheSoundEmpty)
{
    // Makes the fake library turn down the call that would fill the sound. GetSound has still
    // returned a sound, which simply stays empty, and the load must not remain pending.
    m_system->m_refuseRecreate = true;
    CSoundGroup group("g", nullptr);
    std::uint32_t flags = 0x8;
    auto* sound = static_cast<FakeSound*>(m_manager.GetSound("Sounds/GUI/level_up.wav", flags, &group));
    Frame();
    EXPECT_EQ(sound->m_mode, 0u);  // and the sanitizers see the block freed
    EXPECT_EQ(m_manager.GetPendingLoadCount(), 0u);
}

TEST_F(SoundLoading, AGroupUnloadedDuringItsLoadFreesTheDataOnArrival)
{
    m_loading.m_immediate = false;
    const DataSheet_Sound* sheet = m_manager.FindSoundSheet("Sfx_SwordSwing");
    ASSERT_TRUE(m_manager.LoadSound(sheet));
    Sdk::CSoundTicket* ticket = m_manager.CreateTicketForSheet(sheet);
    ASSERT_NE(ticket, nullptr);
    // This sheet starts two loads, and both are still in flight when its only ticket goes.
    EXPECT_EQ(m_manager.GetPendingLoadCount(), 2u);
    m_manager.DestroyTicket(ticket);
    // The group and its cached sounds vanish at once, without waiting for the loads. The data that
    // lands later therefore has no sound to go to and must be freed on arrival.
    EXPECT_EQ(m_manager.FindSoundGroup("Sword swing"), nullptr);
    EXPECT_EQ(m_manager.GetCachedSoundCount(), 0u);
    m_loading.RunAll();
    Frame();
    EXPECT_EQ(m_manager.GetPendingLoadCount(), 0u);
}

TEST_F(SoundLoading, TwoTicketsKeepTheirGroupUntilTheLastGoes)
{
    Sdk::CSoundTicket* first = Ticket("Music_Battle");
    const DataSheet_Sound* sheet = m_manager.FindSoundSheet("Music_Battle");
    // A second ticket on a loaded sheet joins the existing group and opens no second stream, which
    // is why the open count stays at 1 below.
    Sdk::CSoundTicket* second = m_manager.CreateTicketForSheet(sheet);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    m_manager.DestroyTicket(first);
    // A ticket obtained through Ticket() and destroyed by the test is also handed to Forget; one
    // created directly on the manager is not.
    Forget(first);
    EXPECT_NE(m_manager.FindSoundGroup("Battle music"), nullptr);
    EXPECT_EQ(m_manager.GetOpenStreamCount(), 1u);  // the other ticket's stream stays open
    m_manager.DestroyTicket(second);
    EXPECT_EQ(m_manager.FindSoundGroup("Battle music"), nullptr);
    EXPECT_EQ(m_manager.GetOpenStreamCount(), 0u);
    EXPECT_EQ(m_manager.GetCachedSoundCount(), 0u);
}

// A request in flight still refers to its stream, so destroying the ticket only puts the stream on
// the deferred list. It takes both the landing and a following frame to delete it.
TEST_F(SoundLoading, AStreamWithItsOpenOrAReadInFlightIsDeletedOnlyWhenItLands)
{
    m_loading.m_immediate = false;
    const DataSheet_Sound* sheet = m_manager.FindSoundSheet("Music_Battle");
    ASSERT_TRUE(m_manager.LoadSound(sheet));
    Sdk::CSoundTicket* ticket = m_manager.CreateTicketForSheet(sheet);
    m_manager.DestroyTicket(ticket);  // the open is still queued
    EXPECT_EQ(m_manager.GetDeferredDeletionCount(), 1u);
    // A frame alone must not delete the stream, because its open has not landed yet.
    Frame();
    EXPECT_EQ(m_manager.GetDeferredDeletionCount(), 1u);
    m_loading.RunAll();
    Frame();
    EXPECT_EQ(m_manager.GetDeferredDeletionCount(), 0u);
    // The open landed after the ticket had gone and still produced a file handle, which must be
    // closed as well.
    EXPECT_EQ(m_loading.m_openHandles.load(), 0);

    // Now with a refill in flight: the open landed, the sound plays and consumes a half.
    ticket = Ticket("Music_Battle");
    m_loading.RunAll();
    Frame();
    QelSound::CStreamFile* stream = static_cast<FakeSound*>(
        m_manager.FindCachedSound("SOUNDS/MUSIC/BATTLE_LOOP.OGGSOFTSTREAM2DLOOP"))->GetStreamFile();
    ASSERT_NE(stream, nullptr);
    std::vector<std::uint8_t> sink(CStreamFileGame::HALF_SIZE);
    // Reading exactly HALF_SIZE bytes uses up one half of the buffer, and that queues the single
    // refill counted on the next line.
    EXPECT_EQ(stream->Read(sink.data(), CStreamFileGame::HALF_SIZE), CStreamFileGame::HALF_SIZE);
    EXPECT_EQ(m_loading.Queued(), 1u);
    m_manager.DestroyTicket(ticket);
    Forget(ticket);
    EXPECT_EQ(m_manager.GetDeferredDeletionCount(), 1u);
    m_loading.RunAll();
    Frame();
    EXPECT_EQ(m_manager.GetDeferredDeletionCount(), 0u);
    EXPECT_EQ(m_loading.m_openHandles.load(), 0);
}

TEST_F(SoundLoading, AStreamTheLibraryRefusesStaysWithItsCacheEntry)
{
    m_system->m_refuseRecreate = true;
    Sdk::CSoundTicket* ticket = Ticket("Music_Battle");
    m_loading.RunAll();
    Frame();
    auto* sound = static_cast<FakeSound*>(m_manager.FindCachedSound("SOUNDS/MUSIC/BATTLE_LOOP.OGGSOFTSTREAM2DLOOP"));
    // The refused sound never took the stream file over, so the file remains the cache entry's to
    // delete and the ticket cannot play.
    EXPECT_EQ(sound->GetStreamFile(), nullptr);
    EXPECT_FALSE(m_manager.Play(ticket));
    m_manager.DestroyTicket(ticket);  // deletes the stream file itself, once (sanitizers)
    Forget(ticket);
    EXPECT_EQ(m_loading.m_openHandles.load(), 0);
}

TEST_F(SoundLoading, ASecondStreamedRequestForOneFileIsReportedAndTheGroupKeepsTheRest)
{
    DataSheet_Sound sheet;
    sheet.SetName("Twice.sound");
    // Five letters and the terminating zero make six characters.
    sheet.m_label.reset(new char[6]{"Twice"});
    sheet.m_dimensions = 1;  // 2D music: streamed
    sheet.m_files.InsertAt(0, "Music/battle_loop.ogg");
    sheet.m_files.InsertAt(1, "Music/battle_loop.ogg");
    sheet.m_files.InsertAt(2, "GUI/level_up.wav");
    testing::internal::CaptureStderr();
    // One refused file does not fail the sheet: of three files the repeated stream is reported and
    // dropped, leaving two in the group.
    ASSERT_TRUE(m_manager.LoadSoundSheet(&sheet));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to load file Music/battle_loop.ogg\n"),
              std::string::npos);
    EXPECT_EQ(m_manager.FindSoundGroup("Twice")->group->GetCount(), 2);
    m_loading.RunAll();
    Frame();
    // The sheet is a local variable, so it is unloaded while it still exists, and after its loads
    // have landed.
    m_manager.UnloadSoundSheet(&sheet);
}

// A stream file over a folder of files of its own.
class StreamFileGameTest : public testing::Test
{
protected:
    StreamFileGameTest() : m_loading(m_folder.Path() + "/") {}
    ~StreamFileGameTest() override
    {
        // Queued reads write into the stream's buffers, so they are completed before the stream is
        // deleted.
        m_loading.RunAll();
        if (m_stream != nullptr)
            m_stream->Delete();
    }
    // Writes the file, opens it and returns once the open has landed. Poll is what reports the
    // landing, so it has to follow RunAll. The stream stays owned by the fixture.
    CStreamFileGame& Open(const std::string& name, const Bytes& bytes)
    {
        TestSupport::WriteBytes(m_folder / name, bytes);
        m_stream = CStreamFileGame::New(nullptr, 0x20, m_loading);
        m_stream->Open(name.c_str());
        m_loading.RunAll();
        EXPECT_TRUE(m_stream->Poll().opened);
        return *m_stream;
    }
    static Bytes Counting(std::size_t size)
    {
        Bytes bytes(size);
        // The term i / 251 keeps the pattern from repeating every 256 bytes: byte 0 is 0, while
        // byte 256 is 1792 + 1, which is 1 after the cast. A block read from the wrong place then
        // shows up in the comparison.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        return bytes;
    }

    // Declared before m_loading, whose constructor argument is this folder's path.
    TestSupport::TempFolder m_folder;
    TestSupport::FakeSoundLoading m_loading;
    // Null until Open is called. It is released through Delete, not by a smart pointer.
    CStreamFileGame* m_stream = nullptr;
};

TEST_F(StreamFileGameTest, ReadFromEndGivesWhatTheEndBufferHolds)
{
    const Bytes big = Counting(200000);
    CStreamFileGame& stream = Open("big.bin", big);
    std::vector<std::uint8_t> out(70000);
    testing::internal::CaptureStderr();
    // The end buffer holds the last 65536 bytes of the file. Asking for 70000 gives those 65536,
    // from file offset 134464 on, together with the warning.
    EXPECT_EQ(stream.ReadFromEnd(out.data(), 70000), 65536u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CStreamFileGame::ReadFromEnd - asking for more data than "
                                                          "available, bad encoding of the ogg-vorbis file?\n"),
              std::string::npos);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 65536, big.end() - 65536));
    testing::internal::CaptureStderr();
    EXPECT_EQ(stream.ReadFromEnd(out.data(), 10000), 10000u);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
    // A smaller request counts back from the file's end, so it gets bytes 190000 to 199999 and not
    // the start of the end buffer.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10000, big.end() - 10000));
}

TEST_F(StreamFileGameTest, ASmallFileIsItsOwnEnd)
{
    const Bytes small = Counting(5000);
    CStreamFileGame& stream = Open("small.bin", small);
    std::vector<std::uint8_t> out(8000, 0xEE);
    EXPECT_EQ(stream.ReadFromEnd(out.data(), 5000), 5000u);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), out.begin()));
    // The file has only 5000 bytes, so a request for 8000 returns all of them, starting with the
    // first.
    EXPECT_EQ(stream.ReadFromEnd(out.data(), 8000), 5000u);
    EXPECT_EQ(stream.GetSize(), 5000u);
}

TEST_F(StreamFileGameTest, AStreamedWavReachesTheReaderWholeAndInOrderWithDelayedReads)
{
    const auto samples = TestSupport::Sine(440.0, 0.5, 44100 * 3 * 2);  // interleaved as stereo frames
    const Bytes wav = TestSupport::MakeWav({.channels = 2}, TestSupport::Pcm16(samples));
    // 44100 * 3 * 2 = 264600 samples of two bytes are 529200 bytes, and the 44-byte WAV header
    // brings the file to 529244.
    ASSERT_EQ(wav.size(), 529244u);
    CStreamFileGame& stream = Open("tone.wav", wav);
    Bytes got;
    std::vector<std::uint8_t> piece(10000);
    int idle = 0;
    // The count of idle rounds ends the loop after ten short reads in a row with nothing queued,
    // so a stalled stream fails the test instead of hanging it.
    while (got.size() < wav.size() && idle < 10)
    {
        const std::uint32_t n = stream.Read(piece.data(), static_cast<std::uint32_t>(piece.size()));
        got.insert(got.end(), piece.begin(), piece.begin() + n);
        if (n < piece.size())
        {
            // The refill lands only now, one read at a time.
            idle = m_loading.Step() ? 0 : idle + 1;
            stream.Poll();
        }
    }
    // The stream may deliver more than the file's length; only the first wav.size() bytes are
    // compared.
    ASSERT_GE(got.size(), wav.size());
    EXPECT_TRUE(std::equal(wav.begin(), wav.end(), got.begin()));

    // Restart goes back to the start behind the reads in flight.
    stream.Restart();
    EXPECT_EQ(stream.Read(piece.data(), 16), 0u);  // nothing before the refill lands
    m_loading.RunAll();
    ASSERT_EQ(stream.Read(piece.data(), 16), 16u);
    EXPECT_TRUE(std::equal(wav.begin(), wav.begin() + 16, piece.begin()));
}

// Counts the blocks it made that are still live; everything else goes to the C heap as before.
class LiveBlockCounter : public QelSound::Mem::IAllocator
{
public:
    void* Alloc(std::size_t size, const QelSound::Mem::SourceRecord& source) override
    {
        void* block = m_heap.Alloc(size, source);
        // The lock guards the set alone; the heap call stays outside it.
        std::lock_guard lock(m_mutex);
        m_live.insert(block);
        return block;
    }
    void Free(void* block, const QelSound::Mem::SourceRecord& source) override
    {
        {
            // The address leaves the set before the heap gets the block back. Once freed, it could
            // be handed out again at once on another thread, and a late erase would then remove
            // the new block's entry.
            std::lock_guard lock(m_mutex);
            m_live.erase(block);
        }
        m_heap.Free(block, source);
    }
    void* Realloc(void* block, std::size_t size, const QelSound::Mem::SourceRecord& source) override
    {
        void* moved = m_heap.Realloc(block, size, source);
        std::lock_guard lock(m_mutex);
        // Reallocation may move the block, so the old address is exchanged for the new one. If it
        // stayed in place, the count is unchanged.
        m_live.erase(block);
        m_live.insert(moved);
        return moved;
    }
    std::size_t Live()
    {
        std::lock_guard lock(m_mutex);
        return m_live.size();
    }

private:
    QelSound::Mem::StdAllocator m_heap;
    std::mutex m_mutex;
    std::set<void*> m_live;
};

TEST_F(StreamFileGameTest, AReplacementBufferAReadStillFillsIsKeptUntilTheReadLands)
{
    LiveBlockCounter counter;
    struct Installed
    {
        // Tying the allocator to this object's lifetime takes the counter out again even when an
        // ASSERT leaves the test early.
        explicit Installed(LiveBlockCounter& allocator) { QelSound::Mem::SetAllocator(&allocator); }
        ~Installed() { QelSound::Mem::SetAllocator(nullptr); }
    } installed(counter);
    // The stream's blocks must go back to the counter: the stream goes before the counter does.
    struct Deleted
    {
        // References to the fixture's members, so that clearing the pointer below also keeps the
        // fixture's destructor from deleting the stream a second time.
        TestSupport::FakeSoundLoading& loading;
        CStreamFileGame*& stream;
        ~Deleted()
        {
            loading.RunAll();
            if (stream != nullptr)
                stream->Delete();
            stream = nullptr;
        }
    } deleted{m_loading, m_stream};
    const Bytes bytes = Counting(600000);
    CStreamFileGame& stream = Open("long.bin", bytes);
    stream.PrepareBuffer(4096);
    stream.Restart();  // the replacement's read is still queued behind the restart
    // This count already includes the 4096-byte replacement, whose read is still queued.
    const std::size_t before = counter.Live();
    stream.PrepareBuffer(8192);
    // The new replacement is made and the old one stays for the read that writes into it.
    EXPECT_EQ(counter.Live(), before + 1);
    m_loading.RunAll();
    EXPECT_TRUE(stream.HasNoReadInFlight());
    // Once the read has landed, the old replacement is freed and the count returns to its earlier
    // value.
    EXPECT_EQ(counter.Live(), before);
    std::vector<std::uint8_t> piece(16);
    stream.Poll();
    ASSERT_EQ(stream.Read(piece.data(), 16), 16u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 16, piece.begin()));
}

TEST(SoundStreamLength, TheDemoMusicsStreamedLengthIsItsSampleCount)
{
    TestSupport::UseAudioDriver("dummy");
    const std::string root = TestSupport::BuiltDataRoot();
    TestSupport::FakeSoundLoading loading(root);
    loading.m_immediate = true;
    // The loading and the sheets are declared before the manager that uses them, so they are
    // destroyed after it.
    CDataSheetManager sheets;
    sheets.Init(nullptr, root);
    CSoundManager manager;
    manager.SetLoading(&loading);
    manager.SetDataSheets(&sheets);
    ASSERT_TRUE(manager.Init(0));
    const DataSheet_Sound* sheet = manager.FindSoundSheet("Music_Battle");
    ASSERT_TRUE(manager.LoadSound(sheet));
    Sdk::CSoundTicket* ticket = manager.CreateTicketForSheet(sheet);
    // Captured from here on, so that the test can check that opening the reader never asked the
    // end buffer for more than it holds, which would print the bad encoding warning.
    testing::internal::CaptureStderr();
    manager.Update(Common::Dt(50));  // the open landed: the sound becomes a stream
    EXPECT_TRUE(manager.Play(ticket));  // a play opens its reader, which reads the length from the file's end
    Sdk::CSound* sound = manager.FindCachedSound("SOUNDS/MUSIC/BATTLE_LOOP.OGGSOFTSTREAM2DLOOP");
    ASSERT_NE(sound, nullptr);
    std::uint32_t frames = 0;
    EXPECT_TRUE(sound->GetLength(&frames, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("bad encoding"), std::string::npos);

    OggVorbis_File file;
    ASSERT_EQ(ov_fopen((root + "Data/Sounds/Music/battle_loop.ogg").c_str(), &file), 0);
    // With -1 vorbisfile returns the sample count of the whole file, per channel, which is the
    // unit GetLength is compared in.
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    ov_clear(&file);
    EXPECT_EQ(static_cast<ogg_int64_t>(frames), total);
    manager.DestroyTicket(ticket);
    manager.Release();
}
}
