#pragma once  // Tools/BattleRunner/BattleRunnerDraw.h
#include "BattleRunner/BattleRunner.h"
#include "Common/Math/LocalVector3.h"
#include "Config/ConfigSections.h"
#include "Rendering/RendererViews.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CActorBattle;
class CActorCamera;
class CFowInfoHolderManager;
class CGameCamera;
class CRenderer;
class CWorld;
namespace Common
{
struct Dt;
}

namespace BattleRunner
{
// What the battle runner draws its battle with when asked (--draw): a renderer owner over a host of its own (the
// shipped configuration's video settings, never a first run nor the editor, the runner's game clock) and a game
// camera placed by a camera actor as the play state places it. Made before the world is readied, so that the
// world gets its bucket and octree; gone before the world. Frames never feed the battle's fixed step. Main thread.
class CRunnerDraw final : public IRendererHost
{
public:
    CRunnerDraw();
    ~CRunnerDraw() override;
    CRunnerDraw(const CRunnerDraw&) = delete;
    CRunnerDraw& operator=(const CRunnerDraw&) = delete;

    // Chooses the device (the gl one needs a display), reads the video settings from the shipped configuration
    // file, starts the renderer owner with its passes over the world, and makes it current. Nothing for None.
    // False with a one-line reason. The working folder is the one holding "Data".
    bool Start(DrawDevice device, const std::string& configPath, CWorld& world, std::string& error);
    bool IsDrawing() const { return m_renderer != nullptr; }
    // Before Start: the frame's size, windowed, in place of the configuration's (a preset reads 0 x 0 full screen).
    void SetFrameSize(std::uint32_t width, std::uint32_t height);
    // The camera actor at the local warband's camera position, looking at its start position.
    void PlaceCamera(CActorBattle& battle);
    // The camera actor at eye, looking at target, both held inside the ground as the battle's are.
    void PlaceCamera(const Math::LocalVector3& eye, const Math::LocalVector3& target);
    // The fog of war's reveal before each fixed step, as the game actor steps it: the circles of the local units,
    // which add themselves as they come on the field. Presentation only: the fixed step reads none of it.
    void Step(const Common::Dt& dt);
    // Frames of no time until the renderer has loaded everything asked for, then the fog of war is reset as for a
    // new battle; false after maxFrames.
    bool WaitForLoading(CActorBattle& battle, std::int32_t maxFrames);
    // The same for a level drawn without a battle.
    bool WaitForLoading(std::int32_t maxFrames);
    // One frame of the battle as the game's frame does it: world, battle, camera actor, the motion actors' loading,
    // then the renderer owner's frame.
    void Frame(CActorBattle& battle, const Common::Dt& dt);
    // The same for a level drawn without a battle.
    void Frame(const Common::Dt& dt);
    // The back buffer as the last frame left it: A8R8G8B8 texels, rows from the top, GetWidth() x GetHeight().
    // False with a one-line reason.
    bool ReadShot(std::vector<std::uint32_t>& outTexels, std::string& error);
    // The same, as PNG.
    bool WriteShot(const std::string& file, std::string& error);
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }

    bool IsEditor() const override { return false; }
    std::int64_t GetGameClock() const override { return m_clockMs; }
    void RequestRestart() override {}
    QelRenderer::Camera* GetCamera() const override;
    QelRenderer::CameraPositionVisitor* GetCameraVisitor() const override;
    void UpdateProjection(float aspect) override;

private:
    class ViewSink;
    void Stop();
    void Advance(CActorBattle* battle, const Common::Dt& dt);
    bool WaitForLoadingOf(CActorBattle* battle, std::int32_t maxFrames);

    std::unique_ptr<CRenderer> m_renderer;
    std::unique_ptr<CGameCamera> m_camera;
    std::unique_ptr<ViewSink> m_sink;
    std::unique_ptr<CActorCamera> m_cameraActor;
    std::unique_ptr<CFowInfoHolderManager> m_fow;  // the battle context's while drawing
    CFowInfoHolderManager* m_previousFow = nullptr;
    CWorld* m_world = nullptr;
    std::int64_t m_clockMs = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_frameWidth = 0;
    std::uint32_t m_frameHeight = 0;
    ConfigVideo m_savedVideo;
    bool m_started = false;
    bool m_ownsKitMemory = false;
    bool m_deviceChosen = false;
    std::optional<std::string> m_previousDevice;
};
}
