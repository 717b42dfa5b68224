#include "app/AlarmSound.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSaveFile>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "util/MscUtility.h"
#include "util/WordTables.h"

// Play requests of one TAlarmSound, shared with the pool tasks that carry them. Requests are queued
// to `receiver`, a plain object on the UI thread; deleting it discards the requests still queued,
// which releases the tasks waiting for them. The mutex guards both pointers.
struct TAlarmSoundRequestGate {
  std::mutex mutex;
  QObject* receiver = nullptr;
  TAlarmSound* owner = nullptr;
};

namespace {

constexpr int32_t kClipCount = static_cast<int32_t>(AlarmSoundNames.size());

// Every open gate, so that the application's end can close the gates of players that outlive it:
// the global thread pool is waited for after the event loop is gone, and a task waiting for a
// request that can no longer run would hang that wait.
std::mutex gGatesMutex;
std::vector<TAlarmSoundRequestGate*> gGates;

// UI thread.
void CloseGate(TAlarmSoundRequestGate& gate) {
  QObject* receiver = nullptr;
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    receiver = std::exchange(gate.receiver, nullptr);
    gate.owner = nullptr;
  }
  delete receiver;
}

// Runs first in the application object's destructor, before the global thread pool is waited for.
void CloseAllGates() {
  std::vector<TAlarmSoundRequestGate*> gates;
  {
    std::lock_guard<std::mutex> lock(gGatesMutex);
    gates = gGates;
  }
  for (TAlarmSoundRequestGate* gate : gates)
    CloseGate(*gate);
}

void WatchApplicationEnd() {
  qAddPostRoutine(CloseAllGates);
}

// The body of a play request's task: run PlayAlarmSound on the UI thread and wait until it has run,
// or until the request was discarded because the player or the application went away. (A blocking
// queued connection would have no such way out.)
void PlayOnUiThreadAndWait(const std::shared_ptr<TAlarmSoundRequestGate>& gate) {
  auto done = std::make_shared<QSemaphore>(0);
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    if (!gate->receiver) return;
    // The last copy of the token goes with the queued call: after it ran, or when it is dropped.
    std::shared_ptr<void> token(nullptr, [done](void*) { done->release(); });
    TAlarmSound* owner = gate->owner;
    QMetaObject::invokeMethod(
        gate->receiver, [owner, token] { owner->PlayAlarmSound(); }, Qt::QueuedConnection);
  }
  done->acquire();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchApplicationEnd)

TAlarmSound::TAlarmSound(QObject* parent)
    : QObject(parent), listDialog_(ShowListBoxDialog), gate_(std::make_shared<TAlarmSoundRequestGate>()) {
  setObjectName(QStringLiteral("AlarmSound"));

  NewPlayer(QUrl());

  mediaDevices_ = new QMediaDevices(this);
  connect(mediaDevices_, &QMediaDevices::audioOutputsChanged, this, &TAlarmSound::UpdateOutputDevice);
  hasOutputDevice_ = !QMediaDevices::audioOutputs().isEmpty();

  gate_->receiver = new QObject;
  gate_->receiver->setObjectName(QStringLiteral("AlarmSoundRequests"));
  gate_->owner = this;
  std::lock_guard<std::mutex> lock(gGatesMutex);
  gGates.push_back(gate_.get());
}

TAlarmSound::~TAlarmSound() {
  {
    std::lock_guard<std::mutex> lock(gGatesMutex);
    std::erase(gGates, gate_.get());
  }
  CloseGate(*gate_);
  DeletePlayer();
}

void TAlarmSound::NewPlayer(const QUrl& source) {
  DeletePlayer();
  FMediaPlayer = new QMediaPlayer(this);
  FMediaPlayer->setObjectName(QStringLiteral("FMediaPlayer"));
  // Follows the default device; without one the player keeps time in a sink that outputs nothing.
  audioOutput_ = new QAudioOutput(QMediaDevices::defaultAudioOutput(), FMediaPlayer);
  FMediaPlayer->setAudioOutput(audioOutput_);
  connect(FMediaPlayer, &QMediaPlayer::errorOccurred, this,
          [this](QMediaPlayer::Error error, const QString& text) {
            if (error == QMediaPlayer::NoError) return;
            playerFailed_ = true;
            TellUnavailable(QStringLiteral("Alarm sound unavailable: %1").arg(text));
          });
  connect(FMediaPlayer, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
    if (status != QMediaPlayer::LoadedMedia || !playerFailed_) return;
    // A clip loaded after an error: a later failure is worth saying again.
    playerFailed_ = false;
    if (SoundAvailable()) unavailableTold_ = false;
  });
  if (!source.isEmpty()) FMediaPlayer->setSource(source);
}

void TAlarmSound::DeletePlayer() {
  if (!FMediaPlayer) return;
  FMediaPlayer->disconnect(this);
  FMediaPlayer->stop();
  delete std::exchange(FMediaPlayer, nullptr);
  audioOutput_ = nullptr;
}

QString TAlarmSound::StandardDocumentsFolder() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

QString TAlarmSound::ResourcePath(const QString& resName) {
  return QStringLiteral(":/sounds/") + resName;
}

QString TAlarmSound::DocumentsFolder() const {
  if (documentsFolder_.isEmpty()) return StandardDocumentsFolder();
  QString dir = documentsFolder_;
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

void TAlarmSound::SetListDialog(TListDialogProc proc) {
  listDialog_ = proc ? std::move(proc) : TListDialogProc(ShowListBoxDialog);
}

void TAlarmSound::SelectAlarmSound(QObject* /*Sender*/, int32_t aVal) {
  int32_t i = aVal < kClipCount ? aVal : kClipCount - 1;
  if (i < 0) i = 0;
  FSoundID = i;

  const QUrl remembered = FMediaPlayer->source();
  const QString name = QString::fromLatin1(AlarmSoundNames[static_cast<size_t>(i)]);
  FMP3FilePath = DocumentsFolder();
  FMP3FileName = ChangeFileExt(name, QStringLiteral(".mp3"));
  if (ExtractResourceToFile(name, FMP3FilePath, FMP3FileName)) {
    const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(FMP3FilePath + FMP3FileName));
    // When the file was the one loaded, writing it made the player load it again already.
    if (FMediaPlayer->source() != url) FMediaPlayer->setSource(url);
  } else {
    LoadSource(remembered);
  }

  const QString loaded = FMediaPlayer->source().toLocalFile();
  if (!loaded.isEmpty() && QFileInfo::exists(loaded)) Thread_PlaySound();
}

bool TAlarmSound::ExtractResourceToFile(const QString& ResName, const QString& Dir, const QString& FileName) {
  if (Dir.isEmpty()) return false;
  if (!QFileInfo(Dir).isDir()) QDir().mkdir(Dir);
  if (!QFileInfo(Dir).isDir()) return false;

  QByteArray bytes;
  {
    QFile resource(ResourcePath(ResName));
    if (!resource.open(QIODevice::ReadOnly)) return false;
    bytes = resource.readAll();
  }
  if (bytes.isEmpty()) return false;

  QString target = Dir;
  if (!target.endsWith(QLatin1Char('/'))) target += QLatin1Char('/');
  target = QDir::cleanPath(target + FileName);

  // The player may be reading the file: it lets go of it while the file is replaced and then loads
  // it again, so that it never reads a half-written file and always plays what is on disk now.
  const QUrl loaded = FMediaPlayer->source();
  const bool release = loaded.isLocalFile() && QDir::cleanPath(loaded.toLocalFile()) == target;
  if (release) NewPlayer(QUrl());

  QSaveFile file(target);
  const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();

  if (release) FMediaPlayer->setSource(loaded);
  return written;
}

void TAlarmSound::LoadSource(const QUrl& url) {
  if (url.isEmpty()) {
    if (!FMediaPlayer->source().isEmpty()) FMediaPlayer->setSource(QUrl());
    return;
  }
  // Setting the source a player already has only stops it; a new player loads the file anew.
  if (FMediaPlayer->source() == url) {
    NewPlayer(url);
  } else {
    FMediaPlayer->setSource(url);
  }
}

void TAlarmSound::Thread_PlaySound() {
  FOnRunThread = true;
  if (!QCoreApplication::instance() || QCoreApplication::closingDown()) return;
  QThreadPool::globalInstance()->start([gate = gate_] { PlayOnUiThreadAndWait(gate); });
}

void TAlarmSound::PlayAlarmSound() {
  if (!FMediaPlayer->source().isEmpty()) {
    if (!SoundAvailable()) {
      TellUnavailable(QStringLiteral("No sound output device: the alarm is silent."));
    }
    FMediaPlayer->setPosition(0);
    FMediaPlayer->play();
  }
  FOnRunThread = false;
}

void TAlarmSound::StopAlarmSound() {
  FOnRunThread = false;
  if (FMediaPlayer->source().isEmpty()) return;
  FMediaPlayer->stop();
  FMediaPlayer->setPosition(0);
}

void TAlarmSound::Select_AlarmVoice() {
  QStringList names;
  for (const char* name : AlarmSoundNames)
    names << QString::fromLatin1(name);
  const std::string_view select = ActionWords[8];
  const QString title =
      QString::asprintf("%.*s %s %s.", static_cast<int>(select.size()), select.data(), "Alarm", "Voice");
  listDialog_(
      title, names, [this](QObject* sender, int32_t aVal) { SelectAlarmSound(sender, aVal); }, false,
      nullptr);
}

int64_t TAlarmSound::Position() const {
  if (FMediaPlayer->source().isEmpty()) return 0;
  const int64_t position = std::max<int64_t>(FMediaPlayer->position(), 0);
  const int64_t duration = Duration();
  if (FMediaPlayer->playbackState() == QMediaPlayer::PlayingState) {
    // The player's clock needs a few tens of milliseconds after play() to move off 0; until then the
    // clip is playing all the same, and reporting 0 would let the next frame restart it (at a high
    // frame rate again and again, so that it never got going).
    if (position == 0 && duration > 1) return 1;
    return position;
  }
  // Played to its end: the player's last position stays a millisecond or so short of the duration,
  // which would read as "still playing" forever and never let the alarm sound again.
  if (FMediaPlayer->mediaStatus() == QMediaPlayer::EndOfMedia) return std::max(position, duration);
  return position;
}

int64_t TAlarmSound::Duration() const {
  if (FMediaPlayer->source().isEmpty()) return 0;
  return std::max<int64_t>(FMediaPlayer->duration(), 0);
}

bool TAlarmSound::SoundAvailable() const {
  return hasOutputDevice_ && !playerFailed_;
}

void TAlarmSound::UpdateOutputDevice() {
  const bool had = hasOutputDevice_;
  hasOutputDevice_ = !QMediaDevices::audioOutputs().isEmpty();
  // Follow the default device; without one the player keeps time in a sink that outputs nothing.
  audioOutput_->setDevice(QMediaDevices::defaultAudioOutput());
  // Sound came back: losing it again is worth saying again.
  if (hasOutputDevice_ && !had && !playerFailed_) unavailableTold_ = false;
}

void TAlarmSound::TellUnavailable(const QString& reason) {
  if (unavailableTold_) return;
  unavailableTold_ = true;
  emit soundUnavailable(reason);
}
