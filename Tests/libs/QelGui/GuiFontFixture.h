#pragma once  // Tests/libs/QelGui/GuiFontFixture.h
#include "libs/QelGui/GuiFixture.h"

#include "QelGui/Text/BmFontFile.h"
#include "QelGui/Text/Font.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace TestSupport
{
// A font file of fixed advances: ' ' 4, 'a' to 'z', '<', '>' and U+00E9 10, '*' 6, U+4E00 20; line height 16, a 128 x 128
// page "Test_0.dds".
inline QelGui::BmFontFile TestFontFile()
{
    QelGui::BmFontFile file;
    file.m_fontSize = 16;
    file.m_faceName = "Test";
    file.m_lineHeight = 16;
    file.m_base = 12;
    file.m_pageWidth = 128;
    file.m_pageHeight = 128;
    file.m_pages = {"Test_0.dds"};
    auto add = [&](std::uint32_t id, std::int16_t advance, std::uint16_t x)
    {
        QelGui::BmFontChar character;
        character.id = id;
        character.x = x;
        character.y = 0;
        character.width = static_cast<std::uint16_t>(advance > 2 ? advance - 2 : 1);
        character.height = 12;
        character.xOffset = 1;
        character.yOffset = 2;
        character.xAdvance = advance;
        file.m_chars.push_back(character);
    };
    add(' ', 4, 0);
    for (std::uint32_t c = 'a'; c <= 'z'; ++c)
        add(c, 10, static_cast<std::uint16_t>((c - 'a') * 4));
    add('<', 10, 104);
    add('>', 10, 108);
    add('*', 6, 112);
    add(0xE9, 10, 120);
    add(0x4E00, 20, 116);
    return file;
}

// The headless GUI with fonts written to the test's temporary folder.
class GuiFontFixture : public GuiFixture
{
protected:
    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = m_files / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // The test font loaded under name.
    QelGui::Font* LoadTestFont(const char* name)
    {
        const std::string path = WriteFile(std::string(name) + ".fnt", TestFontFile().Write());
        EXPECT_TRUE(m_gui->LoadFont(name, path.c_str()));
        QelGui::Font* font = m_gui->FindFont(name);
        if (font != nullptr)
            font->Release();  // looked up only
        return font;
    }

    // A folder of this test's own: suites run side by side as processes of their own.
    TestSupport::TempFolder m_files;
};
}
