/*
 * Builds the launcher's scheme list and the script that reports launcher addresses from inside
 * pages. Both come from NavigationPolicy's marker and prefix, so all three stay in step.
 * NavigationReporterScript fills the template's two placeholders: the pattern from
 * LauncherAddressPattern and the caller's report prefix.
 */
#include "NavigationReporterScript.h"

#include "NavigationPolicy.h"

namespace {

// The scheme of an address prefix: the text before its first ':'.
std::string SchemeOf(const std::string& prefix)
{
    return prefix.substr(0, prefix.find(':'));
}

void ReplaceAll(std::string& text, const std::string& placeholder, const std::string& value)
{
    // The next search starts after the inserted value, so a value that itself contains the
    // placeholder is not expanded again and cannot loop.
    for (std::string::size_type at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

const char kScriptTemplate[] = R"JS(
(function () {
    'use strict';
    var PREFIX = '@PREFIX@';
    if (!window.navigation) {
        return;
    }
    navigation.addEventListener('navigate', function (event) {
        var address = event.destination.url;
        if (!/@PATTERN@/i.test(address)) {
            return;
        }
        // A navigation that cannot be stopped here (one another origin started) goes on to the engine and
        // meets the policy there; reporting it too would handle it twice.
        event.preventDefault();
        if (event.defaultPrevented) {
            console.log(PREFIX + address);
        }
    });
})();
)JS";

} // namespace

std::vector<std::string> LauncherSchemes()
{
    return {SchemeOf(NavigationPolicy::kGameMarker), SchemeOf(NavigationPolicy::kAppPrefix)};
}

std::string LauncherAddressPattern()
{
    std::string alternatives;
    for (const std::string& scheme : LauncherSchemes()) {
        alternatives += (alternatives.empty() ? "" : "|") + scheme;
    }
    // With the two schemes this gives "^(client|app):", anchored to the start of the address.
    return "^(" + alternatives + "):";
}

std::string NavigationReporterScript(const std::string& reportPrefix)
{
    std::string script = kScriptTemplate;
    ReplaceAll(script, "@PATTERN@", LauncherAddressPattern());
    // The prefix is inserted as written inside the script's single-quoted string.
    ReplaceAll(script, "@PREFIX@", reportPrefix);
    return script;
}
