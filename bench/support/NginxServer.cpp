/*
 * Starts a private nginx on a free loopback port that serves a folder as static files. The
 * constructor adds read and search permissions to the served path below the temporary folder,
 * writes a configuration that keeps the pid file, logs and temporary folders inside its own
 * temporary prefix, starts nginx in the foreground as a child and waits until the port accepts.
 * The destructor stops it with SIGTERM, and url builds addresses on the chosen port.
 */
#include "NginxServer.h"

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "LoopbackClient.h"
#include "LoopbackListener.h"
#include "Pattern.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

} // namespace

// The port is picked before nginx starts and passed to it in the configuration.
NginxServer::NginxServer(const std::string& strRoot) : m_folder("zq-bench-nginx"), m_nPort(freePort())
{
    if (!fs::exists(kNginx)) {
        throw std::runtime_error("nginx is not installed (apt-get install nginx)");
    }
    // Started as root, nginx runs its workers as an unprivileged user: the served folders must be readable
    // by others.
    // Only folders below the temporary folder are opened up; a root elsewhere must be readable already.
    const std::string strTemp = fs::temp_directory_path().string() + "/";
    // Walks from the root up through its parents while the path still starts with the temporary
    // folder plus a slash, e.g. with /tmp, the root /tmp/x/y opens /tmp/x/y and /tmp/x and stops
    // at /tmp.
    for (fs::path folder = strRoot; folder.string().rfind(strTemp, 0) == 0; folder = folder.parent_path()) {
        // Adds bits only, keeping the owner's rights and the other existing ones.
        fs::permissions(folder,
                        fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec,
                        fs::perm_options::add);
    }
    const std::string strPrefix = m_folder.path();
    // daemon off keeps the master in the foreground as the direct child; the pid file, error log
    // and every temp path point into the prefix folder.
    writeFile(m_folder.file("nginx.conf"), "daemon off;\n"
                                           "worker_processes 4;\n"
                                           "pid " +
                                               strPrefix +
                                               "/nginx.pid;\n"
                                               "error_log " +
                                               strPrefix +
                                               "/error.log warn;\n"
                                               "events { worker_connections 1024; }\n"
                                               "http {\n"
                                               "    access_log off;\n"
                                               "    sendfile on;\n"
                                               "    tcp_nopush on;\n"
                                               "    keepalive_requests 100000;\n"
                                               "    default_type application/octet-stream;\n"
                                               "    client_body_temp_path " +
                                               strPrefix +
                                               "/body;\n"
                                               "    proxy_temp_path " +
                                               strPrefix +
                                               "/proxy;\n"
                                               "    fastcgi_temp_path " +
                                               strPrefix +
                                               "/fastcgi;\n"
                                               "    uwsgi_temp_path " +
                                               strPrefix +
                                               "/uwsgi;\n"
                                               "    scgi_temp_path " +
                                               strPrefix +
                                               "/scgi;\n"
                                               "    server {\n"
                                               "        listen 127.0.0.1:" +
                                               std::to_string(m_nPort) +
                                               ";\n"
                                               "        root " +
                                               strRoot +
                                               ";\n"
                                               "    }\n"
                                               "}\n");
    // -p sets the prefix, -c the configuration and -e the error log used before the configuration
    // is read.
    m_pProcess = std::make_unique<ChildProcess>(std::vector<std::string>{kNginx, "-p", strPrefix, "-c",
                                                                         m_folder.file("nginx.conf"), "-e",
                                                                         m_folder.file("error.log")},
                                                strPrefix, m_folder.file("nginx.out"));
    try {
        // Waits up to 10 s for the server to accept; the message points to the error log instead
        // of the connect error.
        testsupport::LoopbackClient::connectTo(m_nPort, 10000);
    } catch (const std::exception&) {
        throw std::runtime_error("nginx did not come up; see its error log in " + strPrefix);
    }
}

NginxServer::~NginxServer()
{
    // A fast shutdown: the master ends its workers before it ends itself.
    m_pProcess->signal(SIGTERM);
    // Waits up to 5 s for the master to end.
    m_pProcess->waitExit(5000);
}

std::string NginxServer::url(const std::string& strPath) const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort) + "/" + strPath;
}

} // namespace bench
