// Tests/libs/QelRenderer/Scene/DrawListTest.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/DrawList.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/DeviceWorkers.h"

namespace
{
using QelRenderer::Camera;
using QelRenderer::CullRequest;
using QelRenderer::DrawList;
using QelRenderer::DrawListPool;
using QelRenderer::Link;
using QelRenderer::LOctreeRoot;

// Tests how a scene of Links in an octree is culled into a DrawList, how a Link turns toward the
// camera, and how the pool lends its lists. The fixture owns the scene: Place puts Links into the
// octree, Request gathers pointers to the fixture's parts, and Cull runs the request and keeps the
// resulting list. HeadIds and ItemIds then read that list, so they need a Cull before them. A new
// Cull gives the previous list back to the pool, so what a test read by reference from the earlier
// one must be checked first.
constexpr std::int64_t UNIT = 1000000;

// The coordinates pass through float before they become fixed point. Around 1000000 a float steps
// by 1/16, so the whole-number offsets of the far scene still arrive exactly.
Math::FixedVector3 At(double x, double y, double z)
{
    return Math::FixedVector3::FromLocal({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
}

// The count runs on over several culls, which is how a test tells a single hand-over from one per
// frame.
class CountingUserData : public QelRenderer::UserDataVisitor
{
public:
    bool Visit(Link*) override
    {
        ++visits;
        return true;
    }
    int visits = 0;
};

// Samples nothing and only records each requested pair of id and instance, in call order. The
// record is not cleared between culls.
class FakeAnimManager : public QelRenderer::IAnimManager
{
public:
    void AdvanceRenderFrame() override {}
    bool SampleForDraw(std::int32_t id, std::int32_t instance) override
    {
        sampled.push_back({id, instance});
        return true;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> sampled;
};

// An octree of Links with one geometry entry each, seen by a camera that looks along +y from its position.
class DrawListFixture : public testing::Test
{
protected:
    // The half size is a parameter so that a derived fixture can ask for a root that reaches much
    // farther than 512.
    explicit DrawListFixture(float halfSize = 512.0f) : m_octree(std::make_unique<LOctreeRoot>(halfSize, 6))
    {
        m_camera = Camera::Create();
        m_camera->AddRef();
    }
    // The octree goes first, while the draws and geometries its entries point to are still alive.
    // Release gives back the reference taken in the constructor.
    ~DrawListFixture() override
    {
        m_octree.reset();
        m_camera->Release();
    }
    // The target lies ten units further along +y with z up, so +x is to the right of the view.
    // Tests rely on this when they place a Link out of sight.
    void LookFrom(const Math::FixedVector3& eye)
    {
        m_camera->SetPosition(eye);
        Math::FixedVector3 target = eye;
        target.y += 10 * UNIT;
        m_camera->LookAt(target, {0, 0, 1}, true);
    }
    // All entries of a Link share one geometry and so one radius. The loaded state is set by hand,
    // because a Link flagged as not loaded gives no head. The commands are flushed after the
    // position is set, so that the Link is in place before the next cull.
    Link* Place(const Math::FixedVector3& position, float radius, std::int32_t entries = 1)
    {
        m_geometries.emplace_back();
        m_geometries.back().SetRadius(radius);
        Link* link = m_octree->CreateLink();
        link->ClearFlags(Link::FLAG_NOT_LOADED);
        m_octree->Lock();
        for (std::int32_t i = 0; i < entries; ++i)
        {
            // The entry keeps a pointer to this element. A deque leaves its elements where they
            // are when it grows at the end; a vector could move them and leave earlier entries
            // dangling.
            m_draws.emplace_back().Construct(&m_geometries.back(), nullptr, nullptr, 0, 0);
            QelRenderer::Node entry;
            entry.drawGeometry = &m_draws.back();
            link->AddDrawEntry(entry);
        }
        m_octree->Unlock();
        link->SetPosition(position);
        m_octree->FlushCommands();
        return link;
    }
    // The request points at the current octree, so it must be built anew once m_octree has been
    // replaced.
    CullRequest Request()
    {
        CullRequest request;
        request.pool = &m_pool;
        request.octree = m_octree.get();
        request.camera = m_camera;
        request.userDataVisitor = &m_userData;
        request.animManager = &m_anim;
        return request;
    }
    // Culls, releases the octree and keeps the list until the next cull.
    DrawList& Cull(const CullRequest& request)
    {
        // Without this each cull would keep one more list out of the pool until none was left.
        if (m_list != nullptr)
            m_pool.PutBack(m_list);
        m_list = DrawList::CullScene(request);
        m_octree->Unlock();
        return *m_list;
    }
    DrawList& Cull() { return Cull(Request()); }
    // Heads are the collected Links, before their entries are tested. A set makes the comparison
    // independent of the order of collection.
    std::set<std::int32_t> HeadIds() const
    {
        std::set<std::int32_t> ids;
        for (std::int32_t i = 0; i < m_list->GetHeadCount(); ++i)
            ids.insert(m_list->GetHead(i).transform.id);
        return ids;
    }
    // Items are the entries that passed their tests. A Link with several of them appears once.
    std::set<std::int32_t> ItemIds() const
    {
        std::set<std::int32_t> ids;
        for (const QelRenderer::DrawItem& item : m_list->GetItems())
            ids.insert(item.link->id);
        return ids;
    }

    std::deque<QelRenderer::Geometry> m_geometries;
    std::deque<QelRenderer::DrawGeometry> m_draws;
    std::unique_ptr<LOctreeRoot> m_octree;
    Camera* m_camera = nullptr;
    DrawListPool m_pool;
    // Borrowed from m_pool by the last cull; null while no list is held.
    DrawList* m_list = nullptr;
    CountingUserData m_userData;
    FakeAnimManager m_anim;
};

TEST_F(DrawListFixture, OnlyLinksOfVisibleCellsGiveHeadsAndARejectedCellKeepsItsPlane)
{
    LookFrom({});
    Place(At(0, 200, 0), 5.0f)->SetId(1);
    Place(At(0, -200, 0), 5.0f)->SetId(2);  // behind
    Place(At(450, 100, 0), 5.0f)->SetId(3);  // off to the right
    DrawList& list = Cull();
    EXPECT_EQ(HeadIds(), (std::set<std::int32_t>{1}));
    EXPECT_EQ(ItemIds(), (std::set<std::int32_t>{1}));
    EXPECT_LT(list.GetCells().size(), static_cast<std::size_t>(m_octree->GetCellCount()));
    bool rightPlaneStored = false;
    // The level word holds the index of the rejecting plane in its masked bits, and plane 3 is the
    // right one. A single cell that stored it is enough.
    for (std::int32_t c = 0; c < m_octree->GetCellCount(); ++c)
        rightPlaneStored |= (m_octree->GetCell(c).levelWord & QelRenderer::OctreeCell::PLANE_MASK) >>
                                QelRenderer::OctreeCell::PLANE_SHIFT ==
                            3;
    EXPECT_TRUE(rightPlaneStored);
    // The next frame, rejecting first by the stored plane, collects the same.
    Cull();
    EXPECT_EQ(HeadIds(), (std::set<std::int32_t>{1}));
}

TEST_F(DrawListFixture, CullCellsZeroTakesEveryCellAndCullEntriesZeroEveryEntryButTheTinyOnes)
{
    LookFrom({});
    Place(At(0, 200, 0), 5.0f)->SetId(1);
    Place(At(0, -200, 0), 5.0f)->SetId(2);
    Place(At(0, 400, 0), 0.0001f)->SetId(4);  // far too small to see
    CullRequest request = Request();
    request.cullCells = 0;
    DrawList& all = Cull(request);
    EXPECT_EQ(all.GetCells().size(), static_cast<std::size_t>(m_octree->GetCellCount()));
    EXPECT_EQ(HeadIds(), (std::set<std::int32_t>{1, 2, 4}));
    EXPECT_EQ(ItemIds(), (std::set<std::int32_t>{1}));  // the sphere test drops the one behind
    EXPECT_EQ(all.GetSmallCount(), 1);
    // The request is reused, so cell culling stays off as well. The entry behind the camera now
    // passes, but a radius of 0.0001 at distance 400 is still counted as small: that test does not
    // depend on cullEntries.
    request.cullEntries = 0;
    DrawList& unculled = Cull(request);
    EXPECT_EQ(ItemIds(), (std::set<std::int32_t>{1, 2}));
    EXPECT_EQ(unculled.GetSmallCount(), 1);
}

TEST_F(DrawListFixture, AHiddenOrNotLoadedLinkGivesNoHeadButHandsItsUserDataOnce)
{
    LookFrom({});
    QelRenderer::UserData data;
    data.kind = 0;
    Link* hidden = Place(At(0, 200, 0), 5.0f);
    hidden->SetId(1);
    hidden->SetUserDataList(&data);
    hidden->SetFlags(Link::FLAG_USER_DATA_PENDING | Link::FLAG_HIDDEN);
    Link* loading = Place(At(10, 200, 0), 5.0f);
    loading->SetId(2);
    loading->SetFlags(Link::FLAG_NOT_LOADED);
    Cull();
    Cull();
    EXPECT_EQ(m_list->GetHeadCount(), 0);
    EXPECT_EQ(m_userData.visits, 1);
    // The Link outlives this function with the octree, while the user data is a local, so the
    // pointer is taken back before the data goes.
    hidden->SetUserDataList(nullptr);
}

class MaskCallback : public QelRenderer::ILinkDrawCallback
{
public:
    std::uint32_t OnLinkCollected(Link&, QelRenderer::LinkTransform&) override
    {
        ++calls;
        // A set bit hides entries, and the bit for an entry is its index modulo 32. Bit 1
        // therefore hides entry 1 and also entry 33.
        return 1u << 1;
    }
    int calls = 0;
};

TEST_F(DrawListFixture, TheCallbacksMaskHidesEntriesInRotationPast31)
{
    LookFrom({});
    // Entries 0 to 33, of which the mask hides two, so 32 items remain.
    Place(At(0, 200, 0), 5.0f, 34);
    MaskCallback callback;
    CullRequest request = Request();
    request.callback = &callback;
    DrawList& list = Cull(request);
    EXPECT_EQ(callback.calls, 1);
    ASSERT_EQ(list.GetItems().size(), 32u);
    const std::vector<QelRenderer::Node>& entries = list.GetHead(0).transform.drawEntries;
    for (const QelRenderer::DrawItem& item : list.GetItems())
    {
        // The node points into the head's own entry vector, so the difference of the pointers is
        // the entry's index.
        const std::size_t index = static_cast<std::size_t>(item.node - entries.data());
        EXPECT_NE(index, 1u);
        EXPECT_NE(index, 33u);
    }
    // The items point into the list's own copy of the head.
    EXPECT_EQ(list.GetItems()[0].link, &list.GetHead(0).transform);
}

// The filter is a static function without an object, so what it saw is kept in statics. They
// outlive a test and must be cleared before use.
struct FilterLog
{
    static inline std::vector<float> distances;
    static inline std::vector<std::int32_t> steps;
    static bool KeepAllButCategory7(const Link&, std::uint8_t category, float distanceSquared, std::int32_t stepId)
    {
        distances.push_back(distanceSquared);
        steps.push_back(stepId);
        return category != 7;
    }
};

TEST_F(DrawListFixture, ALinkAtTheCameraIsKeptUnlessTheFilterRefusesIt)
{
    // Near 1: the cell around the camera then reaches past the near plane.
    m_camera->SetClipRange(1.0f, 1000.0f, false, true);
    LookFrom(At(3, 4, 5));
    Place(At(3, 4, 5), 5.0f)->SetId(1);
    Link* refused = Place(At(3, 104, 5), 5.0f);
    refused->SetId(2);
    // The filter receives this value as the category and refuses the Link.
    refused->SetFlags(7);
    FilterLog::distances.clear();
    FilterLog::steps.clear();
    CullRequest request = Request();
    request.filter = &FilterLog::KeepAllButCategory7;
    request.stepId = 9;
    Cull(request);
    EXPECT_EQ(HeadIds(), (std::set<std::int32_t>{1}));
    // The refused Link was also asked about. The order of the calls is left open, so the smallest
    // and largest distances are compared: 0 at the eye, and 100 squared for the Link 100 units
    // ahead.
    ASSERT_EQ(FilterLog::distances.size(), 2u);
    EXPECT_EQ(*std::min_element(FilterLog::distances.begin(), FilterLog::distances.end()), 0.0f);
    EXPECT_NEAR(*std::max_element(FilterLog::distances.begin(), FilterLog::distances.end()), 10000.0f, 0.01f);
    EXPECT_EQ(FilterLog::steps, (std::vector<std::int32_t>{9, 9}));
}

TEST_F(DrawListFixture, AnimatedLinksHaveTheirPoseSampledAndTheVisitorPlacesOnlyTheCopy)
{
    LookFrom({});
    Link* animated = Place(At(0, 200, 0), 5.0f);
    // Only this Link gets an instance handle, so one sample is expected although both Links give
    // heads.
    animated->SetInstanceHandle(12, 3);
    Place(At(0, 210, 0), 5.0f);
    QelRenderer::CameraPositionVisitor visitor;
    visitor.SetPosition(At(0, -100, 0));
    visitor.SetTarget(At(0, 0, 0));
    CullRequest request = Request();
    request.visitor = &visitor;
    Cull(request);
    ASSERT_EQ(m_anim.sampled.size(), 1u);
    EXPECT_EQ(m_anim.sampled[0], (std::pair<std::int32_t, std::int32_t>{12, 3}));
    EXPECT_EQ(m_list->GetHeadCount(), 2);
    EXPECT_EQ(m_camera->GetPosition(), Math::FixedVector3{});  // the camera object is not moved by the cull
}

// The same scene around the origin and a thousand kilometres away, in an octree whose root reaches both.
class FarDrawListFixture : public DrawListFixture
{
protected:
    FarDrawListFixture() : DrawListFixture(2097152.0f) {}
    // Builds the scene afresh in an empty octree. Ids are handed out in the same loop order on
    // every call, so equal ids mean equal places relative to the camera.
    std::set<std::int32_t> SceneItems(double offset)
    {
        m_octree = std::make_unique<LOctreeRoot>(2097152.0f, 6);
        LookFrom(At(offset, 0, 0));
        std::int32_t id = 0;
        // 17 steps in x times 22 in y give 374 Links, reaching behind the camera and out to both
        // sides.
        for (double x = -300; x <= 300; x += 37)
            for (double y = -250; y <= 900; y += 53)
                Place(At(offset + x, y, (x + y) * 0.01), 2.0f)->SetId(id++);
        Cull();
        std::set<std::int32_t> items = ItemIds();
        m_pool.PutBack(m_list);
        // Otherwise the next Cull would put the same list back a second time.
        m_list = nullptr;
        return items;
    }
};

TEST_F(FarDrawListFixture, AThousandKilometresFromTheOriginTheSameItemsAreSelected)
{
    const std::set<std::int32_t> home = SceneItems(0.0);
    const std::set<std::int32_t> away = SceneItems(1000000.0);
    // The bounds make sure that some Links are selected and some culled; two empty or two complete
    // sets would be equal without proving anything.
    EXPECT_GT(home.size(), 20u);
    EXPECT_LT(home.size(), 300u);
    EXPECT_EQ(home, away);
}

TEST(Link, CameraFacingTurnsTheLinkTowardTheCamera)
{
    // In each case the x axis should land on the view's right and the y axis on its forward
    // direction. For a view along +x with z up, right is the cross product of forward and up, (0,
    // -1, 0). The z axis then follows, as a rotation keeps the axes at right angles.
    struct Case
    {
        const char* name;
        std::uint32_t flags;
        Math::LocalVector3 forward;  // the camera's view direction
        Math::LocalVector3 up;       // the view's up row
        Math::LocalVector3 xImage;   // where the Link's x axis goes
        Math::LocalVector3 yImage;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        // Looking along +y: the Link keeps its axes.
        {"AboutZInY", Link::FLAG_FACE_Y, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        // Looking along +x, free in x: a quarter turn about z.
        {"AboutZInX", Link::FLAG_FACE_X, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        // Looking down along the diagonal of x and y, free in both: the eighth turn.
        {"AboutZInXY", Link::FLAG_FACE_X | Link::FLAG_FACE_Y, {s, s, 0}, {0, 0, 1}, {s, -s, 0}, {s, s, 0}},
        // Up from the view, free in y: the Link's z follows the camera's up, tilted toward the camera.
        {"TiltedUpInY", Link::FLAG_FACE_Y | Link::FLAG_FACE_UP, {0, s, -s}, {0, s, s}, {1, 0, 0}, {0, s, -s}},
    };
    for (const Case& c : cases)
    {
        // A new Link for each case, so that no turn builds on the one before.
        Link link;
        link.SetFlags(c.flags);
        Math::Matrix4 view;
        // Rows: right, up, backward.
        const Math::LocalVector3 right = Math::Cross(c.forward, c.up);
        view.m[0] = {right.x, right.y, right.z, 0};
        view.m[1] = {c.up.x, c.up.y, c.up.z, 0};
        view.m[2] = {-c.forward.x, -c.forward.y, -c.forward.z, 0};
        link.ApplyCameraFacing(view);
        const Math::LocalVector3 x = link.GetRotation().Rotate({1, 0, 0});
        const Math::LocalVector3 y = link.GetRotation().Rotate({0, 1, 0});
        EXPECT_NEAR(x.x, c.xImage.x, 1e-5f) << c.name;
        EXPECT_NEAR(x.y, c.xImage.y, 1e-5f) << c.name;
        EXPECT_NEAR(x.z, c.xImage.z, 1e-5f) << c.name;
        EXPECT_NEAR(y.x, c.yImage.x, 1e-5f) << c.name;
        EXPECT_NEAR(y.y, c.yImage.y, 1e-5f) << c.name;
        EXPECT_NEAR(y.z, c.yImage.z, 1e-5f) << c.name;
    }
}

TEST(Link, CameraFacingAlongTheFreeAxisOrWithoutFlagsLeavesTheRotation)
{
    const Math::Quaternion turned = Math::Quaternion::FromAxisAngle({0, 0, 1}, 0.7f);
    Math::Matrix4 down;  // looking straight down -z
    Link flat;
    flat.ApplyRotation(turned);
    flat.SetFlags(Link::FLAG_FACE_X | Link::FLAG_FACE_Y);
    // The view direction has no part in x or y, so there is no heading to turn to. The comparison
    // is exact: the rotation must stay untouched, not be computed again.
    flat.ApplyCameraFacing(down);
    EXPECT_EQ(flat.GetRotation(), turned);
    Link plain;
    plain.ApplyRotation(turned);
    Math::Matrix4 side;
    // A view along +x, which would turn a Link that carries the x flag.
    side.m[2] = {-1, 0, 0, 0};
    plain.ApplyCameraFacing(side);
    EXPECT_EQ(plain.GetRotation(), turned);
}

TEST(DrawListPool, HoldsThirtyTwoListsAndIgnoresWhatIsNotItsOwn)
{
    DrawListPool pool;
    std::vector<DrawList*> taken;
    for (std::size_t i = 0; i < DrawListPool::LIST_COUNT; ++i)
        taken.push_back(pool.TryTake());
    EXPECT_EQ(std::count(taken.begin(), taken.end(), nullptr), 0);
    EXPECT_EQ(pool.TryTake(), nullptr);
    DrawList foreign;
    // Neither a list from elsewhere nor null may raise the free count of the empty pool.
    pool.PutBack(&foreign);
    pool.PutBack(nullptr);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    for (DrawList* list : taken)
        pool.PutBack(list);
    pool.PutBack(taken[0]);  // once more: the stack is full
    EXPECT_EQ(pool.GetFreeCount(), DrawListPool::LIST_COUNT);
    // The lowest free count ever reached stays at 0 after all lists have returned.
    EXPECT_EQ(pool.GetLeastFree(), 0u);
}

TEST(DrawListPool, ATakerWaitsForAListToComeBack)
{
    DrawListPool pool;
    std::vector<DrawList*> taken;
    // Empties the pool, so that the later Take can only be served by the list the other thread
    // returns.
    while (DrawList* list = pool.TryTake())
        taken.push_back(list);
    std::atomic<bool> returned{false};
    std::thread giver(
        [&]()
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Set before the list goes back. In the other order the taker could wake and read the
            // flag while it is still false.
            returned.store(true);
            pool.PutBack(taken.back());
        });
    DrawList* list = pool.Take(true);
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(list, taken.back());
    // The thread uses the pool and the vector by reference, so it must end before they do.
    giver.join();
}
}
