/*
 * Builds the editor's two manipulator models through one shared helper and keeps them until they
 * are freed. Each is loaded without animation and put at the origin, and the rotate one is then
 * hidden. Either pointer may be null afterwards, so users check before touching them.
 */
#include "World/CEditorGizmo.h"

#include "Common/Math/FixedVector3.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/MotionActorDesc.h"

#include <cstdio>

CGameMotionActor* CreateStaticModel(const char* name, const char* path)
{
    if (!CGameMotionActor::HasRenderScene())
        return nullptr;
    MotionActorDesc desc;
    desc.kind = MotionActorDesc::KIND_MODEL;
    desc.animated = 0;
    std::snprintf(desc.name, sizeof(desc.name), "%s", name);
    std::snprintf(desc.modelPath, sizeof(desc.modelPath), "%s", path);
    CGameMotionActor* actor = CGameMotionActor::Create(desc);
    if (actor != nullptr && actor->GetLink() != nullptr)
        actor->GetLink()->SetPosition(Math::FixedVector3{});
    return actor;
}

CEditorGizmo::CEditorGizmo()
{
    m_translate = CreateStaticModel("Gizmo", TRANSLATE_PATH);
    m_rotate = CreateStaticModel("Gizmo_rotate", ROTATE_PATH);
    if (m_rotate != nullptr)
        m_rotate->SetVisible(false);
    m_mode = 1;
}

CEditorGizmo::~CEditorGizmo()
{
    FreeEditorGizmos();
}

void CEditorGizmo::FreeEditorGizmos()
{
    CGameMotionActor::Delete(m_translate);
    CGameMotionActor::Delete(m_rotate);
    // Cleared so that the destructor, which calls this again after an explicit call, does not
    // delete the same actors twice.
    m_translate = nullptr;
    m_rotate = nullptr;
}
