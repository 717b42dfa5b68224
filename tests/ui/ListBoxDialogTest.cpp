/*
 * Tests the list-box dialog: the value ShowListBoxDialog returns and the callbacks it makes for
 * each way of closing, the caption and an unchanged caller list, the form's fixed layout and look,
 * and check-list mode reporting one boolean per item. Each modal run is worked by a ModalDriver
 * whose callback acts on the open form (clicks, keys, close) while the test waits in the show
 * call. Results are checked after the dialog has returned, together with the absence of any
 * remaining modal widget.
 */
#include "ui/FmxListBoxForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ModalDriver.h"

namespace {

// Scrolling first makes visualItemRect a point inside the viewport; a real mouse click then
// reaches the click callback, which setCurrentRow in the Cancel case does not.
void ClickRow(TFmxListBoxForm* form, int row) {
  QListWidgetItem* item = form->ListBox1->item(row);
  form->ListBox1->scrollToItem(item);
  QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, {},
                    form->ListBox1->visualItemRect(item).center());
}

enum class Act { Cancel, OkRow3, OkNoSelection, CloseWindow, EscapeKey };

// expectedOk lists the values passed to the OK callback and expectedClicks those passed to the
// item-click callback, in call order.
struct DialogCase {
  const char* name;
  int itemCount;
  Act act;
  int32_t expectedResult;
  std::vector<int32_t> expectedOk;
  std::vector<int32_t> expectedClicks;
};

// OK always calls back, with -1 when no row is selected or the list is empty; Cancel, closing the
// window and Escape return -1 and call nothing, even after a selection.
TEST(ListBox, ResultAndCallbacksFollowTheButtonPressed) {
  const DialogCase cases[] = {
      {"cancel after a selection", 5, Act::Cancel, -1, {}, {}},
      {"OK with item 3", 5, Act::OkRow3, 3, {3}, {3}},
      {"OK without a selection", 5, Act::OkNoSelection, -1, {-1}, {}},
      {"OK on an empty list", 0, Act::OkNoSelection, -1, {-1}, {}},
      {"window closed", 5, Act::CloseWindow, -1, {}, {}},
      {"escape", 5, Act::EscapeKey, -1, {}, {}},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList items;
    for (int i = 0; i < c.itemCount; ++i)
      items << QStringLiteral("Item %1").arg(i);
    std::vector<int32_t> okCalls, clicks;
    // Starts true and is ANDed on every call, so a single OK callback made after the modal loop
    // ended makes it false.
    bool okRanInsideModalLoop = true;
    QObject* okSender = nullptr;

    ModalDriver<TFmxListBoxForm> driver([&](TFmxListBoxForm* form) {
      switch (c.act) {
        case Act::Cancel:
          form->ListBox1->setCurrentRow(3);
          form->btnCancel->click();
          break;
        case Act::OkRow3:
          ClickRow(form, 3);
          form->btnOk->click();
          break;
        case Act::OkNoSelection:
          form->btnOk->click();
          break;
        case Act::CloseWindow:
          form->close();
          break;
        case Act::EscapeKey:
          QTest::keyClick(form, Qt::Key_Escape);
          break;
      }
    });
    const int32_t result = ShowListBoxDialog(
        QStringLiteral("Select Alarm Music."), items,
        [&](QObject* sender, int32_t v) {
          okCalls.push_back(v);
          okSender = sender;
          okRanInsideModalLoop = okRanInsideModalLoop && QApplication::activeModalWidget() == sender;
        },
        false, [&](QObject*, int32_t v) { clicks.push_back(v); });

    EXPECT_EQ(result, c.expectedResult);
    EXPECT_EQ(okCalls, c.expectedOk);
    EXPECT_EQ(clicks, c.expectedClicks);
    if (!okCalls.empty()) {
      EXPECT_NE(okSender, nullptr);
      EXPECT_TRUE(okRanInsideModalLoop);
    }
    // After each run no modal widget remains, so the next case starts with nothing open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// A null OK callback is accepted; in multi-select mode with rows 0 and 2 selected the result is
// the current row, 2.
TEST(ListBox, ShowsTheCaptionAndACopyOfTheItems) {
  for (const bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "multi-select" : "single select");
    QStringList items{QStringLiteral("320x240"), QStringLiteral("640x480"), QStringLiteral("1280x720")};
    const QStringList before = items;
    ModalDriver<TFmxListBoxForm> driver([&](TFmxListBoxForm* form) {
      EXPECT_EQ(form->windowTitle(), QStringLiteral("Sizes"));
      EXPECT_EQ(form->lblCaption->text(), QStringLiteral("Sizes"));
      ASSERT_EQ(form->ListBox1->count(), 3);
      EXPECT_EQ(form->ListBox1->item(2)->text(), QStringLiteral("1280x720"));
      EXPECT_TRUE(form->ListBox1->selectedItems().isEmpty());
      EXPECT_FALSE(form->ListBox1->item(0)->data(Qt::CheckStateRole).isValid()) << "no check boxes";
      EXPECT_EQ(form->ListBox1->selectionMode(),
                multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
      EXPECT_FALSE(form->ckbxSelAll->isVisibleTo(form));
      EXPECT_EQ(form->focusWidget(), form->ListBox1);
      if (multi) {
        // With several items selected the current one is reported.
        form->ListBox1->item(0)->setSelected(true);
        form->ListBox1->setCurrentRow(2, QItemSelectionModel::Select);
      } else {
        form->ListBox1->setCurrentRow(1);
      }
      form->btnOk->click();
    });
    EXPECT_EQ(ShowListBoxDialog(QStringLiteral("Sizes"), items, nullptr, multi), multi ? 2 : 1);
    // The caller's list is unchanged after the dialog.
    EXPECT_EQ(items, before);
  }
}

// Fixed size 302 × 273: a 49-high caption on top, a 56-high button bar at the bottom, and the list
// filling the 168 rows between.
TEST(ListBox, FormLayoutAndLook) {
  TFmxListBoxForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("MessageDlg"));
  EXPECT_EQ(form.ListBoxMode(), TListBoxMode::lbmListBox);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("lblCaption")), form.lblCaption);
  EXPECT_EQ(form.findChild<QListWidget*>(QStringLiteral("ListBox1")), form.ListBox1);
  EXPECT_EQ(form.findChild<QWidget*>(QStringLiteral("Layout1")), form.Layout1);
  EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("btnOk"))->text(), QStringLiteral("OK"));
  EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("btnCancel"))->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(form.findChild<QCheckBox*>(QStringLiteral("ckbxSelAll"))->text(), QStringLiteral("Sel All"));

  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.size(), QSize(302, 273));
  EXPECT_EQ(form.lblCaption->geometry(), QRect(0, 0, 302, 49));
  EXPECT_EQ(form.lblCaption->alignment(), Qt::AlignCenter);
  EXPECT_EQ(form.lblCaption->palette().color(QPalette::WindowText), QColor(0x3E, 0xF8, 0xFF));
  EXPECT_EQ(form.Layout1->geometry(), QRect(0, 273 - 56, 302, 56));
  EXPECT_EQ(form.ListBox1->geometry(), QRect(0, 49, 302, 273 - 49 - 56));
  const QColor fill = form.palette().color(QPalette::Window);
  EXPECT_TRUE(fill.red() == fill.green() && fill.green() == fill.blue() && fill.red() < 0x80) << "dark grey";
  EXPECT_EQ(form.focusWidget(), form.ListBox1);

  // Sel All is shown only in check-list mode and hidden again when list mode returns.
  form.SetListBoxMode(TListBoxMode::lbmCheckListBox);
  EXPECT_TRUE(form.ckbxSelAll->isVisible());
  form.SetListBoxMode(TListBoxMode::lbmListBox);
  EXPECT_FALSE(form.ckbxSelAll->isVisible());
}

// In check-list mode OK reports a vector with one boolean per item and never calls the integer
// callback; Sel All clicked twice unchecks everything again.
TEST(ListBox, CheckListModeReportsOneBooleanPerItem) {
  struct CheckCase {
    const char* name;
    std::function<void(TFmxListBoxForm*)> act;
    std::vector<bool> expected;
  };
  const CheckCase cases[] = {
      {"item 1 checked",
       [](TFmxListBoxForm* f) { f->ListBox1->item(1)->setCheckState(Qt::Checked); },
       {false, true, false}},
      {"Sel All", [](TFmxListBoxForm* f) { f->ckbxSelAll->click(); }, {true, true, true}},
      {"Sel All twice",
       [](TFmxListBoxForm* f) { f->ckbxSelAll->click(), f->ckbxSelAll->click(); },
       {false, false, false}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFmxListBoxForm form;
    form.SetListBoxMode(TListBoxMode::lbmCheckListBox);
    form.SetShowCheckboxes(true);
    form.SetItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    form.ListBox1->item(2)->setCheckState(Qt::Checked);  // showing the form clears every check
    std::vector<std::vector<bool>> reports;
    bool intCalled = false;
    form.SetOnGetBooleansValue([&](QObject*, const std::vector<bool>& b) { reports.push_back(b); });
    form.SetOnGetInputValue([&](QObject*, int32_t) { intCalled = true; });
    ModalDriver<TFmxListBoxForm> driver([&](TFmxListBoxForm* f) {
      EXPECT_TRUE(f->ckbxSelAll->isVisible());
      c.act(f);
      f->btnOk->click();
    });
    // The form is run with exec directly, not through ShowListBoxDialog, so its own callbacks are
    // the ones checked.
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], c.expected);
    EXPECT_FALSE(intCalled);
  }
}

}  // namespace
