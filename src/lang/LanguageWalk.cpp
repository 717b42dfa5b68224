// The two walks over a window: the capture writes each named control's texts into the open
// language file (or collects the key names), the apply walk reads them back. Both make the same
// class tests in the same order, so a file captured from a window fits it exactly.
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>

#include <cstring>

#include "lang/LanguageTranslater.h"

namespace {

const QString kHint = QStringLiteral("Hint");

// Qt's own inner widgets ("qt_tabwidget_stackedwidget", "qt_spinbox_lineedit", ...) have no name
// a language file could know.
QString NameOf(const QObject* c) {
  const QString name = c->objectName();
  return name.startsWith(QLatin1String("qt_")) ? QString() : name;
}

bool Skipped(const QObject* c) {
  return c->property(TMscLanguageTranslater::kNoTranslateProperty).toBool();
}

// The status tip holds the whole hint (the status bar shows it); the tool tip its short part.
QString HintOf(const QWidget* w) {
  return w->statusTip().isEmpty() ? w->toolTip() : w->statusTip();
}

void SetHint(QWidget* w, const QString& hint) {
  if (hint == HintOf(w)) return;
  w->setStatusTip(hint);
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  const QString tip = bar < 0 ? hint : hint.left(bar);
  // A language file's text is shown as it stands, never as markup.
  w->setToolTip(Qt::mightBeRichText(tip)
                    ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip.toHtmlEscaped())
                    : tip);
}

// A plain container: exactly a QWidget or QFrame (a tool bar is tested separately). Subclasses
// such as QStackedWidget are walked like any other widget.
bool IsPlainContainer(const QObject* c) {
  const char* cls = c->metaObject()->className();
  return std::strcmp(cls, "QWidget") == 0 || std::strcmp(cls, "QFrame") == 0;
}

bool IsListOrTree(const QObject* c) {
  const QString cls = QString::fromLatin1(c->metaObject()->className());
  return cls.compare(QLatin1String("QListWidget"), Qt::CaseInsensitive) == 0 ||
         cls.compare(QLatin1String("QTreeWidget"), Qt::CaseInsensitive) == 0;
}

// A tab widget's own tab bar is handled through the tab widget.
bool IsInnerTabBar(const QObject* c) {
  return qobject_cast<const QTabBar*>(c) != nullptr &&
         qobject_cast<const QTabWidget*>(c->parent()) != nullptr;
}

QList<QAction*> MenuActions(QObject* c) {
  if (auto* w = qobject_cast<QWidget*>(c)) return w->actions();
  return {};
}

}  // namespace

// --- capture -------------------------------------------------------------------------------------------

void TMscLanguageTranslater::SaveComponentText(QObject* c) {
  if (c == nullptr || Skipped(c) || IsInnerTabBar(c)) return;
  const QString name = NameOf(c);
  auto walkChildren = [this, c] {
    const QObjectList children = c->children();  // a copy: the walk never changes the tree
    for (QObject* child : children)
      SaveComponentText(child);
  };

  if (qobject_cast<QMenuBar*>(c) != nullptr || qobject_cast<QMenu*>(c) != nullptr) {
    for (QAction* item : MenuActions(c))
      SaveMenuItem(item);
    return;
  }
  if (auto* item = qobject_cast<QAction*>(c)) {
    SaveMenuItem(item);
    return;
  }
  if (auto* l = qobject_cast<QLabel*>(c)) {
    if (!name.isEmpty() && !l->text().isEmpty()) WriteKey(name, TrimRightSpaces(l->text()));
    return;
  }
  if (auto* b = qobject_cast<QPushButton*>(c)) {
    if (name.isEmpty()) return;
    if (!b->text().isEmpty()) WriteKey(name, TrimRightSpaces(b->text()));
    if (!HintOf(b).isEmpty()) WriteKey(name + kHint, TrimRightSpaces(HintOf(b)));
    return;
  }
  if (auto* b = qobject_cast<QToolButton*>(c)) {
    if (name.isEmpty()) return;
    WriteKey(name, TrimRightSpaces(b->text()));  // also an empty text: the button has a key
    if (!HintOf(b).isEmpty()) WriteKey(name + kHint, TrimRightSpaces(HintOf(b)));
    return;
  }
  if (auto* g = qobject_cast<QGroupBox*>(c)) {
    if (name.isEmpty()) return;
    if (!g->title().isEmpty()) WriteKey(name, TrimRightSpaces(g->title()));
    // The child controls by index, each with its own name: a record of what the box holds (the
    // switch reads these keys but never renames a control from file data).
    int i = 0;
    for (QObject* child : g->children()) {
      if (!child->isWidgetType()) continue;
      const QString childName = NameOf(child);
      if (!childName.isEmpty())
        WriteKey(QStringLiteral("%1Items%2").arg(name).arg(i), TrimRightSpaces(childName));
      ++i;
    }
    walkChildren();
    return;
  }
  if (auto* t = qobject_cast<QTabWidget*>(c)) {
    if (name.isEmpty()) return;
    for (int i = 0; i < t->count(); ++i)
      if (!t->tabText(i).isEmpty())
        WriteKey(QStringLiteral("%1Tab%2").arg(name).arg(i), TrimRightSpaces(t->tabText(i)));
    walkChildren();
    return;
  }
  if (auto* t = qobject_cast<QTabBar*>(c)) {
    if (name.isEmpty()) return;
    for (int i = 0; i < t->count(); ++i)
      if (!t->tabText(i).isEmpty())
        WriteKey(QStringLiteral("%1Tab%2").arg(name).arg(i), TrimRightSpaces(t->tabText(i)));
    walkChildren();
    return;
  }
  if (auto* s = qobject_cast<QAbstractSpinBox*>(c)) {
    if (!name.isEmpty() && !HintOf(s).isEmpty()) WriteKey(name + kHint, TrimRightSpaces(HintOf(s)));
    return;
  }
  if (qobject_cast<QToolBar*>(c) != nullptr || IsPlainContainer(c)) {
    if (!name.isEmpty()) walkChildren();
    return;
  }
  if (qobject_cast<QCheckBox*>(c) != nullptr || qobject_cast<QRadioButton*>(c) != nullptr) {
    auto* b = static_cast<QAbstractButton*>(c);
    if (name.isEmpty() || b->text().isEmpty()) return;
    WriteKey(name, TrimRightSpaces(b->text()));
    if (!HintOf(b).isEmpty()) WriteKey(name + kHint, TrimRightSpaces(HintOf(b)));
    return;
  }
  if (IsListOrTree(c)) {
    auto* w = static_cast<QWidget*>(c);
    if (!name.isEmpty() && !HintOf(w).isEmpty()) WriteKey(name + kHint, TrimRightSpaces(HintOf(w)));
    return;
  }
  walkChildren();
}

void TMscLanguageTranslater::SaveMenuItem(QAction* item) {
  if (item == nullptr || Skipped(item)) return;
  const QString name = NameOf(item);
  const QString text = item->text();
  if (!name.isEmpty() && text != QLatin1String("-") && !text.isEmpty()) WriteKey(name, TrimRightSpaces(text));
  // Sub-items always, also under a separator.
  if (QMenu* sub = item->menu())
    for (QAction* child : sub->actions())
      SaveMenuItem(child);
}

// --- apply -----------------------------------------------------------------------------------------------

void TMscLanguageTranslater::LoadComponentText(QObject* c) {
  if (c == nullptr || Skipped(c) || IsInnerTabBar(c)) return;
  const QString name = NameOf(c);
  auto walkChildren = [this, c] {
    const QObjectList children = c->children();
    for (QObject* child : children)
      LoadComponentText(child);
  };

  if (qobject_cast<QMenuBar*>(c) != nullptr || qobject_cast<QMenu*>(c) != nullptr) {
    for (QAction* item : MenuActions(c))
      LoadMenuItem(item);
    return;
  }
  if (auto* item = qobject_cast<QAction*>(c)) {
    LoadMenuItem(item);
    return;
  }
  if (auto* l = qobject_cast<QLabel*>(c)) {
    if (!name.isEmpty() && !l->text().isEmpty()) {
      l->setTextFormat(Qt::PlainText);  // a language file's text is never markup
      l->setText(ReadKey(name, l->text()));
    }
    return;
  }
  if (qobject_cast<QPushButton*>(c) != nullptr || qobject_cast<QToolButton*>(c) != nullptr) {
    auto* b = static_cast<QAbstractButton*>(c);
    if (name.isEmpty()) return;
    b->setText(ReadKey(name, b->text()));
    SetHint(b, ReadKey(name + kHint, HintOf(b)));
    return;
  }
  if (auto* g = qobject_cast<QGroupBox*>(c)) {
    if (name.isEmpty()) return;
    g->setTitle(ReadKey(name, g->title()));
    walkChildren();
    return;
  }
  if (auto* t = qobject_cast<QTabWidget*>(c)) {
    for (int i = 0; i < t->count(); ++i)
      t->setTabText(i, ReadKey(QStringLiteral("%1Tab%2").arg(name).arg(i), t->tabText(i)));
    walkChildren();
    return;
  }
  if (auto* t = qobject_cast<QTabBar*>(c)) {
    for (int i = 0; i < t->count(); ++i)
      t->setTabText(i, ReadKey(QStringLiteral("%1Tab%2").arg(name).arg(i), t->tabText(i)));
    walkChildren();
    return;
  }
  if (auto* s = qobject_cast<QAbstractSpinBox*>(c)) {
    if (!name.isEmpty()) SetHint(s, ReadKey(name + kHint, HintOf(s)));
    return;
  }
  if (qobject_cast<QToolBar*>(c) != nullptr || IsPlainContainer(c)) {
    if (!name.isEmpty()) walkChildren();
    return;
  }
  if (qobject_cast<QCheckBox*>(c) != nullptr || qobject_cast<QRadioButton*>(c) != nullptr) {
    auto* b = static_cast<QAbstractButton*>(c);
    if (name.isEmpty() || b->text().isEmpty()) return;
    b->setText(ReadKey(name, b->text()));
    SetHint(b, ReadKey(name + kHint, HintOf(b)));
    return;
  }
  if (IsListOrTree(c)) {
    auto* w = static_cast<QWidget*>(c);
    if (!name.isEmpty()) SetHint(w, ReadKey(name + kHint, HintOf(w)));
    return;
  }
  walkChildren();
}

void TMscLanguageTranslater::LoadMenuItem(QAction* item) {
  if (item == nullptr || Skipped(item)) return;
  const QString name = NameOf(item);
  if (name.isEmpty() || item->text() == QLatin1String("-")) return;
  const QString value = TrimRightSpaces(ReadKey(name, item->text()));
  // Nine spaces keep a menu text clear of the shortcut column.
  item->setText(value == QLatin1String("-") ? value : value + QStringLiteral("         "));
  if (QMenu* sub = item->menu())
    for (QAction* child : sub->actions())
      LoadMenuItem(child);
}
