#include "update/UpdateInfo.h"

#include <QStringDecoder>

#include <string>

#include "platform/FileVersion.h"
#include "platform/IniFile.h"
#include "update/MakerSite.h"
#include "update/UpdateHttp.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The values of `prefix`0 .. `prefix`<count - 1> that are present and not empty, in key order.
QStringList NumberedValues(const TIniFile& ini, const std::string& section, const std::string& prefix,
                           int count) {
  QStringList values;
  for (int d = 0; d < count; ++d) {
    const std::string key = prefix + std::to_string(d);
    // Converted before the test: a value that is only a byte-order mark decodes to nothing.
    const QString value = Q(ini.ReadString(section, key, ""));
    if (ini.ValueExists(section, key) && !value.isEmpty()) values << value;
  }
  return values;
}

}  // namespace

std::optional<TUpdateInfo> ParseUpdateInfo(const QByteArray& data, const QString& section) {
  if (data.size() > kMaxUpdateInfoBytes || data.contains('\0')) return std::nullopt;
  // Stateless: a sequence cut off at the end is an error, not the start of more to come.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8(data);
  if (utf8.hasError()) return std::nullopt;

  TIniFile ini{std::string()};
  ini.SetText(decoded.toStdString());
  const std::string own = section.toStdString();
  TUpdateInfo info;
  info.Version = Q(ini.ReadString(own, "Version", "0"));
  info.DateTime = Q(ini.ReadString(own, "DateTime", ""));
  info.DownloadUrl = Q(ini.ReadString(own, "DownloadUrl", ""));
  info.Features = NumberedValues(ini, "New Features", "Feature", kMaxUpdateFeatures);
  info.AdvWebs = NumberedValues(ini, "Adv Webs", "AdvWeb", kMaxUpdateAdvWebs);
  return info;
}

bool IsLaterVersion(const QString& remote, const QString& local) {
  return Version_A_GreaterThan_B(remote.toStdString(), local.toStdString());
}

QStringList UpdatePagesToOpen(const QStringList& advertised, const QString& download, bool withDownload) {
  // The list comes from the network: web pages only, each once whatever its letter case, and a
  // bounded number. One place is kept for the download address.
  QStringList opened;
  auto open = [&opened](const QString& entry, int limit) {
    const QString address = entry.trimmed();
    if (opened.size() >= limit || !IsWebAddress(address) || opened.contains(address, Qt::CaseInsensitive))
      return;
    opened << address;
  };
  for (const char* page : maker::kMakerPages)
    open(QString::fromLatin1(page), kMaxUpdatePages - 1);
  for (const QString& page : advertised)
    open(page, kMaxUpdatePages - 1);
  if (withDownload) open(download, kMaxUpdatePages);
  return opened;
}
