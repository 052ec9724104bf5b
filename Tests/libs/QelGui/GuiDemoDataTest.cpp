// The GUI's demo data as the data builder writes it, read through the GUI library, and what the builder refuses.
#include "libs/QelGui/GuiFixture.h"

#include "DataBuilder/DemoGui.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Look.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/SoundSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Text/Font.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/CheckboxObj.h"
#include "QelGui/Widgets/ComboboxObj.h"
#include "QelGui/Widgets/EditboxObj.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "QelGui/Widgets/PointerObj.h"
#include "QelGui/Widgets/ScrollbarObj.h"
#include "QelGui/Widgets/SliderObj.h"
#include "QelGui/Widgets/TooltipObj.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{
// Checks the demo GUI data from two sides. The GuiDemoData tests load what an earlier build left
// in the build folder through the GUI library, while the GuiDemoBuilder tests write small sources
// to a temporary folder, run the builder on them and check its result, its messages on stderr and
// its output files. Each builder test has a valid source that must build, so that a refusal can be
// put down to what its case changes. BuildFolder follows the link to the running executable and
// goes up two levels, so the executable must lie one folder below the build root.
std::filesystem::path BuildFolder()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path();
}

// The builder gets its faces from this system folder, so the tests that expect a build to succeed
// need the DejaVu fonts installed here.
const char* const FACES = "/usr/share/fonts/truetype/dejavu";
const char* const LICENCE = "/usr/share/doc/fonts-dejavu-core/copyright";

// Runs no builder itself: its tests stop at their first assertion until the DemoData target has
// been built.
class GuiDemoData : public TestSupport::GuiFixture
{
protected:
    // The parts of the object's class that it holds as its own, by part name: a part missing, or of the wrong
    // class, is null.
    static std::vector<std::pair<const char*, const void*>> FoundParts(QelGui::BaseObj& object)
    {
        using namespace QelGui;
        // The casts below are separate tests and not an else chain, so an object whose class
        // derives from several of these types collects the parts of each. An object of none of
        // them gives an empty list, which passes the caller's loop. The pointers are borrowed from
        // the object and serve only for null checks.
        std::vector<std::pair<const char*, const void*>> parts;
        if (auto* label = dynamic_cast<LabelObj*>(&object))
        {
            parts.emplace_back(LabelObj::BACKGROUND_PART, label->GetBackgroundPart());
            parts.emplace_back(LabelObj::TEXT_PART, label->GetTextPart());
        }
        if (auto* button = dynamic_cast<ButtonObj*>(&object))
            parts.emplace_back(ButtonObj::SOUND_PART, button->GetSoundPart());
        if (auto* image = dynamic_cast<ImageObj*>(&object))
            parts.emplace_back(ImageObj::IMAGE_PART, image->GetImagePart());
        if (auto* bar = dynamic_cast<ScrollbarObj*>(&object))
        {
            parts.emplace_back(ScrollbarObj::INCREASE_BUTTON, bar->GetIncreaseButton());
            parts.emplace_back(ScrollbarObj::DECREASE_BUTTON, bar->GetDecreaseButton());
            parts.emplace_back(ScrollbarObj::THUMB, bar->GetThumb());
            parts.emplace_back(ScrollbarObj::BACKGROUND, bar->GetBackground());
        }
        if (auto* slider = dynamic_cast<SliderObj*>(&object))
        {
            parts.emplace_back(SliderObj::INCREASE_BUTTON, slider->GetIncreaseButton());
            parts.emplace_back(SliderObj::DECREASE_BUTTON, slider->GetDecreaseButton());
            parts.emplace_back(SliderObj::THUMB, slider->GetThumb());
            parts.emplace_back(SliderObj::BACKGROUND, slider->GetBackground());
            parts.emplace_back(SliderObj::EDIT_BOX, slider->GetEditBox());
            parts.emplace_back(SliderObj::LABEL, slider->GetLabel());
        }
        if (auto* list = dynamic_cast<ListboxObj*>(&object))
        {
            parts.emplace_back(ListboxObj::CONTAINER, list->GetContainer());
            parts.emplace_back(ListboxObj::ITEM_REFERENCE, list->GetItemReference());
            parts.emplace_back(ListboxObj::VERTICAL_BAR, list->GetVerticalBar());
            parts.emplace_back(ListboxObj::HORIZONTAL_BAR, list->GetHorizontalBar());
            parts.emplace_back(ListboxObj::BACKGROUND, list->GetBackground());
        }
        if (auto* item = dynamic_cast<ItemListboxObj*>(&object))
        {
            parts.emplace_back(ItemListboxObj::LABEL_PART, item->GetLabel());
            parts.emplace_back(ItemListboxObj::CONTENT_PART, item->GetContent());
            parts.emplace_back(ItemListboxObj::IMAGE_PART, item->GetImagePart());
        }
        if (auto* combo = dynamic_cast<ComboboxObj*>(&object))
        {
            parts.emplace_back(ComboboxObj::FIELD, combo->GetField());
            parts.emplace_back(ComboboxObj::DROP_LIST, combo->GetDropList());
            parts.emplace_back(ComboboxObj::DROP_BUTTON, combo->GetDropButton());
        }
        if (auto* cursor = dynamic_cast<PointerObj*>(&object))
            parts.emplace_back(PointerObj::TOOLTIP, cursor->GetTooltip());
        return parts;
    }
};

TEST_F(GuiDemoData, TheBuiltImagesetAndFontsLoadThroughTheGuiLibrary)
{
    ASSERT_TRUE(std::filesystem::exists(BuildFolder() / "Data/Gui/Fonts/Varnhold_Text_01.fnt"))
        << "build the DemoData target first";
    // Set before the first load, because the "Data/Gui/..." paths below are relative to the
    // working folder.
    TestSupport::ScopedWorkingFolder folder(BuildFolder().string());
    QelGui::Imageset* kit = m_gui->LoadImageset("Data/Gui/Imagesets/Components_1.imageset");
    ASSERT_NE(kit, nullptr);
    for (const char* name : {"PanelTopLeft", "PanelTop", "PanelMiddle", "PanelBottomRight", "Tile", "BlackBG"})
        EXPECT_TRUE(kit->HasImage(name)) << name;
    // One rectangle is compared in full, so that wrong coordinates are noticed and not just
    // missing names.
    EXPECT_EQ(kit->FindImage("BlackBG")->GetRect(), (Math::ScreenRect{0.0f, 16.0f, 96.0f, 112.0f}));
    // The fonts are taken from the folder and not from a list, so a new one is tested at once; the
    // count below then has to follow.
    std::vector<std::string> fonts;
    for (const auto& entry : std::filesystem::directory_iterator("Data/Gui/Fonts"))
    {
        if (entry.path().extension() == ".fnt")
            fonts.push_back(entry.path().stem().string());
    }
    EXPECT_EQ(fonts.size(), 18u);
    for (const std::string& name : fonts)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(m_gui->LoadFont(name.c_str(), ("Data/Gui/Fonts/" + name + ".fnt").c_str()));
        QelGui::Font* font = m_gui->FindFont(name.c_str());
        // Gives back the reference from FindFont. The font is still used below, which relies on
        // the loaded font being held elsewhere as well.
        font->Release();
        EXPECT_GT(font->GetLineHeight(), 0);
        // A capital A, the space, an e with acute accent and the right single quotation mark:
        // plain, blank, accented and typographic characters. The space draws nothing but must
        // still advance.
        for (const std::uint16_t codePoint : {0x41, 0x20, 0xE9, 0x2019})
            EXPECT_GT(font->GetGlyph(codePoint).xAdvance, 0) << codePoint;
        // The outline goes by the file name: "Varnhold_Title_01" and "Varnhold_MainTitle" must
        // have one, "Varnhold_Text_01" must not.
        EXPECT_EQ(font->HasOutline(), name.find("Title") != std::string::npos);
        EXPECT_TRUE(std::filesystem::exists("Data/Gui/Textures/" + name + "_0.dds"));
    }
    EXPECT_TRUE(std::filesystem::exists("Data/Gui/Fonts/DejaVu-LICENSE.txt"));
}

// A source folder of one texture, one imageset and one font, each changed by a case.
TEST_F(GuiDemoData, BothLooksLoadOverEveryImagesetAndFontAndEachWidgetFindsItsParts)
{
    ASSERT_TRUE(std::filesystem::exists(BuildFolder() / "Data/Gui/Looknfeel/GuiEditorProject.look"))
        << "build the DemoData target first";
    TestSupport::ScopedWorkingFolder folder(BuildFolder().string());
    // The fonts under the names the game registers them, the imagesets and looks in the game's order.
    const std::pair<const char*, const char*> fonts[] = {{"GaramondBold16", "DefaultFont"},
        {"DroidBold10", "droid"}, {"Varnhold_Number_01", "Number_01"}, {"Varnhold_Text_01", "Text_01"},
        {"Varnhold_Text_02", "Text_02"}, {"Varnhold_Text_03", "Text_03"}, {"Varnhold_MainTitle", "MainTitle"},
        {"Varnhold_Title_01", "Title_01"}, {"Varnhold_Title_02", "Title_02"}, {"Varnhold_Title_03", "Title_03"},
        {"Varnhold_Title_04", "Title_04"}, {"Varnhold_Codex", "Codex"}};
    // The first of each pair is the file, the second the name it is registered under:
    // GaramondBold16.fnt becomes "DefaultFont". Fonts and imagesets are loaded before the looks,
    // which refer to them by name.
    for (const auto& [file, name] : fonts)
        ASSERT_TRUE(m_gui->LoadFont(name, ("Data/Gui/Fonts/" + std::string(file) + ".fnt").c_str())) << file;
    const char* const imagesets[] = {"Components_1", "Components_2", "Components_3", "Components_4",
        "Components_5", "Components_6", "Components_7", "ImageAddWithLua", "ImageAddWithLua2", "UkraPicture",
        "HrolmarPicture", "VeskarPicture", "VeskarSkills", "GlyphSkills", "GuiWeapon", "UkraSkills", "Orders",
        "TyrrakPicture", "TyrrakSkills", "HrolmarSkills", "Upgrades", "Popup", "MainBG", "MainBG2", "ColourPickerChart"};
    // Covers the loading of the imagesets and both looks, so that a message from either shows up
    // in the one comparison below.
    testing::internal::CaptureStderr();
    for (const char* name : imagesets)
        EXPECT_NE(m_gui->LoadImageset(("Data/Gui/Imagesets/" + std::string(name) + ".imageset").c_str()), nullptr)
            << name;
    const QelGui::Look* editor = m_gui->LoadLook("Data/Gui/Looknfeel/GuiEditorProject.look");
    const QelGui::Look* pointer = m_gui->LoadLook("Data/Gui/Looknfeel/VarnholdPointer.look");
    // The capture ends before the null checks, since a failing ASSERT leaves the test at once and
    // would leave stderr captured.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "");  // nothing skipped
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(pointer, nullptr);
    for (const char* name : {"Loading_Background", "Loading_Progress", "Loading_Foreground"})
        EXPECT_TRUE(m_gui->FindImageset("ImageAddWithLua")->HasImage(name)) << name;

    // A set, because several prototypes of the two looks can share a type and the count below is
    // of distinct types.
    std::set<std::string> types;
    for (const QelGui::Look* look : {editor, pointer})
    {
        const QelGui::BaseObj::Children& prototypes = look->m_node->GetChildren();
        for (std::uint32_t i = 0; i < prototypes.Count(); ++i)
        {
            QelGui::BaseObj& prototype = *prototypes.At(i);
            types.insert(prototype.GetType());
            // A clone has to find its parts as well as its prototype does, so each prototype is
            // copied under the root and both objects are checked.
            QelGui::BaseObj* clone = m_gui->CloneObject(prototype.GetName(), m_gui->GetRegistry(), Root(), &prototype);
            ASSERT_NE(clone, nullptr) << prototype.GetName();
            for (QelGui::BaseObj* object : {&prototype, clone})
            {
                // FoundParts keeps a null entry for a missing part, so the message can name the
                // part as well as the object.
                for (const auto& [part, found] : FoundParts(*object))
                    EXPECT_NE(found, nullptr) << object->GetFullPath() << " lacks " << part;
            }
        }
    }
    // An exact count, so that a type dropped from the looks or added to them is noticed here.
    EXPECT_EQ(types.size(), 14u);  // every type the looks can make
    // Looked up by name, since the type count would not show the loss of a single prototype whose
    // type others share.
    for (const char* name : {"BaseImage", "BaseText", "ConsoleOutput", "ConsoleInput"})
        EXPECT_NE(editor->m_node->FindChild(name), nullptr) << name;
    const auto* list = dynamic_cast<QelGui::ListboxObj*>(editor->m_node->FindChild("Listbox"));
    ASSERT_NE(list, nullptr);
    EXPECT_NE(dynamic_cast<QelGui::LabelObj*>(list->GetItemReference()->FindChild("Label")), nullptr);

    // The button's looks and sounds, the cursor's pointer states.
    auto* button = static_cast<QelGui::ButtonObj*>(editor->m_node->FindChild("Button"));
    // The cast gives null both for a missing state and for a state of another kind, so the one
    // assertion below covers both.
    const auto* pushed = dynamic_cast<const QelGui::StateImgSubObj*>(
        button->GetBackgroundPart()->FindState(QelGui::ButtonObj::PUSHED_STATE));
    ASSERT_NE(pushed, nullptr);
    EXPECT_STREQ(pushed->GetImgInfo(QelGui::StateImgSubObj::MIDDLE)->GetImage()->GetName(), "ButtonPushed");
    const auto* click =
        dynamic_cast<const QelGui::StateSoundSubObj*>(button->GetSoundPart()->FindState("PushedState"));
    ASSERT_NE(click, nullptr);
    EXPECT_STREQ(click->GetSound(), "sound_GUI_Click.sound");
    EXPECT_STREQ(click->GetResetState(), "PointedState");
    auto* cursor = dynamic_cast<QelGui::PointerObj*>(pointer->m_node->FindChild("CursorLook"));
    ASSERT_NE(cursor, nullptr);
    EXPECT_STREQ(cursor->GetDefaultPointerState(), "ArrowState");
    for (const char* state : {"ArrowState", "HandState", "ForbiddenState"})
        EXPECT_NE(cursor->GetImagePart()->FindState(state), nullptr) << state;
}

// Runs the builder on sources written by the test. Both folders last for the whole test, so the
// results of one Build are still in m_output at the next; a test that checks that a file was not
// written has to empty m_output first.
class GuiDemoBuilder : public testing::Test
{
protected:
    // Writes the smallest source the tests build from. The texture, font and text arguments are
    // fragments that get their root element here, while the imageset is a complete document. The
    // text matters to the fonts: a character in it that no face holds makes the build fail. The
    // file is named Kit.imageset whatever name the imageset carries inside.
    void Write(const std::string& texture, const std::string& imageset, const std::string& font,
               const std::string& text)
    {
        std::filesystem::create_directories(m_sources / "Gui/Imagesets");
        std::filesystem::create_directories(m_sources / "Texts");
        TestSupport::TempFolder::WriteFile(m_sources / "Gui/Textures.xml",
                                           "<GuiTextures>" + texture + "</GuiTextures>");
        TestSupport::TempFolder::WriteFile(m_sources / "Gui/Imagesets/Kit.imageset", imageset);
        TestSupport::TempFolder::WriteFile(m_sources / "Gui/Fonts.xml", "<GuiFonts>" + font + "</GuiFonts>");
        TestSupport::TempFolder::WriteFile(m_sources / "Texts/Words.xml",
                                           "<Texts><Text>" + text + "</Text></Texts>");
    }
    // Runs the builder inside the test process, so its messages can be captured from stderr. The
    // result is true when the data was built.
    bool Build() { return DataBuilder::BuildDemoGui(m_sources.Path(), m_output.Path(), FACES, LICENCE); }
    // With the data sheet source of that file name, a build: done when logged is null, else refused with a
    // message that holds logged.
    void ExpectBuild(const char* sheet, const std::string& records, const char* logged)
    {
        std::filesystem::create_directories(m_sources / "DataSheet");
        TestSupport::TempFolder::WriteFile(m_sources / (std::string("DataSheet/") + sheet), records);
        testing::internal::CaptureStderr();
        // The result is kept and the capture ended before anything is expected, so that a failure
        // can print the builder's own log.
        const bool built = Build();
        const std::string log = testing::internal::GetCapturedStderr();
        // Both sides are truth values: with logged null the build must succeed, with "Unit_B" it
        // must fail.
        EXPECT_EQ(built, logged == nullptr) << log;
        if (logged != nullptr)
        {
            // Reached only with a text to look for, as find must not be given a null pointer. The
            // message has to name the culprit and carry the builder's prefix.
            EXPECT_NE(log.find(logged), std::string::npos) << log;
            EXPECT_NE(log.find("DataBuilder:"), std::string::npos) << log;
        }
    }

    TestSupport::TempFolder m_sources;
    TestSupport::TempFolder m_output;
};

TEST_F(GuiDemoBuilder, RefusesWhatTheGameCouldNotShow)
{
    const std::string texture = R"(<Texture Name="Kit.dds" Width="128" Height="64" Pattern="Kit"/>)";
    const std::string imageset =
        R"(<Imageset name="Kit" texture="Kit.dds"><Image name="A" left="0" top="0" right="8" bottom="8"/></Imageset>)";
    const std::string font = R"(<Font File="Small" Face="DejaVuSans" Size="12"/>)";
    Write(texture, imageset, font, "Caf\xC3\xA9");
    // The unchanged source must build, otherwise the refusals below would prove nothing about the
    // changes.
    ASSERT_TRUE(Build());
    EXPECT_TRUE(std::filesystem::exists(m_output / "Gui/Fonts/Small.fnt"));
    EXPECT_TRUE(std::filesystem::exists(m_output / "Gui/Textures/Small_0.dds"));
    EXPECT_TRUE(std::filesystem::exists(m_output / "Gui/Imagesets/Kit.imageset"));

    struct Case
    {
        const char* what;
        std::string texture, imageset, font, text;
    };
    // The first text is the single character U+4E00, absent from the faces. The image outside its
    // texture ends at 136 where the texture is 128 wide, so it sticks out by 8 pixels. The two
    // ".." names would lead out of the output folder. The cases with an empty text show that their
    // refusal does not come from the characters.
    const Case cases[] = {
        {"a character no face holds", texture, imageset, font, "\xE4\xB8\x80"},
        {"a page overflow", texture, imageset, R"(<Font File="Huge" Face="DejaVuSans" Size="100"/>)", ""},
        {"an image outside its texture", texture,
         R"(<Imageset name="Kit" texture="Kit.dds"><Image name="A" left="120" top="0" right="136" bottom="8"/>)"
         "</Imageset>",
         font, ""},
        {"a \"..\" texture name", R"(<Texture Name="../Kit.dds" Width="8" Height="8" Pattern="Kit"/>)", imageset, font,
         ""},
        {"a \"..\" font file", texture, imageset, R"(<Font File="../Small" Face="DejaVuSans" Size="12"/>)", ""},
        {"a missing face", texture, imageset, R"(<Font File="Small" Face="DejaVuSans-Oblique-Missing" Size="12"/>)",
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Write(c.texture, c.imageset, c.font, c.text);
        // m_output still holds the files of the good build above, so these cases check the result
        // and the message but not the absence of files.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Build());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("DataBuilder:"), std::string::npos) << log;
    }
}

// A unit record's avatar is the image of that name in its faction's picture set, which a portrait texture holds;
// the builder refuses a record whose avatar its faction's set lacks, and a portrait texture not of whole cells.
TEST_F(GuiDemoBuilder, RefusesAUnitAvatarItsFactionsPicturesLack)
{
    const std::string font = R"(<Font File="Small" Face="DejaVuSans" Size="12"/>)";
    // Left open after the pattern and closed in the second literal: 192 x 64 pixels are three
    // cells of 64, of which the imageset below names the first two.
    const std::string texture = R"(<Texture Name="VeskarPicture.dds" Width="192" Height="64" Pattern="Portraits" )"
                                R"(Color="50A030"/>)";
    const std::string imageset = R"(<Imageset name="VeskarPicture" texture="VeskarPicture.dds">)"
                                 R"(<Image name="Background" left="0" top="0" right="64" bottom="64"/>)"
                                 R"(<Image name="avatar_a" left="64" top="0" right="128" bottom="64"/></Imageset>)";
    const auto units = [](const std::string& records)
    { return R"(<DataSheets class="DataSheet_Unit"><Database name="Units">)" + records + "</Database></DataSheets>"; };
    // The race picks the picture set the avatar is looked up in. In the cases below 1 leads to
    // VeskarPicture, 3 to UkraPicture, which this source does not have, and 0 to no faction.
    const auto record = [](const char* name, const char* race, const char* avatar)
    {
        return std::string(R"(<Record name=")") + name + R"("><Race>)" + race + "</Race><Avatar>" + avatar +
               "</Avatar></Record>";
    };
    struct Case
    {
        const char* what;
        std::string texture, units;
        const char* logged;  // null: built
    };
    // In the third case the first record is good, so the message has to name Unit_B, the one at
    // fault. A record with no avatar at all is accepted, even though its race is 2 and there is no
    // set for it here. In the last case the images end at 128, inside the 150-pixel texture, so
    // the refusal comes from the width: 150 is two cells of 64 and 22 pixels over.
    const Case cases[] = {
        {"an avatar of the set", texture, units(record("Unit_A", "1", "avatar_a")), nullptr},
        {"a record without an avatar", texture, units(R"(<Record name="Unit_N"><Race>2</Race></Record>)"), nullptr},
        {"an avatar the set lacks", texture,
         units(record("Unit_A", "1", "avatar_a") + record("Unit_B", "1", "avatar_b")), "Unit_B"},
        {"an avatar of another faction's set", texture, units(record("Unit_C", "3", "avatar_a")), "UkraPicture"},
        {"an avatar without a faction", texture, units(record("Unit_D", "0", "avatar_a")), "Unit_D"},
        {"portraits not of whole cells",
         R"(<Texture Name="VeskarPicture.dds" Width="150" Height="64" Pattern="Portraits" Color="50A030"/>)",
         units(record("Unit_A", "1", "avatar_a")), "VeskarPicture.dds"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Write(c.texture, imageset, font, "");
        // Write has stored the set as Kit.imageset, but it is named VeskarPicture. It is moved to
        // a file of its own name, so that the source holds it once.
        std::filesystem::remove(m_sources / "Gui/Imagesets/Kit.imageset");
        TestSupport::TempFolder::WriteFile(m_sources / "Gui/Imagesets/VeskarPicture.imageset", imageset);
        ExpectBuild("DataSheet_Unit.xml", c.units, c.logged);
    }
}

// An icon texture makes its imageset, one 32-pixel cell per icon, each its own picture; the builder refuses a skill
// record whose icon the skills' set lacks, and an icon texture it cannot draw whole.
TEST_F(GuiDemoBuilder, DrawsTheSkillIconsWithTheirImagesetAndRefusesASkillNamingAnIconItLacks)
{
    const std::string font = R"(<Font File="Small" Face="DejaVuSans" Size="12"/>)";
    // The default width of 64 gives two cells of 32 pixels. The name in the Imageset attribute is
    // that of the set the builder makes from the icons, so no source imageset is written for them.
    const auto icons = [](const std::string& body, const char* width = "64")
    {
        return std::string(R"(<Texture Name="VeskarSkills.dds" Width=")") + width +
               R"(" Height="32" Pattern="Icons" Imageset="VeskarSkills">)" + body + "</Texture>";
    };
    // Both icons have the same colour, so a difference between their pictures can only come from
    // the shape.
    const std::string two = icons(R"(<Icon Name="icon_a" Shape="Burst" Color="F09028"/>)"
                                  R"(<Icon Name="icon_b" Shape="Cross" Color="F09028"/>)");
    const auto skills = [](const std::string& records)
    { return R"(<DataSheets class="DataSheet_Skill"><Database name="Skills">)" + records + "</Database></DataSheets>"; };
    const auto skill = [](const char* name, const char* image)
    { return std::string(R"(<Record name=")") + name + R"("><Image>)" + image + "</Image></Record>"; };
    const std::string kit =
        R"(<Texture Name="Kit.dds" Width="128" Height="64" Pattern="Kit"/>)";
    const std::string kitSet =
        R"(<Imageset name="Kit" texture="Kit.dds"><Image name="A" left="0" top="0" right="8" bottom="8"/></Imageset>)";
    // The imageset has a column of its own because the last case needs a source set that clashes
    // with the made one.
    struct Case
    {
        const char* what;
        std::string texture, skills, imageset;
        const char* logged;  // null: built
    };
    // A width of 48 holds one whole cell of 32, so of two icons the second, icon_b, has no place
    // and is the one named. In the last case the clash is between set names: the file is still
    // called Kit.imageset, but the name inside it is VeskarSkills.
    const Case cases[] = {
        {"a skill naming an icon of the set", two, skills(skill("Skill_A", "icon_b")), kitSet, nullptr},
        {"a skill without an icon", two, skills(R"(<Record name="Skill_N"><Level>1</Level></Record>)"), kitSet, nullptr},
        {"an icon the set lacks", two, skills(skill("Skill_A", "icon_a") + skill("Skill_B", "icon_c")), kitSet,
         "Skill_B"},
        {"an unknown shape", icons(R"(<Icon Name="icon_a" Shape="Teapot" Color="F09028"/>)"), skills(""), kitSet,
         "icon_a"},
        {"an icon named twice", icons(R"(<Icon Name="icon_a" Shape="Gem" Color="F09028"/>)"
                                      R"(<Icon Name="icon_a" Shape="Axe" Color="F09028"/>)"),
         skills(""), kitSet, "icon_a"},
        {"more icons than cells", icons(R"(<Icon Name="icon_a" Shape="Gem" Color="F09028"/>)"
                                        R"(<Icon Name="icon_b" Shape="Axe" Color="F09028"/>)", "48"),
         skills(""), kitSet, "icon_b"},
        {"a source imageset of the made set's name", two, skills(""),
         R"(<Imageset name="VeskarSkills" texture="Kit.dds"><Image name="A" left="0" top="0" right="8" )"
         R"(bottom="8"/></Imageset>)",
         "VeskarSkills"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both textures go into the one list: the icons under test, and Kit.dds, which the source
        // imageset draws from.
        Write(kit + c.texture, c.imageset, font, "");
        ExpectBuild("DataSheet_Skill.xml", c.skills, c.logged);
    }

    // The made set: each icon at its cell, the two cells different pictures.
    Write(kit + two, kitSet, font, "");
    // The last case above was refused, so a good source is built again before its output is read.
    ExpectBuild("DataSheet_Skill.xml", skills(""), nullptr);
    const std::string made = TestSupport::TempFolder::ReadFile(m_output / "Gui/Imagesets/VeskarSkills.imageset");
    // Compared as text, so the order of the attributes and the spacing count too. The icons take
    // the cells from left to right in the order they are listed.
    EXPECT_NE(made.find(R"(<Image name="icon_a" left="0" top="0" right="32" bottom="32"/>)"), std::string::npos) << made;
    EXPECT_NE(made.find(R"(<Image name="icon_b" left="32" top="0" right="64" bottom="32"/>)"), std::string::npos) << made;
    const std::string texels = TestSupport::TempFolder::ReadFile(m_output / "Gui/Textures/VeskarSkills.dds");
    // A DDS file starts with 128 bytes of signature and header; 64 x 32 texels of 4 bytes follow,
    // 8320 bytes in all. The exact size rules out further mip levels, and the offsets below depend
    // on it.
    ASSERT_EQ(texels.size(), 128u + 64u * 32u * 4u);
    std::size_t differing = 0;
    for (std::size_t y = 0; y < 32; ++y)
        for (std::size_t x = 0; x < 32; ++x)
        {
            // The byte offset of a texel in the left cell; the same texel of the right cell is 32
            // * 4 = 128 bytes further on. For x = 0, y = 1 that is 128 + 64 * 4 = 384 against 512.
            // The last pair ends at byte 8320, the end of the file.
            const std::size_t left = 128 + (y * 64 + x) * 4;
            differing += texels.compare(left, 4, texels, left + 32 * 4, 4) != 0 ? 1 : 0;
        }
    // A cell has 32 * 32 = 1024 texels; the threshold asks for a clearly different picture and not
    // for a few stray texels.
    EXPECT_GT(differing, 100u) << "a burst and a cross in one colour";
}

TEST_F(GuiDemoBuilder, RefusesALookThatNamesWhatTheDemoLacksOrLacksAWidgetsParts)
{
    const std::string texture = R"(<Texture Name="Kit.dds" Width="128" Height="64" Pattern="Kit"/>)";
    const std::string imageset =
        R"(<Imageset name="Kit" texture="Kit.dds"><Image name="A" left="0" top="0" right="8" bottom="8"/></Imageset>)";
    // The name differs from the file on purpose: the look below asks for "Body", so fonts are
    // found by Name and not by File.
    const std::string font = R"(<Font File="Small" Name="Body" Face="DejaVuSans" Size="12"/>)";
    Write(texture, imageset, font, "");
    std::filesystem::create_directories(m_sources / "Gui/Looknfeel");
    std::filesystem::create_directories(m_sources / "DataSheet");
    // The button's sound must have a record in this sheet; "Tick" is the only one.
    TestSupport::TempFolder::WriteFile(m_sources / "DataSheet/DataSheet_Sound.xml",
                                       R"(<DataSheets><Database><Record name="Tick"/></Database></DataSheets>)");
    const auto look = [](const std::string& body) { return "<Look name=\"Demo\">" + body + "</Look>"; };
    // Refers to an image by set and name, which gives the cases below two references to break.
    const std::string image = R"(<Prototype type="ImageObj" name="Picture"><SubObj type="ImgSubObj" )"
                              R"(name="ImgSubObj__auto__"><State name="S"><ImgInfo><Image set="Kit" image="A"/>)"
                              R"(</ImgInfo></State></SubObj></Prototype>)";
    // A button with the three parts its class looks up by name, a font, a sound and a child cloned
    // from Picture. Because of that child, Picture has to stand before the button in the look.
    const std::string button =
        R"(<Prototype type="ButtonObj" name="B"><SubObj type="ImgSubObj" name="ImgBG__auto__"/>)"
        R"(<SubObj type="TextSubObj" name="PrintableText__auto__"><State name="S"><Font name="Body"/></State>)"
        R"(</SubObj><SubObj type="SoundSubObj" name="SoundSubObj__auto__"><State name="PushedState">)"
        R"(<Sound name="Tick"/></State></SubObj><Child name="Deco" look="Demo" proto="Picture"/></Prototype>)";
    TestSupport::TempFolder::WriteFile(m_sources / "Gui/Looknfeel/Demo.look", look(image + button));
    // The whole look must pass first, so that each refusal below follows from its one replacement.
    ASSERT_TRUE(Build());
    EXPECT_TRUE(std::filesystem::exists(m_output / "Gui/Looknfeel/Demo.look"));

    const auto replaced = [&](const std::string& from, const std::string& to)
    {
        // Works on a fresh copy, so the cases do not add up, and changes the first match only. The
        // text to replace must occur in the look: otherwise find gives npos and replace throws.
        // The quotes in the patterns keep name="B" from matching name="Body".
        std::string text = image + button;
        return look(text.replace(text.find(from), from.size(), to));
    };
    struct Case
    {
        const char* what;
        std::string text;
    };
    // Most cases swap one word. The later prototype case only turns the order round, so that the
    // button clones Picture before it is defined. Renaming the sound part leaves the sub-object in
    // place, but the button no longer finds it under the expected name. In the last case the look
    // calls itself Other in a file named Demo.look.
    const Case cases[] = {
        {"an unknown image", replaced("image=\"A\"", "image=\"Z\"")},
        {"an unknown imageset", replaced("set=\"Kit\"", "set=\"Other\"")},
        {"an unknown font", replaced("\"Body\"", "\"Heading\"")},
        {"a sound without record", replaced("\"Tick\"", "\"Tock\"")},
        {"an unknown type", replaced("\"ButtonObj\"", "\"KnobObj\"")},
        {"a prototype twice", replaced("name=\"B\"", "name=\"Picture\"")},
        {"a clone of a later prototype", look(button + image)},
        {"a widget without its part", replaced("name=\"SoundSubObj__auto__\"", "name=\"Sound\"")},
        {"another look's name", "<Look name=\"Other\">" + image + "</Look>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Removes the Demo.look of the good build, which would otherwise make the check for its
        // absence fail.
        std::filesystem::remove_all(m_output.Path());
        TestSupport::TempFolder::WriteFile(m_sources / "Gui/Looknfeel/Demo.look", c.text);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Build());
        const std::string log = testing::internal::GetCapturedStderr();
        // The message has to start with the name of the look file, so that whoever edits the data
        // knows where to search.
        EXPECT_NE(log.find("DataBuilder: Demo.look"), std::string::npos) << log;
        EXPECT_FALSE(std::filesystem::exists(m_output / "Gui/Looknfeel/Demo.look"));
    }
}

// A layout is copied once the GUI library loads it over the built looks with every one of its children; one the
// library refuses or leaves a child out of is refused, naming the file.
TEST_F(GuiDemoBuilder, RefusesALayoutTheGuiLibraryDoesNotLoadWhole)
{
    const std::string texture = R"(<Texture Name="Kit.dds" Width="128" Height="64" Pattern="Kit"/>)";
    const std::string imageset =
        R"(<Imageset name="Kit" texture="Kit.dds"><Image name="A" left="0" top="0" right="8" bottom="8"/></Imageset>)";
    Write(texture, imageset, R"(<Font File="Small" Face="DejaVuSans" Size="12"/>)", "");
    std::filesystem::create_directories(m_sources / "Gui/Looknfeel");
    std::filesystem::create_directories(m_sources / "Gui/Layouts");
    // A single prototype without parts, images or fonts is enough here: the layouts below need
    // something to clone, and nothing else in the look can cause a refusal.
    TestSupport::TempFolder::WriteFile(m_sources / "Gui/Looknfeel/Demo.look",
                                       R"(<Look name="Demo"><Prototype type="Node" name="Group"/></Look>)");
    // Puts the given children inside a Page that is itself valid, so a bad child is a fault one
    // level down.
    const auto layout = [](const std::string& inner)
    {
        return R"(<Layout><Child name="Page" look="Demo" proto="Group">)" + inner + "</Child></Layout>";
    };
    struct Case
    {
        const char* what;
        std::string text;
        bool built;
    };
    // In the second and third case Page itself can be made and only Inner cannot, so they show
    // that a layout which loads in part is refused too.
    const Case cases[] = {
        {"children of the look", layout(R"(<Child name="Inner" look="Demo" proto="Group"/>)"), true},
        {"an unknown prototype", layout(R"(<Child name="Inner" look="Demo" proto="Knob"/>)"), false},
        {"an unknown look", layout(R"(<Child name="Inner" look="Other" proto="Group"/>)"), false},
        {"no Layout root", "<Page/>", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty output folder, so a Screen.layout found there comes from
        // this build.
        std::filesystem::remove_all(m_output.Path());
        TestSupport::TempFolder::WriteFile(m_sources / "Gui/Layouts/Screen.layout", c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Build(), c.built);
        const std::string log = testing::internal::GetCapturedStderr();
        // A refused layout must not reach the output, and an accepted one must.
        EXPECT_EQ(std::filesystem::exists(m_output / "Gui/Layouts/Screen.layout"), c.built);
        if (!c.built)
        {
            EXPECT_NE(log.find("Screen.layout"), std::string::npos) << log;
        }
    }
    // To check layouts the builder sets up a GUI system of its own. This fixture makes none, so a
    // current one left here would be the builder's, and the check covers refused builds as well as
    // the good one.
    EXPECT_EQ(QelGui::GuiSystem::Current(), nullptr) << "the check's own GUI system is gone";
}
}
