/*
 * Implements the merge and the word-by-word pre-translation. Section and key names are compared
 * without ASCII case through Lower. The merge works only through TIniFile calls, so nothing
 * reaches disk until the caller saves `old`.
 */
#include "lang/LanguageFileText.h"

#include <QList>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/IniFile.h"

namespace {

std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

}  // namespace

int32_t MergeLanguageEntries(const TIniFile& fresh, TIniFile& old) {
  int32_t added = 0;
  // The entries of a default section that carry a value, in file order.
  auto keptEntries = [&fresh](const std::string& section) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (const std::string& key : fresh.ReadSection(section)) {
      std::string value = fresh.ReadString(section, key, "");
      if (!value.empty()) kept.emplace_back(key, std::move(value));
    }
    return kept;
  };
  // Holds lower-cased names of every section `old` had. The second pass then adds only the `fresh`
  // sections whose name `old` lacks in every case.
  std::set<std::string> oldSections;
  for (const std::string& section : old.ReadSections()) {
    oldSections.insert(Lower(section));
    if (!fresh.SectionExists(section)) {
      old.EraseSection(section);
      continue;
    }
    const auto kept = keptEntries(section);
    std::set<std::string> keptKeys;
    for (const auto& [key, value] : kept)
      keptKeys.insert(Lower(key));
    for (const std::string& key : old.ReadSection(section))
      if (keptKeys.count(Lower(key)) == 0) old.DeleteKey(section, key);
    for (const auto& [key, value] : kept) {
      // Existing values are left alone, so translations survive and only the missing keys are
      // counted.
      if (old.ValueExists(section, key)) continue;
      old.WriteString(section, key, value);
      ++added;
    }
  }
  for (const std::string& section : fresh.ReadSections()) {
    if (oldSections.count(Lower(section)) != 0) continue;
    for (const auto& [key, value] : keptEntries(section)) {
      old.WriteString(section, key, value);
      ++added;
    }
  }
  return added;
}

QByteArray PreTranslateLanguageText(const QByteArray& content, const TIniFile& database,
                                    int32_t& translatedNum) {
  translatedNum = 0;
  QByteArray text = content;
  // Without this chop, "a=b\n" would split into "a=b" plus an extra empty line, giving one "\n"
  // too many in the output.
  if (text.endsWith('\n')) text.chop(1);
  QByteArray out;
  out.reserve(text.size() * 2 + 1);
  for (QByteArray line : text.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    const qsizetype eq = line.indexOf('=');
    if (line.isEmpty() || line.startsWith('[') || eq < 0) {
      out += line + '\n';
      continue;
    }
    const QByteArray key = line.left(eq);
    const QByteArray value = line.mid(eq + 1);
    // Every single space ends a word (two spaces give an empty word); what follows the last space
    // is a word when it is not empty.
    QList<QByteArray> words = value.split(' ');
    // split always returns at least one element, so back() is valid. "hello world " gives "hello",
    // "world", "" and the empty last word is dropped. An empty value leaves no words, and the line
    // is copied unchanged at the check below.
    if (words.back().isEmpty()) words.pop_back();
    QByteArray translated;
    for (const QByteArray& word : words) {
      const std::string w = word.toStdString();
      const std::string t =
          !w.empty() && database.ValueExists("Translation", w) ? database.ReadString("Translation", w, w) : w;
      translated += QByteArray::fromStdString(t) + ' ';
    }
    if (translated.isEmpty()) {
      out += line + '\n';
      continue;
    }
    out += key + '=' + translated + '\n';
    ++translatedNum;
  }
  return out;
}
