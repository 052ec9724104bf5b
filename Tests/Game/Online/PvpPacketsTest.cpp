/*
 * Pins down the byte layout of the PvP packets by writing known values, comparing the bytes at
 * fixed offsets and reading them back. Offsets count from the kind byte at 0, while the readers
 * get the body behind it, which Body cuts out. Numbers are little-endian and texts sit in fixed
 * fields padded with zeros. A parameterised test then holds the readers to their exact sizes.
 */
#include "Online/PvpPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using PvpPackets::Bytes;

// Reads up to the first zero byte, so it suits only packets whose text is known to end in one.
std::string TextAt(const Bytes& bytes, std::size_t offset)
{
    return std::string(reinterpret_cast<const char*>(&bytes[offset]));
}

// The range must lie inside the packet; nothing checks it here.
Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t length)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
        bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// The span only views the packet, which must have at least one byte and outlive the call that uses
// it.
std::span<const std::uint8_t> Body(const Bytes& packet)
{
    return std::span<const std::uint8_t>(packet).subspan(1);
}

// Named colours with distinct channels, the first channel of colour 0 unset.
DataSheet_ArmyColor SampleColours()
{
    DataSheet_ArmyColor colours;
    colours.SetName("Veskar blue");
    for (std::size_t i = 0; i < DataSheet_ArmyColor::COLOR_COUNT; ++i)
    {
        DataSheet_Color& colour = colours.ColorAt(i);
        colour.SetName(("shade " + std::to_string(i)).c_str());
        // Quarters are exact in a float, so the images can be compared byte by byte: colour 5 gets
        // 1.25, stored as 00 00 A0 3F.
        colour.m_red = 0.25f * static_cast<float>(i);
        colour.m_green = 0.5f;
        colour.m_blue = 0.75f;
    }
    // The loop gives this channel 0, whose bytes look the same as an empty field. -1 is stored as
    // 00 00 80 BF and can be told apart.
    colours.ColorAt(0).m_red = -1.0f;
    return colours;
}

// A short packet is the kind byte and a four-byte number. In SelectedUnits a zero byte precedes
// each of the four numbers, which makes 1 + 4 * 5 = 21 bytes with the units at 2, 7, 12 and 17.
TEST(PvpPackets, TheShortPacketsMatchTheirImages)
{
    EXPECT_EQ(PvpPackets::WriteSelectedUnits({3, 5, 7, 8}),
        (Bytes{0x74, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00,
            0x08, 0x00, 0x00, 0x00}));
    EXPECT_EQ(PvpPackets::WriteShort(GamePacket::PvpState, 4), (Bytes{0x76, 0x04, 0x00, 0x00, 0x00}));
    EXPECT_EQ(PvpPackets::WriteShort(GamePacket::BattleReady, 1), (Bytes{0x72, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(PvpPackets::WriteShort(GamePacket::NewRound, 1), (Bytes{0x73, 0x01, 0x00, 0x00, 0x00}));
}

// The texts start at 1, 257 and 529, the seed at 525 and the colours at 785. The colour block has
// 8 + 128 bytes before its entries, so the first entry is at 921, and six entries of 148 end at
// 1809, the size of the packet.
TEST(PvpPackets, StartBattleMatchesItsImage)
{
    PvpPackets::StartBattle packet;
    packet.mapName = "Map_Chal01_Ringfield";
    packet.warbandFile = "PVP_Warband_Veskars.warband";
    packet.seed = 12345678;
    packet.userName = "ana";
    packet.colours = SampleColours();
    const Bytes bytes = PvpPackets::WriteStartBattle(packet);

    ASSERT_EQ(bytes.size(), 1809u);
    EXPECT_EQ(bytes[0], 0x6D);
    EXPECT_EQ(TextAt(bytes, 1), "Map_Chal01_Ringfield");
    EXPECT_EQ(TextAt(bytes, 257), "PVP_Warband_Veskars.warband");
    EXPECT_EQ(Slice(bytes, 513, 12), Bytes(12, 0));
    // 12345678 is 0x00BC614E, lowest byte first.
    EXPECT_EQ(Slice(bytes, 525, 4), (Bytes{0x4E, 0x61, 0xBC, 0x00}));
    EXPECT_EQ(TextAt(bytes, 529), "ana");
    // The colour block at 785: four zeros, class id 19, the scheme name, then six entries of 148 bytes.
    EXPECT_EQ(Slice(bytes, 785, 8), (Bytes{0, 0, 0, 0, 0x13, 0, 0, 0}));
    EXPECT_EQ(TextAt(bytes, 793), "Veskar blue");
    EXPECT_EQ(Slice(bytes, 921, 8), (Bytes{0, 0, 0, 0, 0x12, 0, 0, 0}));
    EXPECT_EQ(TextAt(bytes, 929), "shade 0");
    EXPECT_EQ(Slice(bytes, 1057, 12), (Bytes{0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x40, 0x3F}));
    // The last colour: red 1.25, its channels ending at the packet's last byte.
    EXPECT_EQ(Slice(bytes, 785 + 136 + 5 * 148 + 4, 4), (Bytes{0x12, 0, 0, 0}));
    EXPECT_EQ(Slice(bytes, 1797, 12), (Bytes{0x00, 0x00, 0xA0, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x40, 0x3F}));
    // Bytes no field covers are zero: after each text and in the entries' first words.
    EXPECT_EQ(bytes[1 + 20], 0);
    EXPECT_EQ(bytes[256], 0);
    EXPECT_EQ(Slice(bytes, 921, 4), Bytes(4, 0));

    PvpPackets::StartBattle read;
    std::string reason;
    ASSERT_TRUE(PvpPackets::ReadStartBattle(Body(bytes), read, reason)) << reason;
    EXPECT_EQ(read.mapName, packet.mapName);
    EXPECT_EQ(read.warbandFile, packet.warbandFile);
    EXPECT_EQ(read.seed, 12345678);
    EXPECT_EQ(read.userName, "ana");
    EXPECT_STREQ(read.colours.GetName(), "Veskar blue");
    EXPECT_STREQ(read.colours.ColorAt(5).GetName(), "shade 5");
    EXPECT_EQ(read.colours.ColorAt(0).m_red, -1.0f);
    EXPECT_EQ(read.colours.ColorAt(5).m_red, 1.25f);
}

// The same colour block as in StartBattle, but at 513, since there is no map name, no seed and no
// gap before it: 513 + 1024 = 1537.
TEST(PvpPackets, BattleInfoCarriesItsColourBlockAt513)
{
    PvpPackets::BattleInfo packet;
    packet.warbandFile = "AP_Warband_Tyrraks.warband";
    packet.userName = "bo";
    packet.colours = SampleColours();
    const Bytes bytes = PvpPackets::WriteBattleInfo(packet);
    ASSERT_EQ(bytes.size(), 1537u);
    EXPECT_EQ(bytes[0], 0x71);
    EXPECT_EQ(TextAt(bytes, 1), "AP_Warband_Tyrraks.warband");
    EXPECT_EQ(TextAt(bytes, 257), "bo");
    EXPECT_EQ(Slice(bytes, 513, 8), (Bytes{0, 0, 0, 0, 0x13, 0, 0, 0}));
    EXPECT_EQ(TextAt(bytes, 521), "Veskar blue");
    EXPECT_EQ(Slice(bytes, 1525, 12), (Bytes{0x00, 0x00, 0xA0, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x40, 0x3F}));
}

TEST(PvpPackets, TextsAreCutToTheirFieldAndReadWithoutAZeroAreCutAgain)
{
    PvpPackets::BattleInfo packet;
    packet.userName = std::string(300, 'u');
    Bytes bytes = PvpPackets::WriteBattleInfo(packet);
    // 300 characters are cut to 255, which leaves the last byte of the field as the closing zero.
    EXPECT_EQ(TextAt(bytes, 257), std::string(255, 'u'));
    // Texts with no zero at all: the reader stops a byte short of each field.
    std::memset(&bytes[1], 'w', 512);
    // Fills the scheme name from 521 to 648. The class id at 517 lies just before it and is still
    // read as 19.
    std::memset(&bytes[513 + 8], 'n', 128);
    PvpPackets::BattleInfo read;
    std::string reason;
    ASSERT_TRUE(PvpPackets::ReadBattleInfo(Body(bytes), read, reason));
    EXPECT_EQ(read.warbandFile, std::string(255, 'w'));
    EXPECT_EQ(read.userName, std::string(255, 'w'));
    EXPECT_EQ(std::string(read.colours.GetName()), std::string(127, 'n'));
    EXPECT_EQ(read.colours.GetClassId(), 19);
}

// One reader with its packet size. The readers fill different types, so each is wrapped in a
// function of the same shape.
struct SizeCase
{
    std::string name;
    // Counts the kind byte, as the number in the readers' messages does.
    std::size_t size;
    std::function<bool(std::span<const std::uint8_t>, std::string&)> read;
};

class PacketSizeTest : public testing::TestWithParam<SizeCase>
{
};

TEST_P(PacketSizeTest, OnlyTheExactSizeIsRead)
{
    const SizeCase& c = GetParam();
    // One byte too few, one too many, and a lone kind byte, which gives the reader an empty body.
    for (std::size_t size : {c.size - 1, c.size + 1, std::size_t{1}})
    {
        const Bytes packet(size, 0);
        std::string reason;
        EXPECT_FALSE(c.read(Body(packet), reason)) << size;
        EXPECT_NE(reason.find("expected " + std::to_string(c.size)), std::string::npos) << reason;
    }
    // Zeros alone are accepted at the right size: the readers judge the length, and whether a
    // named map or warband exists is not their concern.
    const Bytes packet(c.size, 0);
    std::string reason;
    EXPECT_TRUE(c.read(Body(packet), reason)) << reason;
}

// The last entry stands for PvpState, BattleReady and NewRound alike, which share the five-byte
// form.
const SizeCase SIZE_CASES[] = {
    {"StartBattle", 1809,
        [](std::span<const std::uint8_t> body, std::string& reason)
        {
            PvpPackets::StartBattle packet;
            return PvpPackets::ReadStartBattle(body, packet, reason);
        }},
    {"BattleInfo", 1537,
        [](std::span<const std::uint8_t> body, std::string& reason)
        {
            PvpPackets::BattleInfo packet;
            return PvpPackets::ReadBattleInfo(body, packet, reason);
        }},
    {"SelectedUnits", 21,
        [](std::span<const std::uint8_t> body, std::string& reason)
        {
            PvpPackets::Selection units{};
            return PvpPackets::ReadSelectedUnits(body, units, reason);
        }},
    {"Short", 5,
        [](std::span<const std::uint8_t> body, std::string& reason)
        {
            std::int32_t value = 0;
            return PvpPackets::ReadShort(body, value, reason);
        }},
};

INSTANTIATE_TEST_SUITE_P(
    PvpPackets, PacketSizeTest, testing::ValuesIn(SIZE_CASES), [](const auto& info) { return info.param.name; });
}
