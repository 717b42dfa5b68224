// The executable's version stamp: the numbers the build set, in a note of the file itself, where
// GetTheFileVersion reads them (the running program through /proc/self/exe).
#include "platform/FileVersion.h"

namespace {
QX_EMBED_VERSION_NOTE(kVersionNote, QX_VERSION_MAJOR, QX_VERSION_MINOR, QX_VERSION_RELEASE, QX_VERSION_BUILD);
}  // namespace
