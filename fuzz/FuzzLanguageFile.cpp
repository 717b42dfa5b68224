// The language files' maintenance on hostile text: the merge of a default file into a translation
// and the word-by-word pre-translation from a word database. The input is two files split at its
// first NUL byte (none: the first is empty): the default file or the database, then the translation.
//
// Merge: afterwards the translation has exactly the default's entries that carry a value, keeps the
// values it had, counts what it gained, and a second merge changes nothing.
// Pre-translation: one output line per input line, lines that are no entries copied, the count of
// translated entries independent of the database, and an empty database only spacing each word.
#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lang/LanguageFileText.h"
#include "platform/IniFile.h"

namespace {

// A broken rule names its line before the fuzzer keeps the input.
void Check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

TIniFile Parse(const QByteArray& text) {
  TIniFile ini{std::string()};
  ini.SetText(std::string_view(text.constData(), static_cast<size_t>(text.size())));
  return ini;
}

void CheckMerge(const QByteArray& defaultText, const QByteArray& translationText) {
  const TIniFile fresh = Parse(defaultText);
  const TIniFile before = Parse(translationText);
  TIniFile old = Parse(translationText);
  const int32_t added = MergeLanguageEntries(fresh, old);

  int32_t missing = 0;
  for (const std::string& s : fresh.ReadSections())
    for (const std::string& k : fresh.ReadSection(s)) {
      if (fresh.ReadString(s, k, "").empty()) continue;
      if (!before.ValueExists(s, k)) ++missing;
      // Every entry of the default with a value is there: the translation's own when it had one.
      Check(old.ValueExists(s, k));
      Check(old.ReadString(s, k, "") ==
            (before.ValueExists(s, k) ? before.ReadString(s, k, "") : fresh.ReadString(s, k, "")));
    }
  Check(added == missing);
  // Nothing else is left.
  for (const std::string& s : old.ReadSections()) {
    Check(fresh.SectionExists(s));
    for (const std::string& k : old.ReadSection(s))
      Check(!fresh.ReadString(s, k, "").empty());
  }
  // The merge is complete: once more adds nothing and changes nothing.
  const std::string merged = old.GetText();
  Check(MergeLanguageEntries(fresh, old) == 0);
  Check(old.GetText() == merged);
}

// The lines of a file as the pre-translation reads them: a final "\n" ends the last line, a "\r"
// before a "\n" belongs to the line end.
QList<QByteArray> Lines(const QByteArray& content) {
  QByteArray text = content;
  if (text.endsWith('\n')) text.chop(1);
  QList<QByteArray> lines = text.split('\n');
  for (QByteArray& line : lines)
    if (line.endsWith('\r')) line.chop(1);
  return lines;
}

void CheckPreTranslate(const QByteArray& databaseText, const QByteArray& content) {
  const TIniFile database = Parse(databaseText);
  const TIniFile none{std::string()};
  int32_t translated = -1, spaced = -1;
  const QByteArray out = PreTranslateLanguageText(content, database, translated);
  const QByteArray plain = PreTranslateLanguageText(content, none, spaced);
  Check(translated == spaced);
  if (!database.SectionExists("Translation")) Check(out == plain);

  const QList<QByteArray> in = Lines(content);
  Check(out.endsWith('\n') && plain.endsWith('\n'));
  const QList<QByteArray> outLines = out.chopped(1).split('\n');
  const QList<QByteArray> plainLines = plain.chopped(1).split('\n');
  Check(outLines.size() == in.size() && plainLines.size() == in.size());

  int32_t entries = 0;
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QByteArray& line = in[i];
    const qsizetype eq = line.indexOf('=');
    if (line.startsWith('[') || eq < 0 || eq + 1 == line.size()) {
      // Not an entry, or one without a value: copied as it is.
      Check(outLines[i] == line && plainLines[i] == line);
      continue;
    }
    ++entries;
    const QByteArray head = line.left(eq + 1);
    const QByteArray value = line.mid(eq + 1);
    Check(outLines[i].startsWith(head) && outLines[i].endsWith(' '));
    // Without a database every word stays and is followed by one space.
    Check(plainLines[i] == head + value + (value.endsWith(' ') ? "" : " "));
  }
  Check(translated == entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qsizetype cut = bytes.indexOf('\0');
  const QByteArray first = cut < 0 ? QByteArray() : bytes.left(cut);
  const QByteArray second = cut < 0 ? bytes : bytes.mid(cut + 1);
  CheckMerge(first, second);
  CheckPreTranslate(first, second);
  return 0;
}
