// Finds a window's control the way a user's tools do: by its objectName. Fails the test (and
// returns a placeholder-free null) when there is none of that name and type.
#pragma once

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

template <class T>
T* Find(const QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << "no " << name;
  return child;
}
