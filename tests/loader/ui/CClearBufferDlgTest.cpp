/*
 * Tests CClearBufferDlg, a dialog that clears cached data once the player types a confirming word,
 * by finding its controls through numeric object names and driving them with key events and
 * clicks. The fixture's members build the environment in declaration order: a temporary
 * installation folder that becomes the working folder, a bin folder with a fake resolvectl first
 * on PATH, and only then the dialog, which is destroyed first. Run checks the boxes, types the
 * word, presses the button and returns the list lines the dialog wrote. Tests compare those lines
 * with the expected steps and with what changed on disk, in the web profile's cookies and in the
 * fake resolvectl's record.
 */
#include "CClearBufferDlg.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

#include "CHtmlCtrl.h"
#include "HttpServer.h"
#include "NamedProcess.h"
#include "TempDir.h"
#include "WebProfile.h"

namespace fs = std::filesystem;

namespace {

// Each poll first runs the Qt event loop for up to 10 ms, so signals and timers the dialog or the
// web engine depend on can fire while the test waits.
template <typename Pred> bool WaitUntil(Pred pred, int timeoutMs = 15000)
{
    return testsupport::waitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return pred();
        },
        timeoutMs);
}

// Replaces PATH for the life of the object.
class ScopedPath
{
public:
    // Saves the current PATH and overwrites it; the destructor writes the saved value back, so
    // nested instances undo in reverse order.
    explicit ScopedPath(const std::string& path) : m_strOld(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", path.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", m_strOld.c_str(), 1); }

private:
    std::string m_strOld;
};

// Every dialog here runs with a PATH whose only resolvectl is a script that writes its arguments into a
// file, so no test flushes the machine's resolver, and the DNS step's command can be seen.
class CClearBufferDlgTest : public ::testing::Test
{
protected:
    // m_path's initialiser reads m_binDir, which is declared before it and is therefore already
    // built; the dialog, declared last, starts with the working folder and PATH already in place.
    CClearBufferDlgTest()
        : m_installDir(), m_workingDir(m_installDir.path()), m_path(m_binDir.path() + ":/usr/bin:/bin")
    {
        const std::string script = m_binDir.file("resolvectl");
        // The script writes to a temporary name and then renames it, so the record file only ever
        // appears complete and a poll for its existence never reads half of it; echo supplies the
        // trailing newline the tests expect.
        testsupport::writeFile(script, "#!/bin/sh\necho \"$@\" > " + m_binDir.file("resolvectl.ran.tmp") + "\nmv " +
                                           m_binDir.file("resolvectl.ran.tmp") + " " + ResolvectlRecord() + "\n");
        ::chmod(script.c_str(), 0755);
    }

    std::string ResolvectlRecord() const { return m_binDir.file("resolvectl.ran"); }

    template <typename Widget> Widget* Control(int nId)
    {
        // Controls are looked up by an object name equal to their numeric id; a missing one fails
        // the test with that id and returns null.
        Widget* pWidget = m_dlg.findChild<Widget*>(QString::number(nId));
        EXPECT_NE(pWidget, nullptr) << nId;
        return pWidget;
    }
    QLineEdit* Edit() { return Control<QLineEdit>(CClearBufferDlg::kConfirmEditId); }
    QPushButton* Button() { return Control<QPushButton>(CClearBufferDlg::kClearButtonId); }

    // Types text into the edit box key by key, as the player does.
    void Type(const QString& text)
    {
        Edit()->setFocus();
        for (const QChar ch : text) {
            // Key code 0 with a text makes the line edit insert the character as typed input, so
            // the dialog sees the word arrive the way a player's typing would.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(Edit(), &press);
        }
    }
    void Backspace()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(Edit(), &press);
    }

    // Checks the boxes, types the word and presses the button.
    std::vector<std::string> Run(bool bBrowser, bool bFlash)
    {
        Control<QCheckBox>(CClearBufferDlg::kBrowserCheckId)->setChecked(bBrowser);
        Control<QCheckBox>(CClearBufferDlg::kFlashCheckId)->setChecked(bFlash);
        Type(QStringLiteral("YES"));
        // The word must arm the button, because clicking a disabled QPushButton does nothing and
        // the list would stay empty.
        EXPECT_TRUE(Button()->isEnabled());
        Button()->click();
        return Lines();
    }
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        QListWidget* pList = Control<QListWidget>(CClearBufferDlg::kListBoxId);
        for (int i = 0; i < pList->count(); ++i) {
            lines.push_back(pList->item(i)->text().toStdString());
        }
        return lines;
    }

    testsupport::TempDir m_installDir;
    testsupport::ScopedWorkingDir m_workingDir;
    testsupport::TempDir m_binDir;
    ScopedPath m_path;
    CClearBufferDlg m_dlg;
};

struct ArmCase
{
    const char* name;
    QString typed;
    int nBackspaces;
    bool bArmed;
};

void PrintTo(const ArmCase& c, std::ostream* os)
{
    *os << c.name;
}

class CClearBufferDlgArmTest : public CClearBufferDlgTest, public ::testing::WithParamInterface<ArmCase>
{
};

TEST_P(CClearBufferDlgArmTest, OnlyTheExactWordArmsTheButton)
{
    EXPECT_FALSE(Button()->isEnabled());
    Type(GetParam().typed);
    for (int i = 0; i < GetParam().nBackspaces; ++i) {
        Backspace();
    }
    EXPECT_EQ(Button()->isEnabled(), GetParam().bArmed) << Edit()->text().toStdString();
}

// ExtraLetterTakenBack types YESS and removes one letter, leaving YES, which arms; LetterTakenBack
// leaves YE, which does not.
const ArmCase kArmCases[] = {
    {"Yes", QStringLiteral("YES"), 0, true},
    {"LowerCase", QStringLiteral("yes"), 0, false},
    {"MixedCase", QStringLiteral("Yes"), 0, false},
    {"BlankBefore", QStringLiteral(" YES"), 0, false},
    {"BlankAfter", QStringLiteral("YES "), 0, false},
    {"Longer", QStringLiteral("YESS"), 0, false},
    {"Unfinished", QStringLiteral("YE"), 0, false},
    {"ExtraLetterTakenBack", QStringLiteral("YESS"), 1, true},
    {"LetterTakenBack", QStringLiteral("YES"), 1, false},
    {"FullWidth", QStringLiteral("ＹＥＳ"), 0, false},
};

INSTANTIATE_TEST_SUITE_P(Texts, CClearBufferDlgArmTest, ::testing::ValuesIn(kArmCases),
                         [](const ::testing::TestParamInfo<ArmCase>& info) { return info.param.name; });

TEST_F(CClearBufferDlgTest, LayoutFollowsTheTemplate)
{
    EXPECT_EQ(m_dlg.windowTitle(), QStringLiteral("清理缓存"));
    EXPECT_EQ(m_dlg.size(), QSize(310, 282));
    EXPECT_EQ(Control<QCheckBox>(CClearBufferDlg::kBrowserCheckId)->geometry(), QRect(10, 11, 108, 16));
    EXPECT_EQ(Control<QCheckBox>(CClearBufferDlg::kFlashCheckId)->geometry(), QRect(181, 11, 103, 16));
    EXPECT_EQ(Edit()->geometry(), QRect(10, 113, 130, 22));
    EXPECT_EQ(Button()->geometry(), QRect(183, 86, 117, 53));
    EXPECT_EQ(Button()->text(), QStringLiteral("清理缓存"));
    EXPECT_EQ(Control<QListWidget>(CClearBufferDlg::kListBoxId)->geometry(), QRect(10, 147, 289, 123));
    EXPECT_FALSE(Control<QCheckBox>(CClearBufferDlg::kBrowserCheckId)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(CClearBufferDlg::kFlashCheckId)->isChecked());
}

TEST_F(CClearBufferDlgTest, NothingCheckedListsOnlyTheDnsStepAndFlushesTheResolver)
{
    EXPECT_EQ(Run(false, false), (std::vector<std::string>{"清理DNS缓存"}));
    EXPECT_TRUE(Edit()->text().isEmpty());
    EXPECT_FALSE(Button()->isEnabled());
    // The record is polled for rather than read at once, so the test also holds if the command
    // finishes after the click returns.
    ASSERT_TRUE(WaitUntil([&] { return testsupport::fileExists(ResolvectlRecord()); }));
    EXPECT_EQ(testsupport::readFile(ResolvectlRecord()), "flush-caches\n");
}

TEST_F(CClearBufferDlgTest, BothCheckedListsEveryStepInOrderAndKeepsTheBoxes)
{
    // A first run fills the list; the second result holds only its own three lines, so each run
    // clears the list before writing, while the checked boxes stay checked.
    Run(false, true);
    EXPECT_EQ(Run(true, true), (std::vector<std::string>{"清理浏览器缓存", "清理FLASH缓存", "清理DNS缓存"}));
    EXPECT_TRUE(Edit()->text().isEmpty());
    EXPECT_FALSE(Button()->isEnabled());
    EXPECT_TRUE(Control<QCheckBox>(CClearBufferDlg::kBrowserCheckId)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(CClearBufferDlg::kFlashCheckId)->isChecked());
}

TEST_F(CClearBufferDlgTest, DnsStepWithoutResolvectlStillListsItsLine)
{
    testsupport::TempDir emptyBin;
    // This PATH has no resolvectl at all; it is destroyed at the end of the test, before the
    // fixture's m_path restores the original value.
    ScopedPath path(emptyBin.path());
    EXPECT_EQ(Run(true, false), (std::vector<std::string>{"清理浏览器缓存", "清理DNS缓存"}));
    EXPECT_TRUE(Edit()->text().isEmpty());
}

TEST_F(CClearBufferDlgTest, FlashStepDeletesSolFilesBelowTheInstallationFolderOnly)
{
    testsupport::TempDir outside;
    fs::create_directories(m_installDir.file("res/ui"));
    testsupport::writeFile(m_installDir.file("a.sol"), "x");
    testsupport::writeFile(m_installDir.file("res/ui/b.SOL"), "x");
    testsupport::writeFile(m_installDir.file("keep.txt"), "x");
    testsupport::writeFile(outside.file("c.sol"), "outside");
    // The symlink leads into a folder outside the installation folder; c.sol there must survive,
    // so the walk must not follow directory links, while b.SOL shows the match ignores case and
    // reaches subfolders.
    fs::create_directory_symlink(outside.path(), m_installDir.file("linked"));

    EXPECT_EQ(Run(false, true), (std::vector<std::string>{"清理FLASH缓存", "清理DNS缓存"}));

    EXPECT_FALSE(testsupport::fileExists(m_installDir.file("a.sol")));
    EXPECT_FALSE(testsupport::fileExists(m_installDir.file("res/ui/b.SOL")));
    EXPECT_TRUE(testsupport::fileExists(m_installDir.file("keep.txt")));
    EXPECT_TRUE(testsupport::fileExists(outside.file("c.sol")));
}

// A page on 127.0.0.1 that logs the player in with a cookie, and one that shows what the browser sends.
class CookieSite
{
public:
    // Max-Age keeps the cookie beyond the session and Cache-Control lets the engine store both
    // pages in its disk cache, which the browser step must then empty.
    CookieSite()
    {
        m_server.serve("/login", "<html><body>in</body></html>", 200, "text/html");
        m_server.addHeader("/login", "Set-Cookie", "session=player1; Path=/; Max-Age=86400");
        m_server.addHeader("/login", "Cache-Control", "max-age=600");
        m_server.serve("/account", "<html><body>account</body></html>", 200, "text/html");
        m_server.addHeader("/account", "Cache-Control", "max-age=600");
    }
    QString Url(const char* path) const { return QString::fromStdString(m_server.base() + path); }
    std::vector<std::string> CookiesSent() const
    {
        std::vector<std::string> listCookies;
        // Only /account requests count; their Cookie header shows whether the login was still
        // present, and it is empty for a request that sent none.
        for (const testsupport::HttpServer::Request& request : m_server.requests()) {
            if (request.path == "/account") {
                listCookies.push_back(request.cookie);
            }
        }
        return listCookies;
    }

private:
    testsupport::HttpServer m_server{testsupport::HttpServer::Connections::OneRequestEach};
};

TEST_F(CClearBufferDlgTest, BrowserStepEmptiesTheProfileCacheFolderAndCookies)
{
    // The profile is rooted in the installation folder, the same folder the dialog runs in.
    WebProfile profile(QString::fromStdString(m_installDir.path()));
    CookieSite site;
    int nLoaded = 0;
    auto pCtrl = std::make_unique<CHtmlCtrl>();
    QObject::connect(pCtrl->page(), &QWebEnginePage::loadFinished, [&](bool bOk) { nLoaded += bOk ? 1 : 0; });
    pCtrl->Navigate(site.Url("/login"));
    ASSERT_TRUE(WaitUntil([&] { return nLoaded == 1; }));
    pCtrl->Navigate(site.Url("/account"));
    ASSERT_TRUE(WaitUntil([&] { return nLoaded == 2; }));

    // The engine keeps each cached response in an entry file named <hash>_0.
    const std::string cache = profile.CacheFolder();
    std::vector<fs::path> entries;
    // The engine writes its cache entries in the background, so the folder is scanned again until
    // the two pages' entries appear; an error while scanning just ends that pass.
    ASSERT_TRUE(WaitUntil([&] {
        entries.clear();
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(cache, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            // Only names longer than two characters whose path ends in _0 count as entries.
            if (it->path().filename().string().size() > 2 &&
                it->path().string().substr(it->path().string().size() - 2) == "_0") {
                entries.push_back(it->path());
            }
        }
        return entries.size() >= 2;
    }));
    // Beside them, a tree as other programs leave it in a cache folder.
    fs::create_directories(cache + "/sub/deeper");
    // Desktop.ini in either case must be kept, a nested folder removed whole, and a file without
    // write permission removed too.
    testsupport::writeFile(cache + "/desktop.ini", "keep");
    testsupport::writeFile(cache + "/sub/Desktop.ini", "keep");
    testsupport::writeFile(cache + "/sub/deeper/entry", "x");
    testsupport::writeFile(cache + "/readonly", "x");
    fs::permissions(cache + "/readonly", fs::perms::owner_read);
    bool bCookieRemoved = false;
    QObject::connect(profile.Profile()->cookieStore(), &QWebEngineCookieStore::cookieRemoved,
                     [&](const QNetworkCookie& cookie) { bCookieRemoved |= cookie.name() == "session"; });

    EXPECT_EQ(Run(true, false), (std::vector<std::string>{"清理浏览器缓存", "清理DNS缓存"}));

    for (const fs::path& entry : entries) {
        EXPECT_FALSE(fs::exists(entry)) << entry;
    }
    EXPECT_EQ(testsupport::readFile(cache + "/desktop.ini"), "keep");
    EXPECT_EQ(testsupport::readFile(cache + "/sub/Desktop.ini"), "keep");
    EXPECT_FALSE(fs::exists(cache + "/sub/deeper"));
    EXPECT_FALSE(fs::exists(cache + "/readonly"));
    // The cookie store reports removals by signal, which may arrive after the click returns, so it
    // is waited for.
    ASSERT_TRUE(WaitUntil([&] { return bCookieRemoved; }));

    // The engine drops a load that starts while it is still clearing its cache; the page is asked for until
    // one arrives.
    ASSERT_TRUE(WaitUntil([&] {
        pCtrl->Navigate(site.Url("/account"));
        return WaitUntil([&] { return nLoaded == 3; }, 2000);
    }));
    const std::vector<std::string> sent = site.CookiesSent();
    ASSERT_GE(sent.size(), 2u);
    // The first /account request carried the login cookie; the last one, made after clearing,
    // carried none.
    EXPECT_EQ(sent.front(), "session=player1");
    EXPECT_EQ(sent.back(), "");
}

} // namespace
