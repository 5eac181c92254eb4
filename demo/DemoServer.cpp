// demo-site: a small web site for the launcher, served on 127.0.0.1. It serves the files of one folder
// (the start page, the game page, the pages of the four site buttons, the platform file, update.ini and a
// few game resources) and prints one line per request, so a person or a test can follow what the
// launcher and the resource helper ask for.
//
// Usage: demo-site [--port N] [--root FOLDER]
//   --port  the port on 127.0.0.1 (default 8480; 0 lets the system choose); the port in use is printed
//           as "demo-site: listening on http://127.0.0.1:<port>" once the site is up
//   --root  the folder to serve (default: the "site" folder next to this program's source)

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Options
{
    int port = 8480;
    std::string root = DEMO_SITE_DEFAULT_ROOT;
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                return false;
            }
            options.port = static_cast<int>(port);
        } else if (arg == "--root" && i + 1 < argc) {
            options.root = argv[++i];
        } else {
            return false;
        }
    }
    return true;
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
        std::fprintf(stderr, "usage: demo-site [--port N] [--root FOLDER]\n");
        return 2;
    }

    httplib::Server server;
    if (!server.set_mount_point("/", options.root)) {
        std::fprintf(stderr, "demo-site: cannot serve %s\n", options.root.c_str());
        return 1;
    }
    server.set_file_extension_and_mimetype_mapping("ini", "text/plain; charset=utf-8");
    server.set_file_extension_and_mimetype_mapping("swf", "application/x-shockwave-flash");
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
