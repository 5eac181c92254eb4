/*
 * Parses the zanthora-db command line into a CommandLine. parse looks up the first argument in a
 * table of command shapes and splits the rest into operands and options. It then checks the
 * operand count and the file, key and value, and fills the defaults for the site base and the
 * version. Last, it hands the options to parseOptions, which may override those defaults. Any
 * failure returns false with a message in error, leaving line partly filled; usage holds the help
 * text.
 */
#include "CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ConfigDefaults.h"
#include "UpdateSignature.h"

namespace zdb {

namespace {

// One row of the command table. takesOptions decides whether an argument starting with -- is read
// as an option or counted as an operand.
struct CommandShape
{
    const char* name;
    CommandLine::Action action;
    std::size_t operands; // FILE included
    bool takesOptions;
};

// Only init-config and init-resdata take options; get adds KEY to FILE, and set adds KEY and
// VALUE.
const CommandShape kCommands[] = {
    {"init-config", CommandLine::Action::InitConfig, 1, true},
    {"init-resdata", CommandLine::Action::InitResdata, 1, true},
    {"get", CommandLine::Action::Get, 2, false},
    {"get-int", CommandLine::Action::GetInt, 2, false},
    {"set", CommandLine::Action::Set, 3, false},
    {"set-int", CommandLine::Action::SetInt, 3, false},
    {"list", CommandLine::Action::List, 1, false},
    {"check", CommandLine::Action::Check, 1, false},
};

// The whole text as a number within the range that value_i is read with.
bool parseInt(const std::string& text, long long& number)
{
    // Rejected here because strtoll on an empty text returns 0 with end at the terminator, which
    // the checks below would accept.
    if (text.empty()) {
        return false;
    }
    // strtoll sets errno only on failure, so an ERANGE left by an earlier call would otherwise
    // fail this one.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // "2147483648" parses as a long long but is above INT_MAX, so it is rejected. "12x" leaves end
    // on 'x', so it is rejected too. Leading spaces are skipped by strtoll, so " 12" passes.
    if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) {
        return false;
    }
    number = parsed;
    return true;
}

} // namespace

const char* CommandLine::usage()
{
    return "Usage: zanthora-db COMMAND ...\n"
           "\n"
           "  init-config FILE [--site BASE_URL] [--version X.Y.Z] [--force]\n"
           "      Create the configuration database FILE (cfgdata.s3db) with every key. The addresses\n"
           "      hang off BASE_URL (default http://127.0.0.1:8480); the installed version is X.Y.Z\n"
           "      (default 1.0.0).\n"
           "  init-resdata FILE [--force]\n"
           "      Create the empty resource version database FILE (resdata.s3db).\n"
           "  get FILE KEY          Print the text value of KEY.\n"
           "  get-int FILE KEY      Print the number value of KEY.\n"
           "  set FILE KEY VALUE    Store the text VALUE for KEY (the row is added when missing).\n"
           "  set-int FILE KEY N    Store the number N for KEY (the row is added when missing).\n"
           "  list FILE             Print every key: key, number value and text value, tab-separated.\n"
           "  check FILE            Check that the configuration database FILE can be read: it opens, passes\n"
           "                        SQLite's quick check and its table config reads whole.\n"
           "  help, --help          Print this text.\n"
           "  --version             Print the version of zanthora-db.\n"
           "\n"
           "An existing FILE is replaced only with --force. Stop loader and quorrel before replacing or\n"
           "changing a file they use.\n"
           "\n"
           "Exit status: 0 done, 1 the command failed (check: FILE cannot be read), 2 wrong command line,\n"
           "3 (check) another program holds FILE locked.\n";
}

bool CommandLine::parse(const std::vector<std::string>& args, CommandLine& line, std::string& error)
{
    // Reset, so a reused object carries nothing over from an earlier parse.
    line = CommandLine();
    if (args.empty()) {
        error = "no command given";
        return false;
    }
    const std::string& command = args[0];
    // Help is matched before the table; it needs no file, and the other arguments are ignored.
    if (command == "help" || command == "--help" || command == "-h") {
        line.action = Action::Help;
        return true;
    }
    const CommandShape* shape = nullptr;
    // Command names in the table are distinct, so at most one row matches even though the loop
    // does not stop early.
    for (const CommandShape& candidate : kCommands) {
        if (command == candidate.name) {
            shape = &candidate;
        }
    }
    if (shape == nullptr) {
        error = "unknown command: " + command;
        return false;
    }
    line.action = shape->action;

    std::vector<std::string> operands;
    std::vector<std::string> options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // rfind at 0 tests for a prefix. For a command without options, "--x" counts as an
        // operand, so "get f --x" reads the key "--x".
        const bool isOption = args[i].rfind("--", 0) == 0;
        (isOption && shape->takesOptions ? options : operands).push_back(args[i]);
        // An option's value is the next argument.
        if (isOption && shape->takesOptions && args[i] != "--force" && i + 1 < args.size()) {
            options.push_back(args[++i]);
        }
    }
    // Example: "set f k" gives 2 operands against 3, so it fails with "set takes 3 argument(s)".
    if (operands.size() != shape->operands) {
        error = command + " takes " + std::to_string(shape->operands) + " argument(s)";
        return false;
    }
    // Every shape counts FILE, so operands[0] exists here.
    line.file = operands[0];
    if (line.file.empty()) {
        error = "empty file name";
        return false;
    }
    if (operands.size() > 1) {
        line.key = operands[1];
        if (line.key.empty()) {
            error = "empty key";
            return false;
        }
    }
    if (operands.size() > 2) {
        line.value = operands[2];
        // Only set-int needs a number; set keeps VALUE as text.
        if (line.action == Action::SetInt && !parseInt(line.value, line.number)) {
            error = "not a 32-bit integer: " + line.value;
            return false;
        }
        // A mistyped key would refuse every later update of the installation; empty turns signing off.
        std::string publicKey;
        // An empty value passes without decoding.
        if (line.action == Action::Set && line.key == "info_update_key" && !line.value.empty() &&
            !DecodeUpdatePublicKey(line.value, publicKey)) {
            error = "info_update_key takes the base64 of a 32-byte Ed25519 public key (as zanthora-release "
                    "keygen prints it) or an empty text: " +
                    line.value;
            return false;
        }
    }
    // The defaults are set for every command, before the options, so --site and --version can
    // overwrite them.
    line.siteBase = kDemoSiteBase;
    line.version = kInitialVersion;
    return line.parseOptions(options, error);
}

bool CommandLine::parseOptions(const std::vector<std::string>& options, std::string& error)
{
    // options holds each option followed by its value, except --force, which stands alone. When an
    // option repeats, the later value wins.
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string& option = options[i];
        if (option == "--force") {
            force = true;
            continue;
        }
        // --force is accepted for both init commands; --site and --version only for init-config,
        // so "init-resdata f --site x" fails here.
        const bool knownWithValue = action == Action::InitConfig && (option == "--site" || option == "--version");
        if (!knownWithValue) {
            error = "unknown option: " + option;
            return false;
        }
        // Reached when the option was the last argument and parse had no value to pair with it.
        if (i + 1 >= options.size()) {
            error = option + " needs a value";
            return false;
        }
        const std::string& value = options[++i];
        if (option == "--site") {
            // An empty result from normalizedSiteBase marks an address it did not accept.
            siteBase = normalizedSiteBase(value);
            if (siteBase.empty()) {
                error = "--site needs an http:// or https:// address with a host: " + value;
                return false;
            }
        } else {
            version = value;
            // isThreePartVersion decides whether the value has the X.Y.Z form.
            if (!isThreePartVersion(version)) {
                error = "--version needs three numbers joined by '.': " + value;
                return false;
            }
        }
    }
    return true;
}

} // namespace zdb
