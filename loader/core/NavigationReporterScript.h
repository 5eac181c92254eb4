#pragma once

#include <string>
#include <vector>

// The schemes of the launcher's own addresses, taken from the navigation policy's game marker and app
// prefix ("client", "app"): the web engine must know them, and the page script must stop them.
std::vector<std::string> LauncherSchemes();

// The script placed into every document and frame of the web control. It runs in its own script world,
// so the page can neither see nor change it, and before any script of the page, so its listener comes
// first. The engine announces every navigation a document starts (a link, a form, a script's location
// assignment, a meta refresh) with a "navigate" event, whose destination is the address as the page wrote
// it (only its scheme in lower case). An address of one of LauncherSchemes (in any case) loads nothing:
// the navigation is stopped there and the address written to the console after reportPrefix, for the
// control to hand to the policy. A link whose click the page cancelled starts no navigation, so it is not
// reported either. Everything else goes on to the engine, whose navigation callback sees it.
std::string NavigationReporterScript(const std::string& reportPrefix);

// The regular expression (JavaScript's, also ECMAScript's in C++) with which the script tells the
// launcher's addresses apart, to be matched without regard to case.
std::string LauncherAddressPattern();
