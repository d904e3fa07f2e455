// FormTexts: the string constants of a Lazarus form file (.lfm) in its text form, and which of
// them are texts a translator sees, keyed as Lazarus keys them in its .lrj tables and .po files.
//
// A form text is a tree of objects ('object', 'inherited' or 'inline' Name: TClass, perhaps
// with [index] after the class) holding properties 'Name = value' or 'Sub.Name = value' and
// further objects, each closed by 'end'. A value is a number, an identifier, a set [a, b], a
// list ( ... ), a collection < item ... end item ... end >, binary data { ... } (a comment to
// the scanner, so nothing at all here) or a string: pieces (literals and character constants)
// that touch, like 'a'#13#10'b', or are joined by '+', across lines too.
//
// Every string is a constant of its own: in a list each item is one, never joined to the next.
// A string that is the value of a property whose type in the LCL is TTranslateString (Caption,
// Hint, Text, Title...; the last name of the property's path, in any letter case) is marked
// with its key, in lower case: the form's class, then the object's name unless the property is
// the form's own, then the property's path (tmainform.caption, tmainform.button1.caption,
// tform1.labelededit1.editlabel.caption). An object's name follows the form's class directly
// wherever it sits, except inside an object declared inline (a frame), whose objects keep the
// names of the objects they sit in up to that frame (tform1.frame1.label1.caption). A property
// of a collection's item is keyed by the collection's path and the item's index from 0
// (tform1.listview1.columns[0].caption). A menu item's '-' (a separator) is no text, so it has
// no key; an empty text keeps its key, as in Lazarus' tables. The constants tile the literals
// that the scanner's literal pull gives, in order, as FindConstantsIn's do.

#pragma once

#include <string_view>
#include <vector>

#include "Constants.h"
#include "Scanner.h"

/// The constants of the form text loaded into AScanner (in Pascal style), read from its start;
/// AScanner is left at the start of the text again. Given ALiterals, fills it with the text's
/// literals exactly as FindConstantsIn does.
TConstants FindFormConstants(TScanner& AScanner, TLiteralList* ALiterals = nullptr);

/// True when AFirstBytes (a file's first bytes) begin a binary form: "TPF0", or the bytes
/// FF 0A 00 of a form kept as a Windows resource.
bool IsBinaryForm(std::string_view AFirstBytes);
