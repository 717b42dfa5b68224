// The alarm sound player: writes the chosen built-in clip (a resource ":/sounds/MP3AlarmNN") to the
// user's documents folder, decodes it once into memory and plays it, once as a preview when a clip
// is chosen and whenever the alarm decision asks for it. Play requests return at once: a task on
// the global thread pool hands the playing back to the UI thread, so the frame callback never
// waits for the player.
//
// The alarm decision reads Position() and Duration() on every frame, on the UI thread. Both are
// kept by this object alone: the duration is the length of the decoded clip and the position is
// the time since the clip was started, on our own monotonic clock, held at the duration once it is
// reached. Reading them never calls into the media framework. The sound itself comes out of an
// audio sink that lives on a thread of its own; the UI thread only posts to it and is told back,
// and never waits for it (a sound server that is slow to start a stream, or stuck, cannot freeze
// the window).
//
// Without a sound output device the clock runs all the same, so the alarm behaves exactly as with
// sound; the object then says once, through soundUnavailable, that nothing will be heard.
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "ui/FmxListBoxForm.h"
#include "util/UiThread.h"

class QAudioDecoder;
class QMediaDevices;
class QThread;
class TAlarmSoundOutput;

// The seven built-in clips. Each name is at once the resource's alias under ":/sounds/" and, with
// ".mp3", the name of the file written for it.
inline constexpr std::array<const char*, 7> AlarmSoundNames = {
    "MP3Alarm00", "MP3Alarm01", "MP3Alarm02", "MP3Alarm03", "MP3Alarm04", "MP3Alarm05", "MP3Alarm06"};

// Counters for diagnostics. starts and ends are counted on our clock: a start is a play request
// carried out with a decoded clip, an end is the clock reaching the clip's duration (a clip
// restarted or stopped before its end counts no end). The sink counters say what the audio thread
// reported: streams that started or were rewound into a new run, runs played out to the last
// sample, and sinks that failed (each is replaced at the next request).
struct TAlarmSoundStats {
  uint64_t starts = 0;
  uint64_t ends = 0;
  uint64_t decodes = 0;  // clips decoded into memory
  uint64_t decodeFailures = 0;
  uint64_t sinkStarts = 0;
  uint64_t sinkDrains = 0;
  uint64_t sinkFailures = 0;
};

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
  // once. When the clip cannot be written the previously loaded clip stays and is previewed.
  // Shaped as a TSetIntegerProc so that the list dialog can call it with the chosen index.
  void SelectAlarmSound(QObject* Sender, int32_t aVal);
  // Writes the bytes of the resource ":/sounds/<ResName>" to Dir + FileName, creating Dir when it
  // is missing (one level: its parent must exist). The file is replaced atomically, so a reader
  // never sees half of it. False when Dir cannot be made, the resource is missing or empty, or the
  // file cannot be written.
  bool ExtractResourceToFile(const QString& ResName, const QString& Dir, const QString& FileName);

  // The loaded file (absolute path; empty when none). Loading stops the sound and decodes the file
  // in the background; until that is done the times read 0, as with no file.
  QString FileName() const { return fileName_; }
  void Load(const QString& filePath);
  // Stops the sound and unloads the clip.
  void Clear();
  // Whether a decoded clip is in memory.
  bool Decoded() const { return durationMs_ > 0; }

  // Requests the loaded clip to be played from its start and returns at once; the playing is done
  // by PlayAlarmSound on the UI thread. Call it on the UI thread.
  void Thread_PlaySound();
  // UI thread: rewind and play. Before the clip is decoded, the play waits for the decoding.
  void PlayAlarmSound();
  // UI thread: stop and rewind.
  void StopAlarmSound();
  // Opens the clip list; OK chooses the clip through SelectAlarmSound.
  void Select_AlarmVoice();

  // The position and the clip's duration in milliseconds, 0 with no decoded clip. The alarm
  // decision reads them as idle (position 0), playing (between 0 and the duration) and finished
  // (at the duration). A started clip reads at least 1 ms at once; a clip that has played to its
  // end reads its duration until it is started again or stopped. Cheap: no media framework call.
  int64_t Position() const;
  int64_t Duration() const { return durationMs_; }

  // Whether the clip can be heard: there is a sound output device, and neither the decoding nor the
  // audio sink has reported an error since. When it cannot, soundUnavailable is emitted once (again
  // only after sound came back and was lost once more).
  bool SoundAvailable() const;

  const TAlarmSoundStats& Stats() const { return stats_; }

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

 signals:
  // Nothing will be heard; `reason` is a sentence for the status bar.
  void soundUnavailable(const QString& reason);
  // The loaded file has been decoded (Duration() is known now), or could not be.
  void clipLoaded();
  void clipLoadFailed(const QString& reason);
  // The clip started on our clock, and our clock reached its end.
  void clipStarted();
  void clipEnded();

 private:
  QString DocumentsFolder() const;
  void StartDecoding();
  void DecodeFinished();
  void DecodeFailed(const QString& reason);
  void DropDecoder();
  void StartClip();
  void OnClockTimer();
  // Posts a call to the audio thread; it runs there in order, and this thread does not wait.
  void PostToOutput(std::function<void(TAlarmSoundOutput&)> call);
  // Carries out the play request numbered `serial` (see servedBySerial_).
  void PlayRequested(uint64_t serial);
  void UpdateOutputDevice();
  void TellUnavailable(const QString& reason);

  QString fileName_;
  // The decoded clip; shared (not copied) with the audio thread.
  QByteArray pcm_;
  QAudioFormat format_;
  int64_t durationMs_ = 0;

  QAudioDecoder* decoder_ = nullptr;
  QByteArray decoding_;
  QAudioFormat decodingFormat_;
  bool playWhenDecoded_ = false;
  // Play requests are numbered as they are issued; those up to servedBySerial_ were issued before
  // the start that ended the last decoding and are already served by it.
  uint64_t requestSerial_ = 0;
  uint64_t servedBySerial_ = 0;

  // Our clock: valid while a clip runs or has run to its end, invalid when idle.
  QElapsedTimer clock_;
  bool endTold_ = false;
  QTimer clockTimer_;

  QThread* outputThread_ = nullptr;
  TAlarmSoundOutput* output_ = nullptr;  // lives on outputThread_

  QMediaDevices* mediaDevices_ = nullptr;
  bool hasOutputDevice_ = false;
  bool sinkFailed_ = false;
  bool decodeFailed_ = false;
  bool unavailableTold_ = false;
  TAlarmSoundStats stats_;
  QString documentsFolder_;
  TListDialogProc listDialog_;
  // The hand-over of play requests from their pool tasks to this object; closed when this object
  // goes or the application ends, which releases every task still waiting.
  THandOverGuard requests_;
};
