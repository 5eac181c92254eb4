// loader: the launcher the player starts. Everything it does is in its application object.

#include "CTranslucentApp.h"
#include "util/ProgramInfo.h"

int main(int argc, char** argv)
{
    // Answered before the application object exists: no window, no display and no file is touched.
    const util::ProgramText text{
        "loader", "[--help | --version | Qt options]",
        "The Zanthora launcher: shows the game site in a window of its own, keeps the client up to date\n"
        "and starts the resource helper. It runs in its installation folder; players start it through\n"
        "the zanthora starter, which prepares that folder. Other arguments are options of Qt.\n"};
    if (const int status = util::AnswerCommandLine(argc, argv, text, util::OtherArguments::Keep); status >= 0) {
        return status;
    }
    CTranslucentApp app(argc, argv);
    return app.Run();
}
