// The program's version, set by the build.
#pragma once

#include <QString>

#ifndef QX_VERSION
#define QX_VERSION "0.0.0"
#endif

inline QString QxVersionString() {
  return QStringLiteral(QX_VERSION);
}
