// Tests/libs/QelRenderer/Particles/ParticleLayoutLinkTest.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Threads/Bucket.h"
#include "libs/QelRenderer/Io/ModifierImage.h"
#include "libs/QelRenderer/Particles/ParticleLayoutImage.h"

namespace
{
using Bytes = std::vector<std::uint8_t>;
using QelRenderer::Link;
using QelRenderer::ParticleSystemLayout;

// A template Link in a bucket without render thread, as the tools and the prototypes read scene objects.
struct EffectFile
{
    EffectFile()
    {
        read.Init(nullptr);
        read.SetFlags(Link::FLAG_NO_PLACEMENT | Link::FLAG_NOT_LOADED);
    }

    // A Link with one draw entry whose Property holds the layout (taken over). The Property is shared, as the
    // cooked effects are: its buffers are made per Link at load and are not part of the file.
    bool Write(ParticleSystemLayout* layout, std::int32_t byteSwap, Bytes& out)
    {
        QelRenderer::Property property;
        property.SetShared(true);
        property.AttachModifier(layout);
        return Write(property, byteSwap, out);
    }

    // A Link with one draw entry over a copy of property (its buffers and modifiers taken over).
    bool Write(const QelRenderer::Property& property, std::int32_t byteSwap, Bytes& out)
    {
        Link written;
        written.Init(nullptr);
        QelRenderer::Node entry;
        entry.name = bucket.CopyString("Fx");
        entry.drawGeometry = bucket.CreateDrawGeometry(nullptr, nullptr, &property);
        written.AddDrawEntry(entry);
        return QelRenderer::WriteLinkAsset(written, byteSwap, &store, out);
    }

    // The same with the layout read from its image.
    bool Write(const Bytes& layoutImage, std::int32_t byteSwap, Bytes& out)
    {
        auto* layout = new ParticleSystemLayout();
        layout->AddRef();
        const bool read = QelRendererTest::ReadModifierImage(*layout, layoutImage, nullptr, byteSwap);
        const bool written = read && Write(layout, byteSwap, out);
        layout->Release();
        return written;
    }

    ParticleSystemLayout* ReadLayout() const
    {
        if (read.GetHead().drawEntries.size() != 1 || read.GetHead().drawEntries[0].drawGeometry == nullptr)
            return nullptr;
        const QelRenderer::Property& property = read.GetHead().drawEntries[0].drawGeometry->GetProperty();
        if (property.GetModifierCount() != 1)
            return nullptr;
        QelRenderer::PropertyModifier* modifier = property.GetEntry(0).modifier;
        if (modifier == nullptr || modifier->GetTypeId() != ParticleSystemLayout::GetClassTypeId())
            return nullptr;
        return static_cast<ParticleSystemLayout*>(modifier);
    }

    QelRenderer::Bucket bucket{nullptr, "Effects", 0};
    QelRenderer::BufferDataStore store;
    Link read;
};

TEST(ParticleLayoutLink, AnEffectLayoutIsReadThroughAWholeSceneObjectFileAndWrittenBackByteForByte)
{
    for (const bool swap : {false, true})
    {
        SCOPED_TRACE(swap ? "byte-swapped" : "little-endian");
        EffectFile file;
        Bytes bytes;
        ASSERT_TRUE(file.Write(QelRendererTest::LayoutImage(QelRendererTest::ArraysSpec(swap)), swap ? 1 : 0, bytes));

        // The layout's body sits in the file right after its type id, as the effect file's table gives it; the
        // entry array, the entry's name, the DrawGeometry and the layout itself take identifiers 1 to 4 first.
        QelRendererTest::LayoutSpec spec = QelRendererTest::ArraysSpec(swap);
        spec.firstId = 5;
        const Bytes body = QelRendererTest::LayoutImage(spec);
        std::uint32_t typeId = ParticleSystemLayout::GetClassTypeId();
        Bytes typeBytes;
        for (int i = 0; i < 4; ++i)
            typeBytes.push_back(static_cast<std::uint8_t>(typeId >> (8 * (swap ? 3 - i : i))));
        const auto at = std::search(bytes.begin(), bytes.end(), typeBytes.begin(), typeBytes.end());
        ASSERT_NE(at, bytes.end());
        ASSERT_GE(static_cast<std::size_t>(bytes.end() - at), 4 + body.size());
        EXPECT_TRUE(std::equal(body.begin(), body.end(), at + 4));

        QelRenderer::BufferDataStore device;
        ASSERT_TRUE(QelRenderer::LoadLinkAsset(file.bucket, file.read, bytes, &device));
        ParticleSystemLayout* layout = file.ReadLayout();
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(layout) % 16, 0u) << "made by the factory's creator";
        const QelRenderer::ParticleLayoutParameters& p = layout->Parameters();
        ASSERT_EQ(p.lifetime.keys.Count(), 4u);
        EXPECT_FLOAT_EQ(p.lifetime.keys[3], 3.0f);
        ASSERT_EQ(p.dragProperties.Count(), 1u);
        EXPECT_FLOAT_EQ(p.dragProperties[0].keys[5], 4.0f);
        EXPECT_EQ(p.colourKeys.Count(), 8u);
        EXPECT_TRUE(p.wobbleMinFrequencies.SharesStorageWith(p.wobbleMaxFrequencies));
        ASSERT_EQ(p.boxColliders.Count(), 1u);
        EXPECT_FLOAT_EQ(p.boxColliders[0].halfExtents.z, 4.0f);
        EXPECT_FLOAT_EQ(p.orientationRotators[0].speed.b, 1.5f);

        Bytes again;
        ASSERT_TRUE(QelRenderer::WriteLinkAsset(file.read, swap ? 1 : 0, &device, again));
        EXPECT_EQ(again, bytes);
    }
}

// A layout that its own read refuses fails the whole file, which leaves the Link untouched and frees what was
// read (the sanitizers see leaks and second frees); so does every truncation.
TEST(ParticleLayoutLink, AFileWithARefusedOrCutLayoutLeavesTheLinkUnloaded)
{
    EffectFile source;
    Bytes bytes;
    ASSERT_TRUE(source.Write(QelRendererTest::LayoutImage(QelRendererTest::ArraysSpec()), 0, bytes));
    std::vector<Bytes> bad;
    for (std::size_t cut = 0; cut < bytes.size(); cut += 5)
        bad.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));

    // Nine rotators: the writer writes what it holds, the reader refuses it.
    auto* nine = new ParticleSystemLayout();
    for (int i = 0; i < 9; ++i)
    {
        nine->Parameters().rotatorCentres.Append({});
        nine->Parameters().rotatorAxes.Append({0.0f, 0.0f, 1.0f});
        nine->Parameters().rotatorSpeeds.Append({});
    }
    bad.emplace_back();
    ASSERT_TRUE(source.Write(nine, 0, bad.back()));

    for (const Bytes& file : bad)
    {
        SCOPED_TRACE(file.size());
        EffectFile reader;
        QelRenderer::BufferDataStore device;
        EXPECT_FALSE(QelRenderer::LoadLinkAsset(reader.bucket, reader.read, file, &device));
        EXPECT_TRUE(reader.read.HasFlags(Link::FLAG_NOT_LOADED));
        EXPECT_TRUE(reader.read.GetHead().drawEntries.empty());
    }
}

// An unshared Property brings its buffers with the file. The kept Property takes them, save the slots that its
// modifiers build anew (the layout's particle stream): the file's buffer there goes back to the pool exactly once,
// and none is touched after that.
TEST(ParticleLayoutLink, AnUnsharedPropertyKeepsItsFileBuffersSaveTheStreamItsLayoutBuilds)
{
    EffectFile file;
    Bytes bytes;
    {
        auto* layout = new ParticleSystemLayout();
        layout->AddRef();
        ASSERT_TRUE(QelRendererTest::ReadModifierImage(
            *layout, QelRendererTest::LayoutImage(QelRendererTest::ArraysSpec()), nullptr, 0));
        ASSERT_GT(layout->GetInstanceCount(), 0) << "the layout needs a particle stream";
        QelRenderer::Property property;
        property.AttachModifier(layout);
        layout->Release();
        for (const std::int32_t slot : {0, 2})
        {
            QelRenderer::BufferReference* buffer =
                QelRenderer::AllocBufferReference(QelRenderer::BufferReference::USAGE_PARAMETERS, nullptr, 16);
            ASSERT_NE(buffer, nullptr);
            buffer->AddRef(); // the written draw's, released with the bucket
            property.SetBuffer(slot, buffer);
        }
        ASSERT_TRUE(file.Write(property, 0, bytes));
    }

    const std::int32_t inUse = QelRenderer::BufferReferencesInUse();
    QelRenderer::BufferDataStore device;
    ASSERT_TRUE(QelRenderer::LoadLinkAsset(file.bucket, file.read, bytes, &device));
    ASSERT_NE(file.ReadLayout(), nullptr);
    const QelRenderer::Property& property = file.read.GetHead().drawEntries[0].drawGeometry->GetProperty();
    const QelRenderer::BufferReference* kept = property.GetBuffer(0);
    ASSERT_NE(kept, nullptr) << "no modifier declares static parameters: the file's buffer stays";
    EXPECT_EQ(kept->m_byteSize, 16u);
    EXPECT_EQ(kept->GetReferences(), 1);
    EXPECT_EQ(property.GetBuffer(1), nullptr);
    const QelRenderer::BufferReference* stream = property.GetBuffer(2);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(stream->m_layout, nullptr) << "the built stream, not the file's";
    EXPECT_EQ(stream->m_byteSize,
        stream->m_layout->GetSize() * static_cast<std::uint32_t>(file.ReadLayout()->GetInstanceCount()));
    EXPECT_EQ(stream->GetReferences(), 1);
    EXPECT_EQ(QelRenderer::BufferReferencesInUse(), inUse + 2) << "the file's stream buffer was freed once";
}

TEST(ParticleLayoutLink, TheAliveCheckAsksTheLayoutOfAnEmptyProperty)
{
    QelRenderer::LOctreeRoot octree(512.0f, 6);
    QelRenderer::Link* link = octree.CreateLink();
    link->ClearFlags(QelRenderer::Link::FLAG_NOT_LOADED);
    QelRenderer::DrawGeometry draw;
    auto* layout = new QelRenderer::ParticleSystemLayout();
    draw.GetProperty().AttachModifier(layout);
    draw.GetProperty().SetInstanceCount(0);
    QelRenderer::Node entry;
    entry.drawGeometry = &draw;
    link->AddDrawEntry(entry);

    auto check = [&]()
    {
        link->RequestAliveCheck();
        octree.FlushCommands();
        return link->HasFlags(QelRenderer::Link::FLAG_ALIVE);
    };
    EXPECT_TRUE(check());  // no state yet: not started, so alive
    QelRenderer::ParticleInstanceState& state = *layout->FindOrAddInstanceState(link->GetId());
    state.initialised = 1;
    state.active = 0;
    state.stopping = 1;
    EXPECT_FALSE(check());
    state.restartRequest = 1;
    EXPECT_TRUE(check());

    link->ClearDrawEntries();
    draw.GetProperty().DetachModifier(layout);  // the last reference deletes the layout
}
}
