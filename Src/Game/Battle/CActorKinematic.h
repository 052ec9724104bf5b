#pragma once  // Src/Game/Battle/CActorKinematic.h
#include "Battle/CActorFxManager.h"
#include "Battle/CKinematicData.h"

#include "Common/Containers/CList.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "StateMachine/CActor.h"

#include <cstdint>
#include <memory>
#include <vector>

class CActorBattle;
class CActorCamera;
class CActorUnit;
class CActorWarband;

// Plays a battle's cut scenes: takes the units out of the players' hands, runs the data's timed commands on the
// battle's fixed step, moves the camera along the camera keys, and gives the battle, the screen, the camera and
// the units back when it stops. The battle owns it; while the battle is in its cut-scene state that state steps
// and updates it. The commands run by the fixed step's clock, so a cut scene plays alike at every frame rate;
// the camera keys, which only place the camera, read that clock plus the frame time since the last step. Main
// thread only.
class CActorKinematic : public CActor
{
public:
    static constexpr std::uint32_t MAX_SPAWNED = 128;
    static constexpr std::uint32_t MAX_EFFECTS = 128;
    // The most frame time the camera keys run ahead of the fixed step: one step.
    static constexpr float MAX_PRESENTATION_AHEAD_MS = 50.0f;
    static constexpr const char* PREVIEW_CAMERA_MODEL = "3D/Skins/Camera.fbx";

    // A camera key and the key after it on its track, being followed.
    struct Segment
    {
        std::int32_t cameraTrack = 0;
        std::int32_t firstType = KinematicCommand::NONE;
        const KinematicCommand* first = nullptr;  // in the data copy, which outlives every segment
        const KinematicCommand* next = nullptr;
    };

    explicit CActorKinematic(CActorBattle& battle);
    // Releases the spawned units (each forgotten by the battle first) and deletes them.
    ~CActorKinematic() override;

    // elapsed = 0. True.
    bool Init() override;
    // The clock moves by dt, then: the machine, both warbands and the spawned units step; while running the due
    // commands run; while the start fade waits and it has lasted the fade duration, the cut scene starts running
    // (cut-scene mode, the fade back, the clock from 0). True.
    bool Step(const Common::Dt& dt) override;
    // The machine, both warbands and the spawned units on frame time, then, while running, the camera keys: every
    // key due by the presentation time, and a segment a frame has passed ends on its end key. True.
    bool Update(const Common::Dt& dt) override;

    // Plays a copy of the data (the caller keeps its own): the battle unpaused and in its cut-scene state, the
    // cut-scene screen, the camera held idle at its pose, the spawned units made, the cursor hidden.
    void Start(const CKinematicData& data);
    // Gives everything back: the camera's saved pose unless keepCamera, the units out of cut-scene mode when the
    // start fade had ended, the effects faded out, the fight state and the play screen, the end function called
    // (none for null or empty), the cursor shown; the data copy deleted (its unprocessed commands reported when
    // asked). Without a data copy nothing changes.
    void Stop(const char* endFunction, bool keepCamera);
    // [opt] The unit of the actor track; none (one debug line) without such a track.
    CActorUnit* FindUnit(std::int32_t trackKey) const;

    // A data copy is playing (from Start to Stop).
    bool HasData() const { return m_data != nullptr; }
    // [opt] The copy being played.
    const CKinematicData* GetData() const { return m_data.get(); }
    bool IsRunning() const { return m_running; }
    float GetElapsed() const { return m_elapsedMs; }
    // What the camera keys read: the clock plus the frame time since the last step, at most one step ahead.
    float GetPresentationTime() const { return m_elapsedMs + m_framesSinceStepMs; }
    std::uint32_t NumSpawnedUnits() const { return m_spawned.Count(); }
    CActorUnit* GetSpawnedUnit(std::uint32_t index) const { return m_spawned.At(index); }
    const std::vector<Segment>& GetSegments() const { return m_segments; }
    // False: the camera keys move only the preview models, never the battle camera.
    void SetUseGameCamera(bool use) { m_useGameCamera = use; }
    bool IsUsingGameCamera() const { return m_useGameCamera; }
    const Math::LocalVector3& GetSavedEye() const { return m_savedEye; }
    const Math::LocalVector3& GetSavedTarget() const { return m_savedTarget; }

    // The rotation that looks from eye at target: x the side axis, y forward, z up. Straight above or below the
    // target, where no side axis follows from the forward direction, x is (1, 0, 0).
    static Math::Quaternion LookAtRotation(const Math::LocalVector3& eye, const Math::LocalVector3& target);
    // The cheap approximation of a spherical interpolation: b at t = 1, a at t = 0, normalised. No sign flip for
    // rotations more than half a turn apart.
    static Math::Quaternion FastSlerp(const Math::Quaternion& a, const Math::Quaternion& b, float t);

private:
    void RunDueCommands();
    // False once the command stopped the cut scene.
    bool Execute(const KinematicCommand& command);
    void RunCameraKeys(float timeMs);
    void PlaceCamera(std::int32_t cameraTrack, const Math::LocalVector3& eye, const Math::LocalVector3& target);
    // Entered with leaving false, left with leaving true.
    void CutSceneMode(bool leaving);
    void TakeLocalUnit(CActorUnit& unit, bool leaving) const;
    void StepWarbands(const Common::Dt& dt, bool frame);
    void PrepareTracks();
    void DeleteSpawnedUnits();
    void StopEffects();
    void KeepEffect(CFx* effect);
    void StartRecordEffects(const char* recordName, CActorUnit* unit, const Math::LocalVector3& position);
    void CallScript(const char* name);

    CActorBattle& m_battle;
    float m_elapsedMs = 0.0f;
    float m_framesSinceStepMs = 0.0f;
    CList<CActorUnit*, MAX_SPAWNED> m_spawned;  // owned
    std::unique_ptr<CKinematicData> m_data;
    bool m_useGameCamera = true;
    std::vector<Segment> m_segments;
    CActorCamera* m_camera = nullptr;  // the game's, which outlives every battle
    std::vector<FxHandle> m_effects;
    Math::LocalVector3 m_savedEye;
    Math::LocalVector3 m_savedTarget;
    bool m_running = false;
    // Between CutSceneMode's entry and its leaving: a restart during a running scene stays in the mode through
    // its start fade, so the running flag alone cannot tell.
    bool m_inCutSceneMode = false;
    // Each missing seam is told once.
    mutable bool m_noScreenLogged = false;
    mutable bool m_noScriptsLogged = false;
    mutable bool m_noPresentationLogged = false;
    mutable bool m_noCursorLogged = false;
};
