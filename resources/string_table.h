// The program's texts by number, as the system keeps them in its string tables: an
// English and a Japanese set (the Japanese one on a machine with code page 932), plus the
// captions and control texts of the dialogs and the items of the menus.
#pragma once

#include <QString>
#include <initializer_list>

namespace tovix::resources {

enum class Language { kEnglish, kJapanese };

// Chosen once at start from the machine's code page (on a UTF-8 machine, from the
// desktop's locale); English until then.
void SetLanguage(Language language);
Language CurrentLanguage();
Language LanguageForCodePage(unsigned code_page);

// LoadString: the text of string `id`, empty when the table has none.
QString LoadString(int id);
// A dialog's caption (`control` 0) or a control's text; `key` is the control id or
// "S<n>" for the n-th static without an id.
QString DialogText(int dialog, const QString& key = {});
QString MenuText(int menu, const QString& key);

// FormatMessage's inserts: %1 ... %9 replaced by `args` in one pass, so an inserted text
// that itself holds "%2" stays as it is.
QString FormatMessage(const QString& pattern, std::initializer_list<QString> args);

}  // namespace tovix::resources
