#include "Net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>

#include "SpareMapping.h"

namespace {

constexpr int32_t kModeStream = 3;

std::runtime_error listenError(const ListenParam& param, const std::string& what)
{
    return std::runtime_error("cannot listen on " + std::string(param.address) + ":" + std::to_string(param.port) +
                              ": " + what);
}

} // namespace

Net& Net::instance()
{
    static Net net;
    return net;
}

Net::Net()
{
    // Constructed first, so destroyed last: blocks freed while this object goes away still find it.
    SpareMapping::instance();
}

Net::~Net()
{
    shutdown();
}

IListener* Net::listen(const ListenParam* param)
{
    if (!param || !param->address) {
        throw std::runtime_error("listen: no address");
    }
    if (param->mode != kModeStream) {
        throw listenError(*param, "unsupported mode " + std::to_string(param->mode));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(param->port);
    if (::inet_pton(AF_INET, param->address, &address.sin_addr) != 1) {
        throw listenError(*param, "not an IPv4 address");
    }
    startup();
    if (!m_pIoThread) {
        throw listenError(*param, m_strStartupError);
    }

    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        throw listenError(*param, std::strerror(errno));
    }
    // A restarted service must be able to bind again while connections of its previous run linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0) {
        throw listenError(*param, std::strerror(errno));
    }
    // Port 0 asks the kernel for a free port; report the one it chose.
    socklen_t size = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw listenError(*param, std::strerror(errno));
    }
    m_listListener.push_back(std::make_unique<Listener>(std::move(fd), ntohs(address.sin_port), *this));
    return m_listListener.back().get();
}

void Net::startup()
{
    if (m_pIoThread) {
        return;
    }
    try {
        m_pIoThread = std::make_unique<IoThread>();
        m_strStartupError.clear();
    } catch (const std::exception& e) {
        // Reported by the next listen, which the service already guards against failure.
        m_strStartupError = e.what();
    }
}

void Net::shutdown()
{
    m_pIoThread.reset(); // first: no socket may be written to while it is being destroyed
    m_listRetired.clear();
    m_mapSocket.clear();
    m_listListener.clear();
    SpareMapping::instance().release(); // a stopped library keeps no memory
}

Socket* Net::adopt(UniqueFd fd)
{
    if (!m_pIoThread) {
        return nullptr;
    }
    // Replies are written as several small sends (length, name, length, data); without this the later ones
    // would wait for the peer's delayed acknowledgement of the first.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    collect();
    const int number = fd.get();
    auto socket = std::make_unique<Socket>(std::move(fd), *m_pIoThread, *this);
    if (!m_pIoThread->watch(number, socket.get())) {
        return nullptr;
    }
    Socket* pSocket = socket.get();
    m_mapSocket.emplace(pSocket, std::move(socket));
    return pSocket;
}

void Net::retire(Socket* socket)
{
    auto it = m_mapSocket.find(socket);
    if (it == m_mapSocket.end()) {
        return;
    }
    std::unique_ptr<Socket> owned = std::move(it->second);
    m_mapSocket.erase(it);
    if (!m_pIoThread) {
        return; // no I/O thread: nothing else can reach it
    }
    m_pIoThread->cancelHold(socket);
    // Read after the descriptor was closed and the hold dropped: only the pass running now can still hold the
    // pointer. The wake makes the thread finish that pass even when it has nothing else to do.
    m_listRetired.emplace_back(m_pIoThread->pass(), std::move(owned));
    m_pIoThread->nudge();
    collect();
}

void Net::collect()
{
    if (m_listRetired.empty() || !m_pIoThread) {
        return;
    }
    const uint64_t currentPass = m_pIoThread->pass();
    size_t kept = 0;
    for (auto& entry : m_listRetired) {
        if (entry.first < currentPass) {
            entry.second.reset();
        } else {
            m_listRetired[kept++] = std::move(entry);
        }
    }
    m_listRetired.resize(kept);
}

extern "C" __attribute__((visibility("default"))) INet* getNet()
{
    return &Net::instance();
}
