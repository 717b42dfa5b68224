// The colour dialog: the colour frame over an OK/Cancel bar. ShowColorSelectDialog runs it once,
// modally, and hands every change of the colour to the caller's callback while the user works.
#pragma once

#include <QDialog>
#include <QString>

#include "platform/AlphaColor.h"
#include "ui/ColorSelectFrame.h"

class QPushButton;
class QShowEvent;

class TColorSelectForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 324;
  static constexpr int kClientHeight = 534;
  static constexpr int kButtonBarHeight = 35;
  // The modal results of the two buttons.
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;

  explicit TColorSelectForm(QWidget* parent = nullptr);

  TAlphaColor ActiveColor() const { return TColorSelectFmxFrame1->ActColor(); }
  // Runs the frame's colour update.
  void SetActiveColor(TAlphaColor c) { TColorSelectFmxFrame1->SetActColor(c); }
  const TGetColorProc& OnSelectColor() const { return FOnSelectColor; }
  void SetOnSelectColor(TGetColorProc proc) { FOnSelectColor = std::move(proc); }

  TColorSelectFmxFrame* TColorSelectFmxFrame1 = nullptr;
  QWidget* Panel2 = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* Button2 = nullptr;

 public slots:
  // Hands the final colour to OnSelectColor once, then closes with the OK result.
  void btnOkClick();
  // Lays the frame out for the form's size.
  void FormResize();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TGetColorProc FOnSelectColor;
};

// Opens the colour dialog modally with `caption` as its title and `aClr` as the starting colour.
// Every change of the colour is passed to `callback` at once while "Update" is ticked (live
// update), and OK passes the final colour once more. Returns true for OK and writes the chosen
// colour into `aClr`; otherwise returns false and leaves `aClr` as it was (colours already passed to
// the callback are the caller's to take back).
bool ShowColorSelectDialog(const QString& caption, TAlphaColor& aClr, TGetColorProc callback);
