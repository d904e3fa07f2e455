// PoTemplate: reads back the template a project keeps beside its translations, for the
// contexts of its entries, so that a template made anew keeps every context that translations
// were matched against.

#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

/// Reads the gettext template ABytes and puts in AContexts, for every reference of each entry
/// that has a context (msgctxt), that context as the template writes it: its quoted strings'
/// contents joined, escapes left as they stand. Returns false, with the number of the line
/// that is not what a template holds in ALine, when ABytes is not a template: every line must
/// be blank, a comment, a keyword (msgctxt, msgid, msgid_plural, msgstr, msgstr[N]) with a
/// quoted string, or a quoted string that goes on from the line before. Empty bytes are a
/// template without entries.
bool ReadTemplateContexts(std::string_view ABytes,
                          std::unordered_map<std::string, std::string>& AContexts,
                          std::size_t& ALine);
