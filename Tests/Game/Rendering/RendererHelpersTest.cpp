/*
 * Checks the renderer's free helpers and the device-reset callback list against small inputs with
 * exact expected results. The list tests share one process-wide tail, so they rely on the list
 * being empty when they begin and on their members leaving it when destroyed. The material test
 * instead follows one object through its states, before and after its parameter block is declared.
 */
#include <gtest/gtest.h>

#include "QelRenderer/Device/RendererSettings.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "Rendering/CDeviceResetCallback.h"
#include "Rendering/RendererHelpers.h"

namespace
{
// Joins the reset list by being constructed and leaves it by being destroyed, both through the
// base class. The journal is held by reference, so a test declares it before its members.
class Member : public CDeviceResetCallback
{
public:
    Member(std::vector<std::string>& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    void OnDeviceReset() override { m_journal.push_back(m_name); }

private:
    std::vector<std::string>& m_journal;
    std::string m_name;
};

TEST(DeviceResetList, WalksTheOldestFirstThenNewestToOldestAndMovesTheTailOnItsDeletion)
{
    ASSERT_EQ(CDeviceResetCallback::GetTail(), nullptr);
    std::vector<std::string> journal;
    // Held by pointer so that the oldest member can go while the two newer ones on the stack stay
    // listed.
    auto a = std::make_unique<Member>(journal, "A");
    Member b(journal, "B");
    Member c(journal, "C");
    CDeviceResetCallback::NotifyAll();
    EXPECT_EQ(journal, (std::vector<std::string>{"A", "C", "B"}));

    a.reset();
    // The tail passes to C, the member that was called right after A, so the next walk starts
    // there and keeps the remaining order.
    EXPECT_EQ(CDeviceResetCallback::GetTail(), &c);
    journal.clear();
    CDeviceResetCallback::NotifyAll();
    EXPECT_EQ(journal, (std::vector<std::string>{"C", "B"}));
}

TEST(DeviceResetList, LastMemberGoneLeavesTheListEmpty)
{
    std::vector<std::string> journal;
    {
        Member only(journal, "only");
        EXPECT_EQ(CDeviceResetCallback::GetTail(), &only);
        // A lone member is its own next: the list is a ring, and a walk has to end on coming back
        // to its start, not on a null.
        EXPECT_EQ(only.GetNext(), &only);
    }
    EXPECT_EQ(CDeviceResetCallback::GetTail(), nullptr);
    CDeviceResetCallback::NotifyAll();
    EXPECT_TRUE(journal.empty());
}

struct ColourCase
{
    float c[4];
    std::uint32_t packed;
};

TEST(RendererHelpers, ColorToRgba32CapsTruncatesAndPutsTheFirstComponentHighest)
{
    // Components are limited to 0 and 1, scaled by 255 and cut, not rounded: 0.5 gives 127.5 and
    // so 0x7F, 0.999 gives 254.7 and so 0xFE, while 1.5 becomes 0xFF and -1 becomes 0.
    const ColourCase cases[] = {
        {{1.5f, 1.0f, 0.5f, 0.0f}, 0xFFFF7F00u},
        {{1.0f, 0.0f, 0.0f, 0.0f}, 0xFF000000u},
        {{0.0f, 0.0f, 0.0f, 1.0f}, 0x000000FFu},
        {{-1.0f, 0.999f, 0.0f, 0.0f}, 0x00FE0000u},
    };
    for (const ColourCase& c : cases)
        EXPECT_EQ(ColorToRgba32(c.c[0], c.c[1], c.c[2], c.c[3]), c.packed) << c.c[0] << " " << c.c[1];
}

TEST(RendererHelpers, CosineBlendGivesTheEndsAndTheMean)
{
    EXPECT_FLOAT_EQ(CosineBlend(2.0f, 6.0f, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ(CosineBlend(2.0f, 6.0f, 1.0f), 6.0f);
    EXPECT_FLOAT_EQ(CosineBlend(2.0f, 6.0f, 0.5f), 4.0f);
    // With the usual cosine weight, (1 - cos(pi / 4)) / 2 is about 0.146, so the result is about
    // 2.59 where a straight line gives 3.
    EXPECT_LT(CosineBlend(2.0f, 6.0f, 0.25f), 3.0f);  // slow start: below the straight line
}

TEST(RendererHelpers, SetMaterialFloatWritesOnlyIntoABuiltBlockAndMarksOnlyThen)
{
    QelRenderer::Material* material = QelRenderer::NewMaterial();
    ASSERT_NE(material, nullptr);
    material->AddRef();
    SetMaterialFloat(3.0f, material, "GAMMA");
    // No block is declared yet, so the write has nowhere to go and must not count as a change.
    EXPECT_EQ(material->GetChangeCounter(), 0);

    const QelRenderer::InputElementDesc declaration[] = {QelRenderer::InputElementDesc::Make("GAMMA", 114),
                                                         QelRenderer::InputElementDesc::Make("OFFSET", 115)};
    ASSERT_TRUE(material->DeclareParameters(declaration, 2));
    // Taken after the declaration, so the checks below hold whether or not declaring moves the
    // counter itself.
    const std::int32_t before = material->GetChangeCounter();
    SetMaterialFloat(3.0f, material, "ABSENT");
    EXPECT_EQ(material->GetChangeCounter(), before);
    SetMaterialFloat(3.0f, material, "GAMMA");
    const float offset[2] = {0.25f, 0.5f};
    SetMaterialFloat2(offset, material, "OFFSET");
    // One step for each write that found its name, whether of one float or two; the absent name
    // added none.
    EXPECT_EQ(material->GetChangeCounter(), before + 2);
    float gamma = 0.0f;
    float read[2] = {};
    material->GetParameter("GAMMA", &gamma, 1, 0, sizeof(gamma));
    material->GetParameter("OFFSET", read, 1, 0, sizeof(read));
    EXPECT_EQ(gamma, 3.0f);
    EXPECT_EQ(read[0], 0.25f);
    EXPECT_EQ(read[1], 0.5f);
    material->Release();
}

TEST(RendererHelpers, SelectParameterDescsCopiesTheMaskedEntriesUpToTheMaximum)
{
    // Each entry is named by its index, so the names in the output tell which entries were picked.
    std::vector<QelRenderer::InputElementDesc> source;
    for (int i = 0; i < 5; ++i)
        source.push_back(QelRenderer::InputElementDesc::Make(std::to_string(i).c_str(), 114));
    std::array<QelRenderer::InputElementDesc, 8> out{};
    // Bit i of the mask picks source[i]. Bits 1, 2 and 4 are set here, and the picks are packed at
    // the front of the output in source order, without gaps.
    EXPECT_EQ(SelectParameterDescs(out, 0b10110u, source, 8), 3u);
    EXPECT_STREQ(out[0].name, "1");
    EXPECT_STREQ(out[1].name, "2");
    EXPECT_STREQ(out[2].name, "4");
    EXPECT_EQ(SelectParameterDescs(out, ~0u, source, 2), 2u);
    std::array<QelRenderer::InputElementDesc, 1> small{};
    EXPECT_EQ(SelectParameterDescs(small, ~0u, source, 8), 1u);  // never past the destination
}

TEST(RendererHelpers, FindDisplayModeMatchesWidthAndHeightOnly)
{
    const std::vector<QelRenderer::DisplayMode> modes = {{1024, 768, 60}, {1920, 1080, 75}};
    EXPECT_TRUE(FindDisplayMode(modes, 1920, 1080));
    EXPECT_FALSE(FindDisplayMode(modes, 1080, 1920));
    EXPECT_FALSE(FindDisplayMode({}, 1024, 768));
}

TEST(RendererHelpers, FixedPositionArithmeticWorksInMillionths)
{
    const Math::FixedVector3 a{5000000, -2000000, 7};
    const Math::FixedVector3 b{1000000, 1000000, 7};
    const Math::FixedVector3 d = FixedVector3Difference(a, b);
    EXPECT_EQ(d.x, 4000000);
    EXPECT_EQ(d.y, -3000000);
    EXPECT_EQ(d.z, 0);
    const float offset[3] = {1.5f, -0.25f, 0.0f};
    // The offset is in whole units and is scaled to millionths before it is subtracted: x goes
    // from 5000000 to 5000000 - 1500000 = 3500000, and y ends at -1750001.
    const Math::FixedVector3 moved = SubtractFromFixedPosition(a, offset);
    EXPECT_EQ(moved.x, 3500000);
    EXPECT_EQ(moved.y, -2000000 + 249999);  // -0.25 becomes -249,999 (the half rounds towards zero)
    EXPECT_EQ(moved.z, 7);
}
}
