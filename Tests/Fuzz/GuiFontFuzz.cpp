// A bitmap font file (".fnt", the data builder's fonts) as the GUI loads it: the block reader, then the font made
// from it (its glyphs, its page texture's record in the process's GUI).
#include "GuiFuzzSystem.h"

#include "QelGui/Text/BmFontFile.h"
#include "QelGui/Text/Font.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    QelGui::BmFontFile file;
    file.Read(data, size, error);

    FuzzSupport::Gui();  // the font's page texture is a record of the GUI's
    QelGui::Font font("FuzzFont");
    font.Load(data, size, "fuzz.fnt");
    return 0;
}
