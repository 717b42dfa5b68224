#include "ui/ColorSelectForm.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <thread>

#include "ui/FormLanguageHook.h"

TColorSelectForm::TColorSelectForm(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("ColorSelectForm"));
  setWindowTitle(QStringLiteral("Select Color"));

  // Dark like the render boxes, so the colours are judged against a neutral surround.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
  pal.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
  pal.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
  pal.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
  pal.setColor(QPalette::Button, QColor(0x48, 0x48, 0x48));
  pal.setColor(QPalette::ButtonText, QColor(0xF0, 0xF0, 0xF0));
  setPalette(pal);
  setAutoFillBackground(true);

  TColorSelectFmxFrame1 = new TColorSelectFmxFrame(this);

  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFixedHeight(kButtonBarHeight);
  btnOk = new QPushButton(QStringLiteral("OK"), Panel2);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  Button2 = new QPushButton(QStringLiteral("Cancel"), Panel2);
  Button2->setObjectName(QStringLiteral("Button2"));
  // Enter belongs to the number edits; OK is never pressed by it.
  btnOk->setAutoDefault(false);
  Button2->setAutoDefault(false);
  auto* bar = new QHBoxLayout(Panel2);
  bar->setContentsMargins(6, 3, 6, 3);
  bar->addStretch(1);
  bar->addWidget(btnOk);
  bar->addWidget(Button2);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(TColorSelectFmxFrame1, 1);
  column->addWidget(Panel2);

  connect(btnOk, &QPushButton::clicked, this, &TColorSelectForm::btnOkClick);
  connect(Button2, &QPushButton::clicked, this, [this] { done(kResultCancel); });

  resize(kClientWidth, kClientHeight);
}

void TColorSelectForm::btnOkClick() {
  if (FOnSelectColor) FOnSelectColor(this, TColorSelectFmxFrame1->ActColor());
  done(kResultOk);
}

void TColorSelectForm::FormResize() {
  TColorSelectFmxFrame1->FrameResize();
}

void TColorSelectForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  // Centred on the desktop.
  if (QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

bool ShowColorSelectDialog(const QString& caption, TAlphaColor& aClr, TGetColorProc callback) {
  auto form = std::make_unique<TColorSelectForm>();
  // The buttons and labels in the active language; the caller's caption is already in it.
  ApplyFormLanguage(form.get());
  form->setWindowTitle(caption);
  form->resize(640, 480);
  form->SetOnSelectColor(callback);
  // The starting colour goes in before the live callback is set: it is not a change.
  form->SetActiveColor(aClr);
  form->TColorSelectFmxFrame1->SetOnGetActColor(std::move(callback));

  const bool ok = form->exec() == TColorSelectForm::kResultOk;
  // A short pause after the dialog closes, as the callers have always had it (no event processing).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (ok) aClr = form->ActiveColor();
  return ok;
}
