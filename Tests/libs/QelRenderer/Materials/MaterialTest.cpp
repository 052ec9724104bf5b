// Tests/libs/QelRenderer/Materials/MaterialTest.cpp
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/MaterialLibrary.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "libs/QelRenderer/Scene/SceneTestSupport.h"

namespace
{
using QelRenderer::InputElementDesc;
using QelRenderer::Material;
using QelRenderer::ParameterWriteRecord;
using QelRenderer::Property;
using SceneTest::FLOAT4;
using SceneTest::MakeLayout;

// A material that the test holds one reference on.
struct MaterialRef
{
    Material* material = QelRenderer::NewMaterial();
    // A new material starts with a count of zero, so this reference brings it to one. Tests that
    // compare counts include it.
    MaterialRef() { material->AddRef(); }
    // Hand this type on by reference: a plain copy would release a reference that it never added.
    ~MaterialRef() { material->Release(); }
    Material* operator->() const { return material; }
};

TEST(Material, AddParameterOnAnEmptyMaterialGivesOneElementAndAZeroBlock)
{
    MaterialRef material;
    // There is no layout until the first parameter is added.
    EXPECT_EQ(material->GetBlock().GetLayout(), nullptr);
    ASSERT_TRUE(material->AddParameter(InputElementDesc::Make("COLOR", FLOAT4)));
    ASSERT_NE(material->GetBlock().GetLayout(), nullptr);
    EXPECT_EQ(material->GetBlock().GetLayout()->GetElementCount(), 1u);
    ASSERT_EQ(material->GetBlock().GetSize(), 16u);
    const std::vector<std::uint8_t> zero(16, 0);
    EXPECT_EQ(std::memcmp(material->GetBlock().GetData(), zero.data(), 16), 0);
    const float colour[4] = {1, 2, 3, 4};
    material->SetParameter("COLOR", colour, 1, 0);
    // Adding a parameter rebuilds the block from 16 to 32 bytes. COLOR must keep its values and
    // the new part must start at zero.
    ASSERT_TRUE(material->AddParameter(InputElementDesc::Make("TIME", FLOAT4)));
    EXPECT_EQ(material->GetBlock().GetSize(), 32u);
    float read[8] = {};
    EXPECT_EQ(material->GetParameter("COLOR", read, 1, 0), 16u) << "old values stay at the front";
    EXPECT_EQ(read[3], 4.0f);
    EXPECT_EQ(material->GetParameter("TIME", read + 4, 1, 0), 16u);
    EXPECT_EQ(read[4], 0.0f);
}

TEST(Material, SetParameterMarksChangedStaysWithinTheParameterAndTheBlocksOwnSetDoesNot)
{
    // BONES takes bytes 0 to 31 as two items of 16, and AFTER takes bytes 32 to 47.
    MaterialRef material;
    const InputElementDesc declaration[] = {InputElementDesc::Make("BONES", FLOAT4, 2),
                                            InputElementDesc::Make("AFTER", FLOAT4)};
    ASSERT_TRUE(material->DeclareParameters(declaration, 2));
    const float values[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    const std::int32_t before = material->GetChangeCounter();
    material->SetParameter("BONES", values, 3, 1);  // items 1, 2 and 3 asked: only item 1 exists
    // One call counts as one change, however many items it writes.
    EXPECT_EQ(material->GetChangeCounter(), before + 1);
    float read[12] = {};
    // Five items are asked for and two exist, so 32 bytes come back. Item 0 was never set, and
    // item 1 holds the first item of the source.
    EXPECT_EQ(material->GetParameter("BONES", read, 5, 0), 32u);
    EXPECT_EQ(read[0], 0.0f);
    EXPECT_EQ(read[4], 1.0f);
    EXPECT_EQ(material->GetParameter("AFTER", read, 1, 0), 16u);
    EXPECT_EQ(read[0], 0.0f) << "the next parameter is untouched";
    // Writing through the block goes around the material, so its change counter stays where it
    // was. Code that relies on the counter does not notice such a write.
    EXPECT_EQ(material->GetBlock().SetParameter("AFTER", values + 8, 1, 0), 16u);
    EXPECT_EQ(material->GetChangeCounter(), before + 1);
    // An unknown name writes nothing and reports 0 bytes.
    EXPECT_EQ(material->GetBlock().SetParameter("MISSING", values, 1, 0), 0u);
    EXPECT_EQ(material->GetBlock().SetParameter("BONES", values, 1, 2), 0u) << "first index past the array";
    std::uint32_t size = 0;
    // Returns the byte offset and stores the size: AFTER follows two items of 16 bytes, so it
    // begins at 32.
    EXPECT_EQ(material->FindParameter("AFTER", &size), 32u);
    EXPECT_EQ(size, 16u);
    MaterialRef empty;
    empty->SetParameter("BONES", values, 1, 0);
    // A set that finds no layout is not counted as a change either.
    EXPECT_EQ(empty->GetChangeCounter(), 0) << "nothing without a layout";
}

TEST(Material, TheUploadCopiesEachParameterIntoTheSlotOfItsName)
{
    MaterialRef material;
    const InputElementDesc declaration[] = {InputElementDesc::Make("COLOR", FLOAT4),
                                            InputElementDesc::Make("WIDE", FLOAT4, 2),
                                            InputElementDesc::Make("ABSENT", FLOAT4)};
    ASSERT_TRUE(material->DeclareParameters(declaration, 3));
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float wide[8] = {9, 9, 9, 9, 8, 8, 8, 8};
    material->SetParameter("COLOR", colour, 1, 0);
    material->SetParameter("WIDE", wide, 2, 0);
    // The destination has COLOR after a float4 of its own, and a WIDE of one item: smaller than the material's.
    auto target = MakeLayout({InputElementDesc::Make("TIME", FLOAT4), InputElementDesc::Make("COLOR", FLOAT4),
                              InputElementDesc::Make("WIDE", FLOAT4)});
    // Three slots of four floats: TIME in 0 to 3, COLOR in 4 to 7, WIDE in 8 to 11. The value -1
    // marks what the upload did not touch.
    float block[12];
    std::fill(std::begin(block), std::end(block), -1.0f);
    Property property;
    property.AttachModifier(material.material);
    ParameterWriteRecord record;
    record.targets[0] = {target.get(), reinterpret_cast<std::uint8_t*>(block)};
    // This update both builds the command list for the target layout and copies the values, so the
    // list can be looked up afterwards.
    property.UpdateParameterBuffers(record, false, false);
    // TIME exists only in the destination, so nothing is copied over it.
    EXPECT_EQ(block[0], -1.0f);
    EXPECT_EQ(block[4], 0.25f);
    EXPECT_EQ(block[7], 1.0f);
    EXPECT_EQ(block[8], -1.0f) << "a destination smaller than the material's parameter gets no command";
    // The lookup is keyed by the destination layout and has to use the same layout object as the
    // record.
    auto* commands = static_cast<QelRenderer::BufferCommandArrayT<Material>*>(
        material->FindNestedWriter(target.get()));
    ASSERT_NE(commands, nullptr);
    // Of three parameters only COLOR gets a command: WIDE needs 32 bytes where the slot has 16,
    // and ABSENT has no slot.
    EXPECT_EQ(commands->GetList().Count(), 1);
    // The high half of the word is the source offset and the low half is the size in bytes.
    EXPECT_EQ(commands->GetList()[0].userWord, 0u << 16 | 16u) << "packed source: offset 0, 16 bytes";
    // The modifier is detached while both the property and the test's reference are still alive.
    property.DetachModifier(material.material);
}

TEST(Material, AnAbstractMaterialOnlyDeclares)
{
    QelRenderer::AbstractMaterial* abstract = QelRenderer::AbstractMaterial::Create();
    abstract->AddRef();
    const InputElementDesc declaration[] = {InputElementDesc::Make("WORLD", 20002),
                                            InputElementDesc::Make("PROJECTION", 20002)};
    abstract->AddParameters(declaration, 2);
    QelRenderer::ParameterDeclarationList list;
    abstract->DeclareParameters(list);
    // The declarations come out in the order in which they were added.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[1].name, "PROJECTION");
    // With no target and no commands there is nothing to write, and the call still reports
    // success.
    EXPECT_TRUE(abstract->WriteParameters(nullptr, {}, 0, 0));
    abstract->Release();
}

TEST(MaterialVisitor, ADurationOfZeroSetsTheTargetAtOnce)
{
    MaterialRef material;
    material->AddParameter(InputElementDesc::Make("COLOR", FLOAT4));
    const float target[4] = {1, 2, 3, 4};
    // With a duration of zero no UpdateDelay is needed: the first Accept already writes the
    // target.
    QelRenderer::MaterialVisitor visitor("COLOR", target, 4, 1, 0, 0.0f, false);
    EXPECT_TRUE(material->Accept(visitor));
    float read[4] = {};
    material->GetParameter("COLOR", read, 1, 0);
    EXPECT_EQ(read[2], 3.0f);
}

TEST(MaterialVisitor, BlendsFromTheStartWithASmoothStepOverItsDuration)
{
    MaterialRef material;
    material->AddParameter(InputElementDesc::Make("COLOR", FLOAT4));
    const float start[4] = {2, 2, 2, 2};
    material->SetParameter("COLOR", start, 1, 0);
    const float target[4] = {4, 6, 8, 10};
    QelRenderer::MaterialVisitor visitor("COLOR", target, 4, 1, 0, 2.0f, false);
    EXPECT_EQ(visitor.GetDelay(), 2.0f);
    EXPECT_TRUE(material->Accept(visitor));  // captures the start
    float read[4] = {};
    material->GetParameter("COLOR", read, 1, 0);
    // The first visit only records where the blend begins, so the value is still 2.
    EXPECT_EQ(read[1], 2.0f);
    // Time advances in the visitor alone. The material changes only when it accepts the visitor
    // again.
    visitor.UpdateDelay(1.0f);
    // Half the duration gives t = 0.5, and the smooth step 3t² - 2t³ is 0.75 - 0.25 = 0.5. This
    // point alone does not tell it from a linear blend.
    EXPECT_FLOAT_EQ(visitor.GetFactor(), 0.5f);
    EXPECT_EQ(visitor.GetDelay(), 1.0f);
    material->Accept(visitor);
    material->GetParameter("COLOR", read, 1, 0);
    // From 2 to 6 at a factor of 0.5: 2 + 4 * 0.5 = 4.
    EXPECT_FLOAT_EQ(read[1], 4.0f);
    visitor.UpdateDelay(1.0f);
    // At the end of the duration the factor is 1 and no delay is left, so the material ends on the
    // target values.
    EXPECT_FLOAT_EQ(visitor.GetFactor(), 1.0f);
    EXPECT_EQ(visitor.GetDelay(), 0.0f);
    material->Accept(visitor);
    material->GetParameter("COLOR", read, 1, 0);
    EXPECT_FLOAT_EQ(read[3], 10.0f);
}

TEST(MaterialVisitor, ANormalisedBlendOfTwoAxesIsAUnitDiagonal)
{
    MaterialRef material;
    material->AddParameter(InputElementDesc::Make("SUNDIR", 10115));
    const float start[3] = {1, 0, 0};
    material->SetParameter("SUNDIR", start, 1, 0);
    const float target[3] = {0, 1, 0};
    QelRenderer::MaterialVisitor visitor("SUNDIR", target, 3, 1, 0, 2.0f, true);
    // Has to come before UpdateDelay, so that the blend starts from (1, 0, 0).
    material->Accept(visitor);
    visitor.UpdateDelay(1.0f);
    material->Accept(visitor);
    float read[3] = {};
    material->GetParameter("SUNDIR", read, 1, 0);
    // Halfway the plain blend is (0.5, 0.5, 0) with a length of about 0.7071. Dividing by the
    // length gives about 0.7071 on both axes, within the tolerance of the expected 0.7069.
    EXPECT_NEAR(read[0], 0.7069f, 0.001f);
    EXPECT_NEAR(read[1], 0.7069f, 0.001f);
    EXPECT_EQ(read[2], 0.0f);
}

// A texture of the given size whose buffer the test owns.
struct TestTexture
{
    QelRenderer::Texture texture;
    // The size is stored on the buffer, not in the description, and the holder's size parameter
    // must report it. The buffer's one reference is taken here and given back by the destructor.
    TestTexture(std::uint32_t width, std::uint32_t height, const char* name)
    {
        texture.m_buffer = QelRenderer::AllocBufferReference(QelRenderer::BufferReference::USAGE_TEXTURE, nullptr, 0);
        texture.m_buffer->AddRef();
        texture.m_buffer->m_width = width;
        texture.m_buffer->m_height = height;
        texture.m_desc.SetName(name);
    }
    ~TestTexture() { texture.m_buffer->Release(); }
};

TEST(TextureHolder, WithItsSizeFlagItDeclaresAndWritesTheTexturesSize)
{
    TestTexture diffuse(256, 128, "DIFFUSE");
    QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
    holder->AddRef();
    EXPECT_FALSE(holder->AreTexturesReady()) << "no texture";
    holder->SetTexture(&diffuse.texture, true, 0);
    EXPECT_EQ(holder->GetChangeCounter(), 1);
    EXPECT_EQ(holder->GetTextureCount(), 1);
    EXPECT_EQ(holder->GetTexture(0), &diffuse.texture);
    // The key is the low 32 bits of the texture's address, so it changes with the texture the
    // holder points to.
    EXPECT_EQ(holder->GetParameterKey(), std::uint32_t(reinterpret_cast<std::uintptr_t>(&diffuse.texture)));
    // Holding a texture is not enough: its buffer has to be marked ready as well.
    EXPECT_FALSE(holder->AreTexturesReady());
    diffuse.texture.m_buffer->MarkReady();
    EXPECT_TRUE(holder->AreTexturesReady());
    QelRenderer::ParameterDeclarationList list;
    holder->DeclareParameters(list);
    ASSERT_EQ(list.size(), 1u);
    // The parameter's name is the texture's name with "SIZE" added, so it depends on which texture
    // is held.
    EXPECT_STREQ(list[0].name, "DIFFUSESIZE");
    auto layout = MakeLayout(list);
    float block[4] = {};
    Property property;
    property.AttachModifier(holder);
    ParameterWriteRecord record;
    // This record fills the second target, where the material's upload test uses the first.
    record.targets[1] = {layout.get(), reinterpret_cast<std::uint8_t*>(block)};
    property.UpdateParameterBuffers(record, false, false);
    EXPECT_EQ(block[0], 256.0f);
    EXPECT_EQ(block[1], 128.0f);
    // The last two components are the reciprocals of the size: 1/256 = 0.00390625 and 1/128 =
    // 0.0078125.
    EXPECT_EQ(block[2], 0.00390625f);
    EXPECT_EQ(block[3], 0.0078125f);
    // The same texture without the flag must leave nothing declared.
    holder->SetTexture(&diffuse.texture, false, 0);
    list.clear();
    holder->DeclareParameters(list);
    EXPECT_TRUE(list.empty());
    property.DetachModifier(holder);
    holder->Release();
}

TEST(TextureHolder, TheVisitorSetsItsTextureClearsTheOptionsAndMarksTheHolderChanged)
{
    TestTexture first(4, 4, "DIFFUSE");
    TestTexture second(8, 8, "DIFFUSE");
    QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
    holder->AddRef();
    // Starts with the flag set and option 3, so that the visitor has something to clear.
    holder->SetTexture(&first.texture, true, 3);
    QelRenderer::TextureHolderVisitor visitor(&second.texture);
    EXPECT_TRUE(holder->Accept(visitor));
    EXPECT_EQ(holder->GetHeldTexture(), &second.texture);
    EXPECT_FALSE(holder->HasSizeParameter());
    EXPECT_EQ(holder->GetOption(), 0);
    // One change from SetTexture and one from the visitor.
    EXPECT_EQ(holder->GetChangeCounter(), 2);
    holder->Release();
}

TEST(MaterialLibrary, ASecondRegistrationReplacesTheFirstAndGroupsAttachTheirMembers)
{
    QelRenderer::MaterialLibrary library;
    MaterialRef first;
    MaterialRef second;
    {
        // The text is overwritten after the registration, so a library that kept only the caller's
        // pointer could not return the right name below.
        std::string name = "FrameMaterial";
        library.RegisterMaterial(name.c_str(), first.material);
        name.assign("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");  // the caller's text changes
    }
    // One reference is the test's and one is the library's.
    EXPECT_EQ(first->GetReferences(), 2);
    // The same name again replaces the entry: the first material loses the library's reference,
    // the second gains one, and the count of entries stays at 1.
    library.RegisterMaterial("FrameMaterial", second.material);
    EXPECT_EQ(first->GetReferences(), 1);
    EXPECT_EQ(second->GetReferences(), 2);
    EXPECT_EQ(library.Count(), 1u);
    EXPECT_STREQ(library.GetName(QelRenderer::MaterialLibrary::HashOf("FrameMaterial")), "FrameMaterial");
    Property property;
    EXPECT_TRUE(library.AttachGroup("FrameMaterial", &property));
    ASSERT_EQ(property.GetModifierCount(), 1);
    EXPECT_EQ(property.GetEntry(0).modifier, second.material);
    // An unknown name returns false and attaches nothing, so the count after the next call is 2
    // and not 3.
    EXPECT_FALSE(library.AttachGroup("Unknown", &property));
    // A group can also be attached by the hash of its name. The material is then attached a second
    // time, as the property does not merge duplicates.
    EXPECT_TRUE(library.AttachGroup(QelRenderer::MaterialLibrary::HashOf("FrameMaterial"), &property));
    EXPECT_EQ(property.GetModifierCount(), 2);
    // Each call removes one attachment, so two attachments need two calls.
    property.DetachModifier(second.material);
    property.DetachModifier(second.material);
    library.Clear();
    // Only the test's reference is left, which shows that both the property and the library gave
    // theirs back.
    EXPECT_EQ(second->GetReferences(), 1);
    EXPECT_EQ(library.Count(), 0u);
    EXPECT_FALSE(library.AttachGroup("FrameMaterial", &property));
}

TEST(RenderThreadMaterials, TheLibraryComesOnFirstUseTheGlobalPropertyTakesModifiersAndReleaseClearsTheLibrary)
{
    // Both materials are declared outside the inner block, so they outlive the thread and their
    // counts can be read after it is gone.
    MaterialRef frame;
    MaterialRef early;
    {
        QelRenderer::RenderThread thread;
        // Registering does not create the library. A caller that registers before the first
        // GetMaterialLibrary has its material ignored.
        thread.RegisterMaterial("Early", early.material);
        EXPECT_EQ(early->GetReferences(), 1) << "no library yet: nothing registered";
        QelRenderer::MaterialLibrary* library = thread.GetMaterialLibrary();
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(thread.GetMaterialLibrary(), library);
        thread.RegisterMaterial("Frame", frame.material);
        EXPECT_EQ(library->Find("Frame"), frame.material);
        const InputElementDesc declaration[] = {InputElementDesc::Make("VIEW", 20002),
                                                InputElementDesc::Make("TIME", FLOAT4)};
        Property* global = thread.CreateGlobalProperty(declaration, 2);
        ASSERT_NE(global, nullptr);
        EXPECT_EQ(thread.GetGlobalProperty(), global);
        EXPECT_TRUE(global->IsShared());
        ASSERT_NE(global->GetBuffer(0), nullptr);
        // VIEW takes 64 bytes and TIME takes 16, which makes 80.
        EXPECT_EQ(global->GetBuffer(0)->m_byteSize, 80u);
        thread.AttachGlobalModifier(frame.material);
        EXPECT_EQ(global->GetModifierCount(), 1);
        // The three references belong to the test, the library and the global property.
        EXPECT_EQ(frame->GetReferences(), 3);
        thread.ReleaseRenderer();
        // The library object still exists after the release, only emptied, so the pointer taken
        // earlier can be used until the thread is destroyed.
        EXPECT_EQ(library->Count(), 0u);
        EXPECT_EQ(frame->GetReferences(), 2) << "the global Property's reference goes with its bucket";
    }
    // Destroying the thread gives back the last reference that was not the test's.
    EXPECT_EQ(frame->GetReferences(), 1);
}
}
