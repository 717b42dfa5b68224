// The version-info file read without the network: what is refused as no text, what each entry
// gives, the version comparison, and the pages closing the question opens.
#include "update/UpdateInfo.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

#include "update/MakerSite.h"

namespace {

// The section the parser reads; its name matches in any letter case, as the lower-case header
// below shows.
const QString kSection = QStringLiteral("Linux64 Update Info");

// Data over kMaxUpdateInfoBytes, or that is not valid UTF-8 or holds a NUL, gives no result. Data
// of exactly the cap is read, and empty data parses with Version 0.
TEST(UpdateInfo, RefusesWhatIsNoTextAndReadsTheRest) {
  const QByteArray good =
      "[Linux64 Update Info]\nVersion=1.2\nDateTime=2024/05/01 - "
      "10:30\nDownloadUrl=https://h.example/r.rar\n";
  QByteArray atCap = good;
  // Pads good to exactly kMaxUpdateInfoBytes bytes.
  atCap.append(QByteArray(kMaxUpdateInfoBytes - good.size(), '#'));
  struct Row {
    const char* what;
    QByteArray data;
    bool parsed;
  };
  const Row rows[] = {
      {"plain", good, true},
      {"exactly the cap", atCap, true},
      {"one byte over the cap", atCap + "#", false},
      {"a NUL byte", good + QByteArray(1, '\0'), false},
      {"a sequence cut off at the end", good + "Feature0=\xe2\x82", false},
      {"a sequence cut off at the very end", "\xef\xaf", false},
      {"an overlong form", good + "\xc0\xaf\n", false},
      {"a surrogate", good + "\xed\xa0\x80\n", false},
      {"a lone continuation byte", good + "\x80\n", false},
      {"empty", "", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::optional<TUpdateInfo> info = ParseUpdateInfo(r.data, kSection);
    ASSERT_EQ(info.has_value(), r.parsed);
    // Empty data has no Version to compare, so only the other parsed rows check it.
    if (r.parsed && !r.data.isEmpty()) {
      EXPECT_EQ(info->Version, QStringLiteral("1.2"));
    }
  }
  EXPECT_EQ(ParseUpdateInfo("", kSection)->Version, QStringLiteral("0"));
}

// Lines may end in CR LF, keys and values are trimmed, and the other build's section is not read.
// Empty features are dropped and a repeated key keeps its first value. Entries up to Feature20 and
// AdvWeb10 are read whatever FeatureCount says, but Feature21 and AdvWeb11 are not.
TEST(UpdateInfo, EntriesOfTheOwnSectionAndTheNumberedLists) {
  const QByteArray file =
      "\xef\xbb\xbf[linux64 update info]\r\n"
      "Version = 2.0.1\r\n"
      "DownloadUrl=  https://h.example/r\xc3\xa9.rar  \r\n"
      "[Android Update Info]\r\nVersion=9\r\n"
      "[New Features]\r\n"
      "FeatureCount=5\r\n"
      "Feature0=caf\xc3\xa9\r\n"
      "Feature1=\r\n"
      "Feature2=\xef\xbb\xbf\r\n"
      "Feature3=first\r\n"
      "Feature3=second\r\n"
      "Feature20=last\r\n"
      "Feature21=beyond\r\n"
      "[Adv Webs]\r\n"
      "AdvWeb10=https://w.example/\r\n"
      "AdvWeb11=https://beyond.example/\r\n";
  const std::optional<TUpdateInfo> info = ParseUpdateInfo(file, kSection);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->Version, QStringLiteral("2.0.1"));
  // A key missing from the section gives a null string.
  EXPECT_EQ(info->DateTime, QString());
  EXPECT_EQ(info->DownloadUrl, QStringLiteral("https://h.example/r\u00e9.rar"));
  EXPECT_EQ(info->Features,
            (QStringList{QStringLiteral("caf\u00e9"), QStringLiteral("first"), QStringLiteral("last")}));
  EXPECT_EQ(info->AdvWebs, QStringList{QStringLiteral("https://w.example/")});
}

// Versions compare as numbers part by part, with missing parts taken as zero. An empty side, or
// any part that is empty or not a number, gives false, and parts too long for 64 bits still
// compare.
TEST(UpdateInfo, LaterVersionPartByPart) {
  struct Row {
    const char* remote;
    const char* local;
    bool later;
  };
  const Row rows[] = {
      {"1.0.1.0", "1.0.0.10", true},
      {"1.0.0.10", "1.0.1.0", false},
      {"1.2", "1.2.0.0", false},
      {"1.2.0.1", "1.2", true},
      {"0", "1.0.0.5", false},
      {"", "1.0.0.5", false},
      {"1.1", "", false},
      {"2.x", "1.0", false},
      {"1..2", "1.0", false},
      {"100000000000000000001", "100000000000000000000", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.remote) + " vs " + r.local);
    EXPECT_EQ(IsLaterVersion(QString::fromLatin1(r.remote), QString::fromLatin1(r.local)), r.later);
  }
}

// The two maker pages come first, then the trimmed advertised pages that are web addresses, up to
// nine in all, so the tenth place stays free. On OK the trimmed download address comes last,
// unless it is a maker page in any letter case or is no web address.
TEST(UpdateInfo, PagesKeepOnePlaceForTheDownloadAddress) {
  const QStringList maker = {QString::fromLatin1(maker::kMakerPages[0]),
                             QString::fromLatin1(maker::kMakerPages[1])};
  QStringList many;
  // Eleven advertised pages, each with spaces around it.
  for (int d = 0; d < 11; ++d)
    many << QStringLiteral(" https://ads.example/%1 ").arg(d);
  QStringList manyOpened = maker;
  // Only seven of them fit after the two maker pages.
  for (int d = 0; d < 7; ++d)
    manyOpened << QStringLiteral("https://ads.example/%1").arg(d);

  struct Row {
    const char* what;
    QStringList advertised;
    QString download;
    bool ok;
    QStringList expected;
  };
  const Row rows[] = {
      {"Cancel never opens the download", {}, QStringLiteral("https://h.example/r.rar"), false, maker},
      {"OK opens it last, trimmed",
       {QStringLiteral("mailto:x@example")},
       QStringLiteral("\thttps://h.example/r.rar "),
       true,
       maker + QStringList{QStringLiteral("https://h.example/r.rar")}},
      {"a download address that is a maker page in other letters",
       {},
       QStringLiteral("HTTPS://QUILLON.EXAMPLE/"),
       true,
       maker},
      {"a download address that is no web address", {}, QStringLiteral("file:///tmp/r.rar"), true, maker},
      {"eleven pages leave the tenth place to the download, Cancel", many,
       QStringLiteral("https://h.example/r"), false, manyOpened},
      {"eleven pages leave the tenth place to the download, OK", many, QStringLiteral("https://h.example/r"),
       true, manyOpened + QStringList{QStringLiteral("https://h.example/r")}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(UpdatePagesToOpen(r.advertised, r.download, r.ok), r.expected);
  }
}

}  // namespace
