// The language files' maintenance on hostile text: the merge of a default file into a translation
// and the word-by-word pre-translation from a word database. The input is two files split at its
// first NUL byte (none: the first is empty): the default file or the database, then the translation.
//
// Merge: afterwards the translation has exactly the default's entries that carry a value, keeps the
// values it had, counts what it gained, and a second merge changes nothing.
// Pre-translation: one output line per input line, lines that are no entries copied, the count of
// translated entries independent of the database, and an empty database only spacing each word.
// Switch: the second file applied as a language to a small window (section [QWidget]) sets each
// text from the file or leaves it, never as markup, and applying it again changes nothing.
#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "lang/LanguageFileText.h"
#include "lang/LanguageTranslater.h"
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

// The switch's world: a temporary program folder, a translator that asks nobody, and the file the
// inputs are written to.
struct TSwitchWorld {
  QTemporaryDir dir;
  std::unique_ptr<TMscLanguageTranslater> translator;
  QString file;
};
TSwitchWorld* gWorld = nullptr;

// A window with one control of each kind the walk knows, all named, with texts and hints.
std::unique_ptr<QWidget> MakeWindow() {
  auto form = std::make_unique<QWidget>();
  form->setObjectName(QStringLiteral("Form"));
  form->setWindowTitle(QStringLiteral("Window"));
  auto name = [](QObject* o, const char* n) { o->setObjectName(QString::fromLatin1(n)); };
  auto hint = [](QWidget* w, const char* h) {
    w->setStatusTip(QString::fromLatin1(h));
    w->setToolTip(QString::fromLatin1(h));
  };
  auto* bar = new QMenuBar(form.get());
  name(bar, "mbMain");
  QMenu* menu = bar->addMenu(QStringLiteral("File"));
  name(menu->menuAction(), "miFile");
  name(menu->addAction(QStringLiteral("Open")), "miOpen");
  name(new QLabel(QStringLiteral("Label"), form.get()), "lblText");
  auto* push = new QPushButton(QStringLiteral("Push"), form.get());
  name(push, "btnPush");
  hint(push, "Push hint");
  auto* tool = new QToolButton(form.get());
  name(tool, "sbTool");
  hint(tool, "Tool hint");
  auto* check = new QCheckBox(QStringLiteral("Check"), form.get());
  name(check, "chkCheck");
  auto* box = new QGroupBox(QStringLiteral("Box"), form.get());
  name(box, "gbBox");
  name(new QRadioButton(QStringLiteral("Radio"), box), "rbRadio");
  auto* tabs = new QTabWidget(form.get());
  name(tabs, "tcTabs");
  tabs->addTab(new QWidget, QStringLiteral("One"));
  tabs->addTab(new QWidget, QStringLiteral("Two"));
  auto* spin = new QSpinBox(form.get());
  name(spin, "seSpin");
  hint(spin, "Spin hint");
  return form;
}

// Every text the walk may change, in a fixed order.
QStringList Texts(QWidget* form) {
  QStringList texts{form->windowTitle()};
  for (QAction* a : form->findChildren<QAction*>())
    texts << a->text();
  for (QWidget* w : form->findChildren<QWidget*>()) {
    texts << w->statusTip() << w->toolTip();
    if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) texts << g->title();
    if (auto* t = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < t->count(); ++i)
        texts << t->tabText(i);
  }
  return texts;
}

void CheckSwitch(const QByteArray& content) {
  {
    QFile f(gWorld->file);
    Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size());
  }
  const TIniFile ini(QFile::encodeName(gWorld->file).toStdString());
  auto value = [&ini](const char* key, const QString& current) {
    return ini.ValueExists("QWidget", key) ? QString::fromUtf8(ini.ReadString("QWidget", key, "")) : current;
  };
  std::unique_ptr<QWidget> form = MakeWindow();
  gWorld->translator->SwitchLanguage(form.get(), gWorld->file, false);

  // A text the file has is taken, one it lacks stays.
  auto* label = form->findChild<QLabel*>(QStringLiteral("lblText"));
  Check(label->text() == value("lblText", QStringLiteral("Label")));
  Check(label->textFormat() == Qt::PlainText);
  Check(form->findChild<QPushButton*>(QStringLiteral("btnPush"))->text() ==
        value("btnPush", QStringLiteral("Push")));
  Check(form->findChild<QGroupBox*>(QStringLiteral("gbBox"))->title() ==
        value("gbBox", QStringLiteral("Box")));
  Check(form->findChild<QTabWidget*>(QStringLiteral("tcTabs"))->tabText(1) ==
        value("tcTabsTab1", QStringLiteral("Two")));
  Check(form->windowTitle() == value("Form.Caption", value("FormCaption", QStringLiteral("Window"))));
  // The file's words are never markup: a tool tip that looks like markup is only the escaped text.
  for (QWidget* w : form->findChildren<QWidget*>()) {
    const QString tip = w->toolTip();
    if (!Qt::mightBeRichText(tip)) continue;
    const QString open = QStringLiteral("<p style='white-space:pre'>");
    Check(tip.startsWith(open) && tip.endsWith(QStringLiteral("</p>")));
    Check(!tip.mid(open.size(), tip.size() - open.size() - 4).contains(QLatin1Char('<')));
  }
  // Applied again, the file changes nothing more.
  const QStringList once = Texts(form.get());
  gWorld->translator->SwitchLanguage(form.get(), gWorld->file, false);
  Check(Texts(form.get()) == once);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  gWorld = new TSwitchWorld;
  Check(gWorld->dir.isValid());
  const QString appDir = gWorld->dir.filePath(QStringLiteral("app"));
  QDir().mkpath(appDir);
  TLanguageEnvironment env;
  env.ExecutablePath = appDir + QStringLiteral("/QxVovoriRerur");
  env.ApplicationRootWritable = true;
  env.UserAppRoot = gWorld->dir.filePath(QStringLiteral("user"));
  env.SettingsFile = appDir + QStringLiteral("/QxVovoriRerur.ini");
  env.DeveloperMode = [] { return false; };
  env.NewerThanRegisteredVersion = [](const QString&) { return false; };
  env.RegisterProgram = [](const QString&) {};
  env.Toast = [](const QString&, uint32_t) {};
  env.MessageBox = [](const QString&) {};
  gWorld->translator = std::make_unique<TMscLanguageTranslater>(env);
  gWorld->file = gWorld->translator->LanguageRoot() + QStringLiteral("Fuzz.lang");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qsizetype cut = bytes.indexOf('\0');
  const QByteArray first = cut < 0 ? QByteArray() : bytes.left(cut);
  const QByteArray second = cut < 0 ? bytes : bytes.mid(cut + 1);
  CheckMerge(first, second);
  CheckPreTranslate(first, second);
  CheckSwitch(second);
  return 0;
}
