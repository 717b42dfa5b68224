// Runs `act` on the modal dialog of type T once its loop runs. A watchdog rejects any dialog left
// open so that a broken driver fails the test instead of hanging it.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

template <class T>
class ModalDriver {
 public:
  explicit ModalDriver(std::function<void(T*)> act) {
    QTimer::singleShot(0, [act = std::move(act)] {
      auto* form = qobject_cast<T*>(QApplication::activeModalWidget());
      if (form == nullptr) {
        ADD_FAILURE() << "no modal " << T::staticMetaObject.className();
        return;
      }
      act(form);
    });
    watchdog_.setSingleShot(true);
    QObject::connect(&watchdog_, &QTimer::timeout, [] {
      ADD_FAILURE() << "dialog still open";
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d != nullptr && d->isVisible()) d->reject();
    });
    watchdog_.start(10000);
  }

 private:
  QTimer watchdog_;
};
