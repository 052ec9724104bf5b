// Tests/libs/QelRenderer/Scene/LinkTest.cpp
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Bucket.h"

namespace
{
using QelRenderer::Link;
using QelRenderer::LinkCommand;
using QelRenderer::LOctreeRoot;
using QelRenderer::QueryBase;

// Checks how changes posted through a Link wait in its LOctreeRoot and take effect when
// FlushCommands runs them. Most tests take a Link from an octree, post through its setters or
// QueueAttachTemplate, flush, then read back the Link, its cell or the query's status. One test
// flushes while two threads post. The others check ids, what Reset keeps, and user data read from
// Links initialised without an octree.
constexpr std::int64_t UNIT = 1000000;

// Takes whole units and scales them to the fixed-point raw values, so At(5, 1, 0) holds 5000000,
// 1000000 and 0.
Math::FixedVector3 At(std::int64_t x, std::int64_t y, std::int64_t z)
{
    return Math::FixedVector3{x * UNIT, y * UNIT, z * UNIT};
}

// The flag must be clear for position commands and alive checks to act on the Link. The octree
// keeps ownership, so callers don't free the result.
Link* LoadedLink(LOctreeRoot& octree)
{
    Link* link = octree.CreateLink();
    link->ClearFlags(Link::FLAG_NOT_LOADED);
    return link;
}

TEST(LinkCommand, SettersOfOneFrameRunInPostingOrder)
{
    LOctreeRoot octree(512.0f, 6);
    Link* link = LoadedLink(octree);
    // Unit length: 0.70710677 squared is about one half, and there are two such components.
    const Math::Quaternion turned{0.0f, 0.0f, 0.70710677f, 0.70710677f};
    link->SetPosition(At(3, 0, 0));
    link->SetRotation(turned);  // carries the old position, which must not be applied
    link->SetScale(2.0f);
    link->SetPosition(At(5, 1, 0));
    // Four setters give four commands: the two positions are not merged, and nothing has been
    // applied yet.
    EXPECT_EQ(octree.GetPendingCommandCount(), 4);
    octree.FlushCommands();
    EXPECT_EQ(link->GetPosition(), At(5, 1, 0));
    EXPECT_FLOAT_EQ(link->GetRotation().z, turned.z);
    EXPECT_FLOAT_EQ(link->GetScale(), 2.0f);
    EXPECT_EQ(octree.GetPendingCommandCount(), 0);
}

// Covers commands that name no Link, and commands posted for a Link that is destroyed and handed
// out again before the flush. Neither kind may touch the Link's new use.
TEST(LinkCommand, NullAndStaleCommandsDoNothing)
{
    LOctreeRoot octree(512.0f, 6);
    octree.QueueCommand(LinkCommand::TYPE_POSITION, nullptr, At(1, 1, 1), Math::Quaternion{}, 1.0f, nullptr);
    octree.QueueCommand(LinkCommand::TYPE_ALIVE_CHECK, nullptr);

    Link* old = LoadedLink(octree);
    QelRenderer::spQuery query(QueryBase::Create());
    Link source;
    source.Init(nullptr);
    // Gives the template a category other than zero, so an attach that ran by mistake would show
    // up as 7 where the reused Link must hold 0.
    source.ReplaceFlags(Link::CATEGORY_MASK, 7);
    old->SetPosition(At(40, 0, 0));
    old->QueueAttachTemplate(&source, nullptr, 0, query.Get());
    EXPECT_EQ(query.GetStatus(), QueryBase::STATUS_QUEUED);
    // Destroying before the flush is what makes the position and attach commands stale, since both
    // are still queued for this Link.
    octree.DestroyLink(old);
    Link* reused = octree.GetLibrary().TakeLink(octree);
    ASSERT_EQ(reused, old);  // the free list hands the same Link out again
    octree.FlushCommands();
    EXPECT_EQ(reused->GetPosition(), At(0, 0, 0));
    EXPECT_EQ(reused->GetFlags() & Link::CATEGORY_MASK, 0u);
    // A dropped attach still ends its query: it moves from queued to cancelled, so code polling
    // the status isn't left waiting.
    EXPECT_EQ(query.GetStatus(), QueryBase::STATUS_CANCELLED);
    // The stale position at x = 40 must neither move the reused Link out of cell 0 nor list it
    // there a second time.
    EXPECT_EQ(reused->GetCell(), 0);
    EXPECT_EQ(octree.GetCell(0).links.size(), 1u);
}

TEST(LinkCommand, NotLoadedLinkIsNeitherPlacedNorChecked)
{
    LOctreeRoot octree(512.0f, 6);
    Link* link = octree.CreateLink();
    link->SetFlags(Link::FLAG_NOT_LOADED | Link::FLAG_ALIVE);
    // The Link has no model to take a level from, so it gets one by force. Staying in cell 0 is
    // then due to the not-loaded flag and not to a missing level.
    link->SetForcedLevel(5);
    link->SetPosition(At(100, 0, 0));
    link->RequestAliveCheck();
    octree.FlushCommands();
    EXPECT_EQ(link->GetCell(), 0);
    EXPECT_TRUE(link->HasFlags(Link::FLAG_ALIVE));
    // A check that runs sets this flag, so finding it clear shows that the request was skipped,
    // not that it ran and found the Link alive.
    EXPECT_FALSE(link->HasFlags(Link::FLAG_ALIVE_CHECKED));
}

TEST(LinkCommand, AliveCheckFollowsTheInstanceCount)
{
    LOctreeRoot octree(512.0f, 6);
    Link* link = LoadedLink(octree);
    QelRenderer::DrawGeometry draw;
    QelRenderer::Node entry;
    entry.drawGeometry = &draw;
    link->AddDrawEntry(entry);
    // One comes before zero so that the second pass has to clear the FLAG_ALIVE which the first
    // pass set.
    for (const std::uint32_t count : {1u, 0u})
    {
        draw.GetProperty().SetInstanceCount(count);
        link->RequestAliveCheck();
        octree.FlushCommands();
        EXPECT_EQ(link->HasFlags(Link::FLAG_ALIVE), count != 0);
        EXPECT_TRUE(link->HasFlags(Link::FLAG_ALIVE_CHECKED));
    }
    // Suppression acts when the check is requested: nothing enters the queue, so no flush is
    // needed to see it.
    link->SetFlags(Link::FLAG_ALIVE_SUPPRESSED);
    link->RequestAliveCheck();
    EXPECT_EQ(octree.GetPendingCommandCount(), 0);
    // The entry points at draw, a local declared after octree and therefore destroyed before it.
    // Clearing the entries leaves the Link no pointer to a dead object.
    link->ClearDrawEntries();
}

TEST(LinkCommand, AttachCopiesTheTemplateAndMarksLoaded)
{
    LOctreeRoot octree(512.0f, 6);
    Link* link = octree.CreateLink();
    link->SetFlags(Link::FLAG_NOT_LOADED);
    // The attach uses this level up: the Link lands in a cell of level 3, its forced level falls
    // back to 0, and FLAG_HAD_FORCED_LEVEL records that there was one.
    link->SetForcedLevel(3);
    QelRenderer::UserData data;
    Link source;
    source.Init(nullptr);
    source.ReplaceFlags(Link::CATEGORY_MASK | Link::FLAG_FILE, 9);
    source.SetUserDataList(&data);
    QelRenderer::Node entry;
    entry.name = "Mesh";
    // The extra bit 0x10 is there to be dropped: the copied entry must carry FLAG_VISIBLE alone.
    entry.flags = QelRenderer::Node::FLAG_VISIBLE | 0x10;
    source.AddDrawEntry(entry);
    QelRenderer::spQuery query(QueryBase::Create());
    link->QueueAttachTemplate(&source, nullptr, 0, query.Get());
    octree.FlushCommands();
    ASSERT_EQ(link->GetHead().drawEntries.size(), 1u);
    EXPECT_STREQ(link->GetHead().drawEntries[0].name, "Mesh");
    EXPECT_EQ(link->GetHead().drawEntries[0].flags, QelRenderer::Node::FLAG_VISIBLE);
    EXPECT_EQ(link->GetFlags() & (Link::CATEGORY_MASK | Link::FLAG_FILE), 9u);
    EXPECT_TRUE(link->IsLoaded());
    // The user data list is handed over by pointer, so the node has to live as long as the Link
    // may read it.
    EXPECT_EQ(link->GetUserDataList(), &data);
    EXPECT_TRUE(link->HasFlags(Link::FLAG_USER_DATA_PENDING | Link::FLAG_HAD_FORCED_LEVEL));
    EXPECT_EQ(link->GetForcedLevel(), 0u);
    EXPECT_EQ(octree.GetCell(link->GetCell()).GetLevel(), 3);  // an empty model is placed by its forced level
    EXPECT_EQ(query.GetStatus(), QueryBase::STATUS_DONE);
}

// Two threads post 2000 attaches each while this thread keeps flushing. Each attach has its own
// query, so a lost command shows as a query that never reaches done.
TEST(LinkCommand, PostersRacingAFlushLoseNothing)
{
    LOctreeRoot octree(512.0f, 6);
    constexpr int PER_THREAD = 2000;
    std::vector<QelRenderer::spQuery> queries[2];
    Link* links[2] = {LoadedLink(octree), LoadedLink(octree)};
    std::atomic<int> running{2};
    auto post = [&](int t)
    {
        for (int i = 0; i < PER_THREAD; ++i)
        {
            // Each thread touches just its own vector and Link, which leaves the octree's command
            // queue as what they share. The stored spQuery keeps the query alive until it is
            // counted.
            queries[t].emplace_back(QueryBase::Create());
            // An attach without a template still finishes its query as done, which makes it a
            // cheap command to count.
            links[t]->QueueAttachTemplate(nullptr, nullptr, 0, queries[t].back().Get());
        }
        // Comes after the last post, so once the main loop reads zero every command is already in
        // the queue.
        running.fetch_sub(1);
    };
    std::thread first(post, 0);
    std::thread second(post, 1);
    while (running.load() > 0)
        octree.FlushCommands();
    first.join();
    second.join();
    octree.FlushCommands();
    octree.FlushCommands();  // a late poster may have filled the buffer the last flip left behind
    int done = 0;
    for (const auto& list : queries)
        for (const QelRenderer::spQuery& query : list)
            done += query.GetStatus() == QueryBase::STATUS_DONE ? 1 : 0;
    EXPECT_EQ(done, 2 * PER_THREAD);
}

// An id holds the low byte of the scene index in its top eight bits and a counter shared by all
// scenes in the lower 24. For scene index 258, which is 0x102, the top byte is 0x02.
TEST(Link, IdsCarryTheSceneIndexAndOneProcessCounter)
{
    LOctreeRoot first(512.0f, 6);
    LOctreeRoot second(512.0f, 6);
    EXPECT_EQ(second.GetSceneIndex(), first.GetSceneIndex() + 1);
    const std::int32_t a = first.GetLibrary().MakeId();
    // Must follow the other MakeId directly, because any id made in between would advance the
    // shared counter and break the step of one checked below.
    const std::int32_t b = second.GetLibrary().MakeId();
    // The top byte holds the index's low byte: a process that made 256 scenes before these wraps it.
    EXPECT_EQ(static_cast<std::uint32_t>(a) >> 24, static_cast<std::uint32_t>(first.GetSceneIndex()) & 0xFFu);
    // The cast to unsigned comes before the shift so the sign bit isn't spread: 0x80000001 gives
    // 0x80, where a signed shift would give 0xFFFFFF80.
    EXPECT_EQ(static_cast<std::uint32_t>(b) >> 24, static_cast<std::uint32_t>(second.GetSceneIndex()) & 0xFFu);
    EXPECT_EQ((b & 0xFFFFFF), (a & 0xFFFFFF) + 1);
}

TEST(Link, InitAndResetKeepTheHighFlagBits)
{
    LOctreeRoot octree(512.0f, 6);
    Link* link = octree.CreateLink();
    EXPECT_EQ(link->GetFlags(), Link::FLAG_FILE | Link::FLAG_BOUNDS_CHANGED);
    // Mixes one high bit that Reset has to keep with two flags it has to drop. The two flags a new
    // Link starts with must come back as well.
    link->SetFlags(0x80000000u | Link::FLAG_HIDDEN | Link::FLAG_NOT_LOADED);
    link->SetInstanceHandle(5, 6);
    const std::uint32_t reuse = link->GetReuseCount();
    link->Reset();
    EXPECT_EQ(link->GetFlags(), 0x80000000u | Link::FLAG_FILE | Link::FLAG_BOUNDS_CHANGED);
    EXPECT_EQ(link->GetId(), -1);
    EXPECT_EQ(link->GetReuseCount(), reuse + 1);
    EXPECT_EQ(link->GetOctree(), &octree);
}

// Turns a little-endian blob into its big-endian twin by reversing each four-byte header word: for
// word 1, byte 4 swaps with 7 and 5 with 6. Word 0 is the marker and is written separately. The
// data after the header is plain bytes and stays as it is. The blob must hold at least the given
// number of words.
std::vector<std::uint8_t> SwappedHeader(std::vector<std::uint8_t> blob, std::size_t words)
{
    for (std::size_t w = 1; w < words; ++w)
        std::swap(blob[w * 4], blob[w * 4 + 3]), std::swap(blob[w * 4 + 1], blob[w * 4 + 2]);
    blob[0] = 1;  // the marker, read in the machine's order
    return blob;
}

struct UserDataCase
{
    const char* name;
    std::int32_t slot;
    std::uint32_t size;
    std::int32_t expectedOffset;  // into the data area; -1: null
};
// The slots hold 4, 0 and 2 bytes, so they start at 0, 4 and 4 in a data area of 6. Slot 2 can
// give 2 bytes but not 3. EmptySlot must be null although a byte exists at offset 4, because that
// byte belongs to slot 2.
const UserDataCase USER_DATA_CASES[] = {
    {"FirstSlot", 0, 4, 0},     {"WholeLastSlot", 2, 2, 4},   {"EmptySlot", 1, 1, -1},
    {"PastLastSlot", 3, 1, -1}, {"PastDataArea", 2, 3, -1},   {"NegativeSlot", -1, 1, -1},
};

class LinkUserDataTest : public testing::TestWithParam<UserDataCase>
{
};

TEST_P(LinkUserDataTest, AnswersAlikeForBothByteOrdersWithoutChangingTheBlob)
{
    const UserDataCase& c = GetParam();
    const std::vector<std::uint8_t> little = QelRenderer::BuildUserDataBlob({{1, 2, 3, 4}, {}, {5, 6}});
    for (const bool bigEndian : {false, true})
    {
        // The header is 4 + 3 words of four bytes, which puts the data area at byte 28. The same
        // sum is used for dataArea below, so the two must change together.
        std::vector<std::uint8_t> blob = bigEndian ? SwappedHeader(little, 4 + 3) : little;
        const std::vector<std::uint8_t> before = blob;
        QelRenderer::UserData node;
        node.blob = blob.data();
        node.size = static_cast<std::uint32_t>(blob.size());
        Link link;
        link.Init(nullptr);
        link.SetUserDataList(&node);
        const std::uint8_t* bytes = link.GetUserData(c.slot, c.size);
        const std::uint8_t* dataArea = blob.data() + (4 + 3) * 4;
        if (c.expectedOffset < 0)
            EXPECT_EQ(bytes, nullptr) << bigEndian;
        else
            EXPECT_EQ(bytes, dataArea + c.expectedOffset) << bigEndian;
        // The lookup has to swap header words as it reads them. Swapping in place would alter the
        // blob and spoil the next read.
        EXPECT_EQ(blob, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Link, LinkUserDataTest, testing::ValuesIn(USER_DATA_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Two ways to have no data: a Link without a list, then a node whose blob was never set. Even a
// request for zero bytes answers null.
TEST(Link, UserDataOfNoNodeOrAnEmptyBlobIsNull)
{
    Link link;
    link.Init(nullptr);
    EXPECT_EQ(link.GetUserData(0, 0), nullptr);
    QelRenderer::UserData node;
    link.SetUserDataList(&node);
    EXPECT_EQ(link.GetUserData(0, 0), nullptr);
}

// Records the nodes in the order they are shown. The current node arrives through the inherited
// member node, not as an argument, so it has to be read during Visit.
class CountingVisitor : public QelRenderer::UserDataVisitor
{
public:
    bool Visit(Link*) override
    {
        seen.push_back(node);
        return true;
    }
    std::vector<QelRenderer::UserData*> seen;
};

TEST(Link, UserDataGoesToTheVisitorByKindWhilePending)
{
    QelRenderer::UserData second;
    second.kind = 1;
    QelRenderer::UserData first;
    first.next = &second;
    Link link;
    link.Init(nullptr);
    link.SetUserDataList(&first);
    CountingVisitor visitor;
    link.VisitUserData(&visitor, 0);  // not pending: nothing
    EXPECT_TRUE(visitor.seen.empty());
    link.SetFlags(Link::FLAG_USER_DATA_PENDING);
    // Kind 1 goes first because the visit for kind 0 clears the pending flag, after which nothing
    // more would be handed out.
    link.VisitUserData(&visitor, 1);
    EXPECT_EQ(visitor.seen, std::vector<QelRenderer::UserData*>{&second});
    EXPECT_TRUE(link.HasFlags(Link::FLAG_USER_DATA_PENDING));
    link.VisitUserData(&visitor, 0);
    EXPECT_EQ(visitor.seen.back(), &first);
    EXPECT_FALSE(link.HasFlags(Link::FLAG_USER_DATA_PENDING));
}
}
