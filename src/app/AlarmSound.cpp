#include "app/AlarmSound.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "util/MscUtility.h"
#include "util/UiThread.h"
#include "words/WordTables.h"

// The audio side of the player. It lives on its own thread, where the calls that TAlarmSound posts
// to it run in order; it reports back only through queued signals. It writes the decoded clip from
// memory into a sink stream (push mode) on a short timer of its own, never more than the stream has
// room for, so what is queued at the sound server stays short. After a run the stream stays open
// for a while: a repeat just writes the clip again from its start and follows the previous run
// without a new stream.
class TAlarmSoundOutput : public QObject {
  Q_OBJECT

 public:
  TAlarmSoundOutput() {
    feedTimer_.setTimerType(Qt::PreciseTimer);
    feedTimer_.setInterval(kFeedMs);
    connect(&feedTimer_, &QTimer::timeout, this, &TAlarmSoundOutput::Feed);
    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(kIdleCloseMs);
    connect(&idleTimer_, &QTimer::timeout, this, &TAlarmSoundOutput::DropSink);
  }
  ~TAlarmSoundOutput() override { DropSink(); }

  void SetClip(const QByteArray& pcm, const QAudioFormat& format) {
    DropSink();
    pcm_ = pcm;
    format_ = format;
  }

  // Plays the clip from its start: on the open stream when there is one that works, otherwise on a
  // new one (which also replaces a sink that failed).
  void Play() {
    if (pcm_.isEmpty() || !format_.isValid()) return;
    idleTimer_.stop();
    if (sink_ == nullptr || io_ == nullptr || sink_->state() == QAudio::StoppedState ||
        sink_->error() == QAudio::OpenError || sink_->error() == QAudio::IOError ||
        sink_->error() == QAudio::FatalError) {
      DropSink();
      if (!OpenSink()) return;
    }
    offset_ = 0;
    emit started();
    Feed();
    feedTimer_.start();
  }

  void Stop() { DropSink(); }

 signals:
  void started();
  // The last sample of the run has been handed to the sound server.
  void drained();
  // The sink could not start or failed while playing; the next Play makes a new one.
  void failed(const QString& reason, bool noDevice);

 private:
  static constexpr int kFeedMs = 10;
  // What the stream may hold ahead of the speaker: a restart is heard at most this late.
  static constexpr int kQueueMs = 100;
  static constexpr int kIdleCloseMs = 5000;

  static QString ErrorText(QAudio::Error error) {
    switch (error) {
      case QAudio::OpenError:
        return QStringLiteral("the sound output could not be opened");
      case QAudio::IOError:
        return QStringLiteral("the sound output failed");
      case QAudio::FatalError:
        return QStringLiteral("the sound output is gone");
      default:
        return QStringLiteral("the sound output did not start");
    }
  }

  bool OpenSink() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
      emit failed(QStringLiteral("no sound output device"), true);
      return false;
    }
    sink_ = new QAudioSink(device, format_, this);
    sink_->setBufferSize(format_.bytesForDuration(kQueueMs * 1000));
    connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
      // A failing start says so through this signal too; OpenSink reports that one itself.
      if (sink_ == nullptr || opening_ || state != QAudio::StoppedState) return;
      const QAudio::Error error = sink_->error();
      if (error != QAudio::NoError && error != QAudio::UnderrunError) Fail(ErrorText(error));
    });
    opening_ = true;
    io_ = sink_->start();
    opening_ = false;
    const QAudio::Error error = sink_->error();
    if (io_ == nullptr || sink_->state() == QAudio::StoppedState ||
        (error != QAudio::NoError && error != QAudio::UnderrunError)) {
      Fail(ErrorText(error));
      return false;
    }
    return true;
  }

  void Feed() {
    if (sink_ == nullptr || io_ == nullptr) {
      feedTimer_.stop();
      return;
    }
    const qsizetype frame = std::max(format_.bytesPerFrame(), 1);
    qsizetype room = (sink_->bytesFree() / frame) * frame;
    while (room > 0 && offset_ < pcm_.size()) {
      const qsizetype n = std::min(room, pcm_.size() - offset_);
      const qint64 written = io_->write(pcm_.constData() + offset_, n);
      if (written < 0) {
        Fail(ErrorText(QAudio::IOError));
        return;
      }
      if (written == 0) break;
      offset_ += written;
      room -= written;
    }
    if (offset_ >= pcm_.size()) {
      feedTimer_.stop();
      idleTimer_.start();
      emit drained();
    }
  }

  void Fail(const QString& reason) {
    feedTimer_.stop();
    if (sink_ != nullptr) {
      // This may run inside the sink's own signal: it is deleted once that has returned.
      sink_->disconnect(this);
      sink_->deleteLater();
      sink_ = nullptr;
      io_ = nullptr;
    }
    emit failed(reason, false);
  }

  void DropSink() {
    feedTimer_.stop();
    idleTimer_.stop();
    io_ = nullptr;
    if (sink_ == nullptr) return;
    sink_->disconnect(this);
    sink_->stop();
    delete std::exchange(sink_, nullptr);
  }

  QByteArray pcm_;
  QAudioFormat format_;
  qsizetype offset_ = 0;
  QAudioSink* sink_ = nullptr;
  QIODevice* io_ = nullptr;  // the sink's stream, owned by the sink
  bool opening_ = false;
  QTimer feedTimer_{this};  // children: they move to the audio thread with this object
  QTimer idleTimer_{this};
};

namespace {

constexpr int32_t kClipCount = static_cast<int32_t>(AlarmSoundNames.size());
// How long the window's end waits for the audio thread to let go of its stream.
constexpr unsigned long kOutputShutdownMs = 2000;

// The request hand-overs of every player, so that the application's end can close those of players
// that outlive it: the global thread pool is waited for after the event loop is gone, and a task
// waiting for a request that can no longer run would hang that wait.
std::mutex gHandOversMutex;
std::vector<const THandOverGuard*> gHandOvers;

// Runs first in the application object's destructor, before the global thread pool is waited for.
void CloseAllHandOvers() {
  std::lock_guard<std::mutex> lock(gHandOversMutex);
  for (const THandOverGuard* handOver : gHandOvers)
    handOver->Close();
}

void WatchApplicationEnd() {
  qAddPostRoutine(CloseAllHandOvers);
}

const QString kNoDevice = QStringLiteral("No sound output device: the alarm is silent.");

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchApplicationEnd)

TAlarmSound::TAlarmSound(QObject* parent) : QObject(parent), listDialog_(ShowListBoxDialog) {
  setObjectName(QStringLiteral("AlarmSound"));

  mediaDevices_ = new QMediaDevices(this);
  connect(mediaDevices_, &QMediaDevices::audioOutputsChanged, this, &TAlarmSound::UpdateOutputDevice);
  hasOutputDevice_ = !QMediaDevices::audioOutputs().isEmpty();

  clockTimer_.setSingleShot(true);
  clockTimer_.setTimerType(Qt::PreciseTimer);
  connect(&clockTimer_, &QTimer::timeout, this, &TAlarmSound::OnClockTimer);

  outputThread_ = new QThread;
  outputThread_->setObjectName(QStringLiteral("AlarmSoundOutput"));
  output_ = new TAlarmSoundOutput;
  output_->moveToThread(outputThread_);
  connect(outputThread_, &QThread::finished, output_, &QObject::deleteLater);
  connect(output_, &TAlarmSoundOutput::started, this, [this] {
    ++stats_.sinkStarts;
    if (!sinkFailed_) return;
    // Sound came back: losing it again is worth saying again.
    sinkFailed_ = false;
    if (SoundAvailable()) unavailableTold_ = false;
  });
  connect(output_, &TAlarmSoundOutput::drained, this, [this] { ++stats_.sinkDrains; });
  connect(output_, &TAlarmSoundOutput::failed, this, [this](const QString& reason, bool noDevice) {
    ++stats_.sinkFailures;
    if (noDevice) {
      TellUnavailable(kNoDevice);
      return;
    }
    sinkFailed_ = true;
    TellUnavailable(QStringLiteral("Alarm sound unavailable: %1.").arg(reason));
  });
  outputThread_->start();

  std::lock_guard<std::mutex> lock(gHandOversMutex);
  gHandOvers.push_back(&requests_);
}

TAlarmSound::~TAlarmSound() {
  {
    std::lock_guard<std::mutex> lock(gHandOversMutex);
    std::erase(gHandOvers, &requests_);
  }
  // Releases the pool tasks of pending requests; their queued calls will not run.
  requests_.Close();
  DropDecoder();
  // The output deletes itself (and its stream) as its thread ends. This is the one place that waits
  // for the audio thread, and only for a bounded time: a thread stuck in the sound server is left
  // behind rather than hanging the program's end.
  output_->disconnect(this);
  outputThread_->quit();
  if (outputThread_->wait(kOutputShutdownMs)) {
    delete outputThread_;
  } else {
    qWarning("The alarm sound output did not end in time; left behind.");
  }
}

void TAlarmSound::PostToOutput(std::function<void(TAlarmSoundOutput&)> call) {
  TAlarmSoundOutput* output = output_;
  QMetaObject::invokeMethod(
      output, [output, call = std::move(call)] { call(*output); }, Qt::QueuedConnection);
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

  const QString name = QString::fromLatin1(AlarmSoundNames[static_cast<size_t>(i)]);
  FMP3FilePath = DocumentsFolder();
  FMP3FileName = ChangeFileExt(name, QStringLiteral(".mp3"));
  // The clip is played from memory, so the file can be rewritten even when it is the one loaded;
  // it is decoded again, so that what plays is what is on disk now. When it cannot be written,
  // the clip loaded before stays.
  if (ExtractResourceToFile(name, FMP3FilePath, FMP3FileName))
    Load(QDir::cleanPath(FMP3FilePath + FMP3FileName));

  if (!fileName_.isEmpty() && QFileInfo::exists(fileName_)) Thread_PlaySound();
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
  QSaveFile file(QDir::cleanPath(target + FileName));
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// --- loading ---------------------------------------------------------------------------------------

void TAlarmSound::Load(const QString& filePath) {
  clock_.invalidate();
  clockTimer_.stop();
  playWhenDecoded_ = false;
  DropDecoder();
  pcm_.clear();
  format_ = QAudioFormat();
  durationMs_ = 0;
  // Silences the previous clip and lets go of its samples.
  PostToOutput([](TAlarmSoundOutput& output) { output.SetClip(QByteArray(), QAudioFormat()); });
  fileName_ = filePath.isEmpty() ? QString() : QFileInfo(filePath).absoluteFilePath();
  if (!fileName_.isEmpty()) StartDecoding();
}

void TAlarmSound::Clear() {
  FOnRunThread = false;
  Load(QString());
}

void TAlarmSound::StartDecoding() {
  decoder_ = new QAudioDecoder(this);
  connect(decoder_, &QAudioDecoder::bufferReady, this, [this] {
    while (decoder_ != nullptr && decoder_->bufferAvailable()) {
      const QAudioBuffer buffer = decoder_->read();
      if (!buffer.isValid() || buffer.byteCount() <= 0) continue;
      if (!decodingFormat_.isValid()) decodingFormat_ = buffer.format();
      // One clip has one format; a buffer in another would play as noise.
      if (buffer.format() != decodingFormat_) continue;
      decoding_.append(buffer.constData<char>(), buffer.byteCount());
    }
  });
  connect(decoder_, &QAudioDecoder::finished, this, &TAlarmSound::DecodeFinished);
  connect(decoder_, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this,
          [this](QAudioDecoder::Error) { DecodeFailed(decoder_->errorString()); });
  {
    QAudioFormat wanted;
    wanted.setSampleFormat(QAudioFormat::Int16);
    wanted.setSampleRate(44100);
    wanted.setChannelCount(1);
    decoder_->setAudioFormat(wanted);
  }
  decoder_->setSource(QUrl::fromLocalFile(fileName_));
  decoder_->start();
}

void TAlarmSound::DecodeFinished() {
  const QAudioFormat format = decodingFormat_;
  const QByteArray pcm = std::exchange(decoding_, QByteArray());
  const int64_t durationMs =
      format.isValid() ? format.durationForBytes(static_cast<qint32>(pcm.size())) / 1000 : 0;
  if (durationMs <= 0) {
    DecodeFailed(QStringLiteral("the file holds no sound"));
    return;
  }
  DropDecoder();
  pcm_ = pcm;
  format_ = format;
  durationMs_ = durationMs;
  ++stats_.decodes;
  PostToOutput([pcm, format](TAlarmSoundOutput& output) { output.SetClip(pcm, format); });
  if (decodeFailed_) {
    decodeFailed_ = false;
    if (SoundAvailable()) unavailableTold_ = false;
  }
  emit clipLoaded();
  if (std::exchange(playWhenDecoded_, false)) {
    servedBySerial_ = requestSerial_;
    StartClip();
  }
}

void TAlarmSound::DecodeFailed(const QString& reason) {
  DropDecoder();
  playWhenDecoded_ = false;
  ++stats_.decodeFailures;
  decodeFailed_ = true;
  const QString text = reason.isEmpty() ? QStringLiteral("the clip cannot be decoded") : reason;
  emit clipLoadFailed(text);
  TellUnavailable(QStringLiteral("Alarm sound unavailable: %1").arg(text));
}

void TAlarmSound::DropDecoder() {
  decoding_.clear();
  decodingFormat_ = QAudioFormat();
  if (decoder_ == nullptr) return;
  QAudioDecoder* decoder = std::exchange(decoder_, nullptr);
  decoder->disconnect(this);
  decoder->stop();
  // This may run inside one of the decoder's own signals.
  decoder->deleteLater();
}

// --- playing ---------------------------------------------------------------------------------------

void TAlarmSound::Thread_PlaySound() {
  FOnRunThread = true;
  if (!QCoreApplication::instance() || QCoreApplication::closingDown()) return;
  const uint64_t serial = ++requestSerial_;
  // The task hands the request back to this object on the UI thread and waits for it; closing
  // requests_ (this object's or the application's end) releases it.
  QThreadPool::globalInstance()->start([this, requests = requests_, serial] {
    RunOnUiThreadAndWait(
        this, [this, serial] { PlayRequested(serial); }, requests);
  });
}

void TAlarmSound::PlayRequested(uint64_t serial) {
  // Requests issued while the clip was being decoded were all served by the start that followed the
  // decoding; one of them that arrives only after it would restart the clip a moment later.
  if (serial <= servedBySerial_) {
    FOnRunThread = false;
    return;
  }
  PlayAlarmSound();
}

void TAlarmSound::PlayAlarmSound() {
  if (!fileName_.isEmpty()) {
    if (!hasOutputDevice_) TellUnavailable(kNoDevice);
    if (Decoded()) {
      StartClip();
    } else if (decoder_ != nullptr) {
      playWhenDecoded_ = true;
    }
  }
  FOnRunThread = false;
}

void TAlarmSound::StartClip() {
  // A clip that has run out but whose end the timer has not told yet ends now.
  if (clock_.isValid() && !endTold_ && clock_.elapsed() >= durationMs_) OnClockTimer();
  clock_.start();
  endTold_ = false;
  clockTimer_.start(static_cast<int>(durationMs_));
  ++stats_.starts;
  PostToOutput([](TAlarmSoundOutput& output) { output.Play(); });
  emit clipStarted();
}

void TAlarmSound::OnClockTimer() {
  if (!clock_.isValid() || endTold_) return;
  const int64_t left = durationMs_ - clock_.elapsed();
  if (left > 0) {
    clockTimer_.start(static_cast<int>(left));
    return;
  }
  endTold_ = true;
  ++stats_.ends;
  emit clipEnded();
}

void TAlarmSound::StopAlarmSound() {
  FOnRunThread = false;
  playWhenDecoded_ = false;
  if (fileName_.isEmpty()) return;
  clock_.invalidate();
  clockTimer_.stop();
  PostToOutput([](TAlarmSoundOutput& output) { output.Stop(); });
}

int64_t TAlarmSound::Position() const {
  if (durationMs_ <= 0 || !clock_.isValid()) return 0;
  return std::clamp<int64_t>(clock_.elapsed(), 1, durationMs_);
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

bool TAlarmSound::SoundAvailable() const {
  return hasOutputDevice_ && !sinkFailed_ && !decodeFailed_;
}

void TAlarmSound::UpdateOutputDevice() {
  const bool had = hasOutputDevice_;
  hasOutputDevice_ = !QMediaDevices::audioOutputs().isEmpty();
  // Sound came back: losing it again is worth saying again. (The next stream is made on the
  // default device of that moment.)
  if (hasOutputDevice_ && !had && SoundAvailable()) unavailableTold_ = false;
}

void TAlarmSound::TellUnavailable(const QString& reason) {
  if (unavailableTold_) return;
  unavailableTold_ = true;
  emit soundUnavailable(reason);
}

#include "AlarmSound.moc"
