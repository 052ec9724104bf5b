#pragma once  // Src/Game/Rendering/CGameCamera.h
#include "Common/Math/FixedVector3.h"
#include "Common/Math/Ray.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace QelRenderer
{
class Camera;
class CameraPositionVisitor;
}

// The camera every frame is seen through: the renderer camera with its placing visitor, its projection kept in
// step with the back buffer, and the conversions between pixels and the world. The camera actor places it
// (SetView); the scripts keep up to four far distances aside. Owned by the game. Main thread.
class CGameCamera
{
public:
    static constexpr float NEAR_DISTANCE = 1.0f;
    static constexpr float FAR_DISTANCE = 180.0f;
    static constexpr float NARROW_FIELD_OF_VIEW = 54.0f;  // 4:3 and narrower screens
    static constexpr float WIDE_FIELD_OF_VIEW = 45.0f;
    static constexpr std::uint32_t MAX_SAVED_FAR = 4;

    struct BackBuffer
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // backBuffer: the renderer owner's current back-buffer size. Makes the renderer camera (holding a reference)
    // and its visitor, then UpdateProjection.
    explicit CGameCamera(std::function<BackBuffer()> backBuffer);
    // The visitor, then the reference on the renderer camera.
    ~CGameCamera();
    CGameCamera(const CGameCamera&) = delete;
    CGameCamera& operator=(const CGameCamera&) = delete;

    // Aspect from the back buffer; 54 degrees up to 4:3, 45 beyond, times the zoom factor; clip range 1 to 180.
    // A back buffer of no height keeps the aspect the camera has.
    void UpdateProjection();
    // The picking ray through a pixel: from the camera's position, in floats, along a unit direction.
    Math::Ray ScreenToWorldRay(float pixelX, float pixelY) const;
    // The pixel at which the world point is seen from the visitor's position; (0, 0) for a point behind the
    // camera or off the screen.
    void WorldToScreen(const Math::FixedVector3& point, float& outPixelX, float& outPixelY) const;
    // The eye and the look-at point the frames are seen from (the visitor's position, target and view).
    void SetView(const Math::FixedVector3& eye, const Math::FixedVector3& lookAt);

    // Saves the current far distance and sets the new one; false (nothing changed) with four saved already.
    bool PushFarDistance(float farDistance);
    // Back to the last saved far distance; false (nothing changed) with none saved.
    bool PopFarDistance();
    std::uint32_t NumSavedFarDistances() const { return m_savedFarCount; }

    // The first factor of the projection: the field of view is multiplied by it. Applied at the next
    // UpdateProjection.
    void SetZoomFactor(float zoom) { m_zoomFactor = zoom; }
    float GetZoomFactor() const { return m_zoomFactor; }

    // The back buffer's size as the renderer owner gives it now.
    BackBuffer GetBackBuffer() const { return ReadBackBuffer(); }
    QelRenderer::Camera* GetCamera() const { return m_camera; }
    QelRenderer::CameraPositionVisitor* GetVisitor() const { return m_visitor.get(); }

private:
    BackBuffer ReadBackBuffer() const;

    float m_near = NEAR_DISTANCE;
    std::uint32_t m_reserved = 0;
    QelRenderer::Camera* m_camera = nullptr;  // one reference
    std::unique_ptr<QelRenderer::CameraPositionVisitor> m_visitor;
    float m_zoomFactor = 1.0f;
    std::array<float, MAX_SAVED_FAR> m_savedFar{};
    std::uint32_t m_savedFarCount = 0;
    std::function<BackBuffer()> m_backBuffer;
};
