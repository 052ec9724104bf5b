// A data sheet file (".db", the data builder's tables) as the sheet manager reads it, then every cell of what was
// read through the accessors the records use.
#include "FuzzSupport.h"

#include "Database/DataFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DataSheetSerializer::DataFile file("fuzz.db");
    if (!file.ReadImage(std::span<const std::uint8_t>(data, size)))
        return 0;
    for (std::int32_t t = 0; t < file.NumTables(); ++t)
    {
        const DataSheetSerializer::Table* table = file.GetTableByIndex(t);
        for (std::int32_t row = 0; row < table->NumRows() && row < 64; ++row)
        {
            for (std::int32_t column = 0; column < table->NumColumns(); ++column)
            {
                std::int32_t value = 0;
                table->GetValue(row, column, value);
                std::span<const std::uint8_t> blob;
                table->GetBlob(row, column, blob);
                if (const char* text = table->GetText(row, column))
                    table->FindRowByText(column, text);
                table->FindRowByInt(column, value);
            }
        }
    }
    return 0;
}
