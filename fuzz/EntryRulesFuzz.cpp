// The updater's entry rules on any file name: which names are passed over, which carry the update
// extension, and the name of the file each one replaces.
//
// Input: the file name, all of it.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "UpdateEntryRules.h"

namespace {

const std::string kExtension = ".update";

// Every occurrence of ".update" removed, found left to right in the original name, never overlapping.
std::string expectedTarget(const std::string& name)
{
    std::string target;
    std::size_t i = 0;
    while (i < name.size()) {
        if (name.compare(i, kExtension.size(), kExtension) == 0) {
            i += kExtension.size();
        } else {
            target += name[i++];
        }
    }
    return target;
}

bool endsWithExtension(const std::string& name)
{
    return name.size() >= kExtension.size() &&
           name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputReader input(data, size);
    const std::string name = input.rest();
    // Described only when a property fails.
    const auto what = [&] { return "name \"" + fuzzsupport::printable(name) + "\""; };

    const bool skipped = updater::isSkippedName(name);
    FUZZ_CHECK(skipped == (name.empty() || name[0] == '.'), what());
    // ".update" holds a single dot, so the text from the last dot is the extension exactly when the name
    // ends with it.
    const bool picked = updater::hasUpdateExtension(name);
    FUZZ_CHECK(picked == endsWithExtension(name), what());

    const std::string target = updater::targetName(name);
    FUZZ_CHECK(target == expectedTarget(name), what() + " gives \"" + fuzzsupport::printable(target) + "\"");
    FUZZ_CHECK((name.size() - target.size()) % kExtension.size() == 0, what());
    if (picked && !skipped) {
        // A name the updater installs never starts with a dot, and every removed piece starts with one:
        // the first byte survives, so the target is never empty, ".", ".." or the update file itself.
        FUZZ_CHECK(!target.empty() && target[0] == name[0], what());
        FUZZ_CHECK(target != name, what());
    }
    return 0;
}
