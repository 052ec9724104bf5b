// The demo chest's and door's models as the data builder cooks them, read back as the game reads them: their parts
// skinned to their bones, and their collision records with the animation table beside them.
#include "DataBuilder/SkinFiles.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Animation/Hierarchy.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "Support/LevelFixtures.h"
#include "World/TilePrototype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A built prop model read as the game reads it, with the store its buffers went to.
struct LoadedProp
{
    QelRenderer::Bucket bucket{nullptr, "Read", 0};
    QelRenderer::BufferDataStore store;
    QelRenderer::Link link;

    bool Load(const std::string& file)
    {
        const std::vector<std::uint8_t> bytes =
            TestSupport::ReadBytes(TestSupport::BuiltDataRoot() + "Data/3D/Props/" + file);
        if (bytes.empty())
            return false;
        link.Init(nullptr);
        link.SetFlags(QelRenderer::Link::FLAG_NOT_LOADED | QelRenderer::Link::FLAG_NO_PLACEMENT);
        return QelRenderer::LoadLinkAsset(bucket, link, bytes, &store);
    }
};

QelRenderer::Hierarchy* HierarchyOf(QelRenderer::Property& property)
{
    for (std::int32_t i = 0; i < property.GetModifierCount(); ++i)
    {
        QelRenderer::PropertyModifier* modifier = property.GetEntry(i).modifier;
        if (modifier != nullptr && modifier->GetTypeId() == QelRenderer::Hierarchy::GetClassTypeId())
            return static_cast<QelRenderer::Hierarchy*>(modifier);
    }
    return nullptr;
}

TEST(DemoChestModel, ItsWallsAndLiningTurnWithTheBaseItsLidWithTheLidAndItKeepsItsTable)
{
    LoadedProp prop;
    ASSERT_TRUE(prop.Load("Chest_01.qef")) << "build the DemoData target";
    QelRenderer::BufferDataStore& store = prop.store;
    QelRenderer::Link& link = prop.link;

    const struct
    {
        const char* name;
        std::uint8_t bone;  // 0 "Base", 1 "Lid"
    } parts[] = {{"Body", 0}, {"Inside", 0}, {"Lid", 1}};
    const std::vector<QelRenderer::Node>& entries = link.GetHead().drawEntries;
    ASSERT_EQ(entries.size(), std::size(parts));
    const QelRenderer::Hierarchy* shared = nullptr;
    for (std::size_t i = 0; i < std::size(parts); ++i)
    {
        SCOPED_TRACE(parts[i].name);
        ASSERT_NE(entries[i].name, nullptr);
        EXPECT_STREQ(entries[i].name, parts[i].name);
        ASSERT_NE(entries[i].drawGeometry, nullptr);
        const QelRenderer::Geometry* geometry = entries[i].drawGeometry->GetGeometry();
        ASSERT_NE(geometry, nullptr);
        EXPECT_TRUE(geometry->IsSkinned());
        QelRenderer::Hierarchy* hierarchy = HierarchyOf(entries[i].drawGeometry->GetProperty());
        ASSERT_NE(hierarchy, nullptr);
        if (shared == nullptr)
            shared = hierarchy;
        EXPECT_EQ(hierarchy, shared);
        ASSERT_EQ(hierarchy->GetBoneCount(), 2);
        EXPECT_STREQ(hierarchy->GetBoneName(0), "Base");
        EXPECT_STREQ(hierarchy->GetBoneName(1), "Lid");
        EXPECT_NE(hierarchy->GetKeyMap().Find(QelRenderer::AnimationSetKey("3D/Props/Chest_01.anim")), nullptr);

        // Every vertex is bound to the part's bone alone.
        const QelRenderer::BufferReference* stream = geometry->GetBuffer(0);
        ASSERT_NE(stream, nullptr);
        const std::vector<std::uint8_t>* data = store.GetData(stream);
        ASSERT_NE(data, nullptr);
        const std::uint32_t stride = stream->GetStride();
        std::uint32_t size = 0;
        const std::uint32_t indices = stream->GetElementOffset("BLENDINDICES", &size, false);
        ASSERT_EQ(size, 4u);
        const std::uint32_t weights = stream->GetElementOffset("BLENDWEIGHT", &size, false);
        ASSERT_EQ(size, 16u);
        ASSERT_GT(stride, 0u);
        ASSERT_EQ(data->size() % stride, 0u);
        ASSERT_GT(data->size(), 0u);
        for (std::size_t at = 0; at < data->size(); at += stride)
        {
            float weight[4];
            std::memcpy(weight, data->data() + at + weights, sizeof(weight));
            ASSERT_EQ((*data)[at + indices], parts[i].bone) << at / stride;
            ASSERT_EQ(weight[0], 1.0f) << at / stride;
        }
    }

    // The collision record the level reads from the same file keeps the table of the chest's three states.
    TilePrototype chest(0, "3D/Props/Chest_01.fbx");
    const PropCollision* record = chest.LoadCollision(TestSupport::BuiltDataRoot());
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->hasBox);
    ASSERT_TRUE(record->hasAnimTable);
    EXPECT_EQ(record->animStates, (std::vector<std::string>{"Active", "Inactive", "Neutral"}));
}

// The demo door: one panel, every vertex bound to the hinge's bone, whose hierarchy plays the door's own file.
TEST(DemoDoorModel, ItsPanelTurnsWithItsHingeBone)
{
    LoadedProp prop;
    ASSERT_TRUE(prop.Load("Door_01.qef")) << "build the DemoData target";
    QelRenderer::BufferDataStore& store = prop.store;
    QelRenderer::Link& link = prop.link;
    const std::vector<QelRenderer::Node>& entries = link.GetHead().drawEntries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0].name, "Panel");
    ASSERT_NE(entries[0].drawGeometry, nullptr);
    const QelRenderer::Geometry* geometry = entries[0].drawGeometry->GetGeometry();
    ASSERT_NE(geometry, nullptr);
    EXPECT_TRUE(geometry->IsSkinned());
    QelRenderer::Hierarchy* hierarchy = HierarchyOf(entries[0].drawGeometry->GetProperty());
    ASSERT_NE(hierarchy, nullptr);
    ASSERT_EQ(hierarchy->GetBoneCount(), 2);
    EXPECT_STREQ(hierarchy->GetBoneName(1), "Panel");
    EXPECT_NE(hierarchy->GetKeyMap().Find(QelRenderer::AnimationSetKey("3D/Props/Door_01.anim")), nullptr);
    const QelRenderer::BufferReference* stream = geometry->GetBuffer(0);
    ASSERT_NE(stream, nullptr);
    const std::vector<std::uint8_t>* data = store.GetData(stream);
    ASSERT_NE(data, nullptr);
    std::uint32_t size = 0;
    const std::uint32_t indices = stream->GetElementOffset("BLENDINDICES", &size, false);
    const std::uint32_t stride = stream->GetStride();
    ASSERT_GT(stride, 0u);
    ASSERT_GT(data->size(), 0u);
    for (std::size_t at = 0; at < data->size(); at += stride)
        ASSERT_EQ((*data)[at + indices], 1) << at / stride;

    TilePrototype door(0, "3D/Props/Door_01.fbx");
    const PropCollision* record = door.LoadCollision(TestSupport::BuiltDataRoot());
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->hasBox);
    // The box alone, no triangles: the navigation mesh keeps the passage the panel swings out of.
    EXPECT_TRUE(record->firstSet.empty());
    EXPECT_TRUE(record->secondSet.empty());
    EXPECT_TRUE(record->hasAnimTable);
}
}
