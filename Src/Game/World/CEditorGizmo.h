#pragma once  // Src/Game/World/CEditorGizmo.h
#include <cstdint>

class CGameMotionActor;

// The editor's 3D manipulator: the translate gizmo "Gizmo" shown at the world's origin and the rotate gizmo
// "Gizmo_rotate", hidden. Made by the world in editor mode only, which owns it; without a renderer it holds no
// models. Main thread.
class CEditorGizmo
{
public:
    static constexpr const char* TRANSLATE_PATH = "3D/Skins/GUI/Gizmo.fbx";
    static constexpr const char* ROTATE_PATH = "3D/Skins/GUI/Gizmo_rotate.fbx";

    CEditorGizmo();
    // FreeEditorGizmos.
    ~CEditorGizmo();
    CEditorGizmo(const CEditorGizmo&) = delete;
    CEditorGizmo& operator=(const CEditorGizmo&) = delete;

    // Deletes both models; safe twice.
    void FreeEditorGizmos();

    CGameMotionActor* GetTranslateGizmo() const { return m_translate; }
    CGameMotionActor* GetRotateGizmo() const { return m_rotate; }
    std::uint8_t GetMode() const { return m_mode; }

private:
    CGameMotionActor* m_translate = nullptr;
    CGameMotionActor* m_rotate = nullptr;
    std::uint8_t m_mode = 1;
};

// [opt] A static model of the path under that name at the origin; null without a render scene.
CGameMotionActor* CreateStaticModel(const char* name, const char* path);
