// The alarm sound player: writes the chosen built-in clip (a resource ":/sounds/MP3AlarmNN") to the
// user's documents folder, loads it into a media player and plays it, once as a preview when a clip
// is chosen and whenever the alarm decision asks for it. Play requests return at once: a task on
// the global thread pool hands the playing back to the UI thread, so the frame callback never
// waits for the media player. The main window owns one; headless mode may own one too.
//
// Without a sound output device the player still runs in real time (GStreamer plays into a sink
// that only keeps the clock), so position and duration behave exactly as with sound; the object
// then says once, through soundUnavailable, that nothing will be heard.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/FmxListBoxForm.h"

class QAudioOutput;
class QMediaDevices;
class QMediaPlayer;
class QUrl;
struct TAlarmSoundRequestGate;

// The seven built-in clips. Each name is at once the resource's alias under ":/sounds/" and, with
// ".mp3", the name of the file written for it.
inline constexpr std::array<const char*, 7> AlarmSoundNames = {
    "MP3Alarm00", "MP3Alarm01", "MP3Alarm02", "MP3Alarm03", "MP3Alarm04", "MP3Alarm05", "MP3Alarm06"};

class TAlarmSound : public QObject {
  Q_OBJECT

 public:
  // The list dialog as Select_AlarmVoice calls it (ShowListBoxDialog unless replaced).
  using TListDialogProc =
      std::function<int32_t(const QString& caption, const QStringList& items, TSetIntegerProc okCallback,
                            bool multiSelect, TSetIntegerProc clickCallback)>;

  explicit TAlarmSound(QObject* parent = nullptr);
  ~TAlarmSound() override;

  // Chooses clip aVal (clamped to 0..6), writes it to the documents folder, loads it and plays it
  // once. When the clip cannot be written the player reloads its previous file and previews that.
  // Shaped as a TSetIntegerProc so that the list dialog can call it with the chosen index.
  void SelectAlarmSound(QObject* Sender, int32_t aVal);
  // Writes the bytes of the resource ":/sounds/<ResName>" to Dir + FileName, creating Dir when it
  // is missing (one level: its parent must exist). The file is replaced atomically; when it is the
  // file the player has loaded, the player lets go of it first (a new player takes its place) and
  // the file is loaded again afterwards.
  // False when Dir cannot be made, the resource is missing or empty, or the file cannot be written.
  bool ExtractResourceToFile(const QString& ResName, const QString& Dir, const QString& FileName);

  // Requests the loaded clip to be played from its start and returns at once; the playing is done
  // by PlayAlarmSound on the UI thread. Call it on the UI thread.
  void Thread_PlaySound();
  // UI thread: rewind and play.
  void PlayAlarmSound();
  // UI thread: stop and rewind.
  void StopAlarmSound();
  // Opens the clip list; OK chooses the clip through SelectAlarmSound.
  void Select_AlarmVoice();

  // The player's position and the clip's duration in milliseconds, 0 with no file loaded. The
  // alarm decision reads them as idle (position 0), playing (between 0 and the duration) and
  // finished (at or past the duration): a clip that has been started reports at least 1 ms even
  // before the player's clock has moved, and a clip that has played to its end reports its
  // duration (the player's last position stays a little short of it).
  int64_t Position() const;
  int64_t Duration() const;

  // Whether the clip can be heard: there is a sound output device and the player has reported no
  // error. When it cannot, soundUnavailable is emitted once (again only after sound came back and
  // was lost once more).
  bool SoundAvailable() const;

  // The folder the clips are written to: the user's documents folder unless another was set
  // (tests set a temporary one; an empty string restores the documents folder).
  void SetDocumentsFolder(const QString& dir) { documentsFolder_ = dir; }
  // The user's documents folder with a trailing "/".
  static QString StandardDocumentsFolder();
  // The resource path of a clip: ":/sounds/" + name.
  static QString ResourcePath(const QString& resName);

  void SetListDialog(TListDialogProc proc);

  int32_t FSoundID = 1;
  QString FMP3FilePath;  // the documents folder, with a trailing "/"
  QString FMP3FileName;  // e.g. "MP3Alarm01.mp3"
  // True from a play request until it has been carried out, or until the sound is stopped.
  std::atomic<bool> FOnRunThread{false};
  // The player of the loaded clip. Rewriting the file it has loaded replaces it by a new one.
  QMediaPlayer* FMediaPlayer = nullptr;

 signals:
  // Nothing will be heard; `reason` is a sentence for the status bar.
  void soundUnavailable(const QString& reason);

 private:
  QString DocumentsFolder() const;
  // Sets the player's source and makes it load the file again even when the source is unchanged.
  void LoadSource(const QUrl& url);
  // Replaces the player by a new one (with `source` unless empty). Clearing a player's source and
  // setting it again sometimes leaves GStreamer's next run silent and cut short; a new player
  // never does.
  void NewPlayer(const QUrl& source);
  void DeletePlayer();
  void UpdateOutputDevice();
  void TellUnavailable(const QString& reason);

  QAudioOutput* audioOutput_ = nullptr;
  QMediaDevices* mediaDevices_ = nullptr;
  bool hasOutputDevice_ = false;
  bool playerFailed_ = false;
  bool unavailableTold_ = false;
  QString documentsFolder_;
  TListDialogProc listDialog_;
  // Shared with the pool tasks of pending requests; closed when this object goes or the
  // application ends, which releases every task still waiting.
  std::shared_ptr<TAlarmSoundRequestGate> gate_;
};
