/*
 * Builds and runs a modal list dialog. The constructor lays out a caption, the list and a bar with
 * "Sel All", OK and Cancel, and connects their signals to the slots. Callers set the mode, check
 * boxes, selection mode and items before running the dialog. Each non-spontaneous show centres the
 * dialog and resets "Sel All" through FormShow. OK reports either the selected index or every
 * item's check state, depending on the mode, and then accepts; Cancel rejects.
 */
#include "ui/FmxListBoxForm.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <thread>

#include "ui/FormLanguageHook.h"

namespace {
// The dialog's size is fixed; the caption and the button bar have fixed heights, and the list
// (stretch 1) takes the remaining height.
constexpr int kClientWidth = 302;
constexpr int kClientHeight = 273;
constexpr int kCaptionHeight = 49;
constexpr int kButtonBarHeight = 56;
const QColor kFill(0x40, 0x40, 0x40);          // dark grey
const QColor kCaptionColor(0x3E, 0xF8, 0xFF);  // $FF3EF8FF
const QColor kBarTextColor(0xF0, 0xF0, 0xF0);  // legible on the dark fill
}  // namespace

TFmxListBoxForm::TFmxListBoxForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FmxListBoxForm"));
  setWindowTitle(QStringLiteral("MessageDlg"));
  setFixedSize(kClientWidth, kClientHeight);

  QPalette pal = palette();
  pal.setColor(QPalette::Window, kFill);
  pal.setColor(QPalette::WindowText, kBarTextColor);
  setPalette(pal);
  setAutoFillBackground(true);

  lblCaption = new QLabel(this);
  lblCaption->setObjectName(QStringLiteral("lblCaption"));
  lblCaption->setFixedHeight(kCaptionHeight);
  lblCaption->setAlignment(Qt::AlignCenter);
  QPalette captionPal = lblCaption->palette();
  captionPal.setColor(QPalette::WindowText, kCaptionColor);
  lblCaption->setPalette(captionPal);
  QFont captionFont = lblCaption->font();
  // The caption is 1.2 times the inherited point size, so a 10 pt font becomes 12 pt.
  captionFont.setPointSizeF(captionFont.pointSizeF() * 1.2);
  lblCaption->setFont(captionFont);

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);

  Layout1 = new QWidget(this);
  Layout1->setObjectName(QStringLiteral("Layout1"));
  Layout1->setFixedHeight(kButtonBarHeight);
  ckbxSelAll = new QCheckBox(QStringLiteral("Sel All"), Layout1);
  ckbxSelAll->setObjectName(QStringLiteral("ckbxSelAll"));
  btnOk = new QPushButton(QStringLiteral("OK"), Layout1);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), Layout1);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* bar = new QHBoxLayout(Layout1);
  bar->setContentsMargins(10, 0, 10, 0);
  bar->addWidget(ckbxSelAll);
  bar->addStretch(1);
  bar->addWidget(btnOk);
  bar->addWidget(btnCancel);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(lblCaption);
  column->addWidget(ListBox1, 1);
  column->addWidget(Layout1);

  connect(ckbxSelAll, &QCheckBox::toggled, this, &TFmxListBoxForm::ckbxSelAllChange);
  connect(ListBox1, &QListWidget::clicked, this, &TFmxListBoxForm::ListBox1Click);
  connect(btnOk, &QPushButton::clicked, this, &TFmxListBoxForm::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TFmxListBoxForm::btnCancelClick);

  // The constructor starts in list mode, so "Sel All" stays hidden until check-list mode is set.
  SetListBoxMode(TListBoxMode::lbmListBox);
  ListBox1->setFocus();
}

void TFmxListBoxForm::SetListBoxMode(TListBoxMode mode) {
  FListBoxMode = mode;
  ckbxSelAll->setVisible(mode == TListBoxMode::lbmCheckListBox);
}

void TFmxListBoxForm::SetItems(const QStringList& items) {
  ListBox1->clear();
  ListBox1->addItems(items);
  // ApplyCheckbox runs per row after the items are added, so new items follow the current
  // check-box setting.
  for (int row = 0; row < ListBox1->count(); ++row)
    ApplyCheckbox(row);
  // With no selection and no current item, SelectedIndex returns -1 until the user picks an item.
  ListBox1->clearSelection();
  ListBox1->setCurrentItem(nullptr);
}

void TFmxListBoxForm::SetShowCheckboxes(bool show) {
  FShowCheckboxes = show;
  for (int row = 0; row < ListBox1->count(); ++row)
    ApplyCheckbox(row);
}

void TFmxListBoxForm::ApplyCheckbox(int row) {
  QListWidgetItem* item = ListBox1->item(row);
  if (FShowCheckboxes) {
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // An item that already holds a check state keeps it; only an item without one starts as
    // Unchecked.
    if (!item->data(Qt::CheckStateRole).isValid()) item->setCheckState(Qt::Unchecked);
  } else {
    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    // Clearing the role, rather than storing Unchecked, removes the box; turning boxes on again
    // therefore starts every item from Unchecked.
    item->setData(Qt::CheckStateRole, QVariant());  // no box drawn
  }
}

void TFmxListBoxForm::SetMultiSelect(bool multi) {
  ListBox1->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                                   : QAbstractItemView::SingleSelection);
}

int32_t TFmxListBoxForm::SelectedIndex() const {
  const QListWidgetItem* current = ListBox1->currentItem();
  // The loop takes the smallest row because selectedItems is not relied on to be in row order.
  // Example: rows 4 and 2 selected and current row 7 unselected gives 2.
  if (current != nullptr && current->isSelected()) return ListBox1->row(current);
  int32_t first = -1;
  for (const QListWidgetItem* item : ListBox1->selectedItems()) {
    const int row = ListBox1->row(item);
    if (first < 0 || row < first) first = row;
  }
  return first;
}

void TFmxListBoxForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events, such as the window system mapping the window again, neither recentre
  // the dialog nor reset "Sel All".
  if (!event->spontaneous()) {
    // This falls back to the primary screen before the dialog has a screen. With an available
    // centre of (960, 540), the 302x273 dialog moves to (809, 404).
    if (QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    FormShow();
  }
}

void TFmxListBoxForm::FormShow() {
  {
    // The blocker keeps toggled from firing, so ckbxSelAllChange runs exactly once below; with
    // check boxes shown, every item is unchecked on each show.
    const QSignalBlocker block(ckbxSelAll);
    ckbxSelAll->setChecked(false);
  }
  ckbxSelAllChange();
  ListBox1->setFocus();
}

void TFmxListBoxForm::ckbxSelAllChange() {
  // Without check boxes the item states are left alone, so "Sel All" changes nothing.
  if (!FShowCheckboxes) return;
  const Qt::CheckState state = ckbxSelAll->isChecked() ? Qt::Checked : Qt::Unchecked;
  for (int row = 0; row < ListBox1->count(); ++row)
    ListBox1->item(row)->setCheckState(state);
}

void TFmxListBoxForm::ListBox1Click() {
  // The callback gets SelectedIndex, not the clicked row; after a ctrl-click that deselects, the
  // two can differ.
  if (FOnSelectInputValue) FOnSelectInputValue(this, SelectedIndex());
}

void TFmxListBoxForm::btnOkClick() {
  switch (FListBoxMode) {
    case TListBoxMode::lbmListBox:
      if (FOnGetInputValue) FOnGetInputValue(this, SelectedIndex());
      break;
    case TListBoxMode::lbmCheckListBox:
      if (FOnGetBooleansValue) {
        // There is one entry per row, in row order; only Qt::Checked counts as true.
        std::vector<bool> checked(static_cast<size_t>(ListBox1->count()));
        for (int row = 0; row < ListBox1->count(); ++row)
          checked[static_cast<size_t>(row)] = ListBox1->item(row)->checkState() == Qt::Checked;
        FOnGetBooleansValue(this, checked);
      }
      break;
  }
  // The dialog accepts even when no callback is set, so the callback runs before the modal loop
  // ends.
  accept();
}

void TFmxListBoxForm::btnCancelClick() {
  reject();
}

int32_t ShowListBoxDialog(const QString& caption, const QStringList& items, TSetIntegerProc okCallback,
                          bool multiSelect, TSetIntegerProc clickCallback) {
  // The form is destroyed when this function returns, after its selection has been read.
  auto form = std::make_unique<TFmxListBoxForm>();
  // The buttons in the active language; the caller's caption is already in it.
  ApplyFormLanguage(form.get());
  form->setWindowTitle(caption);
  form->SetListBoxMode(TListBoxMode::lbmListBox);
  form->lblCaption->setText(caption);
  form->SetShowCheckboxes(false);
  form->SetMultiSelect(multiSelect);
  form->SetItems(items);
  form->SetOnGetInputValue(std::move(okCallback));
  form->SetOnSelectInputValue(std::move(clickCallback));

  const bool accepted = form->exec() == QDialog::Accepted;
  // A short pause after the dialog closes, as the callers have always had it (no event processing).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The result is -1 after Cancel or closing, and also after OK with nothing selected.
  return accepted ? form->SelectedIndex() : -1;
}
