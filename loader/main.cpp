// loader: the launcher the player starts. Everything it does is in its application object.

#include "CTranslucentApp.h"

int main(int argc, char** argv)
{
    CTranslucentApp app(argc, argv);
    return app.Run();
}
