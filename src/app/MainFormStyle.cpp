/*
 * Supplies the main window's whole style sheet as one raw string literal, so the rules need no
 * escaping; it is built anew on each call and keeps no state. Rules select widgets both by class
 * and by object name (loTop, sbAlarm, Label4, tiSettings and others), so a widget renamed in the
 * form silently loses its look.
 */
#include "app/MainFormStyle.h"

// Later and more specific rules win: the sbAlarm checked rule overrides the general checked tool
// button rule, so the armed alarm button keeps its own colours instead of the accent.
QString MainFormStyleSheet() {
  // The slider handle's negative vertical margin lets the 14-pixel handle stand out over the
  // 4-pixel groove, and the pane's top of -1px pulls it up under the tabs so their borders meet.
  return QStringLiteral(R"(
QMainWindow, QWidget#central, QWidget#loMain, QWidget#loRight0 {
  background-color: #1e1e1e;
  color: #e6e6e6;
}
QWidget {
  color: #e6e6e6;
  font-size: 9pt;
}
QWidget#loTop {
  background-color: #2b2b2b;
  border-bottom: 1px solid #3c3c3c;
}
QTabWidget::pane {
  border: 1px solid #3c3c3c;
  background-color: #252526;
  top: -1px;
}
QTabWidget > QWidget > QWidget, QWidget#tiSettings, QWidget#tiMisc,
QWidget#loSetRGB, QWidget#loMotionImgPrc {
  background-color: #252526;
}
QTabBar::tab {
  background-color: #2d2d2d;
  color: #bdbdbd;
  padding: 5px 12px;
  border: 1px solid #3c3c3c;
  border-bottom: none;
  border-top-left-radius: 4px;
  border-top-right-radius: 4px;
}
QTabBar::tab:selected {
  background-color: #252526;
  color: #ffffff;
  border-bottom: 2px solid #3d8fd6;
}
QToolButton {
  background-color: #333337;
  border: 1px solid #46464a;
  border-radius: 4px;
  padding: 2px;
}
QToolButton:hover {
  background-color: #3e3e42;
  border-color: #5a5a5e;
}
QToolButton:pressed, QToolButton:checked {
  background-color: #264f78;
  border-color: #3d8fd6;
}
QToolButton#sbAlarm:checked {
  background-color: #5a1d1d;
  border-color: #e53935;
}
QCheckBox {
  spacing: 6px;
}
QCheckBox::indicator {
  width: 14px;
  height: 14px;
  border: 1px solid #6a6a6e;
  border-radius: 3px;
  background-color: #1e1e1e;
}
QCheckBox::indicator:checked {
  background-color: #3d8fd6;
  border-color: #3d8fd6;
}
QProgressBar {
  background-color: #1a1a1a;
  border: 1px solid #46464a;
  border-radius: 3px;
  min-height: 10px;
  max-height: 14px;
}
QProgressBar::chunk {
  background-color: #e53935;
  border-radius: 2px;
}
QSlider::groove:horizontal {
  height: 4px;
  background-color: #46464a;
  border-radius: 2px;
}
QSlider::sub-page:horizontal {
  background-color: #3d8fd6;
  border-radius: 2px;
}
QSlider::handle:horizontal {
  width: 14px;
  margin: -6px 0;
  border-radius: 7px;
  background-color: #d0d0d0;
  border: 1px solid #8a8a8a;
}
QSlider::handle:horizontal:hover {
  background-color: #ffffff;
}
QStatusBar {
  background-color: #007acc;
  color: #ffffff;
}
QStatusBar QLabel {
  color: #ffffff;
  padding: 0px 4px;
}
QStatusBar::item {
  border: none;
}
QLabel#Label4, QLabel#Label5 {
  color: #9cdcfe;
  font-weight: bold;
}
QToolTip {
  background-color: #2d2d30;
  color: #e6e6e6;
  border: 1px solid #3d8fd6;
}
)");
}
