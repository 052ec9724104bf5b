// The movable object's model, markers and overhead attachment on the null device, in an empty world's octree.
#include "Battle/BattleContext.h"
#include "Battle/CKinematicPresentation.h"
#include "Battle/CMovableObject.h"
#include "Game/Battle/WorldSceneFixture.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/BoneModifiers.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CGui3D.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
using QelRenderer::Link;

class CMovableObjectModelTest : public BattleTest::WorldSceneTest
{
protected:
    // The gui switch set by a test captures one of its local variables by reference, and the
    // battle context is global, so the switch is cleared here before it can be called with that
    // variable gone.
    void ReleaseScene() override
    {
        GetBattleContext().guiDisplay = nullptr;
        m_objects.clear();
    }

    // A placeholder-modelled object at the position, its markers allowed by mask.
    CMovableObject& Make(std::uint32_t allowed, const Math::LocalVector3& position = {1.0f, 2.0f, 3.0f})
    {
        // Each object has its own allocation, so a reference returned earlier stays valid when a
        // later Make grows the vector.
        m_objects.push_back(std::make_unique<CMovableObject>());
        CMovableObject& object = *m_objects.back();
        // EXPECT is used since the ASSERT macros return without a value and so do not compile in a
        // function that returns a reference.
        EXPECT_TRUE(object.CreateModel(position, "", false, nullptr, false));
        object.SetAllowedMarkers(allowed);
        return object;
    }

    static bool IsHidden(const CGameMotionActor* actor)
    {
        return actor->GetLink()->HasFlags(Link::FLAG_HIDDEN);
    }

    std::vector<std::unique_ptr<CMovableObject>> m_objects;
};

TEST_F(CMovableObjectModelTest, CreateModelFillsTheDescriptionFromTheSourceAndTheColours)
{
    float colours[CMovableObject::PAINT_VALUES];
    // Every slot gets a different value, so a swapped channel or row shows up in the comparison.
    for (std::size_t i = 0; i < CMovableObject::PAINT_VALUES; ++i)
        colours[i] = static_cast<float>(i) / 20.0f;
    struct Case
    {
        std::string name;
        const char* source;
        bool withAnimation;
        const float* colours;
        std::int32_t kind;
        const char* modelPath;
        const char* animationPath;
    };
    // A named source is expanded to a model and an animation path under 3D/Skins. An empty one
    // gives the debug box and leaves both paths empty, even though withAnimation is true in that
    // row too.
    const Case cases[] = {
        {"Skin", "unit_veskar_warden", true, colours, MotionActorDesc::KIND_MODEL, "3D/Skins/unit_veskar_warden.fbx",
         "3D/Skins/unit_veskar_warden.anim"},
        {"Placeholder", "", true, nullptr, MotionActorDesc::KIND_DEBUG_BOX, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMovableObject object;
        ASSERT_TRUE(object.CreateModel({4.0f, 5.0f, 6.0f}, c.source, c.withAnimation, c.colours, false));
        ASSERT_NE(object.GetModel(), nullptr);
        const MotionActorDesc& desc = object.GetModel()->GetDesc();
        EXPECT_EQ(desc.kind, c.kind);
        EXPECT_STREQ(desc.modelPath, c.modelPath);
        EXPECT_STREQ(desc.animationPath, c.animationPath);
        // The description stores the position in fixed point, while the object reports its render
        // position in local floats, so each is compared in its own form.
        EXPECT_EQ(desc.position, Math::FixedVector3::FromLocal({4.0f, 5.0f, 6.0f}));
        EXPECT_EQ(object.GetRenderPosition(), (Math::LocalVector3{4.0f, 5.0f, 6.0f}));
        EXPECT_FALSE(object.IsHiddenInFog());
        if (c.kind == MotionActorDesc::KIND_DEBUG_BOX)
        {
            EXPECT_FLOAT_EQ(desc.size, 0.25f);
        }
        else
        {
            EXPECT_EQ(desc.animated, 1);
        }
        EXPECT_EQ(desc.armyPainter, c.colours != nullptr ? 1 : 0);
        // The flat array is split into rows of three, so index 4 lands in paintColours[1][1]. The
        // loop condition tests for null first because the placeholder row passes no colours.
        for (std::size_t i = 0; c.colours != nullptr && i < CMovableObject::PAINT_VALUES; ++i)
            EXPECT_FLOAT_EQ(desc.paintColours[i / 3][i % 3], colours[i]) << i;
    }
}

TEST_F(CMovableObjectModelTest, MarkersAreMadeOnlyForAllowedBitsAndReusedWhenSwitchedOnAgain)
{
    CMovableObject& none = Make(0);
    // The first argument says which bits to change and the second gives their new values. With
    // nothing allowed, the request must not create a single actor.
    none.SetMarkers(CMovableObject::ALL_MARKERS, 0xF);
    for (std::uint32_t bit = 0; bit < CMovableObject::MARKER_COUNT; ++bit)
        EXPECT_EQ(none.GetMarkerActor(bit), nullptr);

    CMovableObject& object = Make(CMovableObject::MARKER_SELECTED | CMovableObject::MARKER_BASE);
    // Allowed are SELECTED and BASE, requested are SELECTED and TARGET, so only SELECTED passes
    // both. GetMarkerActor takes a bit's index rather than its mask: 0 is SELECTED, 2 is TARGET.
    object.SetMarkers(CMovableObject::ALL_MARKERS, CMovableObject::MARKER_SELECTED | CMovableObject::MARKER_TARGET);
    CGameMotionActor* selected = object.GetMarkerActor(0);
    ASSERT_NE(selected, nullptr);
    EXPECT_STREQ(selected->GetDesc().modelPath, "3D/FX/Gameplay/Cursor_Selected.layout");
    EXPECT_EQ(object.GetMarkerActor(2), nullptr);  // not allowed
    object.UpdateMarkers();
    EXPECT_FALSE(IsHidden(selected));

    object.SetMarkers(CMovableObject::MARKER_SELECTED, 0);
    object.UpdateMarkers();
    // Switching a marker off hides its actor and keeps it, so the pointer taken earlier still
    // holds and switching on again makes no second actor.
    EXPECT_EQ(object.GetMarkerActor(0), selected);
    EXPECT_TRUE(IsHidden(selected));
    object.SetMarkers(CMovableObject::MARKER_SELECTED, CMovableObject::MARKER_SELECTED);
    object.UpdateMarkers();
    EXPECT_EQ(object.GetMarkerActor(0), selected);
    EXPECT_FALSE(IsHidden(selected));
}

TEST_F(CMovableObjectModelTest, MarkersHideWithTheModelTheGuiSwitchAndTheShownFlag)
{
    CMovableObject& object = Make(CMovableObject::ALL_MARKERS);
    object.SetMarkers(CMovableObject::MARKER_BASE, CMovableObject::MARKER_BASE);
    CGameMotionActor* marker = object.GetMarkerActor(1);
    ASSERT_NE(marker, nullptr);
    bool guiOn = true;
    // The switch is asked again on each update, so changing guiOn takes effect at the next
    // UpdateMarkers without setting the callback anew.
    GetBattleContext().guiDisplay = [&guiOn] { return guiOn; };

    // One condition is turned off at a time and restored before the next, so each hidden result
    // has a single cause. A marker is drawn only while its model is visible, the gui is on and
    // markers are shown.
    object.GetModel()->SetVisible(false);
    object.UpdateMarkers();
    EXPECT_TRUE(IsHidden(marker));
    object.GetModel()->SetVisible(true);
    object.UpdateMarkers();
    EXPECT_FALSE(IsHidden(marker));
    guiOn = false;
    object.UpdateMarkers();
    EXPECT_TRUE(IsHidden(marker));
    guiOn = true;
    object.SetMarkersShown(false);
    object.UpdateMarkers();
    EXPECT_TRUE(IsHidden(marker));
}

TEST_F(CMovableObjectModelTest, MarkersTakeTheModelsScaleOnlyWhenItIsNotOneOrHasChanged)
{
    CMovableObject& plain = Make(CMovableObject::ALL_MARKERS);
    plain.SetMarkers(CMovableObject::MARKER_BASE, CMovableObject::MARKER_BASE);
    plain.UpdateMarkers();
    // The model's scale is 1, the same as the scale a marker starts with, so there is nothing to
    // post.
    EXPECT_EQ(plain.GetMarkerScalePosts(), 0u);

    CMovableObject& large = Make(CMovableObject::ALL_MARKERS);
    large.GetModelLink()->SetScale(1.2f);
    Frame();
    large.SetMarkers(CMovableObject::MARKER_BASE, CMovableObject::MARKER_BASE);
    EXPECT_EQ(large.GetMarkerScalePosts(), 1u);  // the new marker
    large.UpdateMarkers();
    EXPECT_EQ(large.GetMarkerScalePosts(), 2u);  // the first update finds the marker scale at 1
    // The marker scale is now recorded as 1.2 and equals the model's, so this update posts nothing
    // and the count stays at 2.
    large.UpdateMarkers();
    EXPECT_EQ(large.GetMarkerScalePosts(), 2u);
    EXPECT_FLOAT_EQ(large.GetMarkerScale(), 1.2f);
    Frame();  // the posted visitors run over the live Links
}

TEST_F(CMovableObjectModelTest, AttachmentsGoToTheOverheadPointAndMarkersToTheRenderPosition)
{
    CMovableObject& object = Make(CMovableObject::ALL_MARKERS, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(object.GetOverheadPosition(), (Math::LocalVector3{1.0f, 2.0f, 5.0f}));  // no modifier: (0, 0, 2)
    CHavokChildListModifier* modifier = NewHavokChildListModifier();
    ASSERT_NE(modifier, nullptr);
    object.SetEquipmentModifier(modifier);
    modifier->Bind(nullptr);  // root offset (0, 0, 1) until a pose places the root bone
    // The height 3 plus the root offset 1 gives 4; without a modifier the offset of 2 gave 5.
    EXPECT_EQ(object.GetOverheadPosition(), (Math::LocalVector3{1.0f, 2.0f, 4.0f}));

    object.SetMarkers(CMovableObject::MARKER_SELECTED, CMovableObject::MARKER_SELECTED);
    auto panel = std::make_unique<CGuiPanel3D>();
    panel->Init();
    // The plain pointer is taken before the move, since panel is empty afterwards and the object
    // owns the attachment.
    CGuiPanel3D* attachment = panel.get();
    object.SetOverheadAttachment(std::move(panel));
    ASSERT_NE(attachment->GetLink(), nullptr);
    // A scale other than 1 is set on purpose, so the later check proves that UpdateAttachments
    // puts it back to 1.
    attachment->GetLink()->SetScale(3.0f);
    // The teleport makes the render position jump to the new place at once. An ordinary move would
    // leave it at x = 1 here, and the marker check below expects 5.
    object.SetPosition({5.0f, 2.0f, 3.0f}, true);
    object.UpdateAttachments(object.GetRenderPosition(), object.GetOverheadPosition());
    Frame();
    EXPECT_EQ(attachment->GetLink()->GetPosition(), Math::FixedVector3::FromLocal({5.0f, 2.0f, 4.0f}));
    EXPECT_FLOAT_EQ(attachment->GetLink()->GetScale(), 1.0f);
    EXPECT_EQ(object.GetMarkerActor(0)->GetLink()->GetPosition(), Math::FixedVector3::FromLocal({5.0f, 2.0f, 3.0f}));

    object.SetAttachmentShown(true);
    // Hiding has to do two things: clear the shown flag, which was just set for this purpose, and
    // set the hidden flag on the attachment's Link.
    object.HideOverheadAttachment();
    EXPECT_FALSE(object.IsAttachmentShown());
    EXPECT_TRUE(attachment->GetLink()->HasFlags(Link::FLAG_HIDDEN));
}

TEST_F(CMovableObjectModelTest, ACameraTracksPreviewIsMadeOnceMovedAndDeleted)
{
    CKinematicPresentation presentation;
    // The quaternion has unit length, 0.36 + 0.64 = 1, so it is a valid rotation about z.
    const Math::Quaternion turned{0.0f, 0.0f, 0.6f, 0.8f};
    presentation.PlacePreviewCamera(2, {1.0f, 0.0f, 5.0f}, turned, {4.0f, 0.0f, 0.0f});
    CGameMotionActor* camera = presentation.GetPreviewCamera(2);
    CGameMotionActor* target = presentation.GetPreviewTarget(2);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(camera->GetDesc().modelPath, "3D/Skins/Camera.fbx");
    EXPECT_EQ(target->GetDesc().kind, MotionActorDesc::KIND_BOUNDS_BOX);
    EXPECT_FLOAT_EQ(target->GetDesc().size, 0.1f);

    // The same key again moves the existing pair. NumPreviews stays at 1 because it counts tracks,
    // each with a camera and a target, not single models.
    presentation.PlacePreviewCamera(2, {2.0f, 0.0f, 5.0f}, turned, {6.0f, 0.0f, 0.0f});
    EXPECT_EQ(presentation.NumPreviews(), 1u);
    EXPECT_EQ(presentation.GetPreviewCamera(2), camera);
    Frame();
    EXPECT_EQ(camera->GetLink()->GetPosition(), Math::FixedVector3::FromLocal({2.0f, 0.0f, 5.0f}));
    EXPECT_EQ(target->GetLink()->GetPosition(), Math::FixedVector3::FromLocal({6.0f, 0.0f, 0.0f}));

    presentation.PlacePreviewCamera(3, {0.0f, 0.0f, 5.0f}, turned, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(presentation.NumPreviews(), 2u);
    // The camera and target pointers taken above must not be used after this call.
    presentation.DeletePreviewModels();  // LSan sees none left
    EXPECT_EQ(presentation.NumPreviews(), 0u);
    EXPECT_EQ(presentation.GetPreviewCamera(2), nullptr);
}
}
