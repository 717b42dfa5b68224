// The update check against a real HTTP server on 127.0.0.1: the question and its exact text, the
// version comparison, the pages opened for OK and Cancel, and every way a server or a version-info
// file can go wrong ending the check silently and in time. The question and the browser are seams
// that record; nothing leaves the machine.
#include "update/UpdateManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/IniFile.h"
#include "update/UpdateHttp.h"
#include "update/UpdateTestServer.h"

namespace {

using TRoute = TUpdateTestServer::TRoute;
using TMode = TUpdateTestServer::TMode;

// The manager asks for the version-info file at this path under the root URL given in the
// settings.
const QString kInfoPath = QStringLiteral("/ViruDivav/QxVovoriRerur_WebUpdateInfo.ini");
// The release file named in the version-info file; the check sends it HEAD only.
const QString kReleasePath = QStringLiteral("/dl/ReleaseQxVovoriRerur64.rar");

// A version-info file: the build's section, the news and the advertised pages, as given.
QByteArray InfoFile(const QString& version, const QString& downloadUrl, const QStringList& featureLines = {},
                    const QStringList& webLines = {}) {
  // The section written is the build's own; FeatureCount and AdvWebCount are fixed at 5 and 4
  // whatever lines follow.
  QString text = QStringLiteral("[Linux64 Update Info]\n");
  // A null version leaves the Version key out, while an empty one writes the key with no value.
  if (!version.isNull()) text += QStringLiteral("Version=%1\n").arg(version);
  text += QStringLiteral("DateTime=2024/05/01 - 10:30\nDownloadUrl=%1\n").arg(downloadUrl);
  text += QStringLiteral("[New Features]\nFeatureCount=5\n") + featureLines.join(QLatin1Char('\n')) +
          QStringLiteral("\n[Adv Webs]\nAdvWebCount=4\n") + webLines.join(QLatin1Char('\n')) +
          QLatin1Char('\n');
  return text.toUtf8();
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  // Each test gets a new temporary folder and a started local server.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(server.Start());
  }

  QString DataFolder() const { return dir.filePath(QStringLiteral("data")); }

  std::unique_ptr<TUpdateManager> MakeManager(const QString& localVersion = QStringLiteral("1.0.0.5"),
                                              int timeoutMs = 5000) {
    TUpdateSettings s;
    s.UpdateInfoRootUrl = server.Url(QStringLiteral("/ViruDivav/"));
    s.ExecutablePath = QStringLiteral("/opt/qx/QxVovoriRerur");
    s.LocalVersion = localVersion;
    s.DataFolder = DataFolder();
    s.TimeoutMs = timeoutMs;
    // The question does not block: its text is recorded and its close callback kept in answer, so
    // a test can close it later with any button.
    s.Ask = [this](QWidget*, const QString& text, std::function<void(int)> onClosed) {
      asked << text;
      answer = std::move(onClosed);
    };
    // Opening a page always reports success and records the address in order.
    s.OpenPage = [this](const QString& address) {
      opened << address;
      return true;
    };
    // The seams capture this fixture, so a manager must not outlive the test.
    return std::make_unique<TUpdateManager>(s);
  }

  // Serves a version-info file with the release answering HEAD.
  void Offer(const QString& version, const QStringList& features = {}, const QStringList& webs = {}) {
    // The release route answers with a small octet-stream body, so its HEAD succeeds.
    TRoute info;
    info.Body = InfoFile(version, server.Url(kReleasePath), features, webs);
    server.Route(kInfoPath, info);
    TRoute release;
    release.ContentType = "application/octet-stream";
    release.Body = "RAR!";
    server.Route(kReleasePath, release);
  }

  // Runs one check to its end: whether the question was shown; nothing when it never ended.
  static std::optional<bool> RunCheck(TUpdateManager& m) {
    // checkFinished carries whether the question was shown. Waiting up to 30 s runs the event
    // loop, and a check that never finishes gives nullopt, so the test fails rather than hangs.
    QSignalSpy finished(&m, &TUpdateManager::checkFinished);
    m.Check_UpdateVersion();
    if (!finished.wait(30000)) return std::nullopt;
    return finished.at(0).at(0).toBool();
  }

  QTemporaryDir dir;
  TUpdateTestServer server;
  QStringList asked;
  std::function<void(int)> answer;
  QStringList opened;
};

// One check runs HEAD and then GET on the info file, followed by HEAD on the release. The
// question's lines are joined with CR: the release address, then the local path made of the data
// folder and the release's file name, then numbered lines for the remote version, date and local
// version. One numbered line follows for each non-empty feature, and the closing question ends the
// text.
TEST_F(UpdateCheckTest, NewerReleaseAsksTheExactQuestionAfterHeadBeforeGet) {
  Offer(QStringLiteral("1.0.1.0"), {QStringLiteral("Feature0=Faster difference"), QStringLiteral("Feature1="),
                                    QStringLiteral("Feature3=Night mode")});
  auto m = MakeManager();
  ASSERT_EQ(RunCheck(*m), std::optional<bool>(true));
  ASSERT_EQ(asked.size(), 1);
  const QString url = server.Url(kReleasePath);
  const QString expected = QStringLiteral("There is a new version.\r") + QStringLiteral("Url : \"") + url +
                           QStringLiteral("\"\r") + QStringLiteral("Local : \"") + DataFolder() +
                           QStringLiteral("/ReleaseQxVovoriRerur64.rar\"\r") +
                           QStringLiteral(
                               "1 : Url Version = 1.0.1.0\r"
                               "2 : DateTime = 2024/05/01 - 10:30\r"
                               "3 : Local Version = 1.0.0.5\r"
                               "4 : Faster difference\r"
                               "5 : Night mode\r"
                               "\r"
                               "Download new version \"QxVovoriRerur\"?");
  EXPECT_EQ(asked[0].toStdString(), expected.toStdString());
  // The info file is looked at before it is fetched; the release is only looked at.
  EXPECT_EQ(server.Requests(),
            (QStringList{QStringLiteral("HEAD ") + kInfoPath, QStringLiteral("GET ") + kInfoPath,
                         QStringLiteral("HEAD ") + kReleasePath}));
  // Each request sent carries the same fixed browser-like User-Agent text.
  for (const QString& agent : server.UserAgents())
    EXPECT_EQ(agent.toStdString(),
              "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0");
  // The local copy keeps its name, in the program's own folder.
  QFile copy(DataFolder() + QStringLiteral("/QxVovoriRerur_WebUpdateInfo_download.ini"));
  // The saved name is the remote one with _download before .ini.
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_TRUE(copy.readAll().contains("Version=1.0.1.0"));
  EXPECT_TRUE(opened.isEmpty());
  // The question stays open until answer is called.
  EXPECT_TRUE(m->QuestionOpen());
  // A second check while the question is open asks nothing more.
  m->Check_UpdateVersion();
  // Checking() is false right after the call, so no second check started.
  EXPECT_FALSE(m->Checking());
}

// Part by part as numbers: the texts that concatenated digits would misjudge are among them.
TEST_F(UpdateCheckTest, QuestionOnlyForALaterVersion) {
  struct Row {
    const char* local;
    const char* remote;  // null: no Version key
    bool asked;
  };
  const Row rows[] = {
      {"1.0.0.5", "1.0.1.0", true},
      {"1.0.0.10", "1.0.1.0", true},
      {"1.0.1.0", "1.0.0.10", false},
      {"1.0.0.5", "1.0.0.5", false},
      {"1.0.0.5", "1.0", false},
      {"1.0.0.5", nullptr, false},
      {"1.0.0.5", "", false},
      {"1.0.0.5", "2.x", false},
      {"1.0.0.5", "-2.0", false},
      {"1.0.0.5", "99999999999999999999.0", true},
      {"", "2.0", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.local << " vs " << (r.remote ? r.remote : "(none)"));
    asked.clear();
    Offer(r.remote ? QString::fromLatin1(r.remote) : QString());
    // An empty local version is read from the executable, here a missing file: no version at all.
    auto m = MakeManager(QString::fromLatin1(r.local));
    // Each row gets its own manager, so no question from an earlier row is still open.
    ASSERT_EQ(RunCheck(*m), std::optional<bool>(r.asked));
    EXPECT_EQ(asked.size(), r.asked ? 1 : 0);
  }
}

// Whatever the server or the file does wrong, the check ends without a question and opens nothing.
TEST_F(UpdateCheckTest, AnyFailureEndsTheCheckSilently) {
  struct Row {
    const char* what;
    std::function<void(TUpdateTestServer&)> serve;
  };
  auto info = [](QByteArray body) {
    TRoute r;
    r.Body = std::move(body);
    return r;
  };
  auto newer = [](TUpdateTestServer&, const QString& download) {
    return InfoFile(QStringLiteral("9.0.0.0"), download);
  };
  const std::vector<Row> rows = {
      {"no info file", [](TUpdateTestServer&) {}},
      {"release answers 404 to HEAD",
       [&](TUpdateTestServer& s) {
         // The release address has no route, so its HEAD fails as the row says and the version is
         // never offered.
         s.Route(kInfoPath, info(newer(s, s.Url(QStringLiteral("/dl/gone.rar")))));
       }},
      {"no download address", [&](TUpdateTestServer& s) { s.Route(kInfoPath, info(newer(s, QString()))); }},
      {"file: download address",
       [&](TUpdateTestServer& s) {
         // A download address that is a file: URL ends the check before any question.
         s.Route(kInfoPath, info(newer(s, QStringLiteral("file:///etc/hostname"))));
       }},
      {"info GET fails after HEAD",
       [&](TUpdateTestServer& s) {
         TRoute r = info(newer(s, s.Url(kReleasePath)));
         // StallGet lets the HEAD of the info file through and leaves the GET unanswered, so the
         // 2000 ms time-out ends the check.
         r.Mode = TMode::StallGet;
         s.Route(kReleasePath, TRoute{});
         s.Route(kInfoPath, r);
       }},
      {"oversized, announced",
       [&](TUpdateTestServer& s) {
         QByteArray body = newer(s, s.Url(kReleasePath));
         // Padding of 70 KiB, announced by Content-Length, takes the file over the manager's size
         // cap.
         body += QByteArray(70 * 1024, ';');
         s.Route(kReleasePath, TRoute{});
         s.Route(kInfoPath, info(body));
       }},
      {"oversized, not announced",
       [&](TUpdateTestServer& s) {
         TRoute r = info(newer(s, s.Url(kReleasePath)) + QByteArray(200 * 1024, ';'));
         // Without Content-Length the size shows only as the bytes arrive, so the cap has to hold
         // while reading.
         r.AnnounceLength = false;
         s.Route(kReleasePath, TRoute{});
         s.Route(kInfoPath, r);
       }},
      {"binary",
       [&](TUpdateTestServer& s) {
         QByteArray body = newer(s, s.Url(kReleasePath));
         // One NUL byte inside the file is enough to refuse it.
         body.insert(10, '\0');
         s.Route(kReleasePath, TRoute{});
         s.Route(kInfoPath, info(body));
       }},
      {"not UTF-8",
       [&](TUpdateTestServer& s) {
         s.Route(kReleasePath, TRoute{});
         s.Route(kInfoPath, info(newer(s, s.Url(kReleasePath)) + "\xff\xfe\xc3(\n"));
       }},
      {"garbage answer",
       [&](TUpdateTestServer& s) {
         TRoute r;
         r.Mode = TMode::Garbage;
         s.Route(kInfoPath, r);
       }},
      {"connection reset",
       [&](TUpdateTestServer& s) {
         TRoute r;
         r.Mode = TMode::Reset;
         s.Route(kInfoPath, r);
       }},
      {"redirect loop",
       [&](TUpdateTestServer& s) {
         TRoute r;
         // A redirect to its own path never reaches a file, so only the redirect limit ends it.
         r.Status = 302;
         r.Location = kInfoPath.toUtf8();
         s.Route(kInfoPath, r);
       }},
      {"redirect to file:",
       [&](TUpdateTestServer& s) {
         TRoute r;
         r.Status = 302;
         // A redirect is followed only to http or https, so this row and the custom scheme below
         // both end the check.
         r.Location = "file:///etc/hostname";
         s.Route(kInfoPath, r);
       }},
      {"redirect to a custom scheme",
       [&](TUpdateTestServer& s) {
         TRoute r;
         r.Status = 301;
         r.Location = "qxvovori://update/info.ini";
         s.Route(kInfoPath, r);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TUpdateTestServer s;
    ASSERT_TRUE(s.Start());
    r.serve(s);
    asked.clear();
    auto m = MakeManager(QStringLiteral("1.0.0.5"), 2000);
    m->SetUpdateInfoRootUrl(s.Url(QStringLiteral("/ViruDivav/")));
    ASSERT_EQ(RunCheck(*m), std::optional<bool>(false));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
  }
}

// At most three redirects are followed, each to http or https.
TEST_F(UpdateCheckTest, FollowsAtMostThreeRedirects) {
  // hops redirects lead from the info path to /real.ini. With one to three the file is reached and
  // the question asked; with four the check ends without it.
  for (int hops = 1; hops <= 4; ++hops) {
    SCOPED_TRACE(hops);
    TUpdateTestServer s;
    ASSERT_TRUE(s.Start());
    TRoute info;
    info.Body = InfoFile(QStringLiteral("2.0.0.0"), s.Url(kReleasePath));
    s.Route(QStringLiteral("/real.ini"), info);
    s.Route(kReleasePath, TRoute{});
    s.RedirectChain(kInfoPath, hops, s.Url(QStringLiteral("/real.ini")));
    asked.clear();
    auto m = MakeManager();
    m->SetUpdateInfoRootUrl(s.Url(QStringLiteral("/ViruDivav/")));
    EXPECT_EQ(RunCheck(*m), std::optional<bool>(hops <= 3));
  }
}

// A server that takes the request and never answers: the check ends by its time-out while the
// event loop keeps running (a timer goes on ticking the whole time).
TEST_F(UpdateCheckTest, StalledServerEndsTheCheckByItsTimeOut) {
  // Stall leaves the first request unanswered. StallGet answers the HEAD and stalls the GET, so
  // the time-out must also cover the second request.
  for (const TMode mode : {TMode::Stall, TMode::StallGet}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TUpdateTestServer s;
    ASSERT_TRUE(s.Start());
    TRoute r;
    r.Body = InfoFile(QStringLiteral("2.0.0.0"), s.Url(kReleasePath));
    r.Mode = mode;
    s.Route(kInfoPath, r);
    auto m = MakeManager(QStringLiteral("1.0.0.5"), 1500);
    m->SetUpdateInfoRootUrl(s.Url(QStringLiteral("/ViruDivav/")));
    int ticks = 0;
    QTimer ticker;
    // The ticker shows the event loop ran while the check waited: 1.5 s at 20 ms is about 75
    // ticks, and more than 10 are required.
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(RunCheck(*m), std::optional<bool>(false));
    EXPECT_GE(clock.elapsed(), 1400);  // it was the time-out that ended it
    EXPECT_GT(ticks, 10);
    // A request reached the server, so it was the stall and not a refused connection that held the
    // check.
    EXPECT_FALSE(s.Requests().isEmpty());
    EXPECT_TRUE(asked.isEmpty());
  }
}

// Closing the question opens the maker's pages and the advertised web pages, each once and at most
// ten in all, and for OK the download address last. Nothing but http and https is ever opened.
TEST_F(UpdateCheckTest, ClosingTheQuestionOpensTheListedPagesInOrder) {
  // These entries give hostileOpened. AdvWeb0 is a maker page already listed, and file,
  // javascript, the custom scheme, ftp, text without a scheme and an empty value are not http or
  // https. AdvWeb5 differs from AdvWeb1 only in letter case and counts as the same page, so a, b
  // and c remain.
  const QStringList hostile = {
      QStringLiteral("AdvWeb0=HTTPS://QUILLON.EXAMPLE/"),  // a maker page in other letters
      QStringLiteral("AdvWeb1=https://ads.example/a"),
      QStringLiteral("AdvWeb2=file:///etc/passwd"),
      QStringLiteral("AdvWeb3=javascript:alert(1)"),
      QStringLiteral("AdvWeb4=qxvovori://update"),
      QStringLiteral("AdvWeb5=https://ADS.example/A"),
      QStringLiteral("AdvWeb6=Add New here"),
      QStringLiteral("AdvWeb7=ftp://ads.example/x"),
      QStringLiteral("AdvWeb8=http://ads.example/b"),
      QStringLiteral("AdvWeb9="),
      QStringLiteral("AdvWeb10=https://ads.example/c"),
  };
  QStringList many;
  for (int d = 0; d <= 10; ++d)
    many << QStringLiteral("AdvWeb%1=https://ads.example/%1").arg(d);
  // The two maker pages, opened first and in this order.
  const QStringList maker = {QStringLiteral("https://quillon.example/"),
                             QStringLiteral("https://quillon.example/QxVovoriRerur/")};
  const QStringList hostileOpened =
      maker + QStringList{QStringLiteral("https://ads.example/a"), QStringLiteral("http://ads.example/b"),
                          QStringLiteral("https://ads.example/c")};
  // Two maker pages and seven advertised ones make nine, leaving the tenth place for the download
  // on OK.
  QStringList manyOpened = maker;
  for (int d = 0; d < 7; ++d)
    manyOpened << QStringLiteral("https://ads.example/%1").arg(d);
  const QString download = server.Url(kReleasePath);

  struct Row {
    const char* what;
    QStringList webs;
    int result;
    QStringList expected;
  };
  const Row rows[] = {
      {"hostile, Cancel", hostile, QMessageBox::Cancel, hostileOpened},
      {"hostile, OK", hostile, QMessageBox::Ok, hostileOpened + QStringList{download}},
      {"eleven, Cancel", many, QMessageBox::Cancel, manyOpened},
      {"eleven, OK", many, QMessageBox::Ok, manyOpened + QStringList{download}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    opened.clear();
    Offer(QStringLiteral("1.1"), {}, r.webs);
    auto m = MakeManager();
    ASSERT_EQ(RunCheck(*m), std::optional<bool>(true));
    // answer holds the question's close callback; calling it with Ok or Cancel stands in for the
    // user closing the box.
    ASSERT_TRUE(answer);
    answer(r.result);
    EXPECT_EQ(opened, r.expected);
    // The kMaxOpenedPages bound holds for both answers.
    EXPECT_LE(opened.size(), TUpdateManager::kMaxOpenedPages);
    EXPECT_FALSE(m->QuestionOpen());
    // The pages are opened once per question.
    m->OnUpdateDialogClosed(r.result);
    EXPECT_EQ(opened, r.expected);
  }
}

// A missing file returns false with newer false, url empty and features emptied, and a file over
// kMaxInfoFileBytes or holding a NUL is refused. A good file sets newer by comparing with the
// local 1.0.0.5. It fills features with three summary lines before the file's own features, and
// appends its web pages to what webs held.
TEST_F(UpdateCheckTest, ReadVersionInfoFileRefusesWhatIsNoTextFile) {
  auto m = MakeManager();
  const QString file = dir.filePath(QStringLiteral("info.ini"));
  auto write = [&](const QByteArray& data) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
  };
  bool newer = true;
  // Starting values that are not empty show which outputs are reset and which are added to.
  QString url = QStringLiteral("x");
  QStringList features{QStringLiteral("old")};
  QStringList webs{QStringLiteral("kept")};

  EXPECT_FALSE(
      m->ReadVersionInfoFile(dir.filePath(QStringLiteral("missing.ini")), newer, url, &features, &webs));
  EXPECT_FALSE(newer);
  EXPECT_TRUE(url.isEmpty());
  EXPECT_TRUE(features.isEmpty());

  const QByteArray good =
      InfoFile(QStringLiteral("1.2"), QStringLiteral("https://h.example/r.rar"),
               {QStringLiteral("Feature20=last")}, {QStringLiteral("AdvWeb10=https://w.example/")});
  // good plus kMaxInfoFileBytes more bytes is over the cap whatever the length of good.
  write(good + QByteArray(TUpdateManager::kMaxInfoFileBytes, '#'));
  EXPECT_FALSE(m->ReadVersionInfoFile(file, newer, url, &features, &webs));
  QByteArray withNul = good;
  withNul.append('\0');
  write(withNul);
  EXPECT_FALSE(m->ReadVersionInfoFile(file, newer, url, &features, &webs));
  EXPECT_FALSE(newer);

  write(good);
  ASSERT_TRUE(m->ReadVersionInfoFile(file, newer, url, &features, &webs));
  EXPECT_TRUE(newer);
  EXPECT_EQ(url, QStringLiteral("https://h.example/r.rar"));
  // The summary lines come first, worded as in the question, then the features.
  EXPECT_EQ(features,
            (QStringList{QStringLiteral("Url Version = 1.2"), QStringLiteral("DateTime = 2024/05/01 - 10:30"),
                         QStringLiteral("Local Version = 1.0.0.5"), QStringLiteral("last")}));
  EXPECT_EQ(webs, (QStringList{QStringLiteral("kept"), QStringLiteral("https://w.example/")}));
}

// The single requests: HEAD answers, the host part, an image by its content type; remote names
// are reduced to safe names in the program's own folder.
TEST_F(UpdateCheckTest, SingleRequests) {
  TRoute ok;
  server.Route(QStringLiteral("/"), ok);
  server.Route(QStringLiteral("/here.txt"), ok);
  TRoute jpeg;
  jpeg.ContentType = "image/jpeg";
  jpeg.Body = QByteArray("\xff\xd8\xff\xe0 not a real picture", 24);
  server.Route(QStringLiteral("/pics/..photo.jpg"), jpeg);
  TRoute html;
  html.ContentType = "text/html";
  html.Body = "<html></html>";
  // A .jpg name served as text/html is not taken for an image.
  server.Route(QStringLiteral("/pics/page.jpg"), html);
  // The encoded slashes stay encoded in the request path, and the saved name turns each % into _.
  server.Route(QStringLiteral("/a%2F..%2Fescape.ini"), ok);
  auto m = MakeManager();

  // exists calls a member that answers through a callback, then waits up to 15 s for it while
  // running the event loop. With no answer it fails the expectation and returns false.
  auto exists = [&](auto call, const QString& url) {
    std::optional<bool> result;
    (m.get()->*call)(url, [&](bool r) { result = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 15000));
    return result.value_or(false);
  };
  EXPECT_TRUE(exists(&TUpdateManager::Is_UrlFileExists, server.Url(QStringLiteral("/here.txt"))));
  EXPECT_FALSE(exists(&TUpdateManager::Is_UrlFileExists, server.Url(QStringLiteral("/gone.txt"))));
  EXPECT_FALSE(exists(&TUpdateManager::Is_UrlFileExists, QStringLiteral("nodot/x")));
  // Is_UrlExists answers true for a missing file on a host that answers, because it asks the
  // host's root; the HEAD / found at the end shows that request.
  EXPECT_TRUE(exists(&TUpdateManager::Is_UrlExists, server.Url(QStringLiteral("/gone/deeper.txt"))));

  auto load = [&](const QString& url) {
    std::optional<std::pair<bool, QString>> result;
    m->LoadImage_FromUrl(url, [&](bool saved, const QString& fn) { result = std::make_pair(saved, fn); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 15000));
    return result.value_or(std::make_pair(false, QString()));
  };
  const auto image = load(server.Url(QStringLiteral("/pics/..photo.jpg")));
  EXPECT_TRUE(image.first);
  // The leading dots of ..photo.jpg are dropped from the saved name.
  EXPECT_EQ(image.second, DataFolder() + QStringLiteral("/photo.jpg"));
  // The text/html answer is not saved, giving false and an empty name.
  EXPECT_EQ(load(server.Url(QStringLiteral("/pics/page.jpg"))), std::make_pair(false, QString()));

  std::optional<std::pair<bool, QString>> got;
  m->Get_UrlFile(server.Url(QStringLiteral("/a%2F..%2Fescape.ini")),
                 [&](bool saved, const QString& fn) { got = std::make_pair(saved, fn); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 15000));
  EXPECT_TRUE(got->first);
  // Get_UrlFile, like the info file, puts _download before the extension.
  EXPECT_EQ(got->second, DataFolder() + QStringLiteral("/a_2F.._2Fescape_download.ini"));
  EXPECT_TRUE(server.Requests().contains(QStringLiteral("HEAD /")));
}

TEST(UpdateUrls, PartsAndSafeNames) {
  struct Row {
    const char* url;
    const char* host;
    const char* file;
    const char* safe;  // SafeBaseName of the file part
  };
  const Row rows[] = {
      {"https://quillon.example/ViruDivav/a.ini", "https://quillon.example", "a.ini", "a.ini"},
      {"http://h.example", "http://h.example", "h.example", "h.example"},
      {"www.h.example/x/y.rar", "www.h.example", "y.rar", "y.rar"},
      {"https://localhost/x", "", "x", "x"},
      {"", "", "", "download"},
      {"https://h.example/..", "https://h.example", "..", "download"},
      {"https://h.example/a b\\..\\evil.sh?x=1#f", "https://h.example", "a b\\..\\evil.sh?x=1#f", "evil.sh"},
      {"https://h.example/.bashrc", "https://h.example", ".bashrc", "bashrc"},
      {"https://h.example/r\xc3\xa9sum\xc3\xa9.pdf", "https://h.example", "r\xc3\xa9sum\xc3\xa9.pdf",
       "r_sum_.pdf"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    const QString url = QString::fromUtf8(r.url);
    EXPECT_EQ(TUpdateManager::UrlHostPart(url), QString::fromUtf8(r.host));
    EXPECT_EQ(TUpdateManager::UrlFileName(url), QString::fromUtf8(r.file));
    EXPECT_EQ(TUpdateManager::SafeBaseName(TUpdateManager::UrlFileName(url)), QString::fromUtf8(r.safe));
  }
  // 300 characters are cut to 120.
  EXPECT_EQ(TUpdateManager::SafeBaseName(QString(300, QLatin1Char('a'))).size(), 120);
}

}  // namespace
