/*
 * The class filter is built on the first request and shared by later ones, while each reload
 * starts with its own visited set.
 */
#include "Database/SaveGameRecords.h"

#include "Database/CDataSheetManager.h"

namespace SaveGameRecords
{
const DataSheetRecordForms::ClassIdFilter& OfficialWarbandFilter()
{
    static const DataSheetRecordForms::ClassIdFilter filter = {
        {21, true}, {20, true}, {17, true}, {16, true}, {15, true}};
    return filter;
}

void Reload(CDataSheetManager& sheets, CDataSheet& record)
{
    VisitedSheets visited;
    sheets.ReloadSheet(record, visited);
}
}
