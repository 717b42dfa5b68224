// The update check from the program's side: the window starts it only once it is shown and stays
// responsive while a server stalls; the question is shown over the window; the command line's
// --update-url; the developer step that writes a fresh version-info file.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "FakeCamera.h"
#include "FindChild.h"
#include "app/MainForm.h"
#include "app/ProgramOptions.h"
#include "camera/QxCameraManager.h"
#include "platform/IniFile.h"
#include "update/UpdateManager.h"
#include "update/UpdateTestServer.h"

namespace {

// The path each check requests: MakeUpdates sets the root folder, and the manager asks for this
// file under it, so routing this path decides what every check in the fixture receives.
const QString kInfoPath = QStringLiteral("/ViruDivav/QxVovoriRerur_WebUpdateInfo.ini");

// Each test gets a fresh temporary folder, a server on its own thread and a camera manager. The
// injected Ask callback fills asked and askedOver, so tests read the question without a real
// dialog.
class UpdateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Start must succeed before Url is used, because the port is only known once the server
    // listens.
    ASSERT_TRUE(server.Start());
    // The camera manager's ResponsiveWait is swapped for a lambda that returns at once.
    manager.ResponsiveWait = [](uint32_t) {};
  }

  std::unique_ptr<TUpdateManager> MakeUpdates(int timeoutMs) {
    TUpdateSettings s;
    s.UpdateInfoRootUrl = server.Url(QStringLiteral("/ViruDivav/"));
    s.ExecutablePath = QStringLiteral("/opt/qx/QxVovoriRerur");
    s.LocalVersion = QStringLiteral("0.1.0.1");
    s.DataFolder = dir.filePath(QStringLiteral("data"));
    s.TimeoutMs = timeoutMs;
    // The third argument, the answer callback, is dropped and never called, so a recorded question
    // stays unanswered.
    s.Ask = [this](QWidget* parent, const QString& text, std::function<void(int)>) {
      askedOver = parent;
      asked << text;
    };
    // OpenPage reports success without opening anything.
    s.OpenPage = [](const QString&) { return true; };
    return std::make_unique<TUpdateManager>(s);
  }

  // The form gets a fake camera and no-op Toast and ListDialog callbacks; ListDialog always
  // returns -1. A zero animation time keeps the side panel from adding delay.
  std::unique_ptr<TMainForm> MakeForm(TUpdateManager* updates) {
    TMainFormSetup s;
    s.CameraComponent = std::make_unique<TFakeCamera>();
    s.CameraManager = &manager;
    // The file does not exist in the fresh folder, which is what lets the form start a check on
    // its own.
    s.SettingsFile = dir.filePath(QStringLiteral("QxVovoriRerur.ini"));  // none yet: the first start checks
    s.ExecutablePath = QStringLiteral("/opt/qx/QxVovoriRerur");
    s.UpdateManager = updates;
    s.Toast = [](const QString&, uint32_t) {};
    s.ListDialog = [](const QString&, const QStringList&, TSetIntegerProc) { return -1; };
    s.SidePanelAnimationMs = 0;
    s.LogStream = nullptr;
    return std::make_unique<TMainForm>(std::move(s));
  }

  QTemporaryDir dir;
  TUpdateTestServer server;
  TQxCameraManager manager;
  QStringList asked;
  QWidget* askedOver = nullptr;
};

// The route never answers, so the check can end only through the 2000 ms timeout given to
// MakeUpdates.
TEST_F(UpdateWindowTest, StalledServerNeverHoldsTheWindowUp) {
  TUpdateTestServer::TRoute stall;
  stall.Mode = TUpdateTestServer::TMode::Stall;
  server.Route(kInfoPath, stall);
  auto updates = MakeUpdates(2000);
  QSignalSpy finished(updates.get(), &TUpdateManager::checkFinished);
  auto form = MakeForm(updates.get());
  // Built, not shown: nothing is asked yet.
  QTest::qWait(200);
  // After 200 ms of running events on a form that is built but not shown, the server has logged
  // nothing, so building alone starts no check.
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_FALSE(updates->Checking());

  form->show();
  // Showing the form starts the request; the 10 s limit only bounds the wait for it to reach the
  // server.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Requests().isEmpty(); }, 10000));
  EXPECT_TRUE(updates->Checking());
  // While the server says nothing the window answers its controls.
  auto* alarm = Find<QAbstractButton>(*form, "sbAlarm");
  // Clicking the alarm button must flip AlarmOn while the request is still pending, which holds
  // only if the event loop keeps running.
  const bool armed = form->AlarmOn();
  alarm->click();
  QCoreApplication::processEvents();
  EXPECT_NE(form->AlarmOn(), armed);

  // The 15 s wait is well above the 2000 ms timeout. A false first argument of checkFinished marks
  // the failed check, and no question was asked.
  ASSERT_TRUE(finished.wait(15000));
  EXPECT_FALSE(finished.at(0).at(0).toBool());
  EXPECT_TRUE(asked.isEmpty());
  form->close();
}

TEST_F(UpdateWindowTest, QuestionIsShownOverTheWindow) {
  TUpdateTestServer::TRoute info;
  info.Body = QStringLiteral("[Linux64 Update Info]\nVersion=0.2.0.0\nDownloadUrl=%1\n")
                  .arg(server.Url(QStringLiteral("/dl/r.rar")))
                  .toUtf8();
  server.Route(kInfoPath, info);
  // A default TRoute answers 200 with an empty body, so a request for the download path does not
  // get the 404 that unrouted paths get.
  server.Route(QStringLiteral("/dl/r.rar"), TUpdateTestServer::TRoute{});
  auto updates = MakeUpdates(5000);
  QSignalSpy finished(updates.get(), &TUpdateManager::checkFinished);
  auto form = MakeForm(updates.get());
  form->show();
  ASSERT_TRUE(finished.wait(15000));
  EXPECT_TRUE(finished.at(0).at(0).toBool());
  ASSERT_EQ(asked.size(), 1);
  // Ask received the form itself as parent.
  EXPECT_EQ(askedOver, form.get());
  // The question text ends with two carriage returns before the closing question.
  EXPECT_TRUE(asked[0].endsWith(QStringLiteral("\r\rDownload new version \"QxVovoriRerur\"?")));
  form->close();
}

// The real message box: plain text with the carriage returns shown as line breaks, OK and Cancel,
// and the answer reaching the close handler (Cancel opens the maker's pages, not the download).
TEST_F(UpdateWindowTest, DefaultQuestionIsAPlainTextMessageBox) {
  // Feature0 holds markup, so the box can be checked for showing it verbatim rather than rendering
  // it.
  TUpdateTestServer::TRoute info;
  info.Body = QStringLiteral(
                  "[Linux64 Update Info]\nVersion=0.2.0.0\nDownloadUrl=%1\n[New Features]\n"
                  "Feature0=<b>bold</b> <img src=x>\n")
                  .arg(server.Url(QStringLiteral("/dl/r.rar")))
                  .toUtf8();
  server.Route(kInfoPath, info);
  server.Route(QStringLiteral("/dl/r.rar"), TUpdateTestServer::TRoute{});
  QStringList opened;
  TUpdateSettings s;
  s.UpdateInfoRootUrl = server.Url(QStringLiteral("/ViruDivav/"));
  s.ExecutablePath = QStringLiteral("/opt/qx/QxVovoriRerur");
  s.LocalVersion = QStringLiteral("0.1.0.1");
  s.DataFolder = dir.filePath(QStringLiteral("data"));
  s.OpenPage = [&opened](const QString& a) {
    opened << a;
    return true;
  };
  // No Ask is set, so the manager shows its own message box, found below as a child of the window
  // by its object name.
  TUpdateManager updates(s);
  QWidget window;
  window.show();
  QSignalSpy finished(&updates, &TUpdateManager::checkFinished);
  updates.Check_UpdateVersion(&window);
  ASSERT_TRUE(finished.wait(15000));
  auto* box = window.findChild<QMessageBox*>(QStringLiteral("UpdateQuestion"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  // The carriage returns of the question appear here as newlines.
  EXPECT_TRUE(box->text().startsWith(QStringLiteral("There is a new version.\nUrl : \"")));
  EXPECT_TRUE(box->text().contains(QStringLiteral("\n4 : <b>bold</b> <img src=x>\n\nDownload new version")));
  EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
  // Cancel makes the manager open two pages, in the order the next line expects.
  box->button(QMessageBox::Cancel)->click();
  EXPECT_EQ(opened, (QStringList{QStringLiteral("https://quillon.example/"),
                                 QStringLiteral("https://quillon.example/QxVovoriRerur/")}));
  // Once the box is answered, no question counts as open.
  EXPECT_FALSE(updates.QuestionOpen());

  // The window closing takes an open question with it: nobody answered, nothing is opened.
  opened.clear();
  // A second check on the same window and manager brings up a second question.
  QSignalSpy again(&updates, &TUpdateManager::checkFinished);
  updates.Check_UpdateVersion(&window);
  ASSERT_TRUE(again.wait(15000));
  ASSERT_TRUE(again.at(0).at(0).toBool());
  // The window is closed before the question is answered; rejecting any box still found afterwards
  // must not reach OpenPage.
  window.close();
  QCoreApplication::processEvents();
  for (QMessageBox* open : window.findChildren<QMessageBox*>())
    open->reject();
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_FALSE(updates.QuestionOpen());
}

// Each row gives arguments, whether parsing succeeds and the URL expected. http and https are kept
// exactly as typed, with no slash added. ftp, file, a missing scheme, an empty value and a
// combination with --headless are all rejected, with an error starting with the option's name.
TEST(UpdateOptions, UpdateUrlIsAWebFolderForTheWindow) {
  struct Row {
    QStringList args;
    bool ok;
    const char* url;
  };
  const Row rows[] = {
      {{"--update-url", "http://127.0.0.1:8080/info/"}, true, "http://127.0.0.1:8080/info/"},
      {{"--update-url", "https://mirror.example/ViruDivav"}, true, "https://mirror.example/ViruDivav"},
      {{"--update-url", "ftp://mirror.example/"}, false, ""},
      {{"--update-url", "file:///tmp/"}, false, ""},
      {{"--update-url", "mirror.example/x"}, false, ""},
      {{"--update-url", ""}, false, ""},
      {{"--headless", "--update-url", "http://127.0.0.1/"}, false, ""},
  };
  for (const Row& r : rows) {
    // SCOPED_TRACE tags any failure in this pass with the row's arguments.
    SCOPED_TRACE(r.args.join(QLatin1Char(' ')).toStdString());
    ProgramOptions options;
    QString error, text;
    const ParseResult result =
        ParseProgramOptions(QStringList{QStringLiteral("QxVovoriRerur")} + r.args, options, error, text);
    EXPECT_EQ(result, r.ok ? ParseResult::Ok : ParseResult::Error);
    if (r.ok) {
      EXPECT_EQ(options.updateUrl, QString::fromLatin1(r.url));
    } else {
      EXPECT_TRUE(error.startsWith(QStringLiteral("--update-url"))) << error.toStdString();
    }
  }
  ProgramOptions options;
  QString error, help;
  ASSERT_EQ(
      ParseProgramOptions({QStringLiteral("QxVovoriRerur"), QStringLiteral("--help")}, options, error, help),
      ParseResult::Help);
  EXPECT_TRUE(help.contains(QStringLiteral("--update-url <URL>")));

  // A default-built manager has a built-in root. SetUpdateInfoRootUrl appends the trailing slash
  // that the parser left off.
  TUpdateManager updates;
  EXPECT_EQ(updates.UpdateInfoRootUrl(), QStringLiteral("https://quillon.example/ViruDivav/"));
  updates.SetUpdateInfoRootUrl(QStringLiteral("https://mirror.example/ViruDivav"));
  EXPECT_EQ(updates.UpdateInfoRootUrl(), QStringLiteral("https://mirror.example/ViruDivav/"));
}

// The developer step finds the project's top folder from the executable and writes the file there;
// the keys written only when missing keep what the maintainer edited.
TEST(UpdateDeveloperStep, WritesAFreshVersionInfoFileKeepingHandEdits) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString top = dir.filePath(QStringLiteral("proj"));
  // The executable sits two levels below the top folder, and the folder between them has a
  // CMakeLists.txt of its own.
  ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/build/default/tests")));
  auto write = [](const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  write(top + QStringLiteral("/CMakeLists.txt"), "cmake_minimum_required(VERSION 3.25)\nproject(Qx)\n");
  // A CMakeLists.txt that declares no project is not the top.
  write(top + QStringLiteral("/build/default/CMakeLists.txt"), "add_subdirectory(x)\n");
  write(top + QStringLiteral("/build/default/tests/QxVovoriRerur"), "");

  TUpdateSettings s;
  s.ExecutablePath = top + QStringLiteral("/build/default/tests/QxVovoriRerur");
  s.LocalVersion = QStringLiteral("0.3.0.7");
  TUpdateManager updates(s);
  // The nested CMakeLists.txt has no project() line, so the search passes it and ends at top,
  // returned with a trailing slash.
  EXPECT_EQ(updates.Get_ProjectPath(), top + QLatin1Char('/'));

  const QString file = updates.Update_NewVersionInfoFile();
  EXPECT_EQ(file, top + QStringLiteral("/WebUpdateInfoFile/QxVovoriRerur_WebUpdateInfo.ini"));
  {
    TIniFile ini(file.toStdString());
    const std::string own = "Linux64 Update Info";
    EXPECT_EQ(ini.ReadString(own, "Version", ""), "0.3.0.7");
    EXPECT_EQ(ini.ReadString(own, "DownloadUrl", ""),
              "https://quillon.example/ViruDivav/ReleaseQxVovoriRerur64.rar");
    // Only the length is compared, because the value comes from the clock at write time.
    EXPECT_EQ(ini.ReadString(own, "DateTime", "").size(), std::string("2024/05/01 - 10:30").size());
    EXPECT_EQ(ini.ReadString("Android Update Info", "Version", ""), "1.0.0");
    EXPECT_EQ(ini.ReadString("Android Update Info", "DownloadUrl", ""),
              "https://quillon.example/ViruDivav/QxVovoriRerur.apk");
    EXPECT_EQ(ini.ReadInteger("New Features", "FeatureCount", 0), 5);
    EXPECT_EQ(ini.ReadString("New Features", "Feature0", ""), "Feautre0 Description.");
    EXPECT_EQ(ini.ReadString("New Features", "Feature1", ""), "Feautre1 Description.");
    // FeatureCount says 5, yet only Feature0 and Feature1 are written.
    EXPECT_FALSE(ini.ValueExists("New Features", "Feature2"));
    EXPECT_EQ(ini.ReadInteger("Adv Webs", "AdvWebCount", 0), 4);
    EXPECT_EQ(ini.ReadString("Adv Webs", "AdvWeb0", ""), "https://quillon.example/");
    EXPECT_EQ(ini.ReadString("Adv Webs", "AdvWeb3", ""), "Add New here");

    // Hand edits: the next write must show which of these keys are rewritten and which are kept.
    ini.WriteString(own, "Version", "9.9.9.9");
    ini.WriteString(own, "DownloadUrl", "https://mirror.example/r.tar.gz");
    ini.WriteString("New Features", "Feature0", "Night mode");
    ini.WriteInteger("Adv Webs", "AdvWebCount", 7);
    ASSERT_TRUE(ini.UpdateFile());
  }
  ASSERT_EQ(updates.Update_NewVersionInfoFile(), file);
  const TIniFile again(file.toStdString());
  // Version and AdvWebCount are written again on every run, back to the local version and 4.
  // DownloadUrl and Feature0 keep their hand edits, because they are written only when missing.
  EXPECT_EQ(again.ReadString("Linux64 Update Info", "Version", ""), "0.3.0.7");
  EXPECT_EQ(again.ReadString("Linux64 Update Info", "DownloadUrl", ""), "https://mirror.example/r.tar.gz");
  EXPECT_EQ(again.ReadString("New Features", "Feature0", ""), "Night mode");
  EXPECT_EQ(again.ReadInteger("Adv Webs", "AdvWebCount", 0), 4);

  // Without a project above the executable: the parent of the current folder.
  TUpdateSettings elsewhere;
  // No CMakeLists.txt lies above this path, so the fallback applies: the parent of the current
  // working folder, with a trailing slash.
  elsewhere.ExecutablePath = dir.filePath(QStringLiteral("QxVovoriRerur"));
  QDir current = QDir::current();
  current.cdUp();
  EXPECT_EQ(TUpdateManager(elsewhere).Get_ProjectPath(), current.absolutePath() + QLatin1Char('/'));
}

}  // namespace
