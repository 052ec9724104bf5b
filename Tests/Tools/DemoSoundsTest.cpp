// The demo sounds the data builder writes, and its checks over the sound records.
#include "DataBuilder/DemoSounds.h"
#include "Database/DataSheet_Sound.h"
#include "QelSound/SoundReader/SoundReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace
{
// Checks the sound builder's encoders, the files it has written and its rules for sound records.
// The header and Vorbis tests compare bytes in memory, while the file test opens each listed sound
// from the Data/Sounds folder beside the test binary's own folder, so the sounds must be built
// before it runs. The record tests make small DataSheet_Sound objects with Sound and pass them to
// CheckSoundRecords.
std::filesystem::path BuiltSoundsFolder()
{
    // With an error code the call does not throw; on failure the path is empty, and the result
    // becomes the relative Data/Sounds.
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path() / "Data" / "Sounds";
}

TEST(DemoSounds, WavHeaderIsTheCanonicalOne)
{
    const std::array<std::uint8_t, 44> expected = {0x52, 0x49, 0x46, 0x46, 0xF4, 0x07, 0x00, 0x00, 0x57, 0x41, 0x56,
        0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x88,
        0x58, 0x01, 0x00, 0x02, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0xD0, 0x07, 0x00, 0x00};
    EXPECT_EQ(DataBuilder::MakeWavHeader(1, 44100, 16, 1000), expected);
}

TEST(DemoSounds, EveryBuiltFileReadsBackWithItsFormatAndALength)
{
    for (const std::string& name : DataBuilder::DemoSoundFiles())
    {
        std::ifstream in(BuiltSoundsFolder() / name, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened also ends up here as an empty vector, so this catches
        // missing files too.
        ASSERT_FALSE(bytes.empty()) << name;
        QelSound::CSoundReader* reader =
            QelSound::MakeMemoryReader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        ASSERT_NE(reader, nullptr) << name;
        // Zeroed first, so a field that OpenStream leaves unset fails the checks below.
        FAudioWaveFormatEx format{};
        EXPECT_TRUE(reader->OpenStream(format)) << name;
        EXPECT_EQ(format.nSamplesPerSec, 44100u) << name;
        EXPECT_EQ(format.wBitsPerSample, 16) << name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: names under Music/ must be stereo, the rest mono.
        EXPECT_EQ(format.nChannels, name.rfind("Music/", 0) == 0 ? 2 : 1) << name;
        EXPECT_GT(reader->GetLength(), 0u) << name;
        // The checks since the reader was made do not end the test, so this line is reached even
        // when one fails; bytes is still alive here.
        reader->Release();
    }
}

TEST(DemoSounds, ARebuildWritesTheSameBytes)
{
    // At 44100 samples a second, 4410 samples are a tenth of a second. Both calls get equal
    // arguments, so output that varied with time or chance would differ.
    const std::vector<float> samples(4410, 0.25f);
    EXPECT_EQ(DataBuilder::EncodeVorbis(1, 44100, samples, 0.3f, 7), DataBuilder::EncodeVorbis(1, 44100, samples, 0.3f, 7));
}

// A null label leaves m_label unset, while "" allocates just the terminator, so the two cases stay
// distinct. The default instances and volume are values that pass.
std::unique_ptr<DataSheet_Sound> Sound(const char* label, std::vector<std::string> files, std::int32_t maxInstances = 1,
    float volume = 1.0f)
{
    auto sound = std::make_unique<DataSheet_Sound>();
    if (label != nullptr)
    {
        sound->m_label = std::make_unique<char[]>(std::strlen(label) + 1);
        std::strcpy(sound->m_label.get(), label);
    }
    for (std::uint32_t i = 0; i < files.size(); ++i)
        sound->m_files.InsertAt(i, files[i]);
    sound->m_maxInstances = maxInstances;
    sound->m_volume = volume;
    return sound;
}

TEST(DemoSounds, SoundRecordChecksRefuseWhatCannotPlayAsMeant)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<DataSheet_Sound> sound;
        bool ok;
    };
    Case cases[] = {
        {"fine", Sound("Swing", {"Weapons/swing_a.ogg", "enBriefing01.ogg"}), true},
        {"not written", Sound("Swing", {"Weapons/missing.ogg"}), false},
        {"Sounds/ prefix", Sound("Swing", {"Sounds/Weapons/swing_a.ogg"}), false},
        {"climbs out", Sound("Swing", {"../Weapons/swing_a.ogg"}), false},
        {"absolute", Sound("Swing", {"/Weapons/swing_a.ogg"}), false},
        {"no label", Sound(nullptr, {"Weapons/swing_a.ogg"}), false},
        {"empty label", Sound("", {"Weapons/swing_a.ogg"}), false},
        {"no instances", Sound("Swing", {"Weapons/swing_a.ogg"}, 0), false},
        {"silent", Sound("Swing", {"Weapons/swing_a.ogg"}, 1, 0.0f), false},
    };
    // Taken by reference because a case owns its record and cannot be copied; the site only
    // borrows the pointer.
    for (Case& c : cases)
    {
        const std::vector<DataBuilder::RecordSite> sites = {{c.sound.get(), c.name}};
        EXPECT_EQ(DataBuilder::CheckSoundRecords(sites), c.ok) << c.name;
    }
    // The labels differ only in letter case and the files differ, so the clash is in the label.
    // Both records must go into one call to be compared.
    auto first = Sound("Blade hit", {"Weapons/blade_hit.ogg"});
    auto second = Sound("BLADE HIT", {"Weapons/arrow_hit.ogg"});
    EXPECT_FALSE(DataBuilder::CheckSoundRecords({{first.get(), "first"}, {second.get(), "second"}}));
}
}
