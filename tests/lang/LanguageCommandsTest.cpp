// The developer commands that maintain the language files: merging the default file into a
// translation, word-by-word pre-translation with its backup, the code page names, deleting the
// default file; and what their dialogs are asked.
#include <QDir>

#include <gtest/gtest.h>

#include "LanguageTestEnv.h"
#include "util/FileManage.h"

namespace {

// Each test builds a fresh LanguageTestEnv, so each one gets its own temporary program folder.
// Root() is the installed language folder "app/Languages/", and the default file lives there.
class LanguageCommandsTest : public ::testing::Test {
 protected:
  QString Root() const { return env.InstalledRoot(); }
  QString DefaultFile() const { return Root() + QStringLiteral("English.Default"); }

  LanguageTestEnv env;
};

}  // namespace

// In this trace the translation keeps its upper-case key SBALARM: no second sbAlarm is added, so
// the match ignores case. Keys with an empty default value (lblEmpty, none) are not added. Keys
// and sections the default file lacks (lblRemoved, [Gone]) are dropped. That leaves three added
// keys.
TEST_F(LanguageCommandsTest, UpdateMergesTheDefaultKeysIntoATranslation) {
  LanguageTestEnv::WriteFile(DefaultFile(),
                             "[TMainForm]\n"
                             "sbAlarm=Alarm\n"
                             "lblNewHint=Hello\n"
                             "lblEmpty=\n"
                             "\n"
                             "[TFmxListBoxForm]\n"
                             "btnOk=OK\n"
                             "btnCancel=Cancel\n"
                             "none=\n");
  const QString de = Root() + QStringLiteral("German.lang");
  LanguageTestEnv::WriteFile(de,
                             "[TMainForm]\n"
                             "SBALARM=Alarm an\n"
                             "lblRemoved=Weg\n"
                             "\n"
                             "[Gone]\n"
                             "k=v\n");
  auto t = env.Make();
  // The count starts at -1, so the checks below prove that UpdateLanguageFile wrote it.
  int32_t count = -1;
  t->UpdateLanguageFile(DefaultFile(), de, count);
  EXPECT_EQ(count, 3);  // lblNewHint, btnOk, btnCancel
  const TIniFile ini = LanguageTestEnv::Ini(de);
  // Sections come out in the default file's order, and only the sections the default file has
  // remain.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"TMainForm", "TFmxListBoxForm"}));
  EXPECT_EQ(ini.ReadSection("TMainForm"), (std::vector<std::string>{"SBALARM", "lblNewHint"}));
  EXPECT_EQ(ini.ReadString("TMainForm", "sbAlarm", ""), "Alarm an");  // the translation stays
  EXPECT_EQ(ini.ReadString("TMainForm", "lblNewHint", ""), "Hello");
  EXPECT_EQ(ini.ReadSection("TFmxListBoxForm"), (std::vector<std::string>{"btnOk", "btnCancel"}));
  // After the merge, both the translation and the default file are left read-only.
  EXPECT_TRUE(LanguageTestEnv::ReadOnly(de));
  EXPECT_TRUE(LanguageTestEnv::ReadOnly(DefaultFile()));

  // Nothing to merge with a missing file.
  t->UpdateLanguageFile(DefaultFile(), Root() + QStringLiteral("Missing.lang"), count);
  // For a missing target the count is still written: zero, rather than the three from the last
  // call.
  EXPECT_EQ(count, 0);
}

// The file dialog takes its answers from fileAnswers in order. This test queues one answer, so the
// second click gets an empty path and counts as cancelled.
TEST_F(LanguageCommandsTest, UpdateCommandAsksForTheFileAndOffersToShowIt) {
  LanguageTestEnv::WriteFile(DefaultFile(), "[TMainForm]\nlblNewHint=Hello\n");
  const QString fr = Root() + QStringLiteral("French.lang");
  LanguageTestEnv::WriteFile(fr, "[TMainForm]\n");
  // The update command is tried here with developer mode switched on.
  env.developer = true;
  env.fileAnswers << fr;
  auto t = env.Make();
  t->UpdateLangClick(nullptr);
  ASSERT_EQ(env.fileRequests.size(), 1u);
  EXPECT_EQ(env.fileRequests[0].Title, QStringLiteral("Open Non-Default Language File"));
  EXPECT_EQ(env.fileRequests[0].Filter, QStringLiteral("Non-Default Language File|*.lang"));
  EXPECT_EQ(env.fileRequests[0].InitialDir, Root());
  // The question reports the number of keys added; here that is only lblNewHint, hence "1".
  EXPECT_EQ(env.questions, QStringList{QStringLiteral("1 were Added into %1. View File?").arg(fr)});
  // The answer defaults to mrYes, so the file is handed to the text viewer.
  EXPECT_EQ(env.opened, QStringList{fr});
  // Cancelled: nothing else is asked.
  t->UpdateLangClick(nullptr);
  EXPECT_EQ(env.questions.size(), 1);
}

// The database maps words case-insensitively: "alarm" matches "Alarm". Each value is rebuilt word
// by word with a space after every word, so "Alarm On" becomes "ALARM AN ". The line without "="
// and the empty value are left as they were.
TEST_F(LanguageCommandsTest, TranslateReplacesWordsFromTheDatabaseAfterABackup) {
  const QString db = env.dir.filePath(QStringLiteral("db/Words.DTB"));
  LanguageTestEnv::WriteFile(db, "[Translation]\nalarm=ALARM\nOn=AN\n");
  const QString zh = Root() + QStringLiteral("Traditional Chinese.lang");
  const QByteArray original =
      "[TMainForm]\n"
      "sbAlarm=Alarm On\n"
      "\n"
      "not an entry\n"
      "lblTwo=Motion  Image\n"
      "lblEmpty=\n";
  LanguageTestEnv::WriteFile(zh, original);
  env.developer = true;
  // Answering no to "View File?" means nothing is opened.
  env.answer = mrNo;
  // Two dialogs are answered in order: first the database, then the language file to translate.
  env.fileAnswers << db << zh;
  auto t = env.Make();
  t->TranslateLangClick(nullptr);

  EXPECT_EQ(LanguageTestEnv::ReadFile(zh),
            "[TMainForm]\n"
            "sbAlarm=ALARM AN \n"
            "\n"
            "not an entry\n"
            "lblTwo=Motion  Image \n"
            "lblEmpty=\n");
  ASSERT_EQ(env.fileRequests.size(), 2u);
  EXPECT_EQ(env.fileRequests[0].Title, QStringLiteral("Open Translation DataBase File"));
  EXPECT_EQ(env.fileRequests[0].Filter, QStringLiteral("DataBase File|*.DTB"));
  // The database dialog starts in the executable's folder. The second dialog comes pre-filled with
  // the language file.
  EXPECT_EQ(env.fileRequests[0].InitialDir, env.AppDir());
  EXPECT_EQ(env.fileRequests[1].FileName, zh);
  // The database's folder is remembered with a trailing slash, to serve as the next starting
  // folder.
  EXPECT_EQ(t->LastUnitFilePath(), env.dir.filePath(QStringLiteral("db")) + QLatin1Char('/'));
  EXPECT_EQ(env.questions, QStringList{QStringLiteral("%1 was trnslated, 2 Translated. View File?").arg(zh)});
  EXPECT_TRUE(env.opened.isEmpty());

  // The backup holds the file as it was and is never listed as a language.
  const QStringList backups =
      QDir(Root()).entryList({QStringLiteral("Traditional Chinese.langBkup@*")}, QDir::Files);
  // Exactly one backup exists, named after the file with "Bkup@" and a suffix appended.
  ASSERT_EQ(backups.size(), 1);
  EXPECT_EQ(LanguageTestEnv::ReadFile(Root() + backups[0]), original);
  QStringList listed;
  // The listing sees only the translated file, not its backup.
  TMscLanguageTranslater::GetLanguageFiles(Root(), &listed);
  EXPECT_EQ(listed, QStringList{zh});
}

// Code set names map to code page numbers, and the "utf8" spelling maps the same as "UTF-8". An
// unknown or empty code set gives 0. Only some pages have a descriptive name; the others read
// "Code Page= " followed by the number.
TEST(CodePage, CodeSetsAndNames) {
  struct Case {
    const char* codeSet;
    int32_t codePage;
    const char* name;
  };
  const Case cases[] = {
      {"UTF-8", 65001, "Code Page= 65001"},
      {"utf8", 65001, "Code Page= 65001"},
      {"ANSI_X3.4-1968", 20127, "Code Page= 20127"},
      {"ISO-8859-1", 28591, "Code Page= 28591"},
      {"ISO-8859-15", 28605, "Code Page= 28605"},
      {"EUC-JP", 20932, "Code Page= 20932"},
      {"SHIFT_JIS", 932, "Japan"},
      {"GB2312", 936, "Chinese (PRC, Singapore)"},
      {"BIG5-HKSCS", 950, "Chinese (Taiwan, Hong Kong)"},
      {"EUC-KR", 51949, "Code Page= 51949"},
      {"CP437", 437, "MS-DOS United States"},
      {"IBM850", 850, "MS-DOS Multilingual (Latin I)"},
      {"TIS-620", 874, "Thai"},
      {"CP1252", 1252, "Code Page= 1252"},
      {"ARMSCII-8", 0, "Code Page= 0"},
      {"", 0, "Code Page= 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeSet);
    EXPECT_EQ(CodePageOfCodeSet(QString::fromLatin1(c.codeSet)), c.codePage);
    EXPECT_EQ(CodePageName(c.codePage).toStdString(), c.name);
  }
  // These pages have names even though no code set in the table maps to them.
  EXPECT_EQ(CodePageName(1361).toStdString(), "Korean (Johab)");
  EXPECT_EQ(CodePageName(866).toStdString(), "MS-DOS Russian (former USSR)");
}

// With no default file there is only a message and no question. With the file present, "no" keeps
// it together with its read-only attribute, and "yes" deletes it despite that attribute.
TEST_F(LanguageCommandsTest, DeleteDefaultAsksAndSaysWhatHappened) {
  auto t = env.Make();
  t->DeleteEnglishDefaultClick(nullptr);
  EXPECT_EQ(env.messages, QStringList{"File not exists."});
  EXPECT_TRUE(env.questions.isEmpty());

  LanguageTestEnv::WriteFile(DefaultFile(), "[TMainForm]\n");
  // The file is made read-only so the test checks that deletion does not depend on write
  // permission.
  WinFileManager().SetFileAttrs(DefaultFile(), TFileAttr::faReadOnly);
  env.answer = mrNo;
  t->DeleteEnglishDefaultClick(nullptr);
  EXPECT_EQ(env.questions,
            QStringList{
                QStringLiteral("Are you sure to delete English.Default \r\r   [ %1 ]?").arg(DefaultFile())});
  EXPECT_TRUE(QFileInfo::exists(DefaultFile()));
  EXPECT_TRUE(LanguageTestEnv::ReadOnly(DefaultFile()));

  env.answer = mrYes;
  t->DeleteEnglishDefaultClick(nullptr);
  EXPECT_FALSE(QFileInfo::exists(DefaultFile()));
  EXPECT_EQ(env.messages.last(), QStringLiteral("File Deleted."));
}
