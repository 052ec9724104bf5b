// The GUI's demo data as the data builder writes it, read through the GUI library, and what the builder refuses.
#include "libs/QelGui/GuiFixture.h"

#include "DataBuilder/DemoGui.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/Text/Font.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
std::filesystem::path BuildFolder()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path();
}

const char* const FACES = "/usr/share/fonts/truetype/dejavu";
const char* const LICENCE = "/usr/share/doc/fonts-dejavu-core/copyright";

class GuiDemoData : public TestSupport::GuiFixture
{
};

TEST_F(GuiDemoData, TheBuiltImagesetAndFontsLoadThroughTheGuiLibrary)
{
    ASSERT_TRUE(std::filesystem::exists(BuildFolder() / "Data/Gui/Fonts/Varnhold_Text_01.fnt"))
        << "build the DemoData target first";
    TestSupport::ScopedWorkingFolder folder(BuildFolder().string());
    QelGui::Imageset* kit = m_gui->LoadImageset("Data/Gui/Imagesets/Components_1.imageset");
    ASSERT_NE(kit, nullptr);
    for (const char* name : {"PanelTopLeft", "PanelTop", "PanelMiddle", "PanelBottomRight", "Tile", "BlackBG"})
        EXPECT_TRUE(kit->HasImage(name)) << name;
    EXPECT_EQ(kit->FindImage("BlackBG")->GetRect(), (Math::ScreenRect{0.0f, 16.0f, 96.0f, 112.0f}));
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
        font->Release();
        EXPECT_GT(font->GetLineHeight(), 0);
        for (const std::uint16_t codePoint : {0x41, 0x20, 0xE9, 0x2019})
            EXPECT_GT(font->GetGlyph(codePoint).xAdvance, 0) << codePoint;
        EXPECT_EQ(font->HasOutline(), name.find("Title") != std::string::npos);
        EXPECT_TRUE(std::filesystem::exists("Data/Gui/Textures/" + name + "_0.dds"));
    }
    EXPECT_TRUE(std::filesystem::exists("Data/Gui/Fonts/DejaVu-LICENSE.txt"));
}

// A source folder of one texture, one imageset and one font, each changed by a case.
class GuiDemoBuilder : public testing::Test
{
protected:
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
    bool Build() { return DataBuilder::BuildDemoGui(m_sources.Path(), m_output.Path(), FACES, LICENCE); }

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
    ASSERT_TRUE(Build());
    EXPECT_TRUE(std::filesystem::exists(m_output / "Gui/Fonts/Small.fnt"));
    EXPECT_TRUE(std::filesystem::exists(m_output / "Gui/Textures/Small_0.dds"));
    EXPECT_TRUE(std::filesystem::exists(m_output / "Gui/Imagesets/Kit.imageset"));

    struct Case
    {
        const char* what;
        std::string texture, imageset, font, text;
    };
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
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Build());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("DataBuilder:"), std::string::npos) << log;
    }
}
}
