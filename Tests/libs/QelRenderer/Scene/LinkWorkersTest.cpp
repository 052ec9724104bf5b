// Tests/libs/QelRenderer/Scene/LinkWorkersTest.cpp
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/LinkWorkers.h"
#include "QelRenderer/Threads/Bucket.h"
#include "libs/QelRenderer/Scene/SceneTestSupport.h"

namespace
{
using QelRenderer::Link;

// A loaded Link with draw entries "Body", "BodyArmour", "Cape", each on its own DrawGeometry.
class LinkWorkersTest : public testing::Test
{
protected:
    // Builds the shared scene before each test. The entries are added in the order of draws, so
    // entry i of the Link and draws[i] belong together.
    void SetUp() override
    {
        // The fixture's own reference, as the bucket is a member whose lifetime ends with the
        // fixture and not with its count.
        bucket.AddRef();
        link = octree.CreateLink();
        link->ClearFlags(Link::FLAG_NOT_LOADED);
        // "Body" is both a whole name and the start of "BodyArmour", which lets the tests tell an
        // exact match from a prefix match.
        const char* names[] = {"Body", "BodyArmour", "Cape"};
        for (std::size_t i = 0; i < draws.size(); ++i)
        {
            QelRenderer::Node entry;
            entry.name = names[i];
            entry.drawGeometry = &draws[i];
            link->AddDrawEntry(entry);
        }
    }
    // Executes the item once and gives up the caller's reference, so the pointer must not be used
    // afterwards. Items that don't finish on their first run are executed by hand instead.
    template <typename T>
    void Run(T* item)
    {
        EXPECT_TRUE(item->Execute(nullptr));
        item->Release();
    }
    // Answers per draw whether the modifier is the only one attached. The count is tested first,
    // which keeps GetEntry(0) away from an empty list.
    std::vector<bool> Attached(QelRenderer::PropertyModifier* modifier)
    {
        std::vector<bool> attached;
        for (QelRenderer::DrawGeometry& draw : draws)
            attached.push_back(draw.GetProperty().GetModifierCount() == 1 &&
                               draw.GetProperty().GetEntry(0).modifier == modifier);
        return attached;
    }
    std::vector<bool> Visible()
    {
        std::vector<bool> visible;
        for (const QelRenderer::Node& entry : link->GetHead().drawEntries)
            visible.push_back(entry.IsVisible());
        return visible;
    }

    QelRenderer::Bucket bucket{nullptr, "Links", 0};
    QelRenderer::LOctreeRoot octree{512.0f, 6};
    std::array<QelRenderer::DrawGeometry, 3> draws;
    Link* link = nullptr;
};

// One choice of entries for the attach worker. A null entryName accepts every name and a null
// excludedPrefix leaves nothing out. The expected answers stand in the order Body, BodyArmour,
// Cape.
struct AttachCase
{
    const char* name;
    const char* entryName;
    const char* excludedPrefix;
    bool firstOnly;
    std::vector<bool> attached;
};
// The two text filters match differently: entryName compares the whole name, so "Bod" finds
// nothing, while the excluded prefix "Body" also rules out "BodyArmour".
const AttachCase ATTACH_CASES[] = {
    {"Every", nullptr, nullptr, false, {true, true, true}},
    {"ByName", "BodyArmour", nullptr, false, {false, true, false}},
    {"ByNameNotAPrefix", "Bod", nullptr, false, {false, false, false}},
    {"ExcludedPrefix", nullptr, "Body", false, {false, false, true}},
    {"FirstEntryOnly", nullptr, nullptr, true, {true, false, false}},
};

class LinkAttachModifierTest : public LinkWorkersTest, public testing::WithParamInterface<AttachCase>
{
};

TEST_P(LinkAttachModifierTest, AttachesToTheChosenEntriesAndDetachesAgain)
{
    const AttachCase& c = GetParam();
    auto* modifier = new SceneTest::TestModifier();
    // The test's own reference keeps the modifier alive after the detach, so its count can still
    // be read at the end.
    modifier->AddRef();
    Run(new QelRenderer::AttachLinkPropertyModifierWorker(link, modifier, &bucket, c.entryName, c.excludedPrefix,
                                                          false, true, c.firstOnly));
    EXPECT_EQ(Attached(modifier), c.attached);
    EXPECT_EQ(draws[0].GetProperty().IsShared(), c.attached[0]);
    // The bucket keeps the modifier once, whether it went to three entries or, as with "Bod", to
    // none.
    EXPECT_EQ(bucket.GetKeptModifierCount(), 1u);
    // The same filters with the two flags turned round, from false, true to true, false, make the
    // worker detach what it attached.
    Run(new QelRenderer::AttachLinkPropertyModifierWorker(link, modifier, &bucket, c.entryName, c.excludedPrefix,
                                                          true, false, c.firstOnly));
    EXPECT_EQ(Attached(modifier), (std::vector<bool>{false, false, false}));
    // The bucket's kept reference has to go before the count is read; the test's own is then the
    // one left.
    bucket.ReleaseAll(nullptr);
    EXPECT_EQ(modifier->GetReferences(), 1);
    modifier->Release();
}

INSTANTIATE_TEST_SUITE_P(LinkWorkers, LinkAttachModifierTest, testing::ValuesIn(ATTACH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A material attached to entries whose parameter buffers were built before gets its room in them, so its values
// reach the shader; each entry's buffers are built again over its modifiers.
TEST_F(LinkWorkersTest, AnAttachedMaterialGetsItsRoomInTheEntriesBuffers)
{
    QelRenderer::Material* material = QelRenderer::NewMaterial();
    ASSERT_NE(material, nullptr);
    material->AddRef();
    // Three floats of four bytes each, hence the 12 bytes expected of each entry that got the
    // material.
    const QelRenderer::InputElementDesc declaration[1] = {
        QelRenderer::InputElementDesc::Make("PAINTCOLOR10", QelRenderer::FORMAT_FLOAT3)};
    ASSERT_TRUE(material->DeclareParameters(declaration, 1));
    // Built while no material is attached, so the buffers have no room for PAINTCOLOR10 and the
    // worker has to make it.
    for (QelRenderer::DrawGeometry& draw : draws)
        draw.GetProperty().BuildParameterBuffers(bucket);
    Run(new QelRenderer::AttachLinkPropertyModifierWorker(link, material, &bucket, nullptr, "Cape", false, false,
                                                          false));
    // Gives 0 both for a Property without a static layout and for a layout that lacks the element.
    const auto paintSize = [](QelRenderer::DrawGeometry& draw) {
        const QelRenderer::InputLayout* layout = draw.GetProperty().GetStaticLayout();
        std::uint32_t size = 0;
        if (layout != nullptr)
            layout->GetOffset("PAINTCOLOR10", &size, false);
        return size;
    };
    EXPECT_EQ(paintSize(draws[0]), 12u);
    EXPECT_EQ(paintSize(draws[1]), 12u);
    EXPECT_EQ(paintSize(draws[2]), 0u) << "the excluded entry";
    // Goes over all three draws, though the third never had the material; detaching a modifier
    // that isn't attached leaves the list alone.
    for (QelRenderer::DrawGeometry& draw : draws)
        draw.GetProperty().DetachModifier(material);
    bucket.ReleaseAll(nullptr);
    material->Release();
}

TEST_F(LinkWorkersTest, VisibilityByPatternOrIndexWaitsForTheLoad)
{
    link->SetFlags(Link::FLAG_NOT_LOADED);
    // Not passed to Run yet, because the item must survive its first execution. On a Link that
    // isn't loaded it changes nothing and asks for a delay of 1.0, and the same item does the work
    // once the flag is clear.
    auto* waiting = new QelRenderer::SetNodeVisibilityWorker(link, "Body", false);
    EXPECT_TRUE(waiting->Execute(nullptr));
    EXPECT_EQ(waiting->GetDelay(), 1.0f);
    EXPECT_EQ(Visible(), (std::vector<bool>{true, true, true}));
    link->ClearFlags(Link::FLAG_NOT_LOADED);
    Run(waiting);
    // Here "Body" acts as a pattern and hides "BodyArmour" too, unlike the exact entryName of the
    // attach worker.
    EXPECT_EQ(Visible(), (std::vector<bool>{false, false, true}));
    Run(new QelRenderer::SetNodeVisibilityWorker(link, 3, false));  // past the entries: nothing
    EXPECT_EQ(Visible(), (std::vector<bool>{false, false, true}));
    // An index reaches a single entry: BodyArmour shows again while Body stays hidden.
    Run(new QelRenderer::SetNodeVisibilityWorker(link, 1, true));
    EXPECT_EQ(Visible(), (std::vector<bool>{false, true, true}));
}

TEST_F(LinkWorkersTest, GeometryCountsChangeOnlyForAnEntryThatExists)
{
    draws[1].SetVertexCount(7);
    // A vertex count of 0 means leave it alone, so the 7 set above survives while the primitive
    // count becomes 12.
    Run(new QelRenderer::ChangeGeometryCountWorker(link, 1, 12, 0));
    EXPECT_EQ(draws[1].GetPrimitiveCount(), 12);
    EXPECT_EQ(draws[1].GetVertexCount(), 7);
    Run(new QelRenderer::ChangeGeometryCountWorker(link, 1, 5, 9));
    EXPECT_EQ(draws[1].GetVertexCount(), 9);
    // Index 3 is one past the last entry. The value 99 is used nowhere else, so a write to the
    // wrong draw would stand out.
    Run(new QelRenderer::ChangeGeometryCountWorker(link, 3, 99, 99));
    for (const QelRenderer::DrawGeometry& draw : draws)
        EXPECT_NE(draw.GetPrimitiveCount(), 99);
}

TEST_F(LinkWorkersTest, AnItemForALinkHandedOutAgainDoesNothing)
{
    // Made during the Link's first use, and run after the same address has been handed out for a
    // second one.
    auto* stale = new QelRenderer::SetNodeVisibilityWorker(link, 0, false);
    octree.DestroyLink(link);
    Link* reused = octree.GetLibrary().TakeLink(octree);
    ASSERT_EQ(reused, link);
    QelRenderer::Node entry;
    reused->AddDrawEntry(entry);
    // Without this the item would just wait for the load, and the entry would stay visible whether
    // or not the stale Link was noticed.
    reused->ClearFlags(Link::FLAG_NOT_LOADED);
    Run(stale);
    EXPECT_TRUE(reused->GetHead().drawEntries[0].IsVisible());
}
}
