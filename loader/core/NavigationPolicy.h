#pragma once

#include <string>

// What the web control does with one navigation, decided before the engine loads anything.
struct NavigationDecision
{
    bool bCancel = false;         // the address never loads
    bool bOpenExternally = false; // hand the address to the desktop's default handler (if it may go there)
    bool bAppCommand = false;     // the address starts with "app:": the rest goes to the control's app command
    std::string appCommand;
    bool bGameLink = false; // the address carries the game marker: hand the game address to the owning window
    std::string gameUrl;
    // Why the navigation was refused, as a log line (set only for refusals worth telling the operator about:
    // a game address that is not a web address, a page reaching for a local file). The address in it is
    // made safe for a log: control characters are shown as '?', and a long address is cut.
    std::string refusal;
};

// Who asked for a navigation: the launcher itself (Navigate, and the reloads and history steps over what it
// loaded) or the page (links, forms, scripts, redirects, frames). A local document the launcher opened is a
// page of its own kind: it may give commands and game links, but it opens nothing.
enum class NavigationSource
{
    Launcher,
    Page,
    LocalPage,
};

// The web control's rules for addresses, in the order they apply. The texts handled here are the
// addresses as a page wrote them (a link's attribute) or as the engine reports them (percent-encoded).
class NavigationPolicy
{
public:
    // The marker that turns a link into "open the game at the address that follows". Case-sensitive.
    static constexpr const char* kGameMarker = "client://loadgame|";
    // Addresses starting with this (in any case) are commands for the launcher, never pages.
    static constexpr const char* kAppPrefix = "app:";

    // The decision for address in a control that opens everything externally (bOpenExternally), and that
    // has a window to hand game links to (bHasParent):
    //   1. an externally opening control cancels every navigation and hands it to the desktop;
    //   2. a page never reaches a local file: a "file:" address (any case) that a page asked for is refused;
    //   3. "app:" (any case) cancels and yields the text after it as an app command, then goes on;
    //   4. the game marker (see FindGameUrl) yields the game address; with a parent window the navigation is
    //      cancelled, and the address is handed over only when it is an absolute web address (see
    //      IsGameAddress), refused otherwise; without a parent window the navigation goes on untouched;
    //   5. whatever a local page asked for that would still load is refused: a local document reaches
    //      neither other files nor the web, and the next page shown is the one the launcher opens next.
    static NavigationDecision Decide(const std::string& address, bool bOpenExternally, bool bHasParent,
                                     NavigationSource source = NavigationSource::Page);

    // A game address is taken as written, never completed or guessed: an absolute http or https address
    // (scheme in any case, "//", a host, an optional port of digits) made only of the characters an address
    // may hold (percent escapes complete; no blanks, control characters, backslashes or quotes). Bytes
    // above 127 (an international address in UTF-8) are allowed.
    static bool IsGameAddress(const std::string& address);

    // Finds the game marker in address, first as written, then with its "|" written "%7C" (or "%7c"), then
    // in the address's percent-decoded text (the engine writes "|" as "%7C"). gameUrl receives the text
    // after the first marker found, decoded only when the marker was found after decoding; it may be empty.
    static bool FindGameUrl(const std::string& address, std::string& gameUrl);

    // Only web addresses may leave the launcher for the desktop's default handler: anything else coming
    // from a page (file:, a custom scheme of a local program, ...) is dropped.
    static bool IsExternallyOpenable(const std::string& address);

    // Decodes every "%XY" with two hexadecimal digits (either case); other text is kept as it is.
    static std::string PercentDecode(const std::string& text);
};
