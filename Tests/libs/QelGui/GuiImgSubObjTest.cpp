// Image sub-objects: the quads of their states' images, stretched, tiled and clipped, and what they read and
// write; imagesets and texture records as the images use them.
#include "libs/QelGui/GuiImageFixture.h"

#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

using QelGui::GlyphVertex;
using QelGui::ImgInfo;
using QelGui::ImgSubObj;
using QelGui::StateImgSubObj;

namespace
{
class GuiImgSubObj : public TestSupport::GuiImageFixture
{
protected:
    // An object at (100, 50) of 200 x 80 pixels with an image sub-object whose current state "S" shows the image
    // at the location; info tunes the image information first.
    ImgSubObj* Show(const char* imageset, const char* image, std::uint32_t location,
                    const std::function<void(ImgInfo&)>& tune = {})
    {
        // Kept in a member so that a test can later change the owner's alpha or destroy it.
        m_owner = MakeAt(Root(), "owner", 100.0f, 50.0f, 200.0f, 80.0f);
        auto* part = new ImgSubObj("img", m_owner);
        // Attaching hands the part over to its owner, which is why no test deletes an attached
        // part.
        m_owner->AttachSubObj(part);
        auto* state = static_cast<StateImgSubObj*>(part->CreateState("S", nullptr));
        ImgInfo info;
        info.SetImage(imageset, image);
        // An empty std::function throws when called, hence the check. The tuning has to come
        // before SetImgInfo, because the state keeps its own copy and later changes to this local
        // would not reach it.
        if (tune)
            tune(info);
        state->SetImgInfo(location, info);
        // Makes "S" the current state; no test that uses this helper calls SetState itself.
        part->SetDefaultState("S");
        return part;
    }

    QelGui::BaseObj* m_owner = nullptr;
};

TEST_F(GuiImgSubObj, AStretchedMiddleImageCoversItsOwnerWithOneQuadHalfAPixelOff)
{
    QelGui::Imageset* set = ReadyImageset("Kit", 64, 32);
    // The rectangle is given as top, bottom, left, right. On the 64 x 32 texture, 8 and 24 become
    // v 0.25 and 0.75, while 16 and 48 become u 0.25 and 0.75.
    set->AddImage("Panel", {8.0f, 24.0f, 16.0f, 48.0f});
    ImgSubObj* part = Show("Kit", "Panel", StateImgSubObj::MIDDLE);
    Frame();
    const std::vector<GlyphVertex> v = Vertices(part->GetBatch());
    ASSERT_EQ(v.size(), 4u);
    // Corners run top-left, bottom-left, bottom-right, top-right. The positions are relative to
    // the owner: its place at (100, 50) doesn't appear, and its 200 x 80 pixels become -0.5 to
    // 199.5 and -0.5 to 79.5.
    const float expected[4][4] = {{-0.5f, -0.5f, 0.25f, 0.25f},
                                  {-0.5f, 79.5f, 0.25f, 0.75f},
                                  {199.5f, 79.5f, 0.75f, 0.75f},
                                  {199.5f, -0.5f, 0.75f, 0.25f}};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]);
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]);
        EXPECT_FLOAT_EQ(v[i].u, expected[i][2]);
        EXPECT_FLOAT_EQ(v[i].v, expected[i][3]);
        EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
        EXPECT_EQ(v[i].channel, 0.0f);
    }
    // Drawing the frame also clears the dirty mark that the setup left behind.
    EXPECT_FALSE(part->IsDirty());
}

TEST_F(GuiImgSubObj, AnImageTiledAcrossFortyPixelsEndsWithAHalfTile)
{
    QelGui::Imageset* set = ReadyImageset("Kit", 64, 64);
    set->AddImage("Tile", {0.0f, 16.0f, 32.0f, 48.0f});
    // The image is 16 pixels wide, so a surface of 40 takes two whole tiles and one of 8 pixels.
    // Vertical stretching stays on, which gives a single row.
    ImgSubObj* part = Show("Kit", "Tile", StateImgSubObj::MIDDLE, [](ImgInfo& info) {
        info.m_surfSize = {0.0f, 40.0f, 0.0f, 16.0f};
        info.m_stretchedX = false;
    });
    Frame();
    const std::vector<GlyphVertex> v = Vertices(part->GetBatch());
    // Three tiles with four vertices each; vertex 0 of a tile is its top-left and vertex 2 its
    // bottom-right.
    ASSERT_EQ(v.size(), 12u);
    const float lefts[3] = {-0.5f, 15.5f, 31.5f};
    const float rights[3] = {15.5f, 31.5f, 39.5f};
    for (int tile = 0; tile < 3; ++tile)
    {
        SCOPED_TRACE(tile);
        EXPECT_FLOAT_EQ(v[tile * 4].x, lefts[tile]);
        EXPECT_FLOAT_EQ(v[tile * 4 + 2].x, rights[tile]);
        EXPECT_FLOAT_EQ(v[tile * 4].u, 0.5f);
    }
    // Vertex 6 is the right edge of the second, whole tile. Vertex 10 ends the cut one: 8 of 16
    // pixels use half of the image's u range, 0.5 + 0.25 / 2 = 0.625, so the tile is cut and not
    // squeezed.
    EXPECT_FLOAT_EQ(v[6].u, 0.75f);
    EXPECT_FLOAT_EQ(v[10].u, 0.625f);  // halfway between 0.5 and 0.75
}

TEST_F(GuiImgSubObj, ATileOutsideItsOwnerIsDroppedOnlyWhileClippedByTheOwner)
{
    QelGui::Imageset* set = ReadyImageset("Kit", 16, 16);
    set->AddImage("Dot", {0.0f, 16.0f, 0.0f, 16.0f});
    ImgSubObj* part = Show("Kit", "Dot", StateImgSubObj::MIDDLE, [](ImgInfo& info) {
        // The owner is 200 pixels wide, so an image starting at 300 lies wholly outside it.
        info.m_surfPos = {0.0f, 300.0f, 0.0f, 0.0f};
        info.m_surfSize = {0.0f, 16.0f, 0.0f, 16.0f};
    });
    Frame();
    EXPECT_EQ(Vertices(part->GetBatch()).size(), 0u);
    // The switch must take effect on a part that has already been drawn: the next frame has to
    // rebuild its quads.
    part->SetClippedByObj(false);
    Frame();
    const std::vector<GlyphVertex> v = Vertices(part->GetBatch());
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].x, 299.5f);
}

TEST_F(GuiImgSubObj, HalfTheOwnersAlphaHalvesTheAlphaByteRoundedAndKeepsTheColour)
{
    QelGui::Imageset* set = ReadyImageset("Kit", 16, 16);
    set->AddImage("Dot", {0.0f, 16.0f, 0.0f, 16.0f});
    ImgSubObj* part = Show("Kit", "Dot", StateImgSubObj::MIDDLE, [](ImgInfo& info) { info.m_colour = 0xFF336699u; });
    m_owner->SetAlpha(0.5f);
    Frame();
    const std::vector<GlyphVertex> v = Vertices(part->GetBatch());
    ASSERT_EQ(v.size(), 4u);
    // 255 * 0.5 is 127.5, which rounds up to 128, or 0x80; cutting off the fraction would give
    // 0x7F. The lower three bytes pass through unchanged.
    EXPECT_EQ(v[0].colour, 0x80336699u);
}

// Mends: 16-bit indices reach 16,384 quads, and an image of no width would tile for ever.
TEST_F(GuiImgSubObj, TilingStopsAtWhatADrawHoldsAndAnEmptyImageDrawsNothing)
{
    QelGui::Imageset* set = ReadyImageset("Kit", 16, 16);
    // One texel tiled over 1280 x 720 would need 921,600 quads, far beyond the limit. The second
    // image has left and right both at 4, so a tiling step would never advance.
    set->AddImage("Pixel", {0.0f, 1.0f, 0.0f, 1.0f});
    set->AddImage("Empty", {0.0f, 8.0f, 4.0f, 4.0f});
    m_owner = MakeAt(Root(), "owner", 0.0f, 0.0f, 1280.0f, 720.0f);
    auto* part = new ImgSubObj("img", m_owner);
    m_owner->AttachSubObj(part);
    auto* tiled = static_cast<StateImgSubObj*>(part->CreateState("Tiled", nullptr));
    auto* empty = static_cast<StateImgSubObj*>(part->CreateState("Empty", nullptr));
    ImgInfo info;
    // One info serves both states: SetImgInfo copies it, so giving it another image afterwards
    // leaves the first state as it was.
    info.m_stretchedX = false;
    info.m_stretchedY = false;
    info.SetImage("Kit", "Pixel");
    tiled->SetImgInfo(StateImgSubObj::MIDDLE, info);
    info.SetImage("Kit", "Empty");
    empty->SetImgInfo(StateImgSubObj::MIDDLE, info);
    part->SetDefaultState("Tiled");
    testing::internal::CaptureStderr();
    Frame();
    const std::string log = testing::internal::GetCapturedStderr();
    // Four vertices per quad fill the 65,536 values of a 16-bit index after 16,384 quads.
    EXPECT_EQ(Vertices(part->GetBatch()).size(), 16384u * 4u);
    // The refusal is reported once for the whole frame, not once per tile left out.
    EXPECT_EQ(Lines(log), 1u) << log;
    // The full batch of the earlier state has to be emptied here, not merely left without
    // additions.
    part->SetState("Empty");
    Frame();
    EXPECT_EQ(Vertices(part->GetBatch()).size(), 0u);
}

// The minimap's image: corners 0 to 3 of its parameters are the shown square's top-left, top-right,
// bottom-right and bottom-left texture coordinates.
TEST_F(GuiImgSubObj, ADrawCallbacksParametersTextureTheQuadCornerByCorner)
{
    // The callback captures nothing, so it can count only in a variable of static lifetime. That
    // survives a repeated run of the test in one process, hence the reset below.
    static int calls = 0;
    calls = 0;
    QelGui::Imageset* set = ReadyImageset("MiniMap", 256, 256);
    set->AddImage("MiniMapRt", {0.0f, 255.0f, 0.0f, 255.0f});
    set->FindImage("MiniMapRt")->SetDrawCallback([](QelGui::Image& image) {
        ++calls;
        // Pairs of u and v, so corner n sits at 2n and 2n + 1. Corner 1, the top-right, is 0.3 and
        // 0.4 and turns up in vertex 3, because the quad is emitted in the other direction round.
        const float corners[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
        image.SetDrawParameters(corners);
    });
    ImgSubObj* part = Show("MiniMap", "MiniMapRt", StateImgSubObj::MIDDLE);
    Frame();
    Frame();
    // Nothing changes between the two frames, yet the callback runs in both; a batch reused as it
    // was would leave the image's parameters stale.
    EXPECT_EQ(calls, 2);
    const std::vector<GlyphVertex> v = Vertices(part->GetBatch());
    ASSERT_EQ(v.size(), 4u);
    // Emitted top-left, bottom-left, bottom-right, top-right.
    EXPECT_FLOAT_EQ(v[0].u, 0.1f);
    EXPECT_FLOAT_EQ(v[0].v, 0.2f);
    EXPECT_FLOAT_EQ(v[3].u, 0.3f);
    EXPECT_FLOAT_EQ(v[3].v, 0.4f);
    EXPECT_FLOAT_EQ(v[2].u, 0.5f);
    EXPECT_FLOAT_EQ(v[2].v, 0.6f);
    EXPECT_FLOAT_EQ(v[1].u, 0.7f);
    EXPECT_FLOAT_EQ(v[1].v, 0.8f);
}

TEST_F(GuiImgSubObj, AnImageOfADeletedImagesetLivesAndDrawsUntilItsLastUserGoes)
{
    QelGui::Imageset* set = ReadyImageset("Screen", 32, 32);
    set->AddImage("Picture", {0.0f, 32.0f, 0.0f, 32.0f});
    QelGui::Image* image = set->FindImage("Picture");
    ImgSubObj* part = Show("Screen", "Picture", StateImgSubObj::MIDDLE);
    // One reference is the imageset's and one the state's. FindImage adds none, and the local info
    // in Show gave its own back when it went out of scope.
    EXPECT_EQ(image->GetRefCount(), 2);
    const std::uint32_t textures = m_gui->GetTextureCount();
    m_gui->DeleteImageset("Screen");
    EXPECT_EQ(m_gui->FindImageset("Screen"), nullptr);
    // Deleting the imageset drops its reference and clears the image's link to it, so the image
    // never points at a deleted set.
    EXPECT_EQ(image->GetRefCount(), 1);
    EXPECT_EQ(image->GetImageset(), nullptr);
    EXPECT_EQ(m_gui->GetTextureCount(), textures);  // the image keeps its texture record
    Frame();
    EXPECT_EQ(Vertices(part->GetBatch()).size(), 4u);
    TiXmlElement saved("SubObj");
    // The flag gives the direction: true writes the part's properties into the element, false
    // reads them from it.
    part->ReadProperties(&saved, true);
    const TiXmlElement* info = saved.FirstChildElement("State")->FirstChildElement("ImgInfo");
    ASSERT_NE(info, nullptr);
    // An image is saved by the names of its set and itself; with the set gone there is none to
    // write, so the element is left out.
    EXPECT_EQ(info->FirstChildElement("Image"), nullptr);
    // The raw image pointer must not be used after this.
    m_gui->DestroyObject(m_owner);  // the last user: image and texture record go (LSan sees the rest)
    EXPECT_EQ(m_gui->GetTextureCount(), textures - 1);
}

TEST_F(GuiImgSubObj, StatesAndLinksReadFromXmlAsTheFormatSays)
{
    QelGui::Imageset* set = ReadyImageset("Kit", 16, 16);
    set->AddImage("A", {0.0f, 8.0f, 0.0f, 8.0f});
    m_owner = MakeAt(Root(), "owner", 0.0f, 0.0f, 50.0f, 50.0f);
    auto* part = new ImgSubObj("img", m_owner);
    m_owner->AttachSubObj(part);
    TiXmlDocument document;
    document.Parse(R"(<SubObj type="ImgSubObj" name="img">
        <State name="Normal"><ImgInfo loc="BORDER_TOP"><Image set="Kit" image="A"/><Color r="1" a="7"/>
            <SurfPos scale_x="0.5" offset_x="3"/><Stretched on_x="0"/></ImgInfo>
          <ImgInfo loc="misspelt"/></State>
        <State name="Normal"><ImgInfo loc="CORNER_TOP_LEFT"/></State>
        <ClippedByObj value="0"/>
        <DefaultState name="Normal"/>
        <Link obj_state="PointedState" subobj_state="Nowhere"/>
      </SubObj>)");
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    part->ReadProperties(document.RootElement(), false);
    // Two State elements share a name, and the first one wins: the repeat makes no second state
    // and its images are ignored.
    ASSERT_EQ(part->GetStateCount(), 1u);
    const auto* state = static_cast<const StateImgSubObj*>(part->GetStateAt(0));
    EXPECT_EQ(part->GetCurrentState(), state);  // the default state is taken at once
    EXPECT_FALSE(part->IsClippedByObj());
    const ImgInfo* top = state->GetImgInfo(1);
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->GetImage()->GetName(), "A");
    // Alpha is the top byte and red the next, so a 7 and r 1 replace those two, while green and
    // blue keep 0xFF from the white default.
    EXPECT_EQ(top->m_colour, 0x0701FFFFu);  // missing channels keep theirs
    EXPECT_EQ(top->m_surfPos, (QelGui::UDim2{0.5f, 3.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(top->m_stretchedX);
    EXPECT_TRUE(top->m_stretchedY);
    EXPECT_NE(state->GetImgInfo(StateImgSubObj::MIDDLE), nullptr);  // the misspelt location
    EXPECT_EQ(state->GetImgInfo(0), nullptr);  // the second "Normal" adds nothing
    ASSERT_EQ(part->GetLinkCount(), 1u);
    // A link to an unknown state is kept with a null target, so code that follows links has to
    // expect null; saving it writes an empty name.
    EXPECT_EQ(part->GetLink(0)->m_state, nullptr);

    TiXmlElement saved("SubObj");
    part->ReadProperties(&saved, true);
    const TiXmlElement* link = saved.FirstChildElement("Link");
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->Attribute("subobj_state"), "");
    auto* copy = static_cast<ImgSubObj*>(part->Clone(m_owner));
    EXPECT_STREQ(copy->GetType(), "ImgSubObj");
    EXPECT_EQ(copy->GetStateCount(), 1u);
    // Cloning shares the image instead of copying it, which shows as one more reference.
    EXPECT_EQ(top->GetImage()->GetRefCount(), 3);  // the imageset's, the state's and the copy's
    EXPECT_EQ(copy->CreateState("Other", nullptr) != nullptr, true);
    QelGui::TextSubObj text("t", m_owner);
    QelGui::StateSubObj* textState = text.CreateState("T", nullptr);
    // The second argument is a state of the text kind here, and an image part refuses it with
    // null; the null passed above is accepted.
    EXPECT_EQ(copy->CreateState("Other2", textState), nullptr);
    // The clone was never attached, so the test still owns it and has to delete it while the owner
    // exists.
    delete copy;
}

TEST_F(GuiImgSubObj, ParseLocationNamesTheNineLocationsAndMiddleOtherwise)
{
    // Ties the name table to the numbering: entry i must parse back to i, so reordering one
    // without the other fails here.
    for (std::uint32_t i = 0; i < StateImgSubObj::LOCATION_COUNT; ++i)
        EXPECT_EQ(ImgSubObj::ParseLocation(ImgSubObj::LOCATION_NAMES[i]), i);
    EXPECT_EQ(ImgSubObj::ParseLocation("middle"), StateImgSubObj::MIDDLE);
    EXPECT_EQ(ImgSubObj::ParseLocation(nullptr), StateImgSubObj::MIDDLE);
}

// Mends: a full list used to leave the record made for it unlisted and never released.
TEST_F(GuiImgSubObj, FullTextureAndImagesetListsRefuseWithOneLine)
{
    std::vector<QelGui::GuiTexture*> held;
    // Starts from the present count, since the system may already hold records, and uses a new
    // name each time so that each call makes a record instead of finding one.
    for (std::uint32_t i = m_gui->GetTextureCount(); i < QelGui::GuiSystem::TEXTURE_CAPACITY; ++i)
        held.push_back(m_gui->AcquireTexture(("t" + std::to_string(i)).c_str()));
    ASSERT_EQ(m_gui->GetTextureCount(), QelGui::GuiSystem::TEXTURE_CAPACITY);
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_gui->AcquireTexture("one too many"), nullptr);
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);
    // Reusing the texture name "t1" needs no new record, so the texture list, still full, can't be
    // what refuses an imageset.
    for (std::uint32_t i = m_gui->GetImagesetCount(); i < QelGui::GuiSystem::IMAGESET_CAPACITY; ++i)
        ASSERT_NE(m_gui->CreateImageset("t1", ("s" + std::to_string(i)).c_str(), nullptr), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_gui->CreateImageset("t1", "one too many", nullptr), nullptr);
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);
    // Gives back each acquired record once, to balance the calls that filled the list.
    for (QelGui::GuiTexture* texture : held)
        m_gui->GiveBackTexture(texture);
}

TEST_F(GuiImgSubObj, AnImagesetFullOfImagesRefusesTheNextWithOneLine)
{
    QelGui::Imageset* set = ReadyImageset("Kit", 16, 16);
    for (std::uint32_t i = 0; i < QelGui::Imageset::IMAGE_CAPACITY; ++i)
        ASSERT_TRUE(set->AddImage(("i" + std::to_string(i)).c_str(), {}));
    // The name is looked up before the capacity is checked, so adding an image that is already
    // there succeeds even in a full set.
    EXPECT_TRUE(set->AddImage("i0", {}));  // an existing name is no refusal
    testing::internal::CaptureStderr();
    EXPECT_FALSE(set->AddImage("one too many", {}));
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);
}
}
