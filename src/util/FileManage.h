// The application's file managers: folders it may write to, copying, deleting, listing and
// protecting files (TWinFileManager), and the existence checks and opening of files for the user
// (TCrsFileManager). Each has one instance per process, reached through WinFileManager() and
// CrsFileManager().
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

enum class TFileAttr : uint8_t { faReadOnly = 0, faNotReadOnly = 1, faHiden = 2, faNotHiden = 3 };

class TWinFileManager {
 public:
  TWinFileManager();

  // Whether the program may write files beside its executable; probed once at construction.
  bool FApplicationRootWritable = false;

  // Whether the program of `exePath` may write beside itself: never for an installed program (see
  // InstalledDataRoot), whose folder belongs to the package manager even when it is writable (to
  // root); otherwise whether its folder passes ProbeWritable.
  static bool ApplicationRootWritableFor(const QString& exePath);

  // Whether a file can be created, written and deleted in `dir`: a new file of a unique name,
  // opened without waiting; no file already in the folder is opened.
  static bool ProbeWritable(const QString& dir);

  // The per-user folder of this program, with a trailing "/"; created when missing.
  QString GetUserAppRoot();
  // The per-user folder for local, re-creatable data (downloads), without a trailing "/"; created
  // when missing.
  QString GetLocalAppDataRoot();

  // Creates the folder and every missing parent; an existing folder is left alone. Returns
  // whether the folder exists afterwards.
  bool CreateDirEx(const QString& sDir);
  // Byte copy in blocks of 8192 bytes, replacing `toFn`. False when the source is missing or the
  // copy could not be created or written completely.
  bool CopyFile_API(const QString& frFn, const QString& toFn);
  // Deletes a file; true on success.
  bool DelFile(const QString& fn);
  // Changes one attribute of an existing file (nothing happens for a missing one). Read-only
  // removes every write permission bit; not-read-only gives the owner write permission back.
  // Linux has no hidden attribute: faHiden and faNotHiden change nothing.
  void SetFileAttrs(const QString& fn, TFileAttr fa);

  // Appends to *FilesList the files of aDir (and of its subfolders down to aIncludeChildDirDepth
  // levels, skipping folders named in excludeFolderNames, case-insensitive) whose last extension,
  // dot included, is in ValidExtensions (case-insensitive; a null or empty list takes every
  // file). Entries are visited in name order. Returns whether *FilesList is non-empty afterwards,
  // counting what it held before; false when aDir does not exist or FilesList is null.
  bool GetFilesInDirectory(const QString& aDir, QStringList* FilesList, bool aClearFilesList = true,
                           int aIncludeChildDirDepth = 0);
  bool GetFilesInDirectory(const QString& aDir, QStringList* FilesList, const QStringList* ValidExtensions,
                           bool aClearFilesList = true, int aIncludeChildDirDepth = 0,
                           const QStringList* excludeFolderNames = nullptr);
  bool GetFilesInDirectory(const QString& aDir, QStringList* FilesList, const QStringList& ValidExtensions,
                           bool aClearFilesList = true, int aIncludeChildDirDepth = 0,
                           const QStringList& excludeFolderNames = {});

 private:
  void ListFiles(const QString& dir, QStringList& files, const QStringList* validExtensions, int depth,
                 const QStringList* excludeFolderNames);
};

class TCrsFileManager {
 public:
  bool CrsFileExists(const QString& aFileName) const;
  bool CrsDirectoryExists(const QString& aDir) const;
  // The part after the last "/".
  QString CrsExtractFileName(const QString& aFullFileName) const;
  // Opens an existing file for the user with the desktop's default application; false when the
  // file is missing or the desktop refused. Text files (aIsTextFile, ".dxf", ".log") are meant for
  // a text editor; the desktop's default application for them is one.
  bool CrsOpenFile(const QString& aFileName, bool aIsTextFile = false);
};

// The read-only data folder of an installed program, with a trailing "/": "<prefix>/share/<name>/"
// for the executable "<prefix>/bin/<name>" when that folder exists (what `cmake --install` and the
// package lay out); empty for a program run from its build or unpacked folder.
QString InstalledDataRoot(const QString& exePath);

TWinFileManager& WinFileManager();
TCrsFileManager& CrsFileManager();
