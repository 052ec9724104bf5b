// Tests/libs/QelRenderer/Particles/ParticleLayoutLinkTest.cpp
#include <gtest/gtest.h>

#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"

namespace
{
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
