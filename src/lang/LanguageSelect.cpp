// Choosing a language: the list dialog (with the developer commands in developer mode), and the
// menu variants that put one item per language under a host menu.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include "lang/LanguageTranslater.h"
#include "platform/IniFile.h"
#include "ui/FmxToastForm.h"
#include "util/FileManage.h"

namespace {

// How long the toast after a language switch stays, in milliseconds.
constexpr uint32_t kLanguageToastMs = 1000;

// "Traditional Chinese.lang" gives "Traditional Chinese", and "a.b.lang" gives "a.b".
QString DisplayName(const QString& path) {
  return QFileInfo(path).completeBaseName();
}

// The suffix is compared without case. Only the menus filter by it; the list dialog shows every
// entry of FLanguages.
bool HasLanguageExtension(const QString& path) {
  const QString ext = QFileInfo(path).suffix();
  return ext.compare(QLatin1String("lang"), Qt::CaseInsensitive) == 0 ||
         ext.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0;
}

// Runs `f` with the window's updates held back, restoring them also when `f` throws.
template <class F>
void WhileInactive(QWidget* form, F&& f) {
  // The earlier updates state is captured, so a window whose updates were already held back stays
  // that way afterwards.
  struct Restore {
    QWidget* w;
    bool was;
    ~Restore() { w->setUpdatesEnabled(was); }
  } restore{form, form->updatesEnabled()};
  form->setUpdatesEnabled(false);
  f();
}

}  // namespace

// The order is fixed because OnLanguageChosen maps index minus FDebugItemStartID: 0 is the
// separator, then 1 to 4 are these commands in turn.
QStringList TMscLanguageTranslater::DeveloperListEntries() {
  return {QStringLiteral("---------"), QStringLiteral("Update Language"),
          QStringLiteral("Translate Language"), QStringLiteral("Get Current Language"),
          QStringLiteral("Delete Default Eglish")};
}

QStringList TMscLanguageTranslater::LanguageListItems() {
  EnsureLanguagesListed();
  QStringList items;
  for (const QString& path : FLanguages)
    items << DisplayName(path);
  if (DeveloperMode()) {
    // This is the list index of the separator, the first entry after the languages. It is set only
    // in developer mode.
    FDebugItemStartID = static_cast<int32_t>(FLanguages.size());
    items << DeveloperListEntries();
  }
  return items;
}

QString TMscLanguageTranslater::LanguageListCaption() const {
  const QString english = QString::fromLatin1(kSelectLanguageCaption);
  // The English caption is used when the active file is missing or has no "SelectLanguage" value.
  // A value found there is read as UTF-8.
  if (!CrsFileManager().CrsFileExists(FActLangFile)) return english;
  const TIniFile ini(QFile::encodeName(FActLangFile).toStdString());
  const std::string value = ini.ReadString(kUnitFileName, "SelectLanguage", "");
  return value.empty() ? english : QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

void TMscLanguageTranslater::SelectLanguage(QWidget* aForm) {
  FActForm = aForm;
  const QStringList items = LanguageListItems();
  const QString caption = LanguageListCaption();
  TSetIntegerProc onChosen = [this](QObject* sender, int32_t index) { OnLanguageChosen(sender, index); };
  if (FEnv.ListDialog)
    FEnv.ListDialog(caption, items, onChosen);
  else
    ShowListBoxDialog(caption, items, onChosen);
}

void TMscLanguageTranslater::OnLanguageChosen(QObject* Sender, int32_t index) {
  // Without a form to switch, a choice does nothing.
  QWidget* form = FActForm.data();
  if (form == nullptr) return;
  // Language indexes come first. With three languages, index 4 gives 4 - 3 = 1, which is Update
  // Language.
  if (index >= 0 && index < FLanguages.size()) {
    const QString file = FLanguages.at(index);
    if (!CrsFileManager().CrsFileExists(file)) return;
    WhileInactive(form, [&] { SwitchLanguage(form, file, true); });
    const QString text = QStringLiteral("Language: \"%1\"").arg(DisplayName(file));
    if (FEnv.Toast)
      FEnv.Toast(text, kLanguageToastMs);
    else
      Toast(text, kLanguageToastMs);
    return;
  }
  if (!DeveloperMode()) return;
  switch (index - FDebugItemStartID) {
    case 1:
      UpdateLangClick(Sender);
      break;
    case 2:
      TranslateLangClick(Sender);
      break;
    case 3:
      GetSystemPageCodeClick(Sender);
      break;
    case 4:
      DeleteEnglishDefaultClick(Sender);
      break;
    default:
      break;  // the separator and anything else
  }
}

// --- menus ---------------------------------------------------------------------------------------------

void TMscLanguageTranslater::AddLanguageMenuItem_TMenuItem(QAction* aHostMenuItem) {
  if (aHostMenuItem == nullptr) return;
  QMenu* menu = aHostMenuItem->menu();
  if (menu == nullptr) {
    // A plain item becomes a sub-menu holding the languages.
    menu = new QMenu(aHostMenuItem->text(), qobject_cast<QWidget*>(aHostMenuItem->parent()));
    aHostMenuItem->setMenu(menu);
  }
  CallHostMenuItems(aHostMenuItem, menu);
}

void TMscLanguageTranslater::AddLanguageMenuItem_TPopUpMenu(QMenu* aHostMenu) {
  if (aHostMenu == nullptr) return;
  CallHostMenuItems(aHostMenu, aHostMenu);
}

void TMscLanguageTranslater::CallHostMenuItems(QObject* /*host*/, QMenu* menu) {
  EnsureLanguagesListed();
  int32_t n = 0;
  auto add = [&](const QString& objectName, const QString& text, int32_t tag,
                 std::function<void(QAction*)> onClick) {
    auto* item = new QAction(text, menu);
    item->setObjectName(objectName);
    item->setProperty("Tag", tag);
    if (text == QLatin1String("-")) item->setSeparator(true);
    if (onClick) connect(item, &QAction::triggered, this, [item, onClick] { onClick(item); });
    menu->addAction(item);
    return item;
  };
  // Tag holds the FLanguages index i even when files are skipped, so LanguageItemClick can index
  // FLanguages directly. n counts only the items added.
  for (int i = 0; i < FLanguages.size(); ++i) {
    const QString& path = FLanguages.at(i);
    if (!HasLanguageExtension(path)) continue;
    // With FIncItemNum at 7, "Traditional Chinese.lang" becomes "TraditionalChineselang_7".
    // FIncItemNum is never reset, so names stay distinct across menus and repeated calls.
    QString base = QFileInfo(path).fileName();
    base.remove(QLatin1Char('.')).remove(QLatin1Char(' '));
    add(QStringLiteral("%1_%2").arg(base).arg(FIncItemNum), DisplayName(path), i,
        [this](QAction* a) { LanguageItemClick(a); });
    ++FIncItemNum;
    ++n;
  }
  if (!DeveloperMode()) return;
  struct Entry {
    const char* nameFormat;  // null: a separator, "MolLanguage<n>_<count>"
    QString text;
    std::function<void(QAction*)> onClick;
  };
  const Entry entries[] = {
      {nullptr, QStringLiteral("-"), nullptr},
      {"UpdateLang_%1", QStringLiteral("Update Language"), [this](QAction* a) { UpdateLangClick(a); }},
      {"TranslateLang_%1", QStringLiteral("Translate Language"),
       [this](QAction* a) { TranslateLangClick(a); }},
      {nullptr, QStringLiteral("-"), nullptr},
      {"GetSystemPageCode_%1", QStringLiteral("Get Current Language"),
       [this](QAction* a) { GetSystemPageCodeClick(a); }},
      {"DeleteEnglishDefault_%1", QStringLiteral("Delete Default English Language File"),
       [this](QAction* a) { DeleteEnglishDefaultClick(a); }},
  };
  // Each name is formed from the counters as they stand when its item is made.
  for (size_t k = 0; k < std::size(entries); ++k) {
    // With n = 2 and FIncItemNum = 5, the first separator is "MolLanguage2_5" and the next item is
    // "UpdateLang_6".
    const QString name = entries[k].nameFormat == nullptr
                             ? QStringLiteral("MolLanguage%1_%2").arg(n).arg(FIncItemNum)
                             : QString::fromLatin1(entries[k].nameFormat).arg(FIncItemNum);
    add(name, entries[k].text, n, entries[k].onClick);
    ++FIncItemNum;
    ++n;
  }
}

void TMscLanguageTranslater::LanguageItemClick(QAction* Sender) {
  if (Sender == nullptr) return;
  // Up from the item through its menus to the host, then to the window that holds the host.
  auto* menu = qobject_cast<QMenu*>(Sender->parent());
  // Climbs while the parent widget is itself a menu, stopping at the outermost menu. That menu's
  // parent widget leads to the window holding the host.
  while (menu != nullptr && qobject_cast<QMenu*>(menu->parentWidget()) != nullptr)
    menu = qobject_cast<QMenu*>(menu->parentWidget());
  QWidget* form =
      menu != nullptr && menu->parentWidget() != nullptr ? menu->parentWidget()->window() : nullptr;
  if (form == nullptr) return;
  const int tag = Sender->property("Tag").toInt();
  // Guards against a Tag outside the current FLanguages, such as from a menu built before the list
  // changed.
  if (tag < 0 || tag >= FLanguages.size()) return;
  WhileInactive(form, [&] { SwitchLanguage(form, FLanguages.at(tag), true); });
}
