#pragma once  // Tools/DataBuilder/DataSheetSources.h
#include <filesystem>

namespace DataBuilder
{
// Reads the record sources ("<source>/DataSheet/*.xml") and the text sources ("<source>/Texts/<db>.xml"),
// validates them and writes, per database, "DataSheet/<db>_toc.db" and "<db>.db" and "Localization/<db>_loc_toc.db"
// with one "<db>_<lang>.db" per demo language ("en", "fr"), replacing both folders of the Data folder.
//
// A record source names one record class and groups its records by database:
//   <DataSheets class="DataSheet_CameraShakeEffect">
//     <Database name="CameraShakes">
//       <Record name="Shake_Light"> <Duration>250</Duration> ... </Record>
// Each field is an element named after the field, or <Field name="..."> for a name that is no XML name. Lists,
// fixed arrays and lists of nested records hold <Item> elements; a nested record (and each nested list item)
// holds its own fields; a sheet reference or a text key is the record name or the key as text.
// A text source: <Texts> <Text key="..."> <en>...</en> <fr>...</fr> </Text> ... </Texts>. Every text of a key is
// given, not empty, except for a key marked <Text key="..." none="true"/>: a key the game may ask for by name that
// has no text (an empty "Content" in every language, which the game reads as no text); no record may name it.
//
// The camera curves "<source>/Camera/*.xml" are checked (CameraShakeFiles.h) and copied to "<data>/Camera".
//
// Nothing is written when a check fails: an unknown class or field, a value that does not parse, a list past its
// capacity, a duplicate record name, a reference to no record or to one of another class, a record that reaches
// itself through references to records of its own class, a text key with no text or naming a key without text,
// a text missing a language, a camera curve of the wrong shape, a value outside its rules (RecordRules.h). False
// then, with one message on the standard error naming the source.
bool BuildDataSheets(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder);
}
