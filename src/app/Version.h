// The program's version text as --version prints it: the four numbers of the running executable's
// version note, or the numbers the build compiled in when the note cannot be read.
#pragma once

#include <QString>

#include "platform/FileVersion.h"

inline QString QxVersionString() {
  return QString::fromStdString(GetAppVersion_Major_Minor_Release_Build());
}
