// Small free-standing services of the application: the settings file path, the platform name, a
// responsive wait, toasts and yes/no questions, colour channels, rounding arithmetic, and handing
// files and web addresses to the desktop shell.
#pragma once

#include "platform/AlphaColor.h"
#include "words/WordTables.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

#include "platform/TickCount.h"

// The settings file: the executable's path with its extension replaced by ".ini", beside the
// executable when that folder is writable, otherwise in the user application folder.
QString SettingsFileName();
// The same for a given executable: beside it when `rootWritable`, else in `userRoot` (with its
// trailing "/"). A path that would be the executable itself (a program named "*.ini") gets another
// ".ini" appended.
QString SettingsFileNameFor(const QString& executable, bool rootWritable, const QString& userRoot);

// The platform name shown in the caption and used in the update-info section.
QString PlatformName();

// The running executable's full path. Works before the application object exists too.
QString ExecutablePath();

// `path` with the extension of its file name replaced by `ext` (which carries its dot); a name
// without an extension gets `ext` appended.
QString ChangeFileExt(const QString& path, const QString& ext);

// Waits at least `ms` milliseconds while letting the application process its events, in steps of
// 30 ms. Event handlers (including another call of the caller) may run inside it.
void DelayWithMessages(uint32_t ms);

// Answers of AskYesNo, with the numbers callers compare against.
constexpr int mrYes = 6;
constexpr int mrNo = 7;

// Modal question with the buttons Yes and No; returns mrYes or mrNo (closing the box counts as No).
int AskYesNo(const QString& msg);

// A word of the interface word tables as a QString (empty for an index outside the table).
QString WordText(TWordTable table, int index);

// Channels of a 32-bit $AARRGGBB colour: the names the window's code uses for the colour getters of
// platform/AlphaColor.h.
constexpr uint8_t ColorRed(uint32_t c) {
  return RedOf(c);
}
constexpr uint8_t ColorGreen(uint32_t c) {
  return GreenOf(c);
}
constexpr uint8_t ColorBlue(uint32_t c) {
  return BlueOf(c);
}

// a * b in wrapping 32-bit arithmetic, divided by c in floating point, rounded to the nearest
// integer with halves to even. A zero divisor gives 0; a quotient outside the int32 range
// saturates.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c);

// Asks the desktop to open a file, folder or web address with its default application, without
// waiting. Only http and https addresses and existing local files and folders (a plain path or a
// file: URL) are handed over; anything else (javascript:, ftp:, custom schemes, missing files) is
// refused. A local file or folder must lie in one of the program's own folders (the
// executable's folder, the user application folder), resolved through links, and a file must be of a document
// type the program writes (text, log, INI and language files, images): a .desktop launcher or a script is
// refused and the refusal logged. Returns whether the request was handed over and accepted.
bool ShellOpen(const QString& path);
// The same as ShellOpen: "open" is the only verb the desktop knows.
bool ShellOpenVerb(const QString& path);
// Opens a web address (or file) with ShellOpen.
void CrsOpenUrL(const QString& sWeb);

// What actually opens an accepted URL; QDesktopServices::openUrl unless replaced. Tests put a
// recorder here so that nothing is ever launched. Setting an empty function restores the default.
using TShellOpenHook = std::function<bool(const QUrl&)>;
void SetShellOpenHook(TShellOpenHook hook);
