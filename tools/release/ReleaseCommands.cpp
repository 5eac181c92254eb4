/*
 * Implements zanthora-release: run parses a command and its "--name value" options, then
 * dispatches to keygen, public-key, publish or verify. publish copies the top-level files of a
 * source folder into a staged version folder and digests each copy. It composes update.ini and
 * reads it back with the launcher's own parser to prove the file says what was meant, then signs
 * it. It then renames the version folder into place and writes update.ini.sig and update.ini
 * atomically. verify repeats the launcher's checks on a published folder: signature, version,
 * listed names and each file's digest.
 */
#include "ReleaseCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <system_error>
#include <unistd.h>

#include "CIni.h"
#include "ConfigDefaults.h"
#include "FileBytes.h"
#include "SigningKey.h"
#include "UpdateDownloadDigest.h"
#include "UpdateFileList.h"
#include "UpdateFileName.h"
#include "UpdateSignature.h"
#include "util/UniqueResource.h"

namespace fs = std::filesystem;

namespace zrel {

namespace {

// The same name is written under outDir by publish and read under dir by verify.
constexpr const char* kUpdateIni = "update.ini";
// A digest that stands in for a file's while a name is tried out: the check is about the name.
const std::string kSampleDigest(64, '0');

// Options of one command: "--name value" pairs.
using Options = std::map<std::string, std::string>;

// Options are taken in pairs starting at first. An unknown name, or a name at the end with no
// value, fails, and a repeated name keeps its last value, so "--dir a --dir b" gives b.
bool ParseOptions(const std::vector<std::string>& args, std::size_t first, const std::vector<std::string>& known,
                  Options& options, std::string& error)
{
    for (std::size_t i = first; i < args.size(); i += 2) {
        const std::string& name = args[i];
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            error = "unknown argument: " + name;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return false;
        }
        options[name] = args[i + 1];
    }
    return true;
}

// Replaces path with bytes through a hidden file beside it and a rename, so that a reader (or a copy to
// the web server) sees the old file or the new one, never a part.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error)
{
    const fs::path target(path);
    // The temporary file is a hidden name ending in .new beside the target: "/srv/u/update.ini" is
    // written through "/srv/u/.update.ini.new".
    const std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".new")).string();
    // O_NOFOLLOW refuses to write through a symbolic link at the temporary name, and O_TRUNC
    // clears whatever an interrupted earlier run left there.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid()) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // fsync comes before the rename, so the new name is put in place only after its bytes have
    // been flushed.
    const bool bWritten = WriteAllToFd(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0;
    // errno is saved before close can change it; when the write or the fsync failed, the message
    // reports that saved value.
    const int writeErrno = errno;
    if (!fd.close() || !bWritten || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(bWritten ? errno : writeErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The text of update.ini: the version, the files under keys of one width (they are ordered as text), a
// digest for each file and, when given, the key that signs the updates after this one.
std::string ComposeUpdateIni(const std::string& version, const std::vector<std::string>& names,
                             const std::map<std::string, std::string>& digests, const std::string& nextKey)
{
    // Keys are zero-padded to the digit count of the number of files, at least two digits, so text
    // order matches numeric order: 9 files give 01 to 09, and 120 files give 001 to 120.
    const std::size_t width = std::max<std::size_t>(2, std::to_string(names.size()).size());
    std::string text = std::string("[") + kUpdateVersionSection + "]\n" + kUpdateVersionKey + "=" + version + "\n";
    text += std::string("\n[") + kUpdateFilesSection + "]\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        text += std::string(width - number.size(), '0') + number + "=" + names[i] + "\n";
    }
    text += std::string("\n[") + kUpdateDigestSection + "]\n";
    for (const std::string& name : names) {
        // Every name must be a key of digests, because at throws otherwise.
        text += name + "=" + digests.at(name) + "\n";
    }
    // An empty nextKey writes no key section at all.
    if (!nextKey.empty()) {
        text += std::string("\n[") + kUpdateKeySection + "]\n" + kUpdateKeyKey + "=" + nextKey + "\n";
    }
    return text;
}

// What the launcher reads from text: update.ini is written to scratch and read back with the launcher's
// own reader and rules. False when the launcher would refuse the list.
bool ReadBack(const std::string& text, const std::string& scratch, std::string& version, UpdateFileList& list,
              std::string& nextKey)
{
    std::string error;
    // The scratch file goes through the same atomic write as the real file, so the parser sees
    // exactly these bytes.
    if (!WriteFileAtomically(scratch, text, error)) {
        return false;
    }
    // The scratch file is removed right after ini is constructed and values are read only
    // afterwards, so ini must already hold the content at this point.
    const CIni ini(scratch.c_str());
    std::remove(scratch.c_str());
    const char* versionText = ini.GetValue(kUpdateVersionSection, kUpdateVersionKey);
    const char* nextKeyText = ini.GetValue(kUpdateKeySection, kUpdateKeyKey);
    version = versionText != nullptr ? versionText : "";
    nextKey = nextKeyText != nullptr ? nextKeyText : "";
    // version and nextKey are filled even when the list is refused; publish compares them only
    // after a true result.
    return ReadUpdateFileList(ini, list);
}

// A file name the launcher takes as it is: inside the installation folder, and listed and digested in
// update.ini without change (blanks, ";" or "=" would cut it).
bool LauncherTakesName(const std::string& name, const std::string& scratch)
{
    // A name that leaves the folder is rejected before any update.ini is built for it.
    if (!IsFileNameInsideFolder(name)) {
        return false;
    }
    std::string version;
    UpdateFileList list;
    std::string nextKey;
    // The name is tried as the only entry of a list, with a sample digest and version "0.0.0";
    // only whether the name survives parsing unchanged matters.
    const bool bRead =
        ReadBack(ComposeUpdateIni("0.0.0", {name}, {{name, kSampleDigest}}, ""), scratch, version, list, nextKey);
    // Accepted only when exactly that one name comes back with a digest; a name cut short by the
    // parser no longer equals name and fails here.
    return bRead && list.files == std::vector<std::string>{name} && list.AllFilesHaveDigests();
}

std::string JoinNames(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : ", ") + name;
    }
    return joined;
}

} // namespace

ReleaseCommands::ReleaseCommands(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

const char* ReleaseCommands::usage()
{
    return "Usage: zanthora-release COMMAND ...\n"
           "\n"
           "  keygen KEYFILE\n"
           "      Make a new signing key in KEYFILE (mode 0600; an existing file is never overwritten) and\n"
           "      print its public key, the value of info_update_key (and of the build's ZQ_UPDATE_KEY).\n"
           "  public-key KEYFILE\n"
           "      Print the public key of the signing key in KEYFILE.\n"
           "  publish --version X.Y.Z --from DIR --key KEYFILE --out UPDATEDIR [--next-key NEXTKEYFILE]\n"
           "      Copy every file at the top of DIR into UPDATEDIR/X.Y.Z/, then write UPDATEDIR/update.ini\n"
           "      (the version, the files in name order and the SHA-256 of each) and UPDATEDIR/update.ini.sig\n"
           "      (its signature by KEYFILE). With --next-key, update.ini also hands the installations the\n"
           "      public key of NEXTKEYFILE: the updates after this one must be signed with that key.\n"
           "  verify --public-key KEY --dir UPDATEDIR\n"
           "      Check the signature of UPDATEDIR/update.ini with KEY and every listed file under\n"
           "      UPDATEDIR/X.Y.Z/ against its digest.\n"
           "  help, --help           Print this text.\n"
           "  --version              Print the program's version.\n"
           "\n"
           "Exit status: 0 done (verify: everything matches), 1 the command failed or verify found a\n"
           "mismatch, 2 wrong command line.\n";
}

int ReleaseCommands::run(const std::vector<std::string>& args)
{
    if (args.empty()) {
        return usageError("no command given");
    }
    // help, --help and -h are recognised only as the first argument.
    const std::string& command = args[0];
    if (command == "help" || command == "--help" || command == "-h") {
        m_out << usage();
        return kExitOk;
    }
    if (command == "--version") {
        m_out << "zanthora-release " << ZQ_VERSION << "\n";
        return kExitOk;
    }
    if (command == "keygen" || command == "public-key") {
        if (args.size() != 2 || args[1].empty()) {
            return usageError(command + " takes one argument: KEYFILE");
        }
        return command == "keygen" ? keygen(args[1]) : publicKey(args[1]);
    }
    Options options;
    std::string error;
    if (command == "publish") {
        if (!ParseOptions(args, 1, {"--version", "--from", "--key", "--out", "--next-key"}, options, error)) {
            return usageError(error);
        }
        // options[...] inserts an empty value for an absent name, so a missing option and an empty
        // one are refused alike; --next-key may stay empty and then hands on no key.
        for (const char* required : {"--version", "--from", "--key", "--out"}) {
            if (options[required].empty()) {
                return usageError(std::string("publish needs ") + required);
            }
        }
        return publish(options["--version"], options["--from"], options["--key"], options["--out"],
                       options["--next-key"]);
    }
    if (command == "verify") {
        if (!ParseOptions(args, 1, {"--public-key", "--dir"}, options, error)) {
            return usageError(error);
        }
        for (const char* required : {"--public-key", "--dir"}) {
            if (options[required].empty()) {
                return usageError(std::string("verify needs ") + required);
            }
        }
        return verify(options["--public-key"], options["--dir"]);
    }
    return usageError("unknown command: " + command);
}

int ReleaseCommands::keygen(const std::string& keyFile)
{
    SigningKey key;
    std::string error;
    // The public key is printed only after Write succeeds, so every printed key has a file behind
    // it.
    if (!SigningKey::Generate(key, error) || !key.Write(keyFile, error)) {
        return fail(error);
    }
    m_out << key.PublicKeyBase64() << "\n";
    return kExitOk;
}

int ReleaseCommands::publicKey(const std::string& keyFile)
{
    SigningKey key;
    std::string error;
    if (!SigningKey::Load(keyFile, key, error)) {
        return fail(error);
    }
    m_out << key.PublicKeyBase64() << "\n";
    return kExitOk;
}

int ReleaseCommands::publish(const std::string& version, const std::string& fromDir, const std::string& keyFile,
                             const std::string& outDir, const std::string& nextKeyFile)
{
    // The version is checked before any key is loaded or any file is touched; a bad version is a
    // usage error (exit 2), not a failure.
    if (!zdb::isThreePartVersion(version)) {
        return usageError("--version needs three numbers joined by '.': " + version);
    }
    SigningKey key;
    std::string error;
    if (!SigningKey::Load(keyFile, key, error)) {
        return fail(error);
    }
    std::string nextKey;
    if (!nextKeyFile.empty()) {
        SigningKey next;
        if (!SigningKey::Load(nextKeyFile, next, error)) {
            return fail(error);
        }
        nextKey = next.PublicKeyBase64();
        // The base64 forms are compared, and a next key equal to the signing key is refused.
        if (nextKey == key.PublicKeyBase64()) {
            return fail("--next-key names the signing key itself");
        }
    }

    // The files: every regular file at the top of DIR, in name order. Links and folders are left out
    // (the launcher replaces only files at the top of its folder).
    std::error_code ec;
    std::vector<std::string> names;
    // it.increment(ec) is used instead of ++it so that errors land in ec; the loop stops on the
    // first error, and the check after the loop reports it.
    for (fs::directory_iterator it(fromDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // symlink_status does not follow links, so a link, even one to a regular file, is left
        // out; each left-out entry is reported on err without failing the publish.
        if (it->symlink_status(ec).type() != fs::file_type::regular) {
            m_err << "zanthora-release: left out, not a regular file: " << name << "\n";
            continue;
        }
        names.push_back(name);
    }
    if (ec) {
        return fail("cannot read " + fromDir + ": " + ec.message());
    }
    // std::sort compares names byte by byte, so "B" comes before "a"; update.ini numbers the files
    // in this same order.
    std::sort(names.begin(), names.end());

    fs::create_directories(outDir, ec);
    if (ec) {
        return fail("cannot create " + outDir + ": " + ec.message());
    }
    // The scratch file sits in outDir, which create_directories has just made sure exists.
    const std::string scratch = (fs::path(outDir) / ".update.ini.check").string();
    std::vector<std::string> refused;
    // Every name is tried before the command fails, so a single run reports all refused names.
    for (const std::string& name : names) {
        if (!LauncherTakesName(name, scratch)) {
            refused.push_back(name);
        }
    }
    if (!refused.empty()) {
        return fail("the launcher would refuse these names (a blank, ';', '=', a drive letter or '..'): " +
                    JoinNames(refused));
    }

    // A published version folder is never changed: launchers may be downloading from it, and caches may
    // hold its files. The new one is filled under a hidden name and renamed into place when complete.
    const std::string versionDir = (fs::path(outDir) / version).string();
    // Anything at that path, including a link or a plain file, blocks publishing; only not_found
    // lets the command go on.
    if (fs::symlink_status(versionDir, ec).type() != fs::file_type::not_found) {
        return fail(versionDir + " exists: a published version is never changed; publish a higher version");
    }
    const std::string staging = (fs::path(outDir) / ("." + version + ".publishing")).string();
    // A staging folder left by an interrupted run is removed first; only the outcome of
    // create_directory decides, because it sets ec again.
    fs::remove_all(staging, ec);
    fs::create_directory(staging, ec);
    if (ec) {
        return fail("cannot create " + staging + ": " + ec.message());
    }
    std::map<std::string, std::string> digests;
    for (const std::string& name : names) {
        const std::string source = (fs::path(fromDir) / name).string();
        const std::string copy = (fs::path(staging) / name).string();
        fs::copy_file(source, copy, ec);
        // The copy is digested, then the source is digested again. An empty digest means the copy
        // or the read failed, and a difference means the source changed during the copy; either
        // way the whole staging folder is dropped.
        const std::string digest = ec ? std::string() : UpdateDownloadSha256(copy);
        if (digest.empty() || UpdateDownloadSha256(source) != digest) {
            fs::remove_all(staging, ec);
            return fail("cannot copy " + source + (digest.empty() ? "" : ": it changed while being copied"));
        }
        // The recorded digest is the copy's, which equals the source's at this point.
        digests[name] = digest;
    }

    const std::string text = ComposeUpdateIni(version, names, digests, nextKey);
    std::string readVersion;
    UpdateFileList readList;
    std::string readNextKey;
    // The read-back must reproduce the version, the name list in order, every digest and the next
    // key exactly; otherwise the staging folder is dropped before anything is signed.
    if (!ReadBack(text, scratch, readVersion, readList, readNextKey) || readVersion != version ||
        readList.files != names || readList.digests != digests || readNextKey != nextKey) {
        fs::remove_all(staging, ec);
        return fail("update.ini does not read back as written");
    }
    // The signature covers text, the same bytes later written as update.ini; an empty result means
    // signing failed.
    const std::string signature = key.Sign(text);
    if (signature.empty()) {
        fs::remove_all(staging, ec);
        return fail("cannot sign update.ini");
    }
    // The version folder appears in a single rename, after every check and the signature; until
    // this point no published path has changed.
    fs::rename(staging, versionDir, ec);
    if (ec) {
        fs::remove_all(staging, ec);
        return fail("cannot create " + versionDir + ": " + ec.message());
    }
    const std::string iniPath = (fs::path(outDir) / kUpdateIni).string();
    // The base64 signature plus a newline is written to update.ini.sig before update.ini is
    // replaced; each write is atomic on its own.
    if (!WriteFileAtomically(iniPath + ".sig", EncodeBase64(signature) + "\n", error) ||
        !WriteFileAtomically(iniPath, text, error)) {
        // A failure here comes after the version folder was renamed into place, so that folder
        // stays, and publishing the same version again is then refused because it exists.
        return fail(error);
    }
    m_out << "published " << version << ": " << names.size() << " file(s) in " << versionDir << ", " << iniPath
          << " and " << iniPath << ".sig\n";
    if (!nextKey.empty()) {
        m_out << "installations that take this update accept only updates signed with " << nextKeyFile
              << " from now on (public key " << nextKey << ")\n";
    }
    return kExitOk;
}

int ReleaseCommands::verify(const std::string& publicKeyText, const std::string& dir)
{
    std::string publicKey;
    // A key that DecodeUpdatePublicKey rejects is a usage error (exit 2), found before any file is
    // read.
    if (!DecodeUpdatePublicKey(publicKeyText, publicKey)) {
        return usageError("--public-key takes the base64 of a 32-byte Ed25519 public key: " + publicKeyText);
    }
    const std::string iniPath = (fs::path(dir) / kUpdateIni).string();
    std::string iniBytes;
    if (!ReadFileBytes(iniPath, iniBytes)) {
        return fail("cannot read " + iniPath);
    }
    std::string signatureText;
    if (!ReadFileBytes(iniPath + ".sig", signatureText)) {
        return fail("no " + iniPath + ".sig");
    }
    // The signature is checked over the exact bytes read from disk, before any parsing. Only Valid
    // continues: Mismatch gets its own message, and any other result is described by
    // DescribeSignatureCheck.
    const SignatureCheck check = VerifyUpdateSignature(publicKey, iniBytes, signatureText);
    if (check == SignatureCheck::Mismatch) {
        return fail("the signature does not match update.ini and this public key");
    }
    if (check != SignatureCheck::Valid) {
        return fail(DescribeSignatureCheck(check));
    }
    const CIni ini(iniPath.c_str());
    const char* versionText = ini.GetValue(kUpdateVersionSection, kUpdateVersionKey);
    // The version names the folder where the files are looked up, so it must be three numbers,
    // just as publish requires.
    if (versionText == nullptr || !zdb::isThreePartVersion(versionText)) {
        return fail("update.ini has no version of three numbers in [Version]");
    }
    const std::string version = versionText;
    UpdateFileList list;
    if (!ReadUpdateFileList(ini, list)) {
        return fail("the launcher would refuse update.ini: a listed name leaves the folder or a digest is malformed");
    }
    std::vector<std::string> problems;
    // Every listed file is checked and each problem is collected, so one run reports them all.
    for (const std::string& name : list.files) {
        const auto digest = list.digests.find(name);
        // An empty digest stands for a file that could not be read, and it is reported as missing
        // from the version folder.
        const std::string actual = UpdateDownloadSha256((fs::path(dir) / version / name).string());
        if (digest == list.digests.end()) {
            problems.push_back(name + ": no [Sha256] digest");
        } else if (actual.empty()) {
            problems.push_back(name + ": missing from " + (fs::path(dir) / version).string());
        } else if (actual != digest->second) {
            problems.push_back(name + ": its content does not match its digest");
        }
    }
    const char* nextKeyText = ini.GetValue(kUpdateKeySection, kUpdateKeyKey);
    std::string nextKey;
    // An absent next key is accepted; one that is present must decode the same way --public-key
    // does.
    if (nextKeyText != nullptr && !DecodeUpdatePublicKey(nextKeyText, nextKey)) {
        problems.emplace_back("[UpdateKey] key is not a public key");
    }
    // Problems are printed one per line and give exit 1 directly, since fail writes only a single
    // message.
    if (!problems.empty()) {
        for (const std::string& problem : problems) {
            m_err << "zanthora-release: " << problem << "\n";
        }
        return kExitFailed;
    }
    m_out << "update.ini of " << version << ": signature valid, " << list.files.size() << " file(s) match\n";
    if (nextKeyText != nullptr) {
        m_out << "it hands on the key " << nextKeyText << "\n";
    }
    return kExitOk;
}

int ReleaseCommands::fail(const std::string& message)
{
    m_err << "zanthora-release: " << message << "\n";
    return kExitFailed;
}

int ReleaseCommands::usageError(const std::string& message)
{
    // A usage error prints the whole usage text after the message and returns 2, unlike fail.
    m_err << "zanthora-release: " << message << "\n\n" << usage();
    return kExitUsage;
}

} // namespace zrel
