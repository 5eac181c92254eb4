#include "UpdateDownloadWorker.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "ConfigDb.h"
#include "HttpServer.h"
#include "NamedProcess.h"
#include "TempDir.h"
#include "UpdateDownloadView.h"
#include "UpdateInfo.h"

namespace {

namespace fs = std::filesystem;
using loadertest::CreateConfigDb;
using loadertest::ReadConfigText;
using testsupport::fileExists;
using testsupport::HttpServer;
using testsupport::readFile;
using testsupport::ScopedWorkingDir;
using testsupport::TempDir;
using testsupport::waitFor;
using testsupport::writeFile;
using Lines = std::vector<std::string>;

const std::string kStart = UpdateDownloadWorker::kStartLine;
const std::string kSuccess = UpdateDownloadWorker::kSuccessLine;
const std::string kFailure = UpdateDownloadWorker::kFailureLine;
// SHA-256 of "new program" and of "B".
const std::string kNewProgramDigest = "bed48b44066883c10714d14715a668ac482884f8aaf10d84bce58c6b88ffa8a9";
const std::string kBDigest = "df7e70e5021544f4834bbee64a9e3789febc4be81470df629cad6ddb03320a5c";

// Records what the download shows, in order, as a window would receive it. Each progress value is kept
// with the list line that was last inserted, that is with the file it belongs to.
class RecordingView : public UpdateDownloadView
{
public:
    explicit RecordingView(std::function<void()> onDone = nullptr) : m_onDone(std::move(onDone)) {}

    bool HasControls() const override { return m_bControls; }
    void InsertLine(int index, const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_EQ(index, static_cast<int>(m_lines.size()));
        m_lines.push_back(line);
        m_progress.emplace_back();
    }
    void SetProgress(const UpdateProgress& progress) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ASSERT_FALSE(m_progress.empty());
        m_progress.back().push_back(progress.percent);
    }
    void PostUpdateDone(bool success) override
    {
        if (m_onDone) {
            m_onDone();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_FALSE(m_done.has_value());
        m_done = success;
    }

    Lines lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // The progress values shown after the line at index.
    std::vector<int> progressAfter(std::size_t index) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return index < m_progress.size() ? m_progress[index] : std::vector<int>();
    }
    std::optional<bool> done() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_done;
    }

    bool m_bControls = true;

private:
    std::function<void()> m_onDone;
    mutable std::mutex m_mutex;
    Lines m_lines;
    std::vector<std::vector<int>> m_progress;
    std::optional<bool> m_done;
};

std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    return found;
}

unsigned Permissions(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// An installation at version 1.0.2 in a temporary working folder, an update to 1.0.3 served by a real
// HTTP server on 127.0.0.1, and a view that records what the download shows.
class UpdateDownloadWorkerTest : public ::testing::Test
{
public:
    UpdateDownloadWorkerTest() { CreateConfigDb(m_dir.file("cfgdata.s3db"), {{"info_app_version", "1.0.2"}}); }

    void SetUp() override { m_info.version = "1.0.3"; }

    // Lists name for download from the site's folder of version 1.0.3, served with body unless the test
    // arranges another answer.
    void addFile(const std::string& name, const std::string& body)
    {
        m_site.serve("/1.0.3/" + name, body);
        listFile(name);
    }
    void listFile(const std::string& name)
    {
        m_info.files.push_back(name);
        m_info.fileUrls[name] = m_site.base() + "/1.0.3/" + name;
    }

protected:
    int run(std::chrono::seconds stall = std::chrono::seconds(30))
    {
        UpdateDownloadWorker worker(m_info, m_view, stall);
        return worker.Run();
    }
    std::string installedVersion() const { return ReadConfigText(m_dir.file("cfgdata.s3db"), "info_app_version"); }
    bool requested(const std::string& path) const
    {
        for (const auto& seen : m_site.requests()) {
            if (seen.path == path) {
                return true;
            }
        }
        return false;
    }
    // Neither a ".update" file nor a partial one anywhere in the installation.
    void expectNoDownloadedFiles() const
    {
        EXPECT_EQ(FilesEndingIn(m_dir.path(), ".update"), std::vector<std::string>());
        EXPECT_EQ(FilesEndingIn(m_dir.path(), ".part"), std::vector<std::string>());
    }

    TempDir m_dir;
    ScopedWorkingDir m_cwd{m_dir.path()};
    HttpServer m_site;
    UpdateInfo m_info;
    std::string m_strVersionAtDone;
    RecordingView m_view{[this] { m_strVersionAtDone = installedVersion(); }};
};

TEST_F(UpdateDownloadWorkerTest, TwoFilesArriveAsUpdateFilesAndTheVersionIsRecordedFirst)
{
    const std::string library(200000, 'g');
    writeFile(m_dir.file("general.dll"), "old library");
    writeFile(m_dir.file("loader"), "old program");
    ::chmod(m_dir.file("general.dll").c_str(), 0640);
    ::chmod(m_dir.file("loader").c_str(), 0750);
    addFile("general.dll", library);
    addFile("loader", "new program");
    m_info.fileDigests["loader"] = kNewProgramDigest;

    EXPECT_EQ(run(), 0);

    EXPECT_EQ(m_view.lines(), (Lines{kStart, "general.dll", "loader", kSuccess}));
    EXPECT_EQ(readFile(m_dir.file("general.dll.update")), library);
    EXPECT_EQ(readFile(m_dir.file("loader.update")), "new program");
    // The installed files are the updater's business; an updated program stays executable.
    EXPECT_EQ(readFile(m_dir.file("loader")), "old program");
    EXPECT_EQ(Permissions(m_dir.file("loader.update")), 0750u);
    EXPECT_EQ(Permissions(m_dir.file("general.dll.update")), 0640u);
    EXPECT_EQ(FilesEndingIn(m_dir.path(), ".part"), std::vector<std::string>());
    for (std::size_t line : {1u, 2u}) {
        const std::vector<int> progress = m_view.progressAfter(line);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100) << line;
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << line;
    }
    EXPECT_EQ(m_view.done(), std::optional<bool>(true));
    EXPECT_EQ(m_strVersionAtDone, "1.0.3");
    EXPECT_EQ(m_info.GetFileCount(), 0);
}

TEST_F(UpdateDownloadWorkerTest, ACloseAfterSuccessLeavesTheSuccessAlone)
{
    addFile("a.dat", "A");
    UpdateDownloadWorker worker(m_info, m_view);
    EXPECT_EQ(worker.Run(), 0);
    EXPECT_FALSE(worker.Cancel());
    EXPECT_EQ(readFile(m_dir.file("a.dat.update")), "A");
    EXPECT_EQ(installedVersion(), "1.0.3");
}

TEST_F(UpdateDownloadWorkerTest, AnEmptyListSucceedsAtOnce)
{
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(m_view.lines(), (Lines{kStart, kSuccess}));
    EXPECT_EQ(m_view.done(), std::optional<bool>(true));
    EXPECT_EQ(installedVersion(), "1.0.3");
    EXPECT_TRUE(m_site.requests().empty());
}

TEST_F(UpdateDownloadWorkerTest, AViewWithoutControlsStopsEverything)
{
    addFile("a.dat", "A");
    m_view.m_bControls = false;
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(m_view.lines().empty());
    EXPECT_FALSE(m_view.done().has_value());
    EXPECT_TRUE(m_site.requests().empty());
    EXPECT_EQ(m_info.GetFileCount(), 1);
    EXPECT_EQ(installedVersion(), "1.0.2");
}

// Partial files of a run that was cut off go at the next download, wherever the listed files live; an
// older ".update" file of a listed name is replaced. Nothing else is touched, and a link is removed
// without its target.
TEST_F(UpdateDownloadWorkerTest, LeftoversOfAnInterruptedRunAreCleared)
{
    fs::create_directory(m_dir.file("res"));
    writeFile(m_dir.file("a.dat.update"), "older download");
    writeFile(m_dir.file("gone.dll.update.part"), "half");
    writeFile(m_dir.file("res/old.swf.update.part"), "half");
    writeFile(m_dir.file("keep.part"), "mine");
    writeFile(m_dir.file("notes.update.part.txt"), "mine");
    writeFile(m_dir.file("target.txt"), "mine");
    fs::create_symlink(m_dir.file("target.txt"), m_dir.file("link.update.part"));
    addFile("a.dat", "new A");
    addFile("res/b.swf", "new B");

    EXPECT_EQ(run(), 0);

    EXPECT_EQ(readFile(m_dir.file("a.dat.update")), "new A");
    EXPECT_EQ(readFile(m_dir.file("res/b.swf.update")), "new B");
    EXPECT_EQ(FilesEndingIn(m_dir.path(), ".update.part"), std::vector<std::string>());
    EXPECT_FALSE(fs::is_symlink(m_dir.file("link.update.part")));
    for (const char* kept : {"keep.part", "notes.update.part.txt", "target.txt"}) {
        EXPECT_EQ(readFile(m_dir.file(kept)), "mine") << kept;
    }
}

// A server that sends no content length: the bar stays at 0 during that file, and the next file with a
// length still reaches 100.
TEST_F(UpdateDownloadWorkerTest, NoContentLengthKeepsTheBarAtZero)
{
    httplib::Server server;
    server.Get("/1.0.3/chunked.dat", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 3 * 50000) {
                sink.done();
                return true;
            }
            const std::string chunk(50000, static_cast<char>('a' + offset / 50000));
            sink.write(chunk.data(), chunk.size());
            return true;
        });
    });
    server.Get("/1.0.3/sized.dat",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("sized", "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&server] { server.listen_after_bind(); });
    ASSERT_TRUE(waitFor([&server] { return server.is_running(); }));
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/1.0.3/";
    m_info.files = {"chunked.dat", "sized.dat"};
    m_info.fileUrls = {{"chunked.dat", base + "chunked.dat"}, {"sized.dat", base + "sized.dat"}};

    const int result = run();
    server.stop();
    thread.join();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(m_dir.file("chunked.dat.update")),
              std::string(50000, 'a') + std::string(50000, 'b') + std::string(50000, 'c'));
    // Without a size the bar stays at 0 (the bytes and the speed still show).
    const std::vector<int> unsized = m_view.progressAfter(1);
    ASSERT_FALSE(unsized.empty());
    EXPECT_TRUE(std::all_of(unsized.begin(), unsized.end(), [](int percent) { return percent == 0; }));
    ASSERT_FALSE(m_view.progressAfter(2).empty());
    EXPECT_EQ(m_view.progressAfter(2).back(), 100);
}

// The first failure ends the run: of three files, the second fails, the first one's ".update" file goes
// as well, the third is never requested, and the installed version stays.
struct FailureCase
{
    const char* name;
    // Arranges the second file (listed as it returns) to fail.
    std::function<std::string(UpdateDownloadWorkerTest&, HttpServer&, UpdateInfo&)> setup;
    bool lineShown;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateDownloadFailureTest : public UpdateDownloadWorkerTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(UpdateDownloadFailureTest, SecondOfThreeFails)
{
    addFile("a.dat", "A");
    const std::string second = GetParam().setup(*this, m_site, m_info);
    addFile("c.dat", "C");

    EXPECT_EQ(run(std::chrono::seconds(1)), 0);

    Lines expected{kStart, "a.dat"};
    if (GetParam().lineShown) {
        expected.push_back(second);
    }
    expected.push_back(kFailure);
    EXPECT_EQ(m_view.lines(), expected);
    expectNoDownloadedFiles();
    EXPECT_TRUE(requested("/1.0.3/a.dat"));
    EXPECT_FALSE(requested("/1.0.3/c.dat"));
    EXPECT_EQ(m_view.done(), std::optional<bool>(false));
    EXPECT_EQ(m_strVersionAtDone, "1.0.2");
    EXPECT_EQ(m_info.GetFileCount(), 0);
}

const FailureCase kFailureCases[] = {
    {"NotFound",
     [](UpdateDownloadWorkerTest& t, HttpServer&, UpdateInfo&) {
         t.listFile("b.dat"); // the site answers 404 with an HTML page
         return std::string("b.dat");
     },
     true},
    {"ServerError",
     [](UpdateDownloadWorkerTest& t, HttpServer& site, UpdateInfo&) {
         site.serve("/1.0.3/b.dat", "internal error page", 500);
         t.listFile("b.dat");
         return std::string("b.dat");
     },
     true},
    {"RedirectIsNotFollowed",
     [](UpdateDownloadWorkerTest& t, HttpServer& site, UpdateInfo&) {
         site.serve("/elsewhere/b.dat", "B");
         site.redirect("/1.0.3/b.dat", site.base() + "/elsewhere/b.dat");
         t.listFile("b.dat");
         return std::string("b.dat");
     },
     true},
    {"DigestMismatch",
     [](UpdateDownloadWorkerTest& t, HttpServer&, UpdateInfo& info) {
         t.addFile("b.dat", "tampered");
         info.fileDigests["b.dat"] = kBDigest;
         return std::string("b.dat");
     },
     true},
    {"CutOffMidBody",
     [](UpdateDownloadWorkerTest& t, HttpServer& site, UpdateInfo&) {
         site.stall("/1.0.3/b.dat", "first half");
         t.listFile("b.dat");
         return std::string("b.dat");
     },
     true},
    {"NoAddress",
     [](UpdateDownloadWorkerTest&, HttpServer&, UpdateInfo& info) {
         info.files.push_back("b.dat");
         return std::string("b.dat");
     },
     false},
    {"FolderMissing",
     [](UpdateDownloadWorkerTest& t, HttpServer&, UpdateInfo&) {
         t.addFile("nofolder/b.dat", "B");
         return std::string("nofolder/b.dat");
     },
     true},
    {"LocalNameTooLong",
     [](UpdateDownloadWorkerTest& t, HttpServer&, UpdateInfo&) {
         // 249 characters plus ".update" makes 256.
         const std::string name = std::string(245, 'b') + ".dat";
         t.addFile(name, "B");
         return name;
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Failures, UpdateDownloadFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Closing the window while a file arrives slowly: the transfer stops at once, the run fails, and neither
// the completed first file nor the partial second one remains.
TEST_F(UpdateDownloadWorkerTest, CancelStopsASlowTransferAtOnce)
{
    addFile("a.dat", "A");
    m_site.stall("/1.0.3/b.dat", "first half");
    listFile("b.dat");
    UpdateDownloadWorker worker(m_info, m_view);
    std::thread thread([&worker] { worker.Run(); });
    // Half of b.dat has arrived; the server then stays silent, well within the 30 s stall time.
    ASSERT_TRUE(waitFor([this] {
        const std::vector<int> progress = m_view.progressAfter(2);
        return !progress.empty() && progress.back() == 50;
    }));
    // Meanwhile the half file lies under its partial name, which the updater would never install.
    EXPECT_TRUE(fileExists(m_dir.file("b.dat.update.part")));
    EXPECT_FALSE(fileExists(m_dir.file("b.dat.update")));

    // The cancel, not the 30 s stall time, ends the transfer: the wait's limit (a hang guard, ten times what
    // it takes on a loaded machine) is well short of that stall time.
    EXPECT_TRUE(worker.Cancel());
    const bool finished = worker.WaitFinished(std::chrono::seconds(10));
    thread.join();

    EXPECT_TRUE(finished);
    EXPECT_EQ(m_view.lines(), (Lines{kStart, "a.dat", "b.dat", kFailure}));
    expectNoDownloadedFiles();
    EXPECT_EQ(m_view.done(), std::optional<bool>(false));
    EXPECT_EQ(installedVersion(), "1.0.2");
    EXPECT_TRUE(worker.Cancel());
}

TEST_F(UpdateDownloadWorkerTest, CancelBeforeTheRunRequestsNothing)
{
    addFile("a.dat", "A");
    UpdateDownloadWorker worker(m_info, m_view);
    EXPECT_TRUE(worker.Cancel());
    EXPECT_EQ(worker.Run(), 0);
    EXPECT_TRUE(worker.WaitFinished(std::chrono::milliseconds(0)));
    EXPECT_TRUE(m_site.requests().empty());
    EXPECT_EQ(m_view.lines(), (Lines{kStart, "a.dat", kFailure}));
    EXPECT_EQ(m_view.done(), std::optional<bool>(false));
    expectNoDownloadedFiles();
}

// A byte-order mark that update.ini left on the first name is not shown; a name that is not valid text
// still downloads under its own bytes.
TEST_F(UpdateDownloadWorkerTest, OddNamesStillDownload)
{
    const std::string marked = "\xEF\xBB\xBF"
                               "first.dat";
    const std::string invalid = "bad\xFF.dat";
    addFile(marked, "1");
    addFile(invalid, "2");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(m_view.lines(), (Lines{kStart, "first.dat", invalid, kSuccess}));
    EXPECT_EQ(readFile(m_dir.file(marked + ".update")), "1");
    EXPECT_EQ(readFile(m_dir.file(invalid + ".update")), "2");
}

} // namespace
