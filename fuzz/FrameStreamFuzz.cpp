// The resource port's byte stream as NetManager receives it: chunks of any size and content on two
// connections, handed to NetManager::processBuffer and from there to a real ResManager whose download
// workers are never started, so a request that needs a transfer stops at the download queue.
//
// Checked: the requests reaching the resource owner are exactly those of a second, simple reading of
// the framing (4-byte little-endian length, then two or three comma-separated fields; a length beyond
// 1 MiB ends the connection: nothing it sends afterwards is a request), in order; the receive buffer
// NetManager keeps for a connection never holds more than a frame's limit and one chunk, and none is
// left for a connection it closed; the
// replies the owner then sends parse into whole replies, each for a name that was asked for, each either
// the unavailable marker or the cached file; every name that would leave the cache folder is answered
// with the marker; nothing is created in the cache folder. On the two policy ports, each chunk whose
// text up to its first NUL is the policy request is answered with the policy document, others not at all.
//
// Input: one byte (modulo 3: the port kind of both connections), then chunks, each a 16-bit
// little-endian header (bit 15: which connection, bits 0-14: the length) followed by its bytes.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "IResourceOwner.h"
#include "NetManager.h"
#include "ResManager.h"
#include "ResManagerAdapter.h"
#include "util/PathConfinement.h"
#include "util/SplitString.h"

namespace {

const std::string kPolicyRequest = "<policy-file-request/>";
const std::string kMarker(1, static_cast<char>(0xFF));

// The cache folder every run starts from: name under res/ and content.
const std::map<std::string, std::string> kCachedFiles = {
    {"a.swf", "alpha"},
    {"ui/main.swf", "main swf bytes"},
    {"empty.bin", ""},
};

class RecordingSocket : public ISocket
{
public:
    ~RecordingSocket() override = default;
    bool isValid() override { return true; }
    const char* recv(uint32_t* length) override
    {
        *length = 0;
        return nullptr;
    }
    int32_t send(const char* data, uint32_t length) override
    {
        m_strSent.append(data, length);
        return 0;
    }
    void release() override {}

    const std::string& sent() const { return m_strSent; }

private:
    std::string m_strSent;
};

struct Request
{
    ISocket* pSocket;
    std::vector<std::string> vecTexts; // command, name, base address, version

    bool operator==(const Request& other) const { return pSocket == other.pSocket && vecTexts == other.vecTexts; }
};

// Records every request and passes it on to the real owner.
class RecordingOwner : public IResourceOwner
{
public:
    explicit RecordingOwner(IResourceOwner& next) : m_next(next) {}

    void onSocketAccept(ISocket* pSocket) override { m_next.onSocketAccept(pSocket); }
    void onSocketClose(ISocket* pSocket) override { m_next.onSocketClose(pSocket); }
    void onRequest(ISocket* pSocket, std::string strCommand, std::string strLocalPath, std::string strURL,
                   std::string strVersion) override
    {
        vecRequests.push_back({pSocket, {strCommand, strLocalPath, strURL, strVersion}});
        m_next.onRequest(pSocket, strCommand, strLocalPath, strURL, strVersion);
    }

    std::vector<Request> vecRequests;

private:
    IResourceOwner& m_next;
};

uint32_t littleEndian(const std::string& bytes, std::size_t offset, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= uint32_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
    }
    return value;
}

// The longest frame a connection may declare.
constexpr uint64_t kFrameLimit = uint64_t(1) << 20;

// Takes every complete frame off the front of the buffer and appends the request it makes. False once a
// frame declares more than the limit: the connection is closed there.
bool takeFrames(std::string& buffer, ISocket* pSocket, std::vector<Request>& requests)
{
    while (buffer.size() >= 4) {
        const uint64_t length = littleEndian(buffer, 0, 4);
        if (length > kFrameLimit) {
            return false;
        }
        if (buffer.size() - 4 < length) {
            return true;
        }
        const std::string payload = buffer.substr(4, length);
        buffer.erase(0, 4 + length);
        const std::vector<std::string> fields = SplitString(payload, ",");
        if (fields.size() == 2) {
            requests.push_back({pSocket, {fields[0], fields[1], "", ""}});
        } else if (fields.size() == 3) {
            const std::vector<std::string> pieces = SplitString(fields[2], "/");
            if (!pieces.empty()) {
                requests.push_back({pSocket, {fields[0], fields[1], fields[2], pieces.back()}});
            }
        }
    }
    return true;
}

std::set<std::string> cacheListing()
{
    std::set<std::string> listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("res")) {
        listing.insert(entry.path().string());
    }
    return listing;
}

const std::set<std::string>& prepareCache()
{
    static const std::set<std::string> s_listing = [] {
        fuzzsupport::enterScratchFolder();
        std::filesystem::create_directories("res/ui");
        // A folder where a file is expected is answered with the marker.
        std::filesystem::create_directories("res/folder.swf");
        for (const auto& file : kCachedFiles) {
            fuzzsupport::writeBytes("res/" + file.first, file.second);
        }
        return cacheListing();
    }();
    return s_listing;
}

// The name a reply carries for a requested name: up to its first NUL, at most 65535 bytes.
std::string replyName(const std::string& name)
{
    return name.substr(0, std::min<std::size_t>(name.find('\0'), 0xFFFF));
}

void checkReplies(const RecordingSocket& socket, const std::vector<Request>& requests,
                  const std::function<std::string()>& what)
{
    // What each reply name may carry, and how many replies it may have.
    std::map<std::string, std::set<std::string>> allowedData;
    std::map<std::string, int> asked;
    std::map<std::string, int> mustGetMarker;
    for (const Request& request : requests) {
        const std::string& command = request.vecTexts[0];
        if (request.pSocket != &socket || (command != "getfile" && command != "regetfile")) {
            continue;
        }
        const std::string& name = request.vecTexts[1];
        const std::string shown = replyName(name);
        ++asked[shown];
        allowedData[shown].insert(kMarker);
        const auto cached = kCachedFiles.find(name);
        if (cached != kCachedFiles.end()) {
            allowedData[shown].insert(cached->second);
        }
        if (!StaysInsideFolder(name)) {
            ++mustGetMarker[shown];
        }
    }

    const std::string& bytes = socket.sent();
    std::map<std::string, int> replies;
    std::map<std::string, int> markers;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        FUZZ_CHECK(bytes.size() - pos >= 2, what() + ": cut reply");
        const std::size_t nameLength = littleEndian(bytes, pos, 2);
        FUZZ_CHECK(bytes.size() - pos >= 6 + nameLength, what() + ": cut reply");
        const std::string name = bytes.substr(pos + 2, nameLength);
        const std::size_t dataLength = littleEndian(bytes, pos + 2 + nameLength, 4);
        FUZZ_CHECK(bytes.size() - pos - 6 - nameLength >= dataLength, what() + ": cut reply");
        const std::string data = bytes.substr(pos + 6 + nameLength, dataLength);
        pos += 6 + nameLength + dataLength;

        const auto reply = [&] { return what() + ": reply for \"" + fuzzsupport::printable(name) + "\""; };
        FUZZ_CHECK(++replies[name] <= asked[name], reply() + " not asked for (that often)");
        FUZZ_CHECK(allowedData[name].count(data) == 1, reply() + " carries \"" + fuzzsupport::printable(data) + "\"");
        if (data == kMarker) {
            ++markers[name];
        }
    }
    for (const auto& entry : mustGetMarker) {
        FUZZ_CHECK(markers[entry.first] >= entry.second, what() +
                                                             ": name leaving the cache folder without the marker: \"" +
                                                             fuzzsupport::printable(entry.first) + "\"");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::set<std::string>& listing = prepareCache();
    fuzzsupport::InputReader input(data, size);
    const int nKind = input.byte() % 3;
    // Described only when a property fails.
    const auto what = [&] {
        return "kind " + std::to_string(nKind) + " input \"" +
               fuzzsupport::printable(std::string(reinterpret_cast<const char*>(data), size)) + "\"";
    };

    // The launcher is always present, so the exit rule never drops anything.
    ResManager resManager([] { return pid_t{1}; });
    ResManagerAdapter adapter(resManager);
    RecordingOwner owner(adapter);
    NetManager netManager(owner, "/nonexistent/libnet.so");
    RecordingSocket sockets[2];
    std::string buffers[2];
    bool closed[2] = {false, false};
    std::vector<Request> expected;
    std::size_t policyAnswers[2] = {0, 0};
    for (RecordingSocket& socket : sockets) {
        owner.onSocketAccept(&socket);
    }

    while (input.remaining() > 0) {
        const uint16_t header = input.word();
        const int index = header >> 15;
        const std::string chunk = input.bytes(header & 0x7FFF);
        // Exactly the chunk's bytes: the service must not read past the length it was given.
        std::unique_ptr<char[]> bytes(new char[chunk.size()]);
        std::copy(chunk.begin(), chunk.end(), bytes.get());
        netManager.processBuffer(nKind, bytes.get(), static_cast<uint32_t>(chunk.size()), &sockets[index]);

        if (nKind == NetManager::kKindResource) {
            if (!closed[index]) {
                buffers[index] += chunk;
                closed[index] = !takeFrames(buffers[index], &sockets[index], expected);
            }
            const std::optional<std::size_t> capacity = netManager.receiveBufferCapacity(&sockets[index]);
            FUZZ_CHECK(closed[index] ? !capacity : capacity && *capacity <= NetManager::kMaxWaitingBytes,
                       what() + ": receive buffer of connection " + std::to_string(index));
        } else if (chunk.substr(0, chunk.find('\0')) == kPolicyRequest) {
            ++policyAnswers[index];
        }
    }

    if (nKind != NetManager::kKindResource) {
        for (int i = 0; i < 2; ++i) {
            std::string answers;
            for (std::size_t n = 0; n < policyAnswers[i]; ++n) {
                answers.append(NetManager::kPolicyAnswer, NetManager::kPolicyAnswerLength);
            }
            FUZZ_CHECK(sockets[i].sent() == answers, what() + ": policy answers");
        }
        FUZZ_CHECK(owner.vecRequests.empty(), what() + ": a policy port made a request");
        return 0;
    }

    FUZZ_CHECK(owner.vecRequests == expected, what() + ": " + std::to_string(owner.vecRequests.size()) +
                                                  " requests reached the owner, " + std::to_string(expected.size()) +
                                                  " expected");
    // Up to ten results are answered per tick; waiting requests of a path that is never released stay.
    for (std::size_t tick = 0; tick < expected.size() / 10 + 2; ++tick) {
        resManager.poll();
    }
    for (const RecordingSocket& socket : sockets) {
        checkReplies(socket, expected, what);
    }
    FUZZ_CHECK(cacheListing() == listing, what() + ": the cache folder changed");
    return 0;
}
