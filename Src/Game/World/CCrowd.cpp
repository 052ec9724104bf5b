/*
 * Moves a crowd of agents over a Detour navigation mesh. Init allocates fixed pools, AddAgent
 * fills a slot, and the move calls merely file a request; the work happens in Update. Update runs
 * in passes over the active agents: paths are repaired and searched, neighbours and walls
 * gathered, a velocity wished for, planned and applied, overlaps pushed apart, and positions put
 * back on the mesh. A pass finishes for the whole crowd before the next one starts, because agents
 * read each other's results. The grid, the obstacle lists and the path buffer are scratch data
 * shared by the agents.
 */
#include "World/CCrowd.h"

#include "Common/DebugOutput.h"

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMesh.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
// Limit on the ids one grid query returns, counted before the height and range tests and including
// the agent itself.
constexpr int MAX_GRID_NEIGHBOURS = 32;
// With Detour's 6 vertices a polygon this is 18 segments; an edge can yield several when
// neighbouring tiles cover only parts of it.
constexpr int MAX_WALLS_PER_POLYGON = DT_VERTS_PER_POLYGON * 3;
constexpr int MAX_SURFACE_VISITED = 16;
constexpr float TOPOLOGY_INTERVAL = 0.5f;       // seconds
// Below 1 so that a push does not overshoot when several neighbours act at once. A lone pair of
// walking agents loses 0.7 of its overlap in a pass, so four passes leave about 0.008 of it.
constexpr float COLLISION_RESOLVE_FACTOR = 0.7f;
constexpr int COLLISION_ITERATIONS = 4;

// Works in the ground plane: y is height and takes no part.
float Dot2D(const float* u, const float* w)
{
    return u[0] * w[0] + u[2] * w[2];
}

// The side-step's cross product: positive when w lies on the second side of u.
float Cross2D(const float* u, const float* w)
{
    // With u along +z, a w along +x gives +1 and a w along -x gives -1.
    return u[2] * w[0] - u[0] * w[2];
}

void Zero(float* v)
{
    dtVset(v, 0.0f, 0.0f, 0.0f);
}

// Inserts into a list kept sorted by distance, dropping what falls past the capacity.
template <typename T>
bool InsertSorted(T* items, int& count, int capacity, float distanceSqr, T*& slot)
{
    // The new item goes to the end unless it is nearer than the last one, so the search is skipped
    // for items that arrive in order.
    int at = count;
    if (count > 0 && distanceSqr < items[count - 1].distanceSqr)
        for (at = 0; at < count; ++at)
            if (distanceSqr <= items[at].distanceSqr)
                break;
    // Reached with a full list and an item no nearer than its last: the list and the caller's slot
    // pointer stay as they were.
    if (at >= capacity)
        return false;
    // Distances 1, 4, 9 and a new 5 give at = 2. With capacity 4 one item moves and the 9 survives
    // in the last place; with capacity 3 none moves and the 9 is overwritten.
    const int moved = std::min(count - at, capacity - (at + 1));
    for (int i = at + moved; i > at; --i)
        items[i] = items[i - 1];
    count = std::min(count + 1, capacity);
    // The slot still holds an old item. The caller must fill it, distanceSqr included, before the
    // next insertion compares against it.
    slot = &items[at];
    return true;
}

// Turns a time into a fraction from 0 to 1 and holds it at the ends outside the interval. t0 and
// t1 must differ, as their difference is the divisor.
float Tween(float t, float t0, float t1)
{
    return dtClamp((t - t0) / (t1 - t0), 0.0f, 1.0f);
}
}

// ---- the local boundary

void CrowdBoundary::Reset()
{
    // A centre this far away exceeds the refresh distance of any agent, so the next Update
    // rebuilds the boundary of a walking agent.
    dtVset(m_centre, FLT_MAX, FLT_MAX, FLT_MAX);
    m_segmentCount = 0;
    m_polygonCount = 0;
}

// Keeps the nearest MAX_SEGMENTS walls, nearest first; PlanVelocity relies on that order when it
// runs out of room for walls.
void CrowdBoundary::AddSegment(float distanceSqr, const float* ends, std::uint8_t side)
{
    CrowdWallSegment* slot = nullptr;
    if (!InsertSorted(m_segments, m_segmentCount, MAX_SEGMENTS, distanceSqr, slot))
        return;
    slot->distanceSqr = distanceSqr;
    std::memcpy(slot->ends, ends, sizeof(slot->ends));
    slot->side = side;
}

// Collects the polygons around the agent, then their walls within range. The polygon list is kept
// as well, because IsValid checks it later to notice that the mesh has changed under the boundary.
void CrowdBoundary::Update(dtPolyRef reference, const float* position, float range, const dtNavMeshQuery& query,
                           const dtQueryFilter& filter)
{
    // An agent without a polygon has no walls, and the far centre left by Reset makes the next
    // pass try again.
    if (reference == 0)
    {
        Reset();
        return;
    }
    dtVcopy(m_centre, position);
    m_segmentCount = 0;
    m_polygonCount = 0;
    query.findLocalNeighbourhood(reference, position, range, &filter, m_polygons, nullptr, &m_polygonCount,
                                 MAX_POLYGONS);
    const dtNavMesh* mesh = query.getAttachedNavMesh();
    float walls[MAX_WALLS_PER_POLYGON * 6];
    for (int j = 0; j < m_polygonCount; ++j)
    {
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        if (dtStatusFailed(mesh->getTileAndPolyByRef(m_polygons[j], &tile, &poly)))
            continue;
        // The mean of the vertices lies inside a convex polygon, which makes it a usable reference
        // point for telling the two sides of a wall apart.
        float centre[3] = {};
        for (int v = 0; v < poly->vertCount; ++v)
            dtVadd(centre, centre, &tile->verts[poly->verts[v] * 3]);
        dtVscale(centre, centre, 1.0f / static_cast<float>(poly->vertCount));

        int wallCount = 0;
        query.getPolyWallSegments(m_polygons[j], &filter, walls, nullptr, &wallCount, MAX_WALLS_PER_POLYGON);
        for (int k = 0; k < wallCount; ++k)
        {
            const float* wall = &walls[k * 6];
            float t = 0.0f;
            const float distanceSqr = dtDistancePtSegSqr2D(position, wall, wall + 3, t);
            // Polygons found by the search can be large, so a wall of theirs may still be out of
            // range.
            if (distanceSqr > dtSqr(range))
                continue;
            // Records on which side of the wall the polygon's centre lies; CheckWalls needs it
            // when a circle's centre sits on the wall itself.
            const std::uint8_t side = dtTriArea2D(wall, wall + 3, centre) > 0.0f ? 1 : 0;
            AddSegment(distanceSqr, wall, side);
        }
    }
}

// An empty boundary counts as invalid, so one that was reset or found nothing is built again. A
// single polygon that is gone or no longer passes the filter is enough to reject the whole
// boundary.
bool CrowdBoundary::IsValid(const dtNavMeshQuery& query, const dtQueryFilter& filter) const
{
    if (m_polygonCount == 0)
        return false;
    for (int i = 0; i < m_polygonCount; ++i)
        if (!query.isValidPolyRef(m_polygons[i], &filter))
            return false;
    return true;
}

// ---- set-up

CCrowd::CCrowd()
{
    // Equal costs make the path searches compare plain distance, whatever area a polygon belongs
    // to.
    for (int area = 0; area < DT_MAX_AREAS; ++area)
        m_filter.setAreaCost(area, 1.0f);
    // Detour accepts a polygon only when it has at least one included flag, so a polygon whose
    // flags are 0 fails even this filter.
    m_filter.setIncludeFlags(0xFFFF);
    m_filter.setExcludeFlags(0);
}

CCrowd::~CCrowd()
{
    Purge();
}

// Serves the destructor, the start of Init and the failure exits of Init, so it has to cope with a
// half-built crowd. Detour's free functions accept null, and the pointers are cleared so that a
// second call finds nothing to free.
void CCrowd::Purge()
{
    m_agents.reset();
    m_activeAgents = {};
    m_animations = {};
    m_pathQueue.reset();
    dtFreeObstacleAvoidanceQuery(m_obstacleQuery);
    m_obstacleQuery = nullptr;
    m_grid.Clear();
    m_pathResult = {};
    m_requests = {};
    m_requestCount = 0;
    dtFreeNavMeshQuery(m_query);
    // A null query is the mark of an empty crowd: AddAgent, FindNearestPolygon and Update test it
    // and do nothing.
    m_query = nullptr;
    m_maxAgents = 0;
    m_circleCount = 0;
    m_segmentCount = 0;
}

AvoidanceParams CCrowd::DefaultAvoidanceParams()
{
    AvoidanceParams set;
    set.sampling.velBias = 0.4f;
    set.sampling.weightDesVel = 2.0f;
    set.sampling.weightCurVel = 0.75f;
    set.sampling.weightSide = 0.75f;
    set.sampling.weightToi = 2.5f;
    set.sampling.horizTime = 2.5f;
    // PlanVelocity samples on a grid, so this sets its cost: 33 x 33 is at most 1,089 candidate
    // velocities for one agent, before those beyond the top speed are dropped.
    set.sampling.gridSize = 33;
    set.sampling.adaptiveDivs = 7;
    set.sampling.adaptiveRings = 2;
    set.sampling.adaptiveDepth = 5;
    // Shrinks both radii in the side-step: two agents of radius 0.4 are planned 0.76 apart instead
    // of 0.8, so they may brush past each other and leave the rest to the collision passes.
    set.sideStepRadiusFactor = 0.95f;
    // ExpandCluster counts this down to 0 and still looks around the last circle, so 7 reaches
    // circles up to eight links from the first.
    set.sideStepSearchDepth = 7;
    return set;
}

// Starts from nothing, so agents and requests of an earlier set-up are gone even when this one
// fails. The mesh is used by pointer and must outlive the crowd or its next Purge.
bool CCrowd::Init(float maxAgentRadius, dtNavMesh* mesh)
{
    Purge();
    if (mesh == nullptr)
    {
        Common::DebugPrint("CCrowd::Init: no navigation mesh, the crowd stays empty\n");
        return false;
    }
    m_maxAgents = MAX_AGENTS;
    m_maxAgentRadius = maxAgentRadius;
    // Half-sizes of the box in which a nearest polygon is looked for: a radius of 0.5 searches 1.0
    // to each side and 0.75 up and down.
    dtVset(m_extents, maxAgentRadius * 2.0f, maxAgentRadius * 1.5f, maxAgentRadius * 2.0f);

    m_obstacleQuery = dtAllocObstacleAvoidanceQuery();
    m_pathQueue = std::make_unique<dtPathQueue>();
    m_query = dtAllocNavMeshQuery();
    // The null tests stand before the calls through the same pointers, and the chain stops at the
    // first failure; Purge then frees whatever was made.
    if (!m_grid.Init(GRID_ITEMS, maxAgentRadius * 3.0f) || m_obstacleQuery == nullptr ||
        !m_obstacleQuery->init(MAX_OBSTACLE_CIRCLES, MAX_OBSTACLE_SEGMENTS) ||
        !m_pathQueue->init(MAX_PATH, PATH_QUEUE_NODES, mesh) || m_query == nullptr ||
        dtStatusFailed(m_query->init(mesh, QUERY_NODES)))
    {
        Common::DebugPrint("CCrowd::Init: setting up the crowd's queries failed (radius %f)\n",
                   static_cast<double>(maxAgentRadius));
        Purge();
        return false;
    }

    for (AvoidanceParams& set : m_avoidanceParams)
        set = DefaultAvoidanceParams();
    // As long as an agent's corridor, so a joined path that fits here also fits the corridor it is
    // handed to.
    m_pathResult.assign(MAX_PATH, 0);
    // An agent holds at most one request, so one entry for each slot is enough for the whole
    // crowd.
    m_requests.assign(MAX_AGENTS, CrowdMoveRequest{});
    m_requestCount = 0;
    m_agents = std::make_unique<CrowdAgent[]>(MAX_AGENTS);
    for (int i = 0; i < MAX_AGENTS; ++i)
    {
        if (!m_agents[i].corridor.init(MAX_PATH))
        {
            Common::DebugPrint("CCrowd::Init: agent %d's corridor could not be allocated\n", i);
            Purge();
            return false;
        }
        // The array is new, and Reset gives the boundary the far centre that forces its first
        // build.
        m_agents[i].boundary.Reset();
    }
    m_activeAgents.assign(MAX_AGENTS, 0);
    // Indexed by agent slot, like m_agents, and not by place in the active list.
    m_animations.assign(MAX_AGENTS, OffMeshAnimation{});
    return true;
}

// ---- agents

CrowdAgent* CCrowd::GetAgent(int index)
{
    // The agents sit in one fixed array, so the pointer lasts until the next Init or Purge; the
    // slot behind it can be given to another agent once it is inactive.
    return IsValidIndex(index) ? &m_agents[index] : nullptr;
}

const CrowdAgent* CCrowd::GetAgent(int index) const
{
    return IsValidIndex(index) ? &m_agents[index] : nullptr;
}

// Gives nearest a usable value on every path: the point on the mesh when a polygon is found,
// otherwise the position that was asked about. The result is 0 when there is no crowd, no polygon
// in the box or a failed query.
dtPolyRef CCrowd::FindNearestPolygon(const float* position, float* nearest) const
{
    dtVcopy(nearest, position);
    dtPolyRef reference = 0;
    if (m_query == nullptr || dtStatusFailed(m_query->findNearestPoly(position, m_extents, &m_filter, &reference,
                                                                       nearest)))
    {
        dtVcopy(nearest, position);
        return 0;
    }
    // Detour reports success with a zero reference when the box holds no polygon, so success alone
    // does not mean that nearest is on the mesh.
    if (reference == 0)
        dtVcopy(nearest, position);
    return reference;
}

// Takes the lowest free slot and returns its index, or -1 when the crowd is empty or full. An
// agent placed away from the mesh still gets its slot, in the invalid state.
int CCrowd::AddAgent(const float* position, const CrowdAgentParams& params)
{
    if (m_query == nullptr)
        return -1;
    int index = -1;
    for (int i = 0; i < m_maxAgents; ++i)
        if (!m_agents[i].active)
        {
            index = i;
            break;
        }
    if (index < 0)
        return -1;
    CrowdAgent& agent = m_agents[index];
    agent.params = params;
    // A set number past the end becomes the last set, because PlanVelocity and SideStep index the
    // array without a check.
    agent.params.avoidanceSet = std::min<std::uint8_t>(params.avoidanceSet, AVOIDANCE_SETS - 1);
    ResetAgent(position, index);
    agent.state = agent.corridor.getFirstPoly() != 0 ? CROWD_AGENT_WALKING : CROWD_AGENT_INVALID;
    // ResetAgent leaves these three alone; without this a reused slot would keep the values of its
    // former agent.
    agent.ignoredAgent = -1;
    agent.freshRequest = 1;
    agent.cornerCount = 0;
    return index;
}

// Puts the agent on the nearest polygon with a one-polygon corridor and no speed, which also drops
// any path it was following. Its parameters stay, and so does its state unless no polygon is
// found.
void CCrowd::ResetAgent(const float* position, int index)
{
    if (!IsValidIndex(index))
        return;
    CrowdAgent& agent = m_agents[index];
    float nearest[3];
    const dtPolyRef reference = FindNearestPolygon(position, nearest);
    agent.corridor.reset(reference, nearest);
    agent.boundary.Reset();
    agent.topologyTimer = 0.0f;
    agent.neighbourCount = 0;
    Zero(agent.displacement);
    Zero(agent.desiredVelocity);
    Zero(agent.newVelocity);
    Zero(agent.velocity);
    dtVcopy(agent.position, nearest);
    agent.desiredSpeed = 0.0f;
    agent.active = 1;
    // The agent stays in the crowd; its next move request looks for a polygon again and sets it
    // walking if one turns up.
    if (reference == 0)
        agent.state = CROWD_AGENT_INVALID;
}

void CCrowd::SetAgentState(int index, std::uint8_t state)
{
    if (!IsValidIndex(index))
        return;
    CrowdAgent& agent = m_agents[index];
    agent.state = state;
    // The passes of Update skip a stopped agent, so its velocities would never fade; neighbours
    // read them when they avoid it and would dodge a movement that is not happening.
    if (state == CROWD_AGENT_STOPPED)
    {
        Zero(agent.desiredVelocity);
        Zero(agent.velocity);
        Zero(agent.newVelocity);
    }
}

// Fills in ascending slot order and stops at capacity, so a short array receives the lowest slots.
int CCrowd::GetActiveAgents(int* indices, int capacity) const
{
    int count = 0;
    for (int i = 0; i < m_maxAgents && count < capacity; ++i)
        if (m_agents[i].active)
            indices[count++] = i;
    return count;
}

float CCrowd::GetDistanceToGoal(int index, float range) const
{
    // While a request is pending the corridor ends where the agent stood, not at its goal.
    if (FindMoveRequest(index) != nullptr)
        return range;
    return DistanceToCorridorEnd(index, range);
}

float CCrowd::DistanceToCorridorEnd(int index, float range) const
{
    const CrowdAgent* agent = GetAgent(index);
    if (agent == nullptr || agent->cornerCount == 0)
        return range;
    const int last = agent->cornerCount - 1;
    if ((agent->cornerFlags[last] & DT_STRAIGHTPATH_END) == 0)
        return range;
    return std::min(dtVdist2D(agent->position, &agent->corners[last * 3]), range);
}

// ---- move requests

CrowdMoveRequest* CCrowd::FindRequest(int index)
{
    for (int i = 0; i < m_requestCount; ++i)
        if (m_requests[i].agent == index)
            return &m_requests[i];
    return nullptr;
}

const CrowdMoveRequest* CCrowd::FindMoveRequest(int index) const
{
    // The cast shares one search between both versions; FindRequest itself changes nothing.
    return const_cast<CCrowd*>(this)->FindRequest(index);
}

// Reuses the agent's pending entry, which keeps entries unique, or appends a cleared one. Null
// when the array is full, as it is with zero entries before Init. Use the pointer at once:
// UpdateMoveRequests moves entries when it removes others.
CrowdMoveRequest* CCrowd::FindOrTakeRequest(int index)
{
    if (CrowdMoveRequest* request = FindRequest(index))
        return request;
    if (m_requestCount >= static_cast<int>(m_requests.size()))
        return nullptr;
    CrowdMoveRequest& request = m_requests[m_requestCount++];
    request = CrowdMoveRequest{};
    request.agent = index;
    return &request;
}

// Overwrites whatever request the agent had. Back in the requesting state, with its old queue
// reference dropped, the entry gets a new search in the next UpdateMoveRequests.
bool CCrowd::SetRequest(int index, dtPolyRef reference, const float* position, bool extend)
{
    if (!IsValidIndex(index) || reference == 0)
        return false;
    CrowdMoveRequest* request = FindOrTakeRequest(index);
    if (request == nullptr)
        return false;
    request->agent = index;
    request->reference = reference;
    dtVcopy(request->position, position);
    request->queueReference = DT_PATHQ_INVALID;
    request->state = CROWD_REQUEST_REQUESTING;
    // The trail of polygons the target has crossed starts with the target's own;
    // UpdateMoveRequests lengthens it when the target moves during the search.
    request->adjustedPath[0] = reference;
    request->adjustedPathCount = 1;
    request->extend = extend ? 1 : 0;
    return true;
}

bool CCrowd::RequestMoveTarget(int index, dtPolyRef reference, const float* position)
{
    if (!SetRequest(index, reference, position, false))
        return false;
    // Lets the next side-step choose its side by the number of circles there, since the current
    // velocity may still belong to the old goal.
    m_agents[index].freshRequest = 1;
    return true;
}

// Searches onward from the end of the present corridor, so the agent keeps its path while it waits
// and the result is appended to it.
bool CCrowd::RequestMoveTargetReplan(int index, dtPolyRef reference, const float* position)
{
    return SetRequest(index, reference, position, true);
}

// Moves the target without asking for a new search. An agent with no request gets an entry that
// slides its corridor's end; with one pending, the new target is stored beside the old and merged
// by UpdateMoveRequests.
bool CCrowd::AdjustMoveTarget(int index, dtPolyRef reference, const float* position)
{
    if (!IsValidIndex(index) || reference == 0)
        return false;
    CrowdMoveRequest* request = FindRequest(index);
    if (request == nullptr)
    {
        request = FindOrTakeRequest(index);
        if (request == nullptr)
            return false;
        request->state = CROWD_REQUEST_ADJUST;
    }
    request->adjustedReference = reference;
    dtVcopy(request->adjustedPosition, position);
    return true;
}

// ---- the update

void CCrowd::Update(float dt)
{
    m_velocitySampleCount = 0;
    if (m_query == nullptr)
        return;
    // This list is fixed for the whole update; CheckPathValidity and HandleCollisions use it too.
    m_activeCount = GetActiveAgents(m_activeAgents.data(), m_maxAgents);
    const int count = m_activeCount;

    // Comes first because a replan filed here is started by UpdateMoveRequests in the same update.
    // Topology follows, so it works on corridors that have just been renewed.
    CheckPathValidity();
    UpdateMoveRequests();
    OptimizeTopology(dt);

    // The grid takes in stopped and crossing agents as well, since walking ones have to avoid
    // them. It must be complete before the next loop, which looks neighbours up in it.
    m_grid.Clear();
    for (int i = 0; i < count; ++i)
    {
        const CrowdAgent& agent = m_agents[m_activeAgents[i]];
        const float* p = agent.position;
        const float r = agent.params.radius;
        m_grid.AddItem(static_cast<std::uint16_t>(m_activeAgents[i]), p[0] - r, p[2] - r, p[0] + r, p[2] + r);
    }

    for (int i = 0; i < count; ++i)
    {
        CrowdAgent& agent = m_agents[m_activeAgents[i]];
        if (agent.state != CROWD_AGENT_WALKING)
            continue;
        // A boundary serves until the agent is a quarter of the range from where it was built, or
        // one of its polygons goes bad: with range 8 it is rebuilt after more than 2 units.
        const float refreshRange = agent.params.collisionQueryRange * 0.25f;
        if (dtVdist2DSqr(agent.position, agent.boundary.GetCentre()) > dtSqr(refreshRange) ||
            !agent.boundary.IsValid(*m_query, m_filter))
            agent.boundary.Update(agent.corridor.getFirstPoly(), agent.position, agent.params.collisionQueryRange,
                                  *m_query, m_filter);
        FindNeighbours(agent, m_activeAgents[i]);
    }

    for (int i = 0; i < count; ++i)
    {
        CrowdAgent& agent = m_agents[m_activeAgents[i]];
        if (agent.state != CROWD_AGENT_WALKING)
            continue;
        agent.cornerCount = agent.corridor.findCorners(agent.corners, agent.cornerFlags, agent.cornerPolygons,
                                                       CrowdAgent::MAX_CORNERS, m_query, &m_filter);
        if ((agent.params.updateFlags & CROWD_OPTIMIZE_VISIBILITY) && agent.cornerCount > 0)
        {
            // Aims at the second corner if there is one. The first can already be reached in a
            // straight line, so sight of the second is what shortens the path.
            const float* towards = &agent.corners[std::min(1, agent.cornerCount - 1) * 3];
            agent.corridor.optimizePathVisibility(towards, agent.params.pathOptimizationRange, m_query, &m_filter);
        }
    }

    for (int i = 0; i < count; ++i)
    {
        const int index = m_activeAgents[i];
        CrowdAgent& agent = m_agents[index];
        if (agent.state != CROWD_AGENT_WALKING || agent.cornerCount == 0)
            continue;
        // Corner lookup stops at an off-mesh link, so a link can only be the last corner.
        const int last = agent.cornerCount - 1;
        if ((agent.cornerFlags[last] & DT_STRAIGHTPATH_OFFMESH_CONNECTION) == 0)
            continue;
        // The crossing starts a little before the link: for a radius of 0.4, within 0.9 of its
        // corner.
        const float trigger = agent.params.radius * 2.25f;
        if (dtVdist2DSqr(agent.position, &agent.corners[last * 3]) >= dtSqr(trigger))
            continue;
        OffMeshAnimation& animation = m_animations[index];
        dtPolyRef references[2] = {};
        // This moves the corridor past the link at once, ahead of the agent's position. When it
        // fails the agent simply goes on walking.
        if (!agent.corridor.moveOverOffmeshConnection(agent.cornerPolygons[last], references, animation.start,
                                                      animation.end, m_query))
            continue;
        // The agent is not yet at the link's start, so the first part of the animation leads it
        // there from here.
        dtVcopy(animation.jumpStart, agent.position);
        animation.polygon = references[1];
        animation.active = 1;
        animation.elapsed = 0.0f;
        // Half the time that walking the link would take: 6 units at a top speed of 3 last 1
        // second.
        animation.duration = (dtVdist2D(animation.start, animation.end) / agent.params.maxSpeed) * 0.5f;
        agent.state = CROWD_AGENT_OFFMESH;
        // Without corners DistanceToCorridorEnd answers with its range, so the agent does not seem
        // to have arrived while it crosses.
        agent.cornerCount = 0;
        agent.neighbourCount = 0;
    }

    for (int i = 0; i < count; ++i)
    {
        CrowdAgent& agent = m_agents[m_activeAgents[i]];
        if (agent.state == CROWD_AGENT_WALKING)
            Steer(agent);
    }
    // A loop of its own, since PlanVelocity reads the neighbours' desired velocities and Steer
    // must have set them for the whole crowd.
    for (int i = 0; i < count; ++i)
    {
        CrowdAgent& agent = m_agents[m_activeAgents[i]];
        if (agent.state == CROWD_AGENT_WALKING)
            PlanVelocity(agent);
    }

    for (int i = 0; i < count; ++i)
    {
        CrowdAgent& agent = m_agents[m_activeAgents[i]];
        if (agent.state != CROWD_AGENT_WALKING)
            continue;
        // Limits how far the velocity may turn towards the planned one: acceleration 8 and dt 0.05
        // allow 0.4, so a wanted change of 2 is scaled by 0.2. Planning is complete by now, so no
        // agent plans against a neighbour that has already moved.
        const float maxDelta = agent.params.maxAcceleration * dt;
        float change[3];
        dtVsub(change, agent.newVelocity, agent.velocity);
        const float length = dtVlen(change);
        if (length > maxDelta)
            dtVscale(change, change, maxDelta / length);
        dtVadd(agent.velocity, agent.velocity, change);
        // A remainder this small is cleared, so a braking agent comes to rest instead of creeping.
        if (dtVlen(agent.velocity) > 0.0001f)
            dtVmad(agent.position, agent.position, agent.velocity, dt);
        else
            Zero(agent.velocity);
    }

    if (!m_avoidanceOff)
        HandleCollisions();

    for (int i = 0; i < count; ++i)
    {
        CrowdAgent& agent = m_agents[m_activeAgents[i]];
        if (agent.state != CROWD_AGENT_WALKING)
            continue;
        // Velocity and pushes ignore the mesh and can carry an agent over its edge. The corridor
        // slides along the mesh towards the new position and drops polygons passed; copying its
        // position back keeps the two in agreement.
        agent.corridor.movePosition(agent.position, m_query, &m_filter);
        dtVcopy(agent.position, agent.corridor.getPos());
    }

    // Runs last: agents on a link are skipped by the passes above, and their position is set
    // directly here.
    UpdateOffMeshAnimations(dt);
}

// Looks for walking agents whose corridor contains a polygon that was removed or no longer passes
// the filter, puts them back on valid ground and files a replan to where they were going.
void CCrowd::CheckPathValidity()
{
    for (int i = 0; i < m_activeCount; ++i)
    {
        const int index = m_activeAgents[i];
        CrowdAgent& agent = m_agents[index];
        if (agent.state != CROWD_AGENT_WALKING)
            continue;
        if (agent.corridor.isValid(agent.corridor.getPathCount(), m_query, &m_filter))
            continue;

        float position[3];
        dtVcopy(position, agent.position);
        // While the polygon under the agent is still good its position is kept; otherwise the
        // agent is moved to the nearest polygon.
        dtPolyRef reference = agent.corridor.getFirstPoly();
        if (!m_query->isValidPolyRef(reference, &m_filter))
            reference = FindNearestPolygon(agent.position, position);
        // No ground in reach: the agent leaves the walking passes until a move request finds it a
        // polygon.
        if (reference == 0)
        {
            agent.corridor.reset(0, position);
            agent.boundary.Reset();
            agent.state = CROWD_AGENT_INVALID;
            continue;
        }
        agent.corridor.fixPathStart(reference, position);
        agent.boundary.Reset();
        dtVcopy(agent.position, position);

        // The corridor's target is the goal unless a request holds a newer one. The goal is copied
        // to a local because filing the replan overwrites that same request.
        dtPolyRef goalReference = agent.corridor.getLastPoly();
        float goal[3];
        dtVcopy(goal, agent.corridor.getTarget());
        if (const CrowdMoveRequest* request = FindRequest(index))
        {
            // This range test depends on the order of the state enumeration: a state added between
            // these two would be treated as a running search.
            if (request->state >= CROWD_REQUEST_VALID && request->state <= CROWD_REQUEST_WAITING)
            {
                goalReference = request->reference;
                dtVcopy(goal, request->position);
            }
            else if (request->state == CROWD_REQUEST_ADJUST)
            {
                goalReference = request->adjustedReference;
                dtVcopy(goal, request->adjustedPosition);
            }
        }
        // The goal's polygon may have gone too. If none is near it no replan is filed.
        if (!m_query->isValidPolyRef(goalReference, &m_filter))
        {
            float nearest[3];
            goalReference = FindNearestPolygon(goal, nearest);
            dtVcopy(goal, nearest);
        }
        if (goalReference != 0)
            RequestMoveTargetReplan(index, goalReference, goal);
    }
}

// Works in three steps: the first loop applies moved targets and starts searches, the queue then
// computes for a while, and the second loop collects results and removes finished entries. A
// search goes from requesting to waiting to valid or failed; an adjust-only entry goes straight to
// valid.
void CCrowd::UpdateMoveRequests()
{
    for (int i = 0; i < m_requestCount; ++i)
    {
        CrowdMoveRequest& request = m_requests[i];
        CrowdAgent& agent = m_agents[request.agent];
        // The agent was taken out while its request was pending; the failed state lets the second
        // loop drop the entry.
        if (!agent.active)
            request.state = CROWD_REQUEST_FAILED;

        if (request.adjustedReference != 0)
        {
            if (request.state == CROWD_REQUEST_ADJUST)
            {
                // Slides the corridor's end along the mesh without a search, which suits small
                // moves of the target.
                agent.corridor.moveTargetPosition(request.adjustedPosition, m_query, &m_filter);
                request.state = CROWD_REQUEST_VALID;
            }
            else
            {
                // The search runs to the old target: slide it to the new one and keep the polygons passed, so
                // the result can be joined with them when it arrives.
                float reached[3];
                dtPolyRef visited[MAX_SURFACE_VISITED];
                int visitedCount = 0;
                m_query->moveAlongSurface(request.adjustedPath[request.adjustedPathCount - 1], request.position,
                                          request.adjustedPosition, &m_filter, reached, visited, &visitedCount,
                                          MAX_SURFACE_VISITED);
                // A trail T with visited T, U, V becomes T, U, V. If the target then goes back
                // through V, U the trail shrinks to T, U, because everything after the furthest
                // shared polygon is replaced.
                request.adjustedPathCount =
                    dtMergeCorridorEndMoved(request.adjustedPath, request.adjustedPathCount,
                                            CrowdMoveRequest::MAX_ADJUSTED_PATH, visited, visitedCount);
                dtVcopy(request.position, reached);
                Zero(request.adjustedPosition);
                // Marks the move as used, so the next update does not slide the target again.
                request.adjustedReference = 0;
            }
        }

        if (request.state != CROWD_REQUEST_REQUESTING)
            continue;
        // An agent off the mesh gets another chance here: with a polygon in reach it walks again
        // from a new one-polygon corridor, otherwise the request fails.
        if (agent.state == CROWD_AGENT_INVALID)
        {
            float position[3];
            dtVcopy(position, agent.position);
            dtPolyRef reference = agent.corridor.getFirstPoly();
            if (!m_query->isValidPolyRef(reference, &m_filter))
                reference = FindNearestPolygon(agent.position, position);
            if (reference == 0)
            {
                request.state = CROWD_REQUEST_FAILED;
                continue;
            }
            agent.corridor.reset(reference, position);
            dtVcopy(agent.position, position);
            agent.state = CROWD_AGENT_WALKING;
        }
        if (request.extend)
        {
            request.queueReference = m_pathQueue->request(agent.corridor.getLastPoly(), request.reference,
                                                          agent.corridor.getTarget(), request.position, &m_filter);
        }
        else
        {
            request.queueReference = m_pathQueue->request(agent.corridor.getFirstPoly(), request.reference,
                                                          agent.corridor.getPos(), request.position, &m_filter);
            // The agent stops following its old path while the new one is searched.
            float position[3];
            dtVcopy(position, agent.corridor.getPos());
            agent.corridor.reset(agent.corridor.getFirstPoly(), position);
        }
        // A full queue hands out no reference. The entry then stays in the requesting state and is
        // tried again in the next update.
        if (request.queueReference != DT_PATHQ_INVALID)
            request.state = CROWD_REQUEST_WAITING;
    }

    // One iteration budget shared by the queued searches; a long one stays in the waiting state
    // over several updates.
    m_pathQueue->update(PATH_QUEUE_ITERATIONS);

    for (int i = 0; i < m_requestCount; ++i)
    {
        CrowdMoveRequest& request = m_requests[i];
        CrowdAgent& agent = m_agents[request.agent];
        if (request.state == CROWD_REQUEST_WAITING)
        {
            const dtStatus status = m_pathQueue->getRequestStatus(request.queueReference);
            if (dtStatusFailed(status))
            {
                request.queueReference = DT_PATHQ_INVALID;
                request.state = CROWD_REQUEST_FAILED;
            }
            else if (dtStatusSucceed(status))
            {
                // Points into the corridor, so it must be used up before setCorridor replaces
                // those polygons.
                const dtPolyRef* path = agent.corridor.getPath();
                const int pathCount = agent.corridor.getPathCount();
                float target[3];
                dtVcopy(target, request.position);
                dtPolyRef* result = m_pathResult.data();
                const int capacity = static_cast<int>(m_pathResult.size());
                int resultCount = 0;
                bool valid = !dtStatusFailed(m_pathQueue->getPathResult(request.queueReference, result,
                                                                       &resultCount, capacity)) &&
                             resultCount > 0;
                // A trail longer than one polygon means that the target moved during the search;
                // its polygons are joined to the end of the result.
                if (valid && request.adjustedPathCount > 1)
                    resultCount = dtMergeCorridorEndMoved(result, resultCount, capacity, request.adjustedPath,
                                                          request.adjustedPathCount);
                // The agent moved while the search ran; the search started where its corridor ended then.
                if (valid && (pathCount == 0 || path[pathCount - 1] != result[0]))
                    valid = false;
                if (valid)
                {
                    // Corridor A, B, C and result C, D, E: the result moves up by 2, then A, B are
                    // copied in front, giving A, B, C, D, E with the shared C once.
                    if (pathCount > 1)
                    {
                        // When both parts do not fit, the far end is cut off, and the shortened
                        // path is then treated like a partial one.
                        if ((pathCount - 1) + resultCount > capacity)
                            resultCount = capacity - (pathCount - 1);
                        // Has to come before the copy, which overwrites the front of the result;
                        // memmove because source and destination overlap.
                        std::memmove(result + pathCount - 1, result, sizeof(dtPolyRef) * resultCount);
                        std::memcpy(result, path, sizeof(dtPolyRef) * (pathCount - 1));
                        resultCount += pathCount - 1;
                        // A-B-A back-tracks become A.
                        for (int j = 1; j + 1 < resultCount; ++j)
                        {
                            if (result[j - 1] != result[j + 1])
                                continue;
                            std::memmove(result + (j - 1), result + (j + 1),
                                         sizeof(dtPolyRef) * (resultCount - (j + 1)));
                            // Stepping back catches nested turns. A, B, C, B, A first becomes A,
                            // B, A; j returns to 1 and the rest becomes A.
                            resultCount -= 2;
                            j = std::max(0, j - 2);
                        }
                    }
                    if (result[resultCount - 1] != request.reference)
                    {
                        // A partial path: the target is kept inside its last polygon.
                        float nearest[3];
                        // A path joined with a trail also ends in another polygon than
                        // request.reference, so it is clamped here too; a target already inside
                        // the last polygon stays put.
                        if (dtStatusSucceed(m_query->closestPointOnPoly(result[resultCount - 1], target, nearest,
                                                                        nullptr)))
                            dtVcopy(target, nearest);
                        else
                            valid = false;
                    }
                }
                if (valid)
                {
                    agent.corridor.setCorridor(target, result, resultCount);
                    agent.boundary.Reset();
                    request.state = CROWD_REQUEST_VALID;
                }
                else
                {
                    // After a plain request the agent is left with the single polygon it stood on;
                    // after a replan it keeps its old path.
                    request.state = CROWD_REQUEST_FAILED;
                }
            }
        }
        if (request.state == CROWD_REQUEST_VALID || request.state == CROWD_REQUEST_FAILED)
        {
            // The last entry fills the gap and i steps back to examine it. The order of requests
            // therefore changes, and pointers to entries do not survive this function.
            --m_requestCount;
            if (i != m_requestCount)
                m_requests[i] = m_requests[m_requestCount];
            --i;
        }
    }
}

// Improves one corridor an update, that of the agent waiting longest, to spread the cost. With
// timers 0.6, 0.9 and 0.7 the second is served; the others keep their time and come up in later
// updates. Equal timers favour the lower slot.
void CCrowd::OptimizeTopology(float dt)
{
    int best = -1;
    float bestTimer = TOPOLOGY_INTERVAL;
    bool found = false;
    for (int index = 0; index < m_maxAgents; ++index)
    {
        CrowdAgent& agent = m_agents[index];
        if (!agent.active || agent.state != CROWD_AGENT_WALKING ||
            (agent.params.updateFlags & CROWD_OPTIMIZE_TOPOLOGY) == 0)
            continue;
        agent.topologyTimer += dt;
        if (agent.topologyTimer >= TOPOLOGY_INTERVAL && (!found || agent.topologyTimer > bestTimer))
        {
            best = index;
            bestTimer = agent.topologyTimer;
            found = true;
        }
    }
    if (best < 0)
        return;
    m_agents[best].corridor.optimizePathTopology(m_query, &m_filter);
    m_agents[best].topologyTimer = 0.0f;
}

// Rebuilds the agent's list of its nearest neighbours, nearest first. The grid answer is only a
// rough selection, so height and true distance are tested again here.
void CCrowd::FindNeighbours(CrowdAgent& agent, int self)
{
    agent.neighbourCount = 0;
    const float* p = agent.position;
    const float range = agent.params.collisionQueryRange;
    std::uint16_t ids[MAX_GRID_NEIGHBOURS];
    const int found = m_grid.QueryItems(p[0] - range, p[2] - range, p[0] + range, p[2] + range, ids,
                                         MAX_GRID_NEIGHBOURS);
    for (int i = 0; i < found; ++i)
    {
        const int other = ids[i];
        if (other == self)
            continue;
        const CrowdAgent& neighbour = m_agents[other];
        float diff[3];
        dtVsub(diff, p, neighbour.position);
        // Agents on different floors do not matter to each other: with both 2 high, a height
        // difference of 2 or more rules the neighbour out.
        if (std::fabs(diff[1]) >= (agent.params.height + neighbour.params.height) / 2.0f)
            continue;
        diff[1] = 0.0f;
        const float distanceSqr = dtVlenSqr(diff);
        if (distanceSqr > dtSqr(range))
            continue;
        CrowdNeighbour* slot = nullptr;
        if (!InsertSorted(agent.neighbours, agent.neighbourCount, CrowdAgent::MAX_NEIGHBOURS, distanceSqr, slot))
            continue;
        slot->index = other;
        slot->distanceSqr = distanceSqr;
    }
}

// Sets the velocity the agent would like: towards the next corner at top speed, slower near the
// goal, bent away from close neighbours. Without corners the direction is zero, so the agent
// brakes unless separation pushes it. PlanVelocity turns the wish into newVelocity.
void CCrowd::Steer(CrowdAgent& agent)
{
    float direction[3] = {};
    if (agent.cornerCount > 0)
    {
        if (agent.params.updateFlags & CROWD_ANTICIPATE_TURNS)
        {
            const int next = std::min(1, agent.cornerCount - 1);
            float d0[3];
            float d1[3];
            dtVsub(d0, &agent.corners[0], agent.position);
            dtVsub(d1, &agent.corners[next * 3], agent.position);
            d0[1] = 0.0f;
            d1[1] = 0.0f;
            const float length0 = dtVlen(d0);
            const float length1 = dtVlen(d1);
            if (length1 > 0.001f)
                dtVscale(d1, d1, 1.0f / length1);
            // Swings out before a bend: corners at (4, 0) and (4, 4) as seen from the agent give
            // about (2.6, -1.4), away from the turn. With a single corner both vectors agree, and
            // half of d0 still points the right way.
            direction[0] = d0[0] - d1[0] * length0 * 0.5f;
            direction[2] = d0[2] - d1[2] * length0 * 0.5f;
        }
        else
        {
            dtVsub(direction, &agent.corners[0], agent.position);
            direction[1] = 0.0f;
        }
        // A corner under the agent leaves no direction to normalise.
        if (dtVlenSqr(direction) > 0.0f)
            dtVnormalize(direction);
    }

    // Radius 0.5 and speed 5 give a slow-down distance of 0.5, so the agent runs at half speed
    // 0.25 from the end. While the end is not in sight the distance comes back as this radius and
    // the scale is 1.
    const float slowDownRadius = agent.params.radius * agent.params.maxSpeed * 0.2f;
    const float scale = slowDownRadius > 0.0f ? DistanceToCorridorEnd(static_cast<int>(&agent - m_agents.get()),
                                                                  slowDownRadius) / slowDownRadius
                                              : 1.0f;
    // Not slowed near the goal, because it is the upper limit for the separation below and for the
    // planned velocity.
    agent.desiredSpeed = agent.params.maxSpeed;
    dtVscale(agent.desiredVelocity, direction, agent.desiredSpeed * scale);

    if ((agent.params.updateFlags & CROWD_SEPARATION) == 0)
        return;
    const float range = agent.params.collisionQueryRange;
    float displacement[3] = {};
    float weightCount = 0.0f;
    for (int j = 0; j < agent.neighbourCount; ++j)
    {
        const CrowdAgent& neighbour = m_agents[agent.neighbours[j].index];
        float diff[3];
        dtVsub(diff, agent.position, neighbour.position);
        diff[1] = 0.0f;
        const float distanceSqr = dtVlenSqr(diff);
        // Agents in the same place give no direction and would divide by zero; HandleCollisions
        // parts them.
        if (distanceSqr < 0.00001f || distanceSqr > dtSqr(range))
            continue;
        const float distance = std::sqrt(distanceSqr);
        // The push fades with the square of the distance: full weight close by, 0.75 of it at half
        // the range, none at the range. Dividing by the distance below makes diff a unit vector.
        const float weight = agent.params.separationWeight * (1.0f - dtSqr(distance / range));
        dtVmad(displacement, displacement, diff, weight / distance);
        weightCount += 1.0f;
    }
    if (weightCount <= 0.0001f)
        return;
    // The mean of the pushes, so many neighbours do not push harder than one; the sum is then cut
    // back to the desired speed.
    dtVmad(agent.desiredVelocity, agent.desiredVelocity, displacement, 1.0f / weightCount);
    const float speed = dtVlen(agent.desiredVelocity);
    if (speed > agent.desiredSpeed)
        dtVscale(agent.desiredVelocity, agent.desiredVelocity, agent.desiredSpeed / speed);
}

// Chooses between three plans: the desired velocity unchanged when avoidance is off, the
// side-step, or Detour's grid sampling. The side-step flag has no effect without the obstacle
// avoidance flag.
void CCrowd::PlanVelocity(CrowdAgent& agent)
{
    if (m_avoidanceOff || (agent.params.updateFlags & CROWD_OBSTACLE_AVOIDANCE) == 0)
    {
        dtVcopy(agent.newVelocity, agent.desiredVelocity);
        return;
    }
    const AvoidanceParams& set = m_avoidanceParams[agent.params.avoidanceSet];
    const bool sideStep = (agent.params.updateFlags & CROWD_SIDE_STEP) != 0;
    m_obstacleQuery->reset();
    // m_circles and m_segments describe the surroundings of this one agent and are refilled for
    // the next; SideStep, ExpandCluster and CheckWalls read them.
    m_circleCount = 0;
    m_segmentCount = 0;
    for (int j = 0; j < agent.neighbourCount; ++j)
    {
        const int other = agent.neighbours[j].index;
        // The value -1 set by AddAgent matches no neighbour, so nobody is ignored.
        if (other == agent.ignoredAgent)
            continue;
        const CrowdAgent& neighbour = m_agents[other];
        // There is no bound test: m_circles must have room for CrowdAgent::MAX_NEIGHBOURS entries.
        CrowdObstacleCircle& circle = m_circles[m_circleCount++];
        dtVcopy(circle.position, neighbour.position);
        dtVcopy(circle.velocity, neighbour.velocity);
        dtVcopy(circle.desiredVelocity, neighbour.desiredVelocity);
        circle.radius = neighbour.params.radius * (sideStep ? set.sideStepRadiusFactor : 1.0f);
        circle.visited = 0;
        m_obstacleQuery->addCircle(circle.position, circle.radius, circle.velocity, circle.desiredVelocity);
    }
    // The walls come nearest first, so when the room runs out the farther ones are left out.
    for (int j = 0; j < agent.boundary.GetSegmentCount() && m_segmentCount < MAX_OBSTACLE_SEGMENTS; ++j)
    {
        const CrowdWallSegment& wall = agent.boundary.GetSegment(j);
        // A wall is an obstacle from one side only; one that faces away from the agent is passed
        // over.
        if (dtTriArea2D(agent.position, wall.ends, wall.ends + 3) < 0.0f)
            continue;
        CrowdObstacleSegment& segment = m_segments[m_segmentCount++];
        dtVcopy(segment.start, wall.ends);
        dtVcopy(segment.end, wall.ends + 3);
        segment.side = wall.side;
        m_obstacleQuery->addSegment(segment.start, segment.end);
    }
    if (sideStep)
    {
        // Works on m_circles and m_segments directly, without the Detour query. A fresh request
        // influences just one side-step plan, whether or not that plan found an obstacle.
        SideStep(agent);
        agent.freshRequest = 0;
        return;
    }
    m_velocitySampleCount += m_obstacleQuery->sampleVelocityGrid(agent.position, agent.params.radius,
                                                                 agent.desiredSpeed, agent.velocity,
                                                                 agent.desiredVelocity, agent.newVelocity,
                                                                 &set.sampling);
}

// Pushes overlapping agents apart in a few passes. A pass first computes the shift of every
// walking agent from unchanged positions and then applies them, so the result does not depend on
// the order of agents. Neighbour lists are those gathered before the move, but distances are
// measured anew. Stopped and crossing agents push others without moving themselves.
void CCrowd::HandleCollisions()
{
    const int count = m_activeCount;
    for (int iteration = 0; iteration < COLLISION_ITERATIONS; ++iteration)
    {
        for (int i = 0; i < count; ++i)
        {
            const int index = m_activeAgents[i];
            CrowdAgent& agent = m_agents[index];
            if (agent.state != CROWD_AGENT_WALKING)
                continue;
            Zero(agent.displacement);
            float weightCount = 0.0f;
            for (int j = 0; j < agent.neighbourCount; ++j)
            {
                const int other = agent.neighbours[j].index;
                const CrowdAgent& neighbour = m_agents[other];
                float diff[3];
                dtVsub(diff, agent.position, neighbour.position);
                diff[1] = 0.0f;
                const float reach = agent.params.radius + neighbour.params.radius;
                float distance = dtVlenSqr(diff);
                if (distance > dtSqr(reach))
                    continue;
                distance = std::sqrt(distance);
                float weight = 0.0f;
                if (distance < 0.0001f)
                {
                    // On top of each other: the indices choose opposite sides across the desired velocity.
                    if (index > other)
                        dtVset(diff, -agent.desiredVelocity[2], 0.0f, agent.desiredVelocity[0]);
                    else
                        dtVset(diff, agent.desiredVelocity[2], 0.0f, -agent.desiredVelocity[0]);
                    // A small nudge in proportion to the desired speed: 0.05 at speed 5. Once they
                    // are apart, the normal case takes over in the next pass.
                    weight = 0.01f;
                }
                else
                {
                    // Radii 0.5 and 0.5 at distance 0.8 overlap by 0.2: the weight is 1.25 x 0.1 x
                    // 0.7 = 0.0875, which times the length 0.8 moves this agent 0.07. The other
                    // one does the same, so 0.14 of the 0.2 is gone.
                    weight = (1.0f / distance) * ((reach - distance) * 0.5f) * COLLISION_RESOLVE_FACTOR;
                }
                dtVmad(agent.displacement, agent.displacement, diff, weight);
                weightCount += 1.0f;
            }
            if (weightCount > 0.0001f)
                dtVscale(agent.displacement, agent.displacement, 1.0f / weightCount);
        }
        for (int i = 0; i < count; ++i)
        {
            CrowdAgent& agent = m_agents[m_activeAgents[i]];
            if (agent.state == CROWD_AGENT_WALKING)
                dtVadd(agent.position, agent.position, agent.displacement);
        }
    }
}

// Carries agents over off-mesh links by time alone, without steering or avoidance.
void CCrowd::UpdateOffMeshAnimations(float dt)
{
    for (int index = 0; index < m_maxAgents; ++index)
    {
        OffMeshAnimation& animation = m_animations[index];
        if (!animation.active)
            continue;
        CrowdAgent& agent = m_agents[index];
        animation.elapsed += dt;
        if (animation.elapsed > animation.duration)
        {
            // Handing the agent back to the walking state lets the next update steer it along the
            // corridor, which already lies beyond the link.
            animation.active = 0;
            agent.state = CROWD_AGENT_WALKING;
            continue;
        }
        // The first 15 percent lead from where the agent stood to the link's start, the rest runs
        // along the link. With duration 1, an elapsed time of 0.575 is 0.425 of 0.85, the middle
        // of the link.
        const float ta = animation.duration * 0.15f;
        if (animation.elapsed < ta)
            dtVlerp(agent.position, animation.jumpStart, animation.start, Tween(animation.elapsed, 0.0f, ta));
        else
            dtVlerp(agent.position, animation.start, animation.end,
                    Tween(animation.elapsed, ta, animation.duration));
        // Keeps neighbours from planning against an old velocity, and the agent starts from rest
        // after the link.
        Zero(agent.velocity);
        Zero(agent.desiredVelocity);
    }
}

// ---- side-step avoidance

struct CCrowd::SideStepState
{
    // Both point into the agent, whose position and first corner must therefore not change during
    // the search.
    const float* p = nullptr;
    const float* goal = nullptr;
    float d[3] = {};
    float grow = 0.0f;  // R: the agent's radius times the set's factor
    // In these three arrays index 0 is the first side and 1 the second: the outermost direction
    // found so far, whether a wall closes that side, and how many circles lie there.
    float best[2][3] = {};
    bool blocked[2] = {};
    int counted[2] = {};
};

namespace
{
// Unit directions from p grazing the circle grown by R, on the first and on the second side. False when p is
// inside the grown circle (the directions are then the perpendiculars) or on its centre (none).
bool TangentsToCircle(const float* p, const float* centre, float grownRadius, float* first, float* second,
                      bool& valid)
{
    float delta[3];
    dtVsub(delta, centre, p);
    const float h = dtVlenSqr(delta);
    const float q = dtSqr(grownRadius);
    valid = h > 0.0f;
    if (!valid)
    {
        Zero(first);
        Zero(second);
        return false;
    }
    if (h - q > 0.0001f)
    {
        // The tangent of the angle between the centre line and the grazing line. A centre 5 away
        // along x with R = 3 gives 3 / 4 = 0.75, hence the directions (0.8, 0.6) and (0.8, -0.6)
        // in x and z.
        const float o = std::sqrt(q / (h - q));
        dtVset(first, delta[0] - o * delta[2], delta[1] + o * delta[1], delta[2] + o * delta[0]);
        dtVset(second, delta[0] + o * delta[2], delta[1] + o * delta[1], delta[2] - o * delta[0]);
        const float length = dtVlen(first);
        dtVscale(first, first, 1.0f / length);
        // The two vectors mirror each other about the centre line, so one length serves for both.
        dtVscale(second, second, 1.0f / length);
        return true;
    }
    const float length = std::sqrt(h);
    dtVset(first, -delta[2] / length, delta[1] / length, delta[0] / length);
    dtVset(second, delta[2] / length, delta[1] / length, -delta[0] / length);
    return false;
}

// Whether the candidate lies on the same side of d as the best so far and turns further away from d.
bool IsWiderOnSameSide(const float* candidate, const float* best, const float* d)
{
    // Both directions are unit vectors, so a smaller dot product with d means a wider turn: 45
    // degrees beats 30. A direction exactly along d counts as being on either side.
    const float a = Cross2D(candidate, d);
    const float b = Cross2D(best, d);
    const bool opposite = (a < 0.0f && b > 0.0f) || (a > 0.0f && b < 0.0f);
    return !opposite && Dot2D(d, best) > Dot2D(d, candidate);
}
}

// Finds out whether a wall stands so close to the circle that the agent cannot pass between them,
// and closes that side. A circle with walls on both sides closes both.
void CCrowd::CheckWalls(const CrowdObstacleCircle& circle, const float* p, const float* goal, float grow,
                        bool& firstBlocked, bool& secondBlocked) const
{
    firstBlocked = false;
    secondBlocked = false;
    const float* c = circle.position;
    // The agent's centre has to stay this far from the circle's centre, so a nearer wall leaves no
    // room for it in between.
    const float reach = circle.radius + grow;
    float u[3];
    float w[3];
    dtVsub(u, c, p);
    dtVsub(w, c, goal);
    for (int i = 0; i < m_segmentCount && !(firstBlocked && secondBlocked); ++i)
    {
        const CrowdObstacleSegment& segment = m_segments[i];
        const float* a = segment.start;
        const float* b = segment.end;
        float t = 0.0f;
        const float deltaSqr = dtDistancePtSegSqr2D(c, a, b, t);
        if (deltaSqr >= dtSqr(reach))
            continue;
        if (t == 0.0f || t == 1.0f)
        {
            // Nearest to an end: a goal at that end is passed, and an end behind the agent does not count.
            if (dtVdist2DSqr(goal, a) < 0.0001f || dtVdist2DSqr(goal, b) < 0.0001f)
                continue;
            const float agentSqr = dtDistancePtSegSqr2D(p, a, b, t);
            if (deltaSqr > agentSqr)
                continue;
        }
        float n[3] = {};
        if (deltaSqr < 0.0001f)
        {
            if (segment.side)
                dtVset(n, a[2] - b[2], 0.0f, b[0] - a[0]);
            else
                dtVset(n, b[2] - a[2], 0.0f, a[0] - b[0]);
        }
        else
        {
            float onSegment[3];
            dtVlerp(onSegment, a, b, t);
            dtVsub(n, c, onSegment);
        }
        // The signs tell on which side of the circle the wall stands, seen on the way from p to
        // the goal. With p at x 0, the circle at 5, the goal at 10 and a wall along z = 0.5, n is
        // (0, -0.5), k1 = 2.5, k2 = -2.5 and k3 = 0, so the first side closes.
        const float k1 = Cross2D(u, n);
        const float k2 = Cross2D(w, n);
        const float k3 = Cross2D(u, w);
        if (k3 > 0.0f)
        {
            if (k1 >= 0.0f && k2 <= 0.0f)
                firstBlocked = true;
            else
                secondBlocked = true;
        }
        else
        {
            if (k1 <= 0.0f && k2 >= 0.0f)
                secondBlocked = true;
            else
                firstBlocked = true;
        }
    }
}

// Treats circles that stand too close together to pass between as one obstacle. From the current
// circle it visits those linked to it, turns the two directions outwards until they clear the
// group, and notes the sides closed by walls. The state is shared by the whole recursion.
void CCrowd::ExpandCluster(SideStepState& state, int current, int depth)
{
    const CrowdObstacleCircle& centre = m_circles[current];
    float toCurrent[3];
    dtVsub(toCurrent, centre.position, state.p);
    // Counts the circle on the side of d where its centre lies; SideStep compares the two numbers
    // after a fresh request.
    ++state.counted[Cross2D(state.d, toCurrent) < 0.0f ? 0 : 1];

    for (int j = 0; j < m_circleCount; ++j)
    {
        CrowdObstacleCircle& other = m_circles[j];
        if (other.visited)
            continue;
        // Two gaps of the agent's grown radius have to fit between the circles. With 0.4 agents
        // and the factor 0.95, centres nearer than 4 x 0.38 = 1.52 are linked.
        const float reach = centre.radius + other.radius + 2.0f * state.grow;
        if (dtVdist2DSqr(centre.position, other.position) >= dtSqr(reach))
            continue;
        // Set before going deeper, so circles that link back to each other are handled once and
        // the recursion ends.
        other.visited = 1;
        bool wallBlocked[2] = {};
        CheckWalls(other, state.p, state.goal, state.grow, wallBlocked[0], wallBlocked[1]);
        float tangents[2][3];
        bool valid = false;
        const bool outside = TangentsToCircle(state.p, other.position, other.radius + state.grow, tangents[0],
                                              tangents[1], valid);
        bool replaced = false;
        // Inside the grown circle there are no real tangents, so the circle cannot widen a
        // direction; its walls are still looked at below.
        if (outside)
        {
            for (int side = 0; side < 2; ++side)
            {
                if (!IsWiderOnSameSide(tangents[side], state.best[side], state.d))
                    continue;
                dtVcopy(state.best[side], tangents[side]);
                // A wall beside the new outermost circle closes the side. Once closed it stays
                // closed, even if a later circle turns the direction further.
                state.blocked[side] = state.blocked[side] || wallBlocked[side];
                replaced = true;
            }
        }
        if (!replaced && (wallBlocked[0] || wallBlocked[1]))
        {
            float toGoal[3];
            float toOther[3];
            dtVsub(toGoal, state.goal, centre.position);
            dtVsub(toOther, other.position, centre.position);
            // The circle changed no direction, so its walls count just on the side where it stands
            // relative to the line from the current circle to the goal.
            const float turn = Cross2D(toGoal, toOther);
            if (turn <= 0.0f && wallBlocked[0])
                state.blocked[0] = true;
            if (turn > 0.0f && wallBlocked[1])
                state.blocked[1] = true;
        }
        // Nothing further can open a side again, so the search ends here and, through the same
        // test after the call, in the callers.
        if (state.blocked[0] && state.blocked[1])
            return;
        if (depth > 0)
        {
            ExpandCluster(state, j, depth - 1);
            if (state.blocked[0] && state.blocked[1])
                return;
        }
    }
}

void CCrowd::SideStep(CrowdAgent& agent)
{
    // The fallback: the early exits below leave the agent with its desired velocity, which is also
    // the answer when both sides are closed.
    dtVcopy(agent.newVelocity, agent.desiredVelocity);
    const AvoidanceParams& set = m_avoidanceParams[agent.params.avoidanceSet];
    SideStepState state;
    state.p = agent.position;
    state.goal = agent.cornerCount > 0 ? &agent.corners[0] : agent.position;
    dtVsub(state.d, state.goal, state.p);
    state.grow = agent.params.radius * set.sideStepRadiusFactor;

    // The first circle in the way: not moving along d, not behind, crossing the segment p -> goal.
    int first = -1;
    float firstT = 0.0f;
    for (int j = 0; j < m_circleCount; ++j)
    {
        const CrowdObstacleCircle& circle = m_circles[j];
        float toCircle[3];
        dtVsub(toCircle, circle.position, state.p);
        // A circle that wants to go roughly the same way is followed and not passed. One that
        // stands still or moves exactly across gives 0 and counts as an obstacle.
        if (Dot2D(circle.desiredVelocity, state.d) > 0.0f || Dot2D(state.d, toCircle) < 0.0f)
            continue;
        float t = 0.0f;
        const float distanceSqr = dtDistancePtSegSqr2D(circle.position, state.p, state.goal, t);
        if (distanceSqr >= dtSqr(circle.radius + state.grow))
            continue;
        // The smaller t is met first on the way to the goal, so 0.3 beats 0.6; with equal values
        // the later circle in the list is taken.
        if (first < 0 || t <= firstT)
        {
            first = j;
            firstT = t;
        }
    }
    if (first < 0)
        return;

    CrowdObstacleCircle& obstacle = m_circles[first];
    obstacle.visited = 1;
    // Gives the two sides their starting values; ExpandCluster only ever closes more of them and
    // widens the directions.
    CheckWalls(obstacle, state.p, state.goal, state.grow, state.blocked[0], state.blocked[1]);
    bool valid = false;
    TangentsToCircle(state.p, obstacle.position, obstacle.radius + state.grow, state.best[0], state.best[1], valid);
    if (!valid)
        return;  // on the obstacle's centre: no side to choose, collision handling separates them
    ExpandCluster(state, first, set.sideStepSearchDepth);

    const float* chosen = nullptr;
    if (state.blocked[0] && state.blocked[1])
        return;
    // One closed side leaves the other. With both open, a fresh request takes the side with fewer
    // circles, so counts of 3 and 1 choose the second. Otherwise the direction closer to the
    // current velocity wins, which keeps the agent from changing sides between updates.
    if (state.blocked[0])
        chosen = state.best[1];
    else if (state.blocked[1])
        chosen = state.best[0];
    else if (agent.freshRequest && state.counted[0] != state.counted[1])
        chosen = state.counted[0] < state.counted[1] ? state.best[0] : state.best[1];
    else
        chosen = dtVdot(state.best[0], agent.velocity) > dtVdot(state.best[1], agent.velocity) ? state.best[0]
                                                                                                 : state.best[1];
    // The chosen direction has unit length, so the agent passes the obstacle at its full desired
    // speed.
    dtVscale(agent.newVelocity, chosen, agent.desiredSpeed);
}
