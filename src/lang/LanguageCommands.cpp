// The developer commands that maintain the language files: merge the default file into a
// translation, pre-translate a file word by word from a translation database, show the system's
// code page, delete the default file. Dialogs go through the environment so tests can answer them.
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>

#include <langinfo.h>

#include <array>

#include "lang/LanguageFileText.h"
#include "lang/LanguageTranslater.h"
#include "platform/IniFile.h"
#include "util/FileManage.h"
#include "util/MscUtility.h"

namespace {

// "description|pattern|..." as the commands give it, in the form Qt's file dialog reads.
QString QtFilter(const QString& filter) {
  // Splits at '|' and pairs each description with the pattern that follows it. "DataBase
  // File|*.DTB" becomes "DataBase File (*.DTB)", and several pairs are joined with ";;". A
  // trailing part without a partner is dropped, so an empty filter gives an empty string.
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    out << QStringLiteral("%1 (%2)").arg(parts.at(i), parts.at(i + 1));
  return out.join(QStringLiteral(";;"));
}

struct CodePageEntry {
  int32_t codePage;
  const char* name;
};

// CodePageName searches this table one entry at a time. A number missing from it, such as 65001
// for UTF-8, is shown as "Code Page= 65001".
constexpr std::array<CodePageEntry, 25> kCodePageNames = {{
    {437, "MS-DOS United States"},
    {708, "Arabic (ASMO 708)"},
    {709, "Arabic (ASMO 449+, BCON V4)"},
    {710, "Arabic (Transparent Arabic)"},
    {720, "Arabic (Transparent ASMO)"},
    {737, "Greek (formerly 437G)"},
    {775, "Baltic"},
    {850, "MS-DOS Multilingual (Latin I)"},
    {852, "MS-DOS Slavic (Latin II)"},
    {855, "IBM Cyrillic (primarily Russian)"},
    {857, "IBM Turkish"},
    {860, "MS-DOS Portuguese"},
    {861, "MS-DOS Icelandic"},
    {862, "Hebrew"},
    {863, "MS-DOS Canadian-French"},
    {864, "Arabic"},
    {865, "MS-DOS Nordic"},
    {866, "MS-DOS Russian (former USSR)"},
    {869, "IBM Modern Greek"},
    {874, "Thai"},
    {932, "Japan"},
    {936, "Chinese (PRC, Singapore)"},
    {949, "Korean"},
    {950, "Chinese (Taiwan, Hong Kong)"},
    {1361, "Korean (Johab)"},
}};

}  // namespace

// --- code page ---------------------------------------------------------------------------------------

int32_t CodePageOfCodeSet(const QString& codeSet) {
  // Compared without case, "-" and "_": glibc says "UTF-8", "ISO-8859-15", "EUC-JP", "BIG5-HKSCS".
  QString key = codeSet.toUpper();
  // After this, "utf-8" becomes "UTF8" and "ISO-8859-15" becomes "ISO885915". Dots stay, so
  // "ANSI_X3.4-1968" becomes "ANSIX3.41968" as listed below.
  key.remove(QLatin1Char('-')).remove(QLatin1Char('_')).remove(QLatin1Char(' '));
  struct Named {
    const char* codeSet;
    int32_t codePage;
  };
  // These are normalized names with their code page numbers. Several names share a number, and a
  // key must match a name exactly.
  static const Named kNamed[] = {
      {"UTF8", 65001},     {"ANSIX3.41968", 20127}, {"ASCII", 20127},     {"USASCII", 20127},
      {"ISO88591", 28591}, {"ISO88592", 28592},     {"ISO88593", 28593},  {"ISO88594", 28594},
      {"ISO88595", 28595}, {"ISO88596", 28596},     {"ISO88597", 28597},  {"ISO88598", 28598},
      {"ISO88599", 28599}, {"ISO885913", 28603},    {"ISO885915", 28605}, {"KOI8R", 20866},
      {"KOI8U", 21866},    {"EUCJP", 20932},        {"SHIFTJIS", 932},    {"SJIS", 932},
      {"GB2312", 936},     {"EUCCN", 936},          {"GBK", 936},         {"GB18030", 54936},
      {"BIG5", 950},       {"BIG5HKSCS", 950},      {"EUCKR", 51949},     {"TIS620", 874},
  };
  for (const Named& n : kNamed)
    if (key == QLatin1String(n.codeSet)) return n.codePage;
  // "CP1252", "IBM850", "WINDOWS1251": the number is the code page.
  for (const char* prefix : {"CP", "IBM", "WINDOWS"}) {
    // Fallback for numbered code sets: "CP1252" gives 1252 and "WINDOWS-1251" gives 1251. toInt
    // fails on any trailing non-digit, and a zero or negative number is refused, so the next
    // prefix is tried.
    const QLatin1String p(prefix);
    if (key.startsWith(p)) {
      bool ok = false;
      const int32_t number = key.mid(p.size()).toInt(&ok);
      if (ok && number > 0) return number;
    }
  }
  // 0 stands for an unknown code set, and CodePageName turns it into "Code Page= 0".
  return 0;
}

QString CodePageName(int32_t codePage) {
  for (const CodePageEntry& entry : kCodePageNames)
    if (entry.codePage == codePage) return QString::fromLatin1(entry.name);
  return QStringLiteral("Code Page= %1").arg(codePage);
}

// For example, a UTF-8 locale reports "UTF-8", which maps to 65001 and is shown as "Code Page=
// 65001".
QString TMscLanguageTranslater::GetSystemCodePage() {
  // The code set of the locale the program runs in (the application object has set it from the
  // environment).
  return CodePageName(CodePageOfCodeSet(QString::fromLatin1(nl_langinfo(CODESET))));
}

// --- dialogs -----------------------------------------------------------------------------------------

QString TMscLanguageTranslater::ChooseFile(const TFileOpenRequest& request) {
  // An environment hook gets the whole request and overrides the dialog. Otherwise an absolute
  // FileName replaces InitialDir, and a relative one is appended to it as is, so InitialDir must
  // end with '/'. For example, "/x/lang/" plus ".lang" gives "/x/lang/.lang". An empty result
  // means the user cancelled.
  if (FEnv.OpenFileDialog) return FEnv.OpenFileDialog(request);
  QString start = request.InitialDir;
  if (!request.FileName.isEmpty())
    start = QFileInfo(request.FileName).isAbsolute() ? request.FileName : start + request.FileName;
  return QFileDialog::getOpenFileName(nullptr, request.Title, start, QtFilter(request.Filter));
}

void TMscLanguageTranslater::ShowMessage(const QString& msg) {
  // Without a hook, a Qt information box is shown with mApplicationName as its title.
  if (FEnv.MessageBox)
    FEnv.MessageBox(msg);
  else
    QMessageBox::information(nullptr, mApplicationName, msg);
}

int TMscLanguageTranslater::Ask(const QString& msg) {
  // The result is compared with mrYes or mrNo by the commands below.
  return FEnv.AskYesNo ? FEnv.AskYesNo(msg) : ::AskYesNo(msg);
}

void TMscLanguageTranslater::OpenAsText(const QString& path) {
  if (FEnv.OpenTextFile)
    FEnv.OpenTextFile(path);
  else
    CrsFileManager().CrsOpenFile(path, true);
}

// --- the commands ------------------------------------------------------------------------------------

void TMscLanguageTranslater::UpdateLangClick(QObject* /*Sender*/) {
  // The chosen translation is the `old` side of the merge and FDefaultEngFile is the `fresh` side,
  // so only the chosen file is rewritten.
  TFileOpenRequest request;
  request.Title = QStringLiteral("Open Non-Default Language File");
  request.Filter = QStringLiteral("Non-Default Language File|*.lang");
  request.FilterIndex = 1;
  request.FileName = QStringLiteral(".lang");
  request.InitialDir = LanguageRoot();
  const QString file = ChooseFile(request);
  if (file.isEmpty()) return;
  int32_t count = 0;
  UpdateLanguageFile(FDefaultEngFile, file, count);
  // The count is offered for viewing only in developer mode and only while the file still exists.
  if (DeveloperMode() && CrsFileManager().CrsFileExists(file)) {
    if (Ask(QStringLiteral("%1 were Added into %2. View File?").arg(count).arg(file)) == mrYes)
      OpenAsText(file);
  }
}

void TMscLanguageTranslater::TranslateLangClick(QObject* /*Sender*/) {
  TFileOpenRequest database;
  database.InitialDir = FLastUnitFilePath;
  database.Title = QStringLiteral("Open Translation DataBase File");
  database.Filter = QStringLiteral("DataBase File|*.DTB");
  database.FilterIndex = 1;
  const QString databaseFile = ChooseFile(database);
  if (databaseFile.isEmpty()) return;
  // The database folder is remembered with a trailing '/' so the next database dialog starts
  // there, even if the language dialog below is cancelled.
  FLastUnitFilePath = QFileInfo(databaseFile).absolutePath() + QLatin1Char('/');

  TFileOpenRequest language;
  language.InitialDir = LanguageRoot();
  language.Title = QStringLiteral("Open Non-Default Language File");
  language.Filter = QStringLiteral("Non-Default Language File(*.lang)|*.lang");
  language.FilterIndex = 1;
  // This path is absolute, so ChooseFile uses it as the start in place of InitialDir.
  language.FileName = LanguageRoot() + QStringLiteral("Traditional Chinese.lang");
  const QString langFile = ChooseFile(language);
  if (langFile.isEmpty()) return;

  int32_t count = 0;
  TranslageLanguageFile(databaseFile, langFile, count);
  if (DeveloperMode() && CrsFileManager().CrsFileExists(langFile)) {
    if (Ask(QStringLiteral("%1 was trnslated, %2 Translated. View File?").arg(langFile).arg(count)) == mrYes)
      OpenAsText(langFile);
  }
}

void TMscLanguageTranslater::GetSystemPageCodeClick(QObject* /*Sender*/) {
  ShowMessage(GetSystemCodePage());
}

void TMscLanguageTranslater::DeleteEnglishDefaultClick(QObject* /*Sender*/) {
  const QString path = LanguageRoot() + QString::fromLatin1(kDefaultFileName);
  if (!CrsFileManager().CrsFileExists(path)) {
    ShowMessage(QStringLiteral("File not exists."));
    return;
  }
  const QString cr = QStringLiteral("\r");
  // Only an answer equal to mrNo stops here. The two "\r" put the path on a line of its own.
  if (Ask(QStringLiteral("Are you sure to delete English.Default %1%2   [ %3 ]?").arg(cr, cr, path)) == mrNo)
    return;
  // The read-only attribute is cleared so DelFile can remove the file, and it is set again
  // afterwards whether or not deletion succeeded.
  WinFileManager().SetFileAttrs(path, TFileAttr::faNotReadOnly);
  if (WinFileManager().DelFile(path)) ShowMessage(QStringLiteral("File Deleted."));
  WinFileManager().SetFileAttrs(path, TFileAttr::faReadOnly);
}

// --- merge and translation ---------------------------------------------------------------------------

void TMscLanguageTranslater::UpdateLanguageFile(const QString& newFile, const QString& oldFile,
                                                int32_t& UpdatedNum) {
  // Zeroed first so a missing file reports 0 added entries.
  UpdatedNum = 0;
  if (!CrsFileManager().CrsFileExists(newFile) || !CrsFileManager().CrsFileExists(oldFile)) return;
  WinFileManager().SetFileAttrs(newFile, TFileAttr::faNotReadOnly);
  WinFileManager().SetFileAttrs(oldFile, TFileAttr::faNotReadOnly);
  TIniFile fresh(QFile::encodeName(newFile).toStdString());
  TIniFile old(QFile::encodeName(oldFile).toStdString());
  // Declared after `fresh` and `old`, so its destructor runs before theirs, while both references
  // are still valid. It runs also when the merge throws. It saves only `old` and makes both files
  // read-only again.
  struct Close {
    TIniFile& fresh;
    TIniFile& old;
    QString newFile, oldFile;
    ~Close() {
      old.UpdateFile();
      WinFileManager().SetFileAttrs(newFile, TFileAttr::faReadOnly);
      WinFileManager().SetFileAttrs(oldFile, TFileAttr::faReadOnly);
    }
  } close{fresh, old, newFile, oldFile};

  UpdatedNum = MergeLanguageEntries(fresh, old);
}

void TMscLanguageTranslater::TranslageLanguageFile(const QString& DataBaseFile, const QString& LangFile,
                                                   int32_t& TranslatedNum) {
  TranslatedNum = 0;
  if (!CrsFileManager().CrsFileExists(DataBaseFile) || !CrsFileManager().CrsFileExists(LangFile)) return;
  // The locale's short date-time text is made usable in a file name by turning '/', ' ' and ':'
  // into '_'. For example, "9:05 PM" becomes "9_05_PM", giving a backup named LangFile + "Bkup@" +
  // stamp.
  QString stamp = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
  stamp.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_'));
  stamp.replace(QLatin1Char(':'), QLatin1Char('_'));
  const QString backup = LangFile + QStringLiteral("%1%2").arg(QStringLiteral("Bkup@"), stamp);
  // A failed copy returns before anything is touched, so there is never a rewrite without a
  // backup.
  if (!WinFileManager().CopyFile_API(LangFile, backup)) return;

  WinFileManager().SetFileAttrs(LangFile, TFileAttr::faNotReadOnly);
  const TIniFile database(QFile::encodeName(DataBaseFile).toStdString());
  // The backup is read instead of LangFile because opening LangFile with Truncate below empties
  // it. If that open fails, LangFile keeps its content.
  QFile in(backup);
  if (!in.open(QIODevice::ReadOnly)) return;
  QFile out(LangFile);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;

  // TranslatedNum is set by PreTranslateLanguageText.
  out.write(PreTranslateLanguageText(in.readAll(), database, TranslatedNum));
}
