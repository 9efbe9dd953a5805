/*
 * Finds texts in two tab-separated resource files, one per language, each read when its first text
 * is asked for. The public functions only form a key, such as "141", "D129.S1" or "M5.7", and pass
 * it to Lookup, which uses the language set at that moment. Texts fetched before SetLanguage stay
 * in the earlier language.
 */
#include "resources/string_table.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QTextStream>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tovix::resources {

namespace {

std::atomic<Language> g_language{Language::kEnglish};

QString Unescape(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A backslash at the very end stays as it is. Before any character but n and t it just drops
    // out, so two backslashes give one.
    if (c != u'\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const QChar n = text[++i];
    out += n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t') : n;
  }
  return out;
}

QHash<QString, QString> ReadTable(const QString& path) {
  QHash<QString, QString> table;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return table;
  QTextStream in(&file);
  in.setEncoding(QStringConverter::Utf8);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const qsizetype tab = line.indexOf(u'\t');
    if (tab <= 0) continue;
    // A string id's line carries its name before the text; texts hold no raw tab.
    qsizetype text = tab + 1;
    // "141", tab, a name, tab, "Text" yields "Text". Keys like "D129.1031" start with a letter,
    // and their text follows the first tab.
    if (line[0].isDigit()) {
      const qsizetype name_end = line.indexOf(u'\t', text);
      if (name_end > 0) text = name_end + 1;
    }
    table.insert(line.left(tab), Unescape(line.mid(text)));
  }
  return table;
}

// The lock covers the loading only. The reference may be used after it, because a loaded table is
// not changed again.
const QHash<QString, QString>& Table(Language language) {
  static QMutex mutex;
  static QHash<QString, QString> tables[2];
  static bool loaded[2] = {false, false};
  const int i = language == Language::kJapanese ? 1 : 0;
  QMutexLocker lock(&mutex);
  if (!loaded[i]) {
    tables[i] = ReadTable(i == 1 ? QStringLiteral(":/tovix/strings/ja.txt")
                                 : QStringLiteral(":/tovix/strings/en.txt"));
    loaded[i] = true;
  }
  return tables[i];
}

QString Lookup(const QString& key) {
  return Table(g_language).value(key);
}

}  // namespace

void SetLanguage(Language language) {
  g_language = language;
}
Language CurrentLanguage() {
  return g_language;
}
Language LanguageForCodePage(unsigned code_page) {
  // A UTF-8 machine (the host) holds every language: the locale of messages chooses, as
  // for every program on the desktop (LC_ALL, else LC_MESSAGES, else LANG).
  if (code_page == 65001) {
    // The first variable that is not empty decides alone: LC_ALL=C gives English even with
    // LANG=ja_JP.UTF-8.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
      if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
        return std::strncmp(value, "ja", 2) == 0 ? Language::kJapanese : Language::kEnglish;
    return Language::kEnglish;
  }
  return code_page == 932 ? Language::kJapanese : Language::kEnglish;
}

QString LoadString(int id) {
  return Lookup(QString::number(id));
}

QString DialogText(int dialog, const QString& key) {
  return Lookup(key.isEmpty() ? QStringLiteral("D%1").arg(dialog)
                              : QStringLiteral("D%1.%2").arg(dialog).arg(key));
}

QString MenuText(int menu, const QString& key) {
  return Lookup(QStringLiteral("M%1.%2").arg(menu).arg(key));
}

QString FormatMessage(const QString& pattern, std::initializer_list<QString> args) {
  QString out;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' &&
        pattern[i + 1] <= u'9') {
      const auto n = static_cast<std::size_t>(pattern[i + 1].unicode() - u'1');
      // With two arguments "%3" has nothing to insert and is copied as it stands.
      if (n < args.size()) {
        out += *(args.begin() + n);
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace tovix::resources
