#pragma once  // Src/Game/World/CCrowd.h
#include "World/CrowdProximityGrid.h"

#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/DetourObstacleAvoidance.h>
#include <recastnavigation/DetourPathCorridor.h>
#include <recastnavigation/DetourPathQueue.h>

#include <cstdint>
#include <memory>
#include <vector>

class dtNavMesh;

// Every position handed to the crowd or read from it is in mesh axes (y up): a game point (x, y, z) is the mesh
// point (-x, z, y). "2D" means x and z only.

// What an agent is given when it is added; copied whole into the agent.
struct CrowdAgentParams
{
    float radius = 0.0f;
    float height = 0.0f;
    float maxAcceleration = 0.0f;
    float maxSpeed = 0.0f;
    float collisionQueryRange = 0.0f;
    float pathOptimizationRange = 0.0f;
    float separationWeight = 0.0f;
    std::uint8_t updateFlags = 0;
    std::uint8_t avoidanceSet = 0;  // [Limit: < CCrowd::AVOIDANCE_SETS]
    std::uint32_t userData = 0;
};

// Update flags of an agent.
enum ECrowdUpdateFlags : std::uint8_t
{
    CROWD_ANTICIPATE_TURNS = 0x01,
    CROWD_OBSTACLE_AVOIDANCE = 0x02,
    CROWD_SEPARATION = 0x04,
    CROWD_OPTIMIZE_VISIBILITY = 0x08,
    CROWD_OPTIMIZE_TOPOLOGY = 0x10,
    CROWD_SIDE_STEP = 0x20,  // side-step avoidance in place of the sampled one
};

// Agent states.
enum ECrowdAgentState : std::uint8_t
{
    CROWD_AGENT_INVALID = 0,  // not on the mesh
    CROWD_AGENT_WALKING = 1,
    CROWD_AGENT_OFFMESH = 2,
    CROWD_AGENT_STOPPED = 3,  // the crowd leaves it alone
};

// Detour's sampling parameters plus the side-step's own two.
struct AvoidanceParams
{
    dtObstacleAvoidanceParams sampling{};
    float sideStepRadiusFactor = 0.0f;
    std::uint8_t sideStepSearchDepth = 0;
};

struct CrowdNeighbour
{
    int index = 0;
    float distanceSqr = 0.0f;  // squared 2D distance
};

struct CrowdWallSegment
{
    float ends[6] = {};     // start, end
    float distanceSqr = 0.0f;
    std::uint8_t side = 0;  // 1 when the owning polygon's centre lies left of start -> end
};

// The walls near an agent: the nearest 16 wall segments within its collision query range, with the side of each
// that the owning polygon lies on, gathered over at most 16 polygons around it. Detour's own keeps 8 segments
// and no side.
class CrowdBoundary
{
public:
    static constexpr int MAX_SEGMENTS = 16;
    static constexpr int MAX_POLYGONS = 16;

    void Reset();
    // Rebuilds around the position from the polygon; reference 0 resets.
    void Update(dtPolyRef reference, const float* position, float range, const dtNavMeshQuery& query,
                const dtQueryFilter& filter);
    // False without polygons or when one no longer exists or passes the filter.
    bool IsValid(const dtNavMeshQuery& query, const dtQueryFilter& filter) const;

    const float* GetCentre() const { return m_centre; }
    int GetSegmentCount() const { return m_segmentCount; }
    const CrowdWallSegment& GetSegment(int i) const { return m_segments[i]; }
    int GetPolygonCount() const { return m_polygonCount; }

private:
    void AddSegment(float distanceSqr, const float* ends, std::uint8_t side);

    float m_centre[3] = {};
    CrowdWallSegment m_segments[MAX_SEGMENTS];
    int m_segmentCount = 0;
    dtPolyRef m_polygons[MAX_POLYGONS] = {};
    int m_polygonCount = 0;
};

struct CrowdAgent
{
    static constexpr int MAX_NEIGHBOURS = 7;
    static constexpr int MAX_CORNERS = 4;

    std::uint8_t active = 0;
    std::uint8_t state = CROWD_AGENT_INVALID;
    dtPathCorridor corridor;
    CrowdBoundary boundary;
    float topologyTimer = 0.0f;  // seconds
    CrowdNeighbour neighbours[MAX_NEIGHBOURS];
    int neighbourCount = 0;
    int ignoredAgent = -1;  // not avoided; -1 for none
    float desiredSpeed = 0.0f;
    float position[3] = {};
    float displacement[3] = {};
    float desiredVelocity[3] = {};
    float newVelocity[3] = {};
    float velocity[3] = {};
    CrowdAgentParams params;
    float corners[MAX_CORNERS * 3] = {};
    std::uint8_t cornerFlags[MAX_CORNERS] = {};
    dtPolyRef cornerPolygons[MAX_CORNERS] = {};
    int cornerCount = 0;
    std::uint8_t freshRequest = 0;  // set by a new target, cleared by the next side-step
};

// A move request states.
enum ECrowdRequestState : std::uint8_t
{
    CROWD_REQUEST_FAILED = 1,
    CROWD_REQUEST_VALID = 2,
    CROWD_REQUEST_REQUESTING = 3,
    CROWD_REQUEST_WAITING = 4,
    CROWD_REQUEST_ADJUST = 5,
};

struct CrowdMoveRequest
{
    static constexpr int MAX_ADJUSTED_PATH = 32;

    std::uint8_t state = 0;
    int agent = 0;
    dtPolyRef reference = 0;
    float position[3] = {};
    dtPathQueueRef queueReference = DT_PATHQ_INVALID;
    dtPolyRef adjustedReference = 0;
    float adjustedPosition[3] = {};
    dtPolyRef adjustedPath[MAX_ADJUSTED_PATH] = {};
    int adjustedPathCount = 0;
    std::uint8_t extend = 0;  // 1: extend the corridor from its end instead of replacing it
};

// The side-step's view of an obstacle circle and segment, kept beside Detour's query.
struct CrowdObstacleCircle
{
    float position[3] = {};
    float velocity[3] = {};
    float desiredVelocity[3] = {};
    float radius = 0.0f;
    std::uint8_t visited = 0;
};

struct CrowdObstacleSegment
{
    float start[3] = {};
    float end[3] = {};
    std::uint8_t side = 0;
};

// The battle's crowd: up to 512 agents kept in path corridors on the level's navigation mesh, steered along
// their corners, kept apart from each other and the walls, and moved once per fixed step. Everything is
// allocated by Init; Update allocates nothing. Main thread only, inside the fixed step.
class CCrowd
{
public:
    static constexpr int MAX_AGENTS = 512;
    static constexpr int MAX_PATH = 256;
    static constexpr int AVOIDANCE_SETS = 8;
    static constexpr int MAX_OBSTACLE_CIRCLES = 7;
    static constexpr int MAX_OBSTACLE_SEGMENTS = 16;
    static constexpr int GRID_ITEMS = 2048;
    static constexpr int QUERY_NODES = 512;
    static constexpr int PATH_QUEUE_NODES = 4096;
    static constexpr int PATH_QUEUE_ITERATIONS = 100;  // per update

    CCrowd();
    ~CCrowd();
    CCrowd(const CCrowd&) = delete;
    CCrowd& operator=(const CCrowd&) = delete;

    // Purges, then allocates everything for the mesh. False (one log line) without a mesh or when an
    // allocation or Detour's set-up fails; the crowd then has no query and refuses agents.
    bool Init(float maxAgentRadius, dtNavMesh* mesh);
    void Purge();

    // Index of the new agent, placed at the mesh point nearest to the position (state walking, or invalid
    // without one); -1 when all 512 are in use or the crowd has no query.
    int AddAgent(const float* position, const CrowdAgentParams& params);
    // Moves an existing agent to the mesh point nearest to the position, resetting its corridor, walls,
    // velocities and neighbours; its state stays unless no polygon is found (then invalid).
    void ResetAgent(const float* position, int index);
    // Stopped (3) also clears the velocities. Indices outside 0..511 are ignored.
    void SetAgentState(int index, std::uint8_t state);
    // Replaces the agent's pending request or takes a free slot; false for a bad index, reference 0 or a full
    // request table.
    bool RequestMoveTarget(int index, dtPolyRef reference, const float* position);
    // As RequestMoveTarget, but extends the current corridor and leaves the fresh-request byte.
    bool RequestMoveTargetReplan(int index, dtPolyRef reference, const float* position);
    // Moves the target of the agent's request (a new request adjusts the current corridor's target).
    bool AdjustMoveTarget(int index, dtPolyRef reference, const float* position);
    // The agent's pending request or null.
    const CrowdMoveRequest* FindMoveRequest(int index) const;
    // Writes the active agents' indices in index order, at most capacity; returns their count.
    int GetActiveAgents(int* indices, int capacity) const;
    // The smaller of range and the 2D distance to the agent's last corner when that corner ends its path;
    // otherwise (for a bad index, or while a move request of the agent is pending) range.
    float GetDistanceToGoal(int index, float range) const;

    // The polygon nearest to the position within the crowd's search extents that passes its filter, and the
    // nearest point on it; reference 0 (nearest = position) when none or before Init.
    dtPolyRef FindNearestPolygon(const float* position, float* nearest) const;

    // One step of dt seconds.
    void Update(float dt);

    int GetAgentCount() const { return m_maxAgents; }
    // Null for a bad index or before Init.
    CrowdAgent* GetAgent(int index);
    const CrowdAgent* GetAgent(int index) const;
    const dtNavMeshQuery* GetQuery() const { return m_query; }
    const float* GetQueryExtents() const { return m_extents; }
    const dtQueryFilter& GetFilter() const { return m_filter; }
    dtQueryFilter& GetEditableFilter() { return m_filter; }
    bool IsAvoidanceOff() const { return m_avoidanceOff != 0; }
    // Turns avoidance and collision handling off for the whole crowd (cut scenes).
    void SetAvoidanceOff(bool off) { m_avoidanceOff = off ? 1 : 0; }
    const AvoidanceParams& GetAvoidanceParams(int set) const { return m_avoidanceParams[set]; }
    // What Init gives all the sets.
    static AvoidanceParams DefaultAvoidanceParams();
    int GetVelocitySampleCount() const { return m_velocitySampleCount; }

private:
    struct OffMeshAnimation
    {
        std::uint8_t active = 0;
        float jumpStart[3] = {};
        float start[3] = {};
        float end[3] = {};
        dtPolyRef polygon = 0;
        float elapsed = 0.0f;
        float duration = 0.0f;
    };

    bool IsValidIndex(int index) const { return index >= 0 && index < m_maxAgents && m_agents != nullptr; }
    CrowdMoveRequest* FindRequest(int index);
    float DistanceToCorridorEnd(int index, float range) const;
    CrowdMoveRequest* FindOrTakeRequest(int index);
    bool SetRequest(int index, dtPolyRef reference, const float* position, bool extend);

    void CheckPathValidity();
    void UpdateMoveRequests();
    void OptimizeTopology(float dt);
    void FindNeighbours(CrowdAgent& agent, int self);
    void Steer(CrowdAgent& agent);
    void PlanVelocity(CrowdAgent& agent);
    void HandleCollisions();
    void UpdateOffMeshAnimations(float dt);

    // Side-step avoidance over the obstacle records; writes the agent's new velocity.
    void SideStep(CrowdAgent& agent);
    void CheckWalls(const CrowdObstacleCircle& circle, const float* p, const float* goal, float grow,
                    bool& firstBlocked, bool& secondBlocked) const;
    struct SideStepState;
    void ExpandCluster(SideStepState& state, int current, int depth);

    int m_maxAgents = 0;
    std::unique_ptr<CrowdAgent[]> m_agents;
    std::vector<int> m_activeAgents;
    int m_activeCount = 0;
    std::vector<OffMeshAnimation> m_animations;
    std::unique_ptr<dtPathQueue> m_pathQueue;
    std::uint8_t m_avoidanceOff = 0;
    AvoidanceParams m_avoidanceParams[AVOIDANCE_SETS];
    dtObstacleAvoidanceQuery* m_obstacleQuery = nullptr;
    CrowdProximityGrid m_grid;
    std::vector<dtPolyRef> m_pathResult;
    float m_extents[3] = {};
    int m_velocitySampleCount = 0;
    dtQueryFilter m_filter;
    float m_maxAgentRadius = 0.0f;
    std::vector<CrowdMoveRequest> m_requests;
    int m_requestCount = 0;
    dtNavMeshQuery* m_query = nullptr;

    CrowdObstacleCircle m_circles[MAX_OBSTACLE_CIRCLES];
    int m_circleCount = 0;
    CrowdObstacleSegment m_segments[MAX_OBSTACLE_SEGMENTS];
    int m_segmentCount = 0;
};
