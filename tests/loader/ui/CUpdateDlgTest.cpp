#include "CUpdateDlg.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include "ConfigDb.h"
#include "DialogUnits.h"
#include "HttpServer.h"
#include "TempDir.h"
#include "UpdateInfo.h"

namespace {

namespace fs = std::filesystem;
using loadertest::CreateConfigDb;
using loadertest::ReadConfigText;
using testsupport::HttpServer;
using testsupport::readFile;
using testsupport::ScopedWorkingDir;
using testsupport::TempDir;

const QString kStart = QStringLiteral("开始更新");
const QString kSuccess = QStringLiteral("更新成功！");
const QString kFailure = QStringLiteral("更新失败！");

QRect Rect(const dialogunits::PixelRect& r)
{
    return QRect(r.x, r.y, r.width, r.height);
}

// Every file below folder whose name ends in ".update" or ".part".
std::vector<std::string> DownloadedFiles(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".update" || ext == ".part") {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

// The dialog run modally, as the launcher runs it, on an installation at 1.0.2 in a temporary working
// folder, with the update to 1.0.3 on a real HTTP server.
class CUpdateDlgTest : public ::testing::Test
{
protected:
    CUpdateDlgTest()
    {
        CreateConfigDb(m_dir.file("cfgdata.s3db"), {{"info_app_version", "1.0.2"}});
        m_info.version = "1.0.3";
    }

    void listFile(const std::string& name)
    {
        m_info.files.push_back(name);
        m_info.fileUrls[name] = m_site.base() + "/1.0.3/" + name;
    }
    void addFile(const std::string& name, const std::string& body)
    {
        m_site.serve("/1.0.3/" + name, body);
        listFile(name);
    }

    // Runs the dialog until it ends by itself, or until whenReady holds and then act has been done. A
    // dialog still open after 30 s is rejected and the test fails.
    int exec(CUpdateDlg& dlg, std::function<bool()> whenReady = nullptr, std::function<void()> act = nullptr)
    {
        QTimer poll;
        if (whenReady) {
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (whenReady()) {
                    poll.stop();
                    m_actedAt = std::chrono::steady_clock::now();
                    act();
                }
            });
            poll.start(10);
        }
        bool timedOut = false;
        QTimer::singleShot(30000, &dlg, [&] {
            timedOut = true;
            dlg.reject();
        });
        const int result = dlg.exec();
        m_endedAt = std::chrono::steady_clock::now();
        EXPECT_FALSE(timedOut);
        return result;
    }

    static QStringList Lines(const CUpdateDlg& dlg)
    {
        QStringList lines;
        const auto* list = dlg.findChild<QListWidget*>(QString::number(CUpdateDlg::kListBoxId));
        for (int i = 0; list != nullptr && i < list->count(); ++i) {
            lines << list->item(i)->text();
        }
        return lines;
    }
    static QProgressBar* Bar(const CUpdateDlg& dlg)
    {
        return dlg.findChild<QProgressBar*>(QString::number(CUpdateDlg::kProgressBarId));
    }
    std::string installedVersion() const { return ReadConfigText(m_dir.file("cfgdata.s3db"), "info_app_version"); }

    TempDir m_dir;
    ScopedWorkingDir m_cwd{m_dir.path()};
    HttpServer m_site;
    UpdateInfo m_info;
    std::chrono::steady_clock::time_point m_actedAt;
    std::chrono::steady_clock::time_point m_endedAt;
};

TEST_F(CUpdateDlgTest, LayoutOfTheTemplate)
{
    CUpdateDlg dlg(m_info);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("自动更新"));
    EXPECT_EQ(dlg.size(), QSize(dialogunits::toPixelsX(221), dialogunits::toPixelsY(119)));
    const auto* list = dlg.findChild<QListWidget*>(QString::number(CUpdateDlg::kListBoxId));
    QProgressBar* bar = Bar(dlg);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(list->geometry(), Rect(dialogunits::toPixels(2, 1, 216, 92)));
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(bar->geometry(), Rect(dialogunits::toPixels(2, 97, 216, 14)));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
}

TEST_F(CUpdateDlgTest, SuccessfulDownloadEndsWithOk)
{
    addFile("general.dll", std::string(300000, 'g'));
    addFile("loader", "new program");
    CUpdateDlg dlg(m_info);

    EXPECT_EQ(exec(dlg), QDialog::Accepted);

    EXPECT_EQ(Lines(dlg), (QStringList{kStart, "general.dll", "loader", kSuccess}));
    EXPECT_EQ(Bar(dlg)->value(), 100);
    // The bar says how much of the last file arrived, of how much, and how fast.
    EXPECT_TRUE(Bar(dlg)->isTextVisible());
    EXPECT_TRUE(Bar(dlg)->text().startsWith(QStringLiteral("100%  11 B / 11 B  "))) << Bar(dlg)->text().toStdString();
    EXPECT_TRUE(Bar(dlg)->text().endsWith(QStringLiteral("/s"))) << Bar(dlg)->text().toStdString();
    EXPECT_EQ(readFile(m_dir.file("general.dll.update")), std::string(300000, 'g'));
    EXPECT_EQ(readFile(m_dir.file("loader.update")), "new program");
    EXPECT_EQ(installedVersion(), "1.0.3");
}

TEST_F(CUpdateDlgTest, FailedDownloadEndsWithCancel)
{
    addFile("a.dat", "A");
    listFile("b.dat"); // 404
    CUpdateDlg dlg(m_info);

    EXPECT_EQ(exec(dlg), QDialog::Rejected);

    EXPECT_EQ(Lines(dlg), (QStringList{kStart, "a.dat", "b.dat", kFailure}));
    EXPECT_EQ(DownloadedFiles(m_dir.path()), std::vector<std::string>());
    EXPECT_EQ(installedVersion(), "1.0.2");
}

// Closing the dialog while the second file arrives slowly (half of it is in, the server then stays
// silent): the dialog ends with Cancel at once, and neither the finished first file nor the
// partial second one is left for the updater.
struct CloseCase
{
    const char* name;
    std::function<void(CUpdateDlg&)> close;
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

void PressKey(CUpdateDlg& dlg, Qt::Key key)
{
    // No control takes the focus, so the dialog receives the keys.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &press);
}

class CUpdateDlgCloseTest : public CUpdateDlgTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(CUpdateDlgCloseTest, EarlyCloseCancelsTheDownload)
{
    addFile("a.dat", "A");
    m_site.stall("/1.0.3/b.dat", "first half");
    listFile("b.dat");
    CUpdateDlg dlg(m_info);

    const int result = exec(
        dlg, [&] { return Lines(dlg).size() == 3 && Bar(dlg)->value() == 50; }, [&] { GetParam().close(dlg); });

    EXPECT_EQ(result, QDialog::Rejected);
    // The close, not the 30 s stall time, ends the download: the bound is a hang guard well short of it.
    EXPECT_LT(m_endedAt - m_actedAt, std::chrono::seconds(10));
    EXPECT_EQ(DownloadedFiles(m_dir.path()), std::vector<std::string>());
    EXPECT_EQ(Lines(dlg), (QStringList{kStart, "a.dat", "b.dat"}));
    EXPECT_EQ(installedVersion(), "1.0.2");
}

const CloseCase kCloseCases[] = {
    {"Escape", [](CUpdateDlg& dlg) { PressKey(dlg, Qt::Key_Escape); }},
    {"Enter", [](CUpdateDlg& dlg) { PressKey(dlg, Qt::Key_Return); }},
    {"CloseBox", [](CUpdateDlg& dlg) { dlg.close(); }},
};

INSTANTIATE_TEST_SUITE_P(Closes, CUpdateDlgCloseTest, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

} // namespace
