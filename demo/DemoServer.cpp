// demo-site: a small web site for the launcher, served on 127.0.0.1. It serves the files of one folder
// (the start page, the game page, the pages of the four site buttons, the platform file, update.ini and a
// few game resources) and prints one line per request, so a person or a test can follow what the
// launcher and the resource helper ask for.
//
// Usage: demo-site [--port N] [--root FOLDER] [--client FOLDER] [--ruffle FOLDER]
//                  [--throttle PREFIX:BYTES_PER_SECOND]... [--stall PREFIX]... [--hold PREFIX:FILE]...
//   --port      the port on 127.0.0.1 (default 8480; 0 lets the system choose); the port in use is printed
//               as "demo-site: listening on http://127.0.0.1:<port>" once the site is up
//   --root      the folder to serve (default: the "site" folder next to this program's source)
//   --client    the folder served as /client/: the demo game client built from demo/client (default: where
//               the build puts it)
//   --ruffle    the folder served as /ruffle/: Ruffle, the Flash player the game page runs the client in
//               (default: where scripts/setup.sh installs it); both are generated, so they live apart
//               from the site's own files
//   --throttle  files whose path starts with PREFIX are sent at that many bytes per second at most, so
//               the launcher's progress bar can be watched (or a test can act in the middle of a transfer)
//   --stall     files whose path starts with PREFIX are announced with their full length, but only their
//               first half is sent; then the site holds the connection and sends nothing more until it
//               stops: a server that hangs in the middle of a transfer
//   --hold      files whose path starts with PREFIX are announced with their full length, but their bytes
//               are sent only once FILE exists (then as --throttle or --stall say): a test can look at the
//               launcher in the middle of a transfer for as long as it needs, then let it go on by creating
//               FILE

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <httplib.h>

namespace {

// How the files below one path prefix are sent.
struct PacingRule
{
    std::string prefix;
    size_t nBytesPerSecond = 0; // 0: no limit
    bool bStall = false;
};

// The files below one path prefix are held until a file exists.
struct HoldRule
{
    std::string prefix;
    std::string strReleaseFile;
};

struct Options
{
    int port = 8480;
    std::string root = DEMO_SITE_DEFAULT_ROOT;
    std::string client = DEMO_CLIENT_DEFAULT_DIR;
    std::string ruffle = DEMO_RUFFLE_DEFAULT_DIR;
    std::vector<PacingRule> rules;
    std::vector<HoldRule> holds;
};

bool parseNumber(const std::string& text, long min, long max, long& value)
{
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= min && value <= max;
}

bool parseThrottle(const std::string& text, PacingRule& rule)
{
    const size_t colon = text.rfind(':');
    long rate = 0;
    if (colon == std::string::npos || colon == 0 || !parseNumber(text.substr(colon + 1), 1, 1L << 40, rate)) {
        return false;
    }
    rule.prefix = text.substr(0, colon);
    rule.nBytesPerSecond = static_cast<size_t>(rate);
    return true;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        long port = 0;
        PacingRule rule;
        if (arg == "--port" && parseNumber(value, 0, 65535, port)) {
            options.port = static_cast<int>(port);
        } else if (arg == "--root") {
            options.root = value;
        } else if (arg == "--client") {
            options.client = value;
        } else if (arg == "--ruffle") {
            options.ruffle = value;
        } else if (arg == "--throttle" && parseThrottle(value, rule)) {
            options.rules.push_back(rule);
        } else if (arg == "--stall" && !value.empty()) {
            rule.prefix = value;
            rule.bStall = true;
            options.rules.push_back(rule);
        } else if (arg == "--hold" && value.find(':') != std::string::npos && value.find(':') > 0 &&
                   value.find(':') + 1 < value.size()) {
            options.holds.push_back(HoldRule{value.substr(0, value.find(':')), value.substr(value.find(':') + 1)});
        } else {
            return false;
        }
    }
    return true;
}

template <typename Rule> const Rule* findRule(const std::vector<Rule>& rules, const std::string& path)
{
    for (const Rule& rule : rules) {
        if (path.compare(0, rule.prefix.size(), rule.prefix) == 0) {
            return &rule;
        }
    }
    return nullptr;
}

// The file a request path names inside the root, or "" when the path is not a plain file there.
std::string fileForPath(const std::string& root, const std::string& path)
{
    const bool bEndsInParent = path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0;
    if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos || bEndsInParent ||
        path.find('\0') != std::string::npos) {
        return {};
    }
    const std::string file = root + path;
    struct stat info = {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? file : std::string();
}

std::shared_ptr<const std::string> readWholeFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::make_shared<const std::string>(bytes.str());
}

// Sends the body in slices of a twentieth of the rate every 50 ms; a stalled file stops after its first
// half and then only waits (the server's own loop ends the transfer when the site stops); a held file
// waits for its release file before its first byte.
httplib::ContentProvider pacedBody(std::shared_ptr<const std::string> body, const PacingRule& rule,
                                   const std::string& releaseFile)
{
    const size_t nStallAt = rule.bStall ? body->size() / 2 : body->size();
    const size_t nSlice = rule.nBytesPerSecond > 0 ? std::max<size_t>(1, rule.nBytesPerSecond / 20) : body->size();
    return [body, nStallAt, nSlice, releaseFile](size_t offset, size_t, httplib::DataSink& sink) {
        struct stat info = {};
        if (!releaseFile.empty() && ::stat(releaseFile.c_str(), &info) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return true;
        }
        if (offset >= nStallAt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return true;
        }
        const size_t nLength = std::min(nSlice, nStallAt - offset);
        if (!sink.write(body->data() + offset, nLength)) {
            return false;
        }
        if (nSlice < body->size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    };
}

void servePacedFiles(httplib::Server& server, const Options& options)
{
    if (options.rules.empty() && options.holds.empty()) {
        return;
    }
    server.set_pre_routing_handler([&options](const httplib::Request& request, httplib::Response& response) {
        const PacingRule* rule = findRule(options.rules, request.path);
        const HoldRule* hold = findRule(options.holds, request.path);
        const bool paced = rule != nullptr || hold != nullptr;
        const std::string file = paced ? fileForPath(options.root, request.path) : std::string();
        if (request.method != "GET" || file.empty()) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        std::shared_ptr<const std::string> body = readWholeFile(file);
        response.set_content_provider(body->size(), "application/octet-stream",
                                      pacedBody(body, rule != nullptr ? *rule : PacingRule{},
                                                hold != nullptr ? hold->strReleaseFile : std::string()));
        return httplib::Server::HandlerResponse::Handled;
    });
}

httplib::Server* g_server = nullptr;

void stopOnSignal(int)
{
    if (g_server != nullptr) {
        g_server->stop();
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: demo-site [--port N] [--root FOLDER] [--client FOLDER] [--ruffle FOLDER] "
                             "[--throttle PREFIX:BYTES_PER_SECOND]... [--stall PREFIX]... [--hold PREFIX:FILE]...\n");
        return 2;
    }

    httplib::Server server;
    if (!server.set_mount_point("/", options.root)) {
        std::fprintf(stderr, "demo-site: cannot serve %s\n", options.root.c_str());
        return 1;
    }
    // Without these the game page has no game: it says so, and the rest of the site works.
    if (!server.set_mount_point("/client", options.client)) {
        std::fprintf(stderr, "demo-site: no game client in %s (build the target demo-client)\n",
                     options.client.c_str());
    }
    if (!server.set_mount_point("/ruffle", options.ruffle)) {
        std::fprintf(stderr, "demo-site: no Ruffle in %s (run scripts/setup.sh)\n", options.ruffle.c_str());
    }
    server.set_file_extension_and_mimetype_mapping("ini", "text/plain; charset=utf-8");
    server.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
    server.set_file_extension_and_mimetype_mapping("swf", "application/x-shockwave-flash");
    servePacedFiles(server, options);
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::printf("%d %s %s\n", response.status, request.method.c_str(), request.target.c_str());
        std::fflush(stdout);
    });

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port < 0) {
        std::fprintf(stderr, "demo-site: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    g_server = &server;
    std::signal(SIGTERM, stopOnSignal);
    std::signal(SIGINT, stopOnSignal);
    std::printf("demo-site: listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
