// A small modal dialog that shows a title and a list of strings and reports the chosen item (list
// mode) or the check state of every item (check-list mode). ShowListBoxDialog runs it once.
#pragma once

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

enum class TListBoxMode : uint8_t { lbmListBox = 0, lbmCheckListBox = 1 };

using TSetIntegerProc = std::function<void(QObject* sender, int32_t aVal)>;
using TGetBooleansProc = std::function<void(QObject* sender, const std::vector<bool>& aBools)>;

class TFmxListBoxForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFmxListBoxForm(QWidget* parent = nullptr);

  TListBoxMode ListBoxMode() const { return FListBoxMode; }
  // Stores the mode; "Sel All" is visible exactly in check-list mode.
  void SetListBoxMode(TListBoxMode mode);

  const TSetIntegerProc& OnGetInputValue() const { return FOnGetInputValue; }
  void SetOnGetInputValue(TSetIntegerProc proc) { FOnGetInputValue = std::move(proc); }
  const TSetIntegerProc& OnSelectInputValue() const { return FOnSelectInputValue; }
  void SetOnSelectInputValue(TSetIntegerProc proc) { FOnSelectInputValue = std::move(proc); }
  const TGetBooleansProc& OnGetBooleansValue() const { return FOnGetBooleansValue; }
  void SetOnGetBooleansValue(TGetBooleansProc proc) { FOnGetBooleansValue = std::move(proc); }

  // Replaces the list's items by a copy of `items`, in order, with nothing selected.
  void SetItems(const QStringList& items);
  // Whether the list shows a check box on every item (new items follow the setting).
  void SetShowCheckboxes(bool show);
  bool ShowCheckboxes() const { return FShowCheckboxes; }
  // Single selection, or extended multi-selection.
  void SetMultiSelect(bool multi);
  // The current item when it is selected, else the first selected item; -1 without a selection.
  int32_t SelectedIndex() const;

  QLabel* lblCaption = nullptr;
  QListWidget* ListBox1 = nullptr;
  QWidget* Layout1 = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  QCheckBox* ckbxSelAll = nullptr;

 public slots:
  void FormShow();
  void ckbxSelAllChange();
  void ListBox1Click();
  void btnOkClick();
  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyCheckbox(int row);

  TSetIntegerProc FOnGetInputValue;
  TGetBooleansProc FOnGetBooleansValue;
  TListBoxMode FListBoxMode = TListBoxMode::lbmListBox;
  TSetIntegerProc FOnSelectInputValue;
  bool FShowCheckboxes = false;
};

// Runs the dialog modally with `caption` as its title and a copy of `items`. `okCallback` runs
// inside the modal loop, once per OK, with the selected index (-1 without a selection);
// `clickCallback` runs on every click on an item. Returns the selected index when the user
// pressed OK, otherwise -1.
int32_t ShowListBoxDialog(const QString& caption, const QStringList& items, TSetIntegerProc okCallback,
                          bool multiSelect = false, TSetIntegerProc clickCallback = nullptr);
