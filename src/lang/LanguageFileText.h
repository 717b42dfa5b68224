// The language files' developer maintenance as text work, with no window and no disk: merging the
// default file's entries into a translation, and pre-translating a file word by word from a
// translation database. The commands around them (LanguageCommands.cpp) choose, back up and save
// the files.
#pragma once

#include <QByteArray>

#include <cstdint>

class TIniFile;

// Makes `old` carry exactly the entries of `fresh` that have a value: sections `fresh` lacks go,
// keys without a value in `fresh` go, missing keys are added with `fresh`'s text; the values `old`
// already has (its translations) stay. Returns how many entries were added.
int32_t MergeLanguageEntries(const TIniFile& fresh, TIniFile& old);

// The content of a language file with the value of every entry translated word by word from the
// "Translation" section of `database` (a word it lacks stays as it is). Lines are split at "\n"
// (a "\r" before it is dropped, a final "\n" ends the last line); section headers, blank lines and
// lines without "=" are copied; every single space ends a word and each translated word is followed
// by one space. Every output line ends in "\n". `translatedNum`: the entries whose value had a word.
QByteArray PreTranslateLanguageText(const QByteArray& content, const TIniFile& database,
                                    int32_t& translatedNum);
